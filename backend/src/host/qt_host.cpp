// The desktop window host: one Qt WebEngine window showing the console page from the data
// directory, and a tray icon with its menu. It holds no protocol logic.
#include <QApplication>
#include <QCloseEvent>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

#include "common/log.h"
#include "common/paths.h"
#include "host/asset_table.h"
#include "host/console_files.h"
#include "host/window_host.h"
#include "platform/files.h"
#include "platform/session.h"

namespace korvane {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kApplicationName = "Korvane";
constexpr const char* kTrayTooltip = "KorvaneV5.0";
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Hidden or minimised, Chromium slows a page's timers to once a second and after five minutes
// to once a minute; the console's 500 ms retransmission and 4 s heartbeats must keep their
// periods while it sits in the tray.
constexpr const char* kEngineFlags =
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";

const Clock::time_point processStart = Clock::now();

long millisSinceStart() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - processStart).count());
}

bool hasDisplay() {
  return platform::hasDesktop();
}

bool headlessAsked() {
  const char* v = std::getenv("KORVANE_HEADLESS");  // NOLINT(concurrency-mt-unsafe)
  return v != nullptr && std::string(v) == "1";
}

QString qtext(const std::string& s) {
  return QString::fromStdString(s);
}

// The Qt application object needs argc and argv that outlive it; the program reads no arguments.
int qtArgc = 1;
char qtArgv0[] = "Korvane";
char* qtArgv[] = {qtArgv0, nullptr};

// The single-instance box, installed before main runs; it runs before the window host starts.
[[maybe_unused]] const bool errorBoxInstalled = [] {
  setErrorBox([](const std::string& title, const std::string& message) {
    if (headlessAsked() || !hasDisplay()) {
      std::cerr << title << ": " << message << std::endl;
      return;
    }
    std::unique_ptr<QApplication> app;
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QApplication>(qtArgc, qtArgv);
    QMessageBox box(QMessageBox::Critical, qtext(title), qtext(message), QMessageBox::Ok);
    box.exec();
  });
  return true;
}();

// Closing hides the window; without a tray to bring it back, it is minimised instead.
class ConsoleWindow : public QMainWindow {
 public:
  bool hideOnClose = true;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (hideOnClose) {
      hide();
    } else {
      showMinimized();
    }
  }
};

// Runs fn on the GUI thread and gives its result; the dispatcher calls from network threads.
std::string onGuiThread(const std::function<std::string()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return "the window host is not running";
  if (QThread::currentThread() == app->thread()) return fn();
  auto done = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = done->get_future();
  if (!QMetaObject::invokeMethod(
          app, [done, fn] { done->set_value(fn()); }, Qt::QueuedConnection)) {
    return "the window host did not take the request";
  }
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    return "the window host did not answer within 5 s";
  }
  return result.get();
}

class QtMainWindow : public MainWindow {
 public:
  QtMainWindow(ConsoleWindow* window, QWebEngineView* view, Logger& hostLogger)
      : window_(window), view_(view), hostLogger_(hostLogger) {}

  std::string runScript(const std::string& script) override {
    return onGuiThread([this, script]() -> std::string {
      if (view_.isNull()) return "the main window is gone";
      view_->page()->runJavaScript(qtext(script));
      return {};
    });
  }

  std::string openDevTools() override {
    return onGuiThread([this]() -> std::string {
      if (view_.isNull()) return "the main window is gone";
      if (devTools_.isNull()) {
        devTools_ = new QWebEngineView();
        // The page's own profile, so that nothing is written outside the data directory.
        devTools_->setPage(new QWebEnginePage(view_->page()->profile(), devTools_));
        devTools_->setAttribute(Qt::WA_DeleteOnClose);
        devTools_->setWindowTitle(QStringLiteral("Korvane DevTools"));
        devTools_->resize(1000, 700);
      }
      view_->page()->setDevToolsPage(devTools_->page());
      devTools_->show();
      devTools_->raise();
      hostLogger_.Print("developer tools opened");
      return {};
    });
  }

  std::string closeDevTools() override {
    return onGuiThread([this]() -> std::string {
      if (view_.isNull()) return "the main window is gone";
      view_->page()->setDevToolsPage(nullptr);
      if (!devTools_.isNull()) devTools_->close();
      hostLogger_.Print("developer tools closed");
      return {};
    });
  }

 private:
  QPointer<ConsoleWindow> window_;
  QPointer<QWebEngineView> view_;
  QPointer<QWebEngineView> devTools_;
  Logger& hostLogger_;
};

std::string readToken(const std::string& rootPath) {
  // Read as bytes through the platform: the data directory's path is UTF-8 on every system.
  const Result<std::string> token = platform::readWholeFile(joinPath(rootPath, "channel.token"));
  if (!token.ok()) return {};
  return token.value().substr(0, token.value().find_first_of("\r\n"));
}

void toggleVisibility(QWidget* window) {
  if (window->isVisible()) {
    window->hide();
  } else {
    window->show();
    window->raise();
    window->activateWindow();
  }
}

// Engine settings that must be in place before the application object exists.
void prepareEngine(Logger& hostLogger) {
  std::string flags = kEngineFlags;
  if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))
    flags = std::string(given) + " " + flags;                // NOLINT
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

Logger* qtLogger = nullptr;

void logQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
  if (type != QtDebugMsg && qtLogger != nullptr) qtLogger->Print(message.toStdString());
}

