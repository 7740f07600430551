#include "host/qt_host.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "common/paths.h"
#include "common/window_handle.h"
#include "host/app_window_command.h"
#include "host/desktop.h"
#include "host/qt_display_windows.h"
#include "host/qt_gui_thread.h"
#include "host/qt_text.h"
#include "platform/console.h"
#include "platform/session.h"

namespace korvane {

namespace {

constexpr const char* kApplicationName = "Korvane";
constexpr const char* kTrayTooltip = "KorvaneV5.0";
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The Qt application object needs argc and argv that outlive it; the program reads no arguments.
int qtArgc = 1;
char qtArgv0[] = "Korvane";
char* qtArgv[] = {qtArgv0, nullptr};

// Where Qt's own messages go: the host logger, once the window host has one.
Logger* qtMessageLogger = nullptr;

void logQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
  if (type != QtDebugMsg && qtMessageLogger != nullptr) qtMessageLogger->Print(message.toStdString());
}

// The main window handle that the action dispatcher holds.
class MainWindowHandle : public MainWindow {
 public:
  explicit MainWindowHandle(WindowHost* host) : host_(host) {}

  std::string runScript(const std::string& script) override {
    return call([script](WindowHost& host) { host.runScript(qtext(script)); });
  }
  std::string openDevTools() override {
    return call([](WindowHost& host) { host.openDevTools(); });
  }
  std::string closeDevTools() override {
    return call([](WindowHost& host) { host.closeDevTools(); });
  }

 private:
  std::string call(const std::function<void(WindowHost&)>& operation) {
    return onGuiThread([this, operation]() -> std::string {
      if (host_.isNull()) return "the main window is gone";
      operation(*host_);
      return {};
    });
  }

  QPointer<WindowHost> host_;
};

// Engine settings that must be in place before the application object exists.
void prepareEngine(Logger& hostLogger) {
  // The timers keep their periods while the window sits in the tray, as in the app window.
  std::string flags;
  for (const char* flag : kBackgroundSwitches) flags += (flags.empty() ? "" : " ") + std::string(flag);
  if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))  // NOLINT(concurrency-mt-unsafe)
    flags = std::string(given) + " " + flags;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(flags));
  hostLogger.Printf("browser engine flags: %s", {flags});
  if (platform::runsAsSuperuser()) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    hostLogger.Print(
        "running as root: the browser engine's sandbox is off (Chromium refuses to run sandboxed as root)");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The page's own console lines stay in its developer tools; its warnings and errors are logged.
  QLoggingCategory::setFilterRules(QStringLiteral("js.debug=false\njs.info=false"));
}

}  // namespace

WindowHost::WindowHost(WindowHostOptions options, std::unique_ptr<Logger> hostLogger)
    : options_(std::move(options)), logger_(std::move(hostLogger)) {
  qtMessageLogger = logger_.get();
  createProfile();
  createView();
  displays_ = new QtDisplayWindows(*logger_, this);
  createActions();
  createTrayIcon();
  connectSignals();

  setWindowTitle(kApplicationName);
  resize(kWidth, kHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }
}

WindowHost::~WindowHost() {
  // The displays log as they close: before the logger goes.
  delete displays_;
  // The pages before their profile.
  delete devTools_;
  delete view_;
  qtMessageLogger = nullptr;
}

void WindowHost::createProfile() {
  // Its own profile under the data directory: the page's stored language survives restarts.
  profile_ = new QWebEngineProfile(QStringLiteral("console"), this);
  profile_->setPersistentStoragePath(qtext(joinPath(options_.dataDir, "webview/storage")));
  profile_->setCachePath(qtext(joinPath(options_.dataDir, "webview/cache")));
  // The page comes from a file and talks to the cloud service.
  profile_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  // Calls sound at once, before anyone has clicked in the window.
  profile_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
}

void WindowHost::createView() {
  view_ = new QWebEngineView(this);
  view_->setPage(new QWebEnginePage(profile_, view_));
  setCentralWidget(view_);
}

void WindowHost::createActions() {
  toggleAction_ = new QAction(QStringLiteral("隐藏/显示"), this);
  logOffAction_ = new QAction(QStringLiteral("OFF"), this);
  logOnAction_ = new QAction(QStringLiteral("ON"), this);
  quitAction_ = new QAction(QStringLiteral("退出"), this);
}

void WindowHost::createTrayIcon() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    logger_->Print(
        "no system tray on this desktop (no tray host owns the tray selection): "
        "no tray icon; the window's close button minimises it");
    return;
  }
  trayMenu_ = new QMenu(this);
  trayMenu_->addAction(toggleAction_);
  QMenu* level = trayMenu_->addMenu(QStringLiteral("日志等级"));
  level->addAction(logOffAction_);
  level->addAction(logOnAction_);
  trayMenu_->addAction(quitAction_);

  trayIcon_ = new QSystemTrayIcon(QIcon(qtext(joinPath(options_.dataDir, "resources/icon.png"))), this);
  trayIcon_->setToolTip(kTrayTooltip);
  trayIcon_->setContextMenu(trayMenu_);
}

void WindowHost::connectSignals() {
  connect(view_, &QWebEngineView::loadFinished, this, &WindowHost::pageLoaded);
  connect(toggleAction_, &QAction::triggered, this, &WindowHost::toggleVisibility);
  connect(logOffAction_, &QAction::triggered, this, [] { SwitchLogOff(); });
  connect(logOnAction_, &QAction::triggered, this, [] { SwitchLogOn(); });
  connect(quitAction_, &QAction::triggered, this, &WindowHost::quit);
  if (trayIcon_ != nullptr) connect(trayIcon_, &QSystemTrayIcon::activated, this, &WindowHost::trayActivated);
  connect(profile_, &QWebEngineProfile::downloadRequested, this, &WindowHost::saveDownload);
}

