#pragma once
// The desktop window host: one Qt WebEngine window showing the console page from the data
// directory, and a tray icon with its menu. It holds no protocol logic.

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <chrono>
#include <memory>
#include <string>

#include "common/log.h"
#include "host/window_host_options.h"
#include "platform/status.h"

class QAction;
class QCloseEvent;
class QMenu;
class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace korvane {

class QtDisplayWindows;

// The main window with the console page, the browser profile under the data directory, the tray
// icon with its menu, and the host logger. The close button hides the window; the tray's double
// click and its first item hide it and bring it back.
class WindowHost : public QMainWindow {
 public:
  WindowHost(WindowHostOptions options, std::unique_ptr<Logger> hostLogger);
  ~WindowHost() override;

  // The ready step: the window shown with its page loading, the tray icon shown, and the window
  // maximised.
  void start();

  // The action dispatcher's operations; GUI thread only.
  void runScript(const QString& script);
  void openDevTools();
  void closeDevTools();
  // The room displays' windows on this PC's screens.
  QtDisplayWindows* displays() const { return displays_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createProfile();
  void createView();
  void createActions();
  void createTrayIcon();
  void connectSignals();

  void toggleVisibility();
  void bringBack();
  void pageLoaded(bool ok);
  void trayActivated(QSystemTrayIcon::ActivationReason reason);
  void saveDownload(QWebEngineDownloadRequest* download);
  void quit();

  WindowHostOptions options_;
  std::unique_ptr<Logger> logger_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QPointer<QWebEngineView> devTools_;
  QAction* toggleAction_ = nullptr;
  QAction* logOffAction_ = nullptr;
  QAction* logOnAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;  // none when the desktop has no tray
  QtDisplayWindows* displays_ = nullptr;
};

// The single-instance refusal's box as a Qt message box.
void installQtErrorBox();

// Runs the window host on the main thread until it ends: by the exit item (which ends the
// process), by SIGINT or SIGTERM, or when Qt's event loop stops.
Status runQtWindowHost(WindowHostOptions options, std::unique_ptr<Logger> hostLogger);

}  // namespace korvane