ConsoleWindow* createMainWindow(QWebEngineProfile* profile, Logger& hostLogger) {
  auto* window = new ConsoleWindow();
  auto* view = new QWebEngineView(window);
  auto* page = new QWebEnginePage(profile, view);
  view->setPage(page);
  window->setCentralWidget(view);
  window->setWindowTitle(kApplicationName);
  window->resize(kWidth, kHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window->move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }

  // The creation handler: the handle first, then the load event.
  setMainWindow(std::make_shared<QtMainWindow>(window, view, hostLogger));
  QObject::connect(view, &QWebEngineView::loadFinished, window, [window, &hostLogger](bool ok) {
    hostLogger.Printf("page loaded (%s) %d ms after start", {ok ? "ok" : "failed", millisSinceStart()});
    if (!window->isVisible()) window->show();
  });
  window->show();
  return window;
}

QSystemTrayIcon* createTray(ConsoleWindow* window, const std::string& rootPath, Logger& hostLogger) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    hostLogger.Print(
        "no system tray on this desktop (no tray host owns the tray selection): "
        "no tray icon; the window's close button minimises it");
    window->hideOnClose = false;
    return nullptr;
  }
  auto* tray = new QSystemTrayIcon(QIcon(qtext(joinPath(rootPath, "resources/icon.png"))), window);
  tray->setToolTip(kTrayTooltip);

  auto* menu = new QMenu(window);
  QObject::connect(menu->addAction(QStringLiteral("隐藏/显示")), &QAction::triggered, window,
                   [window] { toggleVisibility(window); });
  QMenu* level = menu->addMenu(QStringLiteral("日志等级"));
  QObject::connect(level->addAction(QStringLiteral("OFF")), &QAction::triggered, [] { SwitchLogOff(); });
  QObject::connect(level->addAction(QStringLiteral("ON")), &QAction::triggered, [] { SwitchLogOn(); });
  QObject::connect(menu->addAction(QStringLiteral("退出")), &QAction::triggered, window,
                   [window, &hostLogger] {
                     hostLogger.Print("exit chosen in the tray menu");
                     window->hide();
                     // Once the menu's own event is over: the window and its page go, then the process.
                     QMetaObject::invokeMethod(
                         QCoreApplication::instance(),
                         [window] {
                           delete window;
                           std::fflush(nullptr);
                           std::_Exit(0);
                         },
                         Qt::QueuedConnection);
                   });
  tray->setContextMenu(menu);
  tray->show();
  return tray;
}

}  // namespace

std::optional<std::string> createWindow(Logger& /*mainLogger*/) {
  if (headlessAsked()) return runHeadless();
  if (!hasDisplay()) {
    Info("main: ", "no display (DISPLAY and WAYLAND_DISPLAY are unset): running without the window");
    std::cerr << "Korvane: no display (DISPLAY and WAYLAND_DISPLAY are unset): running without the window "
                 "until Ctrl-C\n";
    return runHeadless();
  }

  static std::unique_ptr<Logger> hostLogger = NewHostLogger();
  qtLogger = hostLogger.get();
  qInstallMessageHandler(logQtMessage);

  // The data directory, absolute against the working directory when relative.
  std::error_code ec;
  const std::string rootPath = fs::absolute(paths().RootPath, ec).lexically_normal().string();
  if (ec) return "data directory " + paths().RootPath + ": " + ec.message();

  const Clock::time_point checkStart = Clock::now();
  const ConsoleFilesResult files = checkConsoleFiles(bundledAssets(), rootPath);
  if (!files.error.empty()) return files.error;
  hostLogger->Printf(
      "console files checked in %d us%s",
      {static_cast<long>(
           std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - checkStart).count()),
       files.restored ? " and restored" : ""});

  prepareEngine(*hostLogger);
  // Never destroyed: the process ends right after the host, and tearing the engine down first
  // would only wait on its helper processes.
  auto* app = new QApplication(qtArgc, qtArgv);
  QApplication::setApplicationName(kApplicationName);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(QIcon(qtext(joinPath(rootPath, "resources/icon.png"))));

  // Its own profile under the data directory: the page's stored language survives restarts.
  auto* profile = new QWebEngineProfile(QStringLiteral("console"), app);
  profile->setPersistentStoragePath(qtext(joinPath(rootPath, "webview/storage")));
  profile->setCachePath(qtext(joinPath(rootPath, "webview/cache")));
  // The page comes from a file and talks to the cloud service.
  profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);

  ConsoleWindow* window = createMainWindow(profile, *hostLogger);
  QUrl url = QUrl::fromLocalFile(qtext(joinPath(rootPath, "resources/app/index.html")));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("token"), qtext(readToken(rootPath)));
  url.setQuery(query);
  auto* view = window->findChild<QWebEngineView*>();
  view->load(url);

  QSystemTrayIcon* tray = createTray(window, rootPath, *hostLogger);

  // The ready step: maximised, and the tray's double click toggles the window.
  window->showMaximized();
  if (tray != nullptr) {
    QObject::connect(tray, &QSystemTrayIcon::activated, window,
                     [window](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::DoubleClick) toggleVisibility(window);
                     });
  }

  // SIGINT and SIGTERM end the host as the end of its runtime would.
  std::thread([] {
    waitForStopSignal();
    if (QCoreApplication* running = QCoreApplication::instance()) {
      // exit, not quit: quit asks the windows to close first, and the main window only hides.
      QMetaObject::invokeMethod(
          running, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
  }).detach();

  QApplication::exec();
  return std::nullopt;
}

}  // namespace korvane