void WindowHost::saveDownload(QWebEngineDownloadRequest* download) {
  // The page's downloads (a day's journal as CSV) go to the user's download folder, under the
  // name the page gave, which the engine makes unique there. Qt drops a download nobody accepts.
  const QString folder = profile_->downloadPath();
  if (!QDir().mkpath(folder)) {
    logger_->Printf("download not saved: folder %s not made", {folder.toStdString()});
    download->cancel();
    return;
  }
  download->setDownloadDirectory(folder);
  connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download] {
    const std::string path = QDir(download->downloadDirectory()).filePath(download->downloadFileName()).toStdString();
    if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
      logger_->Printf("download saved: %s", {path});
      if (trayIcon_ != nullptr) trayIcon_->showMessage(QString::fromUtf8(kApplicationName), QString::fromStdString(path));
    } else {
      logger_->Printf("download not saved: %s: %s", {path, download->interruptReasonString().toStdString()});
    }
  });
  download->accept();
}

void WindowHost::start() {
  show();
  QUrl url = QUrl::fromLocalFile(qtext(joinPath(options_.dataDir, "resources/app/index.html")));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("token"), qtext(options_.channelToken));
  url.setQuery(query);
  view_->load(url);
  if (trayIcon_ != nullptr) trayIcon_->show();
  showMaximized();
}

void WindowHost::closeEvent(QCloseEvent* event) {
  event->ignore();
  // Without a tray to bring it back, the window is minimised instead.
  if (trayIcon_ != nullptr) {
    hide();
  } else {
    showMinimized();
  }
}

void WindowHost::toggleVisibility() {
  // Qt counts a minimised window as visible: only a window on the screen is hidden.
  if (isVisible() && !isMinimized()) {
    hide();
  } else {
    bringBack();
  }
}

void WindowHost::bringBack() {
  // Out of the minimised state (a maximised window stays maximised), on top and active.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void WindowHost::trayActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) toggleVisibility();
}

void WindowHost::pageLoaded(bool ok) {
  const long millis = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - options_.processStart)
                                            .count());
  logger_->Printf("page loaded (%s) %d ms after start", {ok ? "ok" : "failed", millis});
  if (!isVisible()) show();
}

void WindowHost::quit() {
  logger_->Print("exit chosen in the tray menu");
  hide();
  // Once the menu's own event is over: the window and its page go, then the process.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this] {
        delete this;
        std::fflush(nullptr);
        std::_Exit(0);
      },
      Qt::QueuedConnection);
}

void WindowHost::runScript(const QString& script) {
  view_->page()->runJavaScript(script);
}

void WindowHost::openDevTools() {
  if (devTools_.isNull()) {
    devTools_ = new QWebEngineView();
    // The page's own profile, so that nothing is written outside the data directory.
    devTools_->setPage(new QWebEnginePage(profile_, devTools_));
    devTools_->setAttribute(Qt::WA_DeleteOnClose);
    devTools_->setWindowTitle(QStringLiteral("Korvane DevTools"));
    devTools_->resize(1000, 700);
  }
  view_->page()->setDevToolsPage(devTools_->page());
  devTools_->show();
  devTools_->raise();
  logger_->Print("developer tools opened");
}

void WindowHost::closeDevTools() {
  view_->page()->setDevToolsPage(nullptr);
  if (!devTools_.isNull()) devTools_->close();
  logger_->Print("developer tools closed");
}

void installQtErrorBox() {
  setErrorBox([](const std::string& title, const std::string& message) {
    if (!windowWanted()) {
      std::cerr << title << ": " << message << std::endl;
      return;
    }
    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QApplication>(qtArgc, qtArgv);
    QMessageBox box(QMessageBox::Critical, qtext(title), qtext(message), QMessageBox::Ok);
    box.exec();
  });
}

Status runQtWindowHost(WindowHostOptions options, std::unique_ptr<Logger> hostLogger) {
  qtMessageLogger = hostLogger.get();
  qInstallMessageHandler(logQtMessage);
  prepareEngine(*hostLogger);
  // Never destroyed: the process ends right after the host, and tearing the engine down first
  // would only wait on its helper processes.
  auto* app = new QApplication(qtArgc, qtArgv);
  (void)app;
  QApplication::setApplicationName(kApplicationName);
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string icon = joinPath(options.dataDir, "resources/icon.png");
  QApplication::setWindowIcon(QIcon(qtext(icon)));

  // Lives until the process ends; the exit item deletes it.
  auto* host = new WindowHost(std::move(options), std::move(hostLogger));
  setMainWindow(std::make_shared<MainWindowHandle>(host));
  setDisplayWindows(displayWindowsHandle(host->displays()));
  host->start();

  // SIGINT and SIGTERM end the host as the end of its runtime would.
  std::thread([] {
    platform::waitForStopRequest();
    if (QCoreApplication* running = QCoreApplication::instance()) {
      // exit, not quit: quit asks the windows to close first, and the main window only hides.
      QMetaObject::invokeMethod(
          running, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
  }).detach();

  QApplication::exec();
  return {};
}

}  // namespace korvane
