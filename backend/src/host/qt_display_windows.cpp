#include "host/qt_display_windows.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <utility>

#include "host/display_placement.h"
#include "host/qt_gui_thread.h"
#include "host/qt_text.h"

namespace korvane {

namespace {

QScreen* screenNamed(const std::string& name) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name().toStdString() == name) return screen;
  }
  return nullptr;
}

class Handle : public DisplayWindows {
 public:
  explicit Handle(QtDisplayWindows* windows) : windows_(windows) {}

  std::vector<ScreenArea> screens() override {
    std::vector<ScreenArea> listed;
    call([&](QtDisplayWindows& w) { listed = w.screens(); });
    return listed;
  }
  Opened open(const std::string& room, const std::string& url, const std::string& roomName,
              const std::string& screen) override {
    Opened opened;
    const std::string hostError =
        call([&](QtDisplayWindows& w) { opened = w.open(qtext(room), qtext(url), qtext(roomName), qtext(screen)); });
    if (!hostError.empty()) opened.error = hostError;
    return opened;
  }
  std::string close(const std::string& room) override {
    return call([&](QtDisplayWindows& w) { w.close(qtext(room)); });
  }
  std::vector<std::string> openRooms() override {
    std::vector<std::string> rooms;
    call([&](QtDisplayWindows& w) { rooms = w.openRooms(); });
    return rooms;
  }

 private:
  // The operation's error text stays its own; this gives the host's (not running, gone).
  std::string call(const std::function<void(QtDisplayWindows&)>& operation) {
    return onGuiThread([this, operation]() -> std::string {
      if (windows_.isNull()) return "the window host is gone";
      operation(*windows_);
      return {};
    });
  }

  QPointer<QtDisplayWindows> windows_;
};

}  // namespace

QtDisplayWindows::~QtDisplayWindows() {
  // Emptied first: each view's end takes its room out of the map.
  const QMap<QString, QPointer<QWebEngineView>> views = std::exchange(windows_, {});
  for (const QPointer<QWebEngineView>& view : views) delete view;
}

std::vector<ScreenArea> QtDisplayWindows::screens() const {
  std::vector<ScreenArea> listed;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    listed.push_back({screen->name().toStdString(), screen == primary, area.x(), area.y(), area.width(), area.height()});
  }
  return listed;
}

QWebEngineView* QtDisplayWindows::make(const QString& room) {
  auto* view = new QWebEngineView();
  // Off the record: a display keeps nothing on disk, and never shares the console's storage.
  auto* profile = new QWebEngineProfile(view);
  view->setPage(new QWebEnginePage(profile, view));
  // The chime plays without a click on the display.
  view->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  view->setAttribute(Qt::WA_DeleteOnClose);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), view);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, view, &QWidget::close);
  connect(view, &QObject::destroyed, this, [this, room] {
    // The room may have a new window already: only a gone one leaves the map.
    if (windows_.value(room).isNull()) windows_.remove(room);
    logger_.Printf("display window of room %s closed", {room.toStdString()});
  });
  windows_.insert(room, view);
  return view;
}

DisplayWindows::Opened QtDisplayWindows::open(const QString& room, const QString& url, const QString& roomName,
                                              const QString& screen) {
  const std::optional<ScreenArea> area = placeDisplay(screens(), screen.toStdString());
  if (!area) return {{}, "no screen"};
  QWebEngineView* view = windows_.value(room);
  const bool fresh = view == nullptr;
  if (fresh) view = make(room);
  view->setWindowTitle(qtext(displayWindowTitle(roomName.toStdString())));
  // Out of full screen first: a window moves between screens only when it is a plain one.
  view->showNormal();
  if (QScreen* target = screenNamed(area->name)) view->setScreen(target);
  view->setGeometry(area->x, area->y, area->width, area->height);
  view->showFullScreen();
  view->raise();
  // A renewed key changes the address: the window opened with the old one was cut off.
  if (fresh || view->url() != QUrl(url)) view->load(QUrl(url));
  // The address carries the room's key: never logged.
  logger_.Printf("display window of room %s on screen %s", {room.toStdString(), area->name});
  return {area->name, {}};
}

void QtDisplayWindows::close(const QString& room) {
  // Out of the list at once; the view deletes itself later.
  if (QWebEngineView* view = windows_.take(room)) view->close();
}

std::vector<std::string> QtDisplayWindows::openRooms() const {
  std::vector<std::string> rooms;
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (!it.value().isNull()) rooms.push_back(it.key().toStdString());
  }
  return rooms;  // QMap keeps its keys sorted
}

std::shared_ptr<DisplayWindows> displayWindowsHandle(QtDisplayWindows* windows) {
  return std::make_shared<Handle>(windows);
}

}  // namespace korvane
