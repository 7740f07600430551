#pragma once
// The room displays on this PC's screens in the Qt host: one top-level web view per room, full
// screen on the screen chosen, titled apart from the console; Esc closes it.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "common/log.h"
#include "common/window_handle.h"

class QWebEngineView;

namespace korvane {

// GUI thread only; displayWindowsHandle gives what the actions call from their threads.
class QtDisplayWindows : public QObject {
 public:
  explicit QtDisplayWindows(Logger& logger, QObject* parent = nullptr) : QObject(parent), logger_(logger) {}
  ~QtDisplayWindows() override;

  std::vector<ScreenArea> screens() const;
  DisplayWindows::Opened open(const QString& room, const QString& url, const QString& roomName, const QString& screen);
  void close(const QString& room);
  std::vector<std::string> openRooms() const;

 private:
  QWebEngineView* make(const QString& room);

  Logger& logger_;
  QMap<QString, QPointer<QWebEngineView>> windows_;  // by room; a closed one deletes itself
};

// The actions' handle on windows (a worker thread waits for the GUI thread's answer).
std::shared_ptr<DisplayWindows> displayWindowsHandle(QtDisplayWindows* windows);

}  // namespace korvane
