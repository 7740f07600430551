/*
 * Runs the program as a tray icon with a hidden window whose messages drive everything on one
 * thread. The run loop waits for window messages and the console browser's exit together, so a
 * closed console is noticed without polling. Tray clicks, requests from other processes and
 * session end arrive in one handler, which shows the console, opens the menu or quits. Other
 * threads and processes only send or post messages to the window. Quitting closes the browsers,
 * removes the icon and destroys the window, which in turn ends the loop.
 */
#include "host/win32_host.h"

#include <windows.h>
// After windows.h, which the lean form leaves without the shell's tray interface.
#include <shellapi.h>
#include <shlobj.h>

#include <boost/json/object.hpp>
#include <thread>

#include "common/paths.h"
#include "common/window_handle.h"
#include "controller/journal.h"
#include "host/app_window_command.h"
#include "host/win32_app_window.h"
#include "host/win32_display_windows.h"
#include "host/win32_startup.h"
#include "platform/console.h"
#include "platform/tray_request_windows.h"
#include "platform/windows_text.h"

namespace korvane {

namespace {

// Private message numbers of this window: the first carries the icon's events, the second asks for
// quit() from a posted message.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
// The window handle and this number together identify the icon, so adding, changing and deleting
// it must all use the same pair.
constexpr UINT kIconId = 1;
constexpr WORD kIconResource = 1;  // the program's icon in its resource file
constexpr const wchar_t* kTooltip = L"KorvaneV5.0";

// Starts at 1 because the menu call returns 0 when nothing was chosen.
enum MenuItem : UINT {
  kToggle = 1,
  kLogOff,
  kLogOn,
  kStartWithWindows,
  kQuit,
};

// Into a fixed field of the tray's structure, cut when longer.
template <size_t N>
void copyText(wchar_t (&field)[N], const wchar_t* text) {
  // At most N - 1 characters are copied and a terminator is always written: a field of 64 holds
  // 63.
  wcsncpy_s(field, N, text, _TRUNCATE);
}

// <local application data>\Korvane: the browsers' profiles, apart from the operator's own.
std::string browserProfilesDir() {
  wchar_t* local = nullptr;
  std::string dir;
  // On failure the result stays empty, which Win32DisplayWindows::open reports as a missing
  // folder. The shell allocates the string, and it is to be freed whether or not the call
  // succeeded.
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local) == S_OK) {
    dir = joinPath(platform::narrow(local), "Korvane");
  }
  ::CoTaskMemFree(local);
  return dir;
}

// Its "browser" folder holds the console's profile; empty when there is no such folder.
std::string consoleProfileDir() {
  const std::string profiles = browserProfilesDir();
  return profiles.empty() ? profiles : joinPath(profiles, "browser");
}

// Construction only prepares the parts; run() creates the window and must stay on that thread,
// since a window's messages go to the thread that created it.
class TrayHost {
 public:
  TrayHost(WindowHostOptions options, std::unique_ptr<Logger> logger)
      : options_(std::move(options)),
        logger_(std::move(logger)),
        app_(consolePageUrl(options_.dataDir, options_.channelToken), consoleProfileDir(), *logger_),
        displays_(std::make_shared<Win32DisplayWindows>(browserProfilesDir(), *logger_)) {}

  Status run();

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  Status createWindow();
  void addIcon();
  void removeIcon();
  void notify(const std::wstring& text);
  void showMenu(int x, int y);
  void showConsole();
  void toggleConsole();
  void consoleEnded();
  void switchStartWithWindows();
  void quit();

  // Members are initialised in this order, and it matters: app_ reads options_ in its initialiser,
  // and both app_ and displays_ keep a reference to the logger that logger_ owns.
  WindowHostOptions options_;
  std::unique_ptr<Logger> logger_;
  AppWindow app_;
  std::shared_ptr<Win32DisplayWindows> displays_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  // Both message numbers are registered at run time, so handle() compares them with if and cannot
  // use them as case labels.
  UINT taskbarCreated_ = 0;
  UINT request_ = 0;
  bool quitting_ = false;
};

// Bridges the C callback to the object: the pointer given to CreateWindowExW arrives with
// WM_NCCREATE and is stored in the window. Until createWindow has assigned window_, messages get
// the default treatment, because handle() relies on that member.
LRESULT CALLBACK TrayHost::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<TrayHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host == nullptr || host->window_ == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  return host->handle(message, wParam, lParam);
}

LRESULT TrayHost::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kTrayMessage) {
    // Version 4: the event in the low word, the anchor point in wParam.
    switch (LOWORD(lParam)) {
      case NIN_SELECT:
      case NIN_KEYSELECT:
      case NIN_BALLOONUSERCLICK:
        showConsole();
        break;
      case WM_CONTEXTMENU:
        // The coordinates are signed: on a monitor left of the primary, x = -200 arrives as 65336,
        // and the cast to short turns it back into -200.
        showMenu(static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam)));
        break;
      default:
        break;
    }
    return 0;
  }
  // The work is posted, not done here, so that the sender has its answer before a browser starts
  // or ends. Posting NIN_SELECT takes the same path as a click on the icon. An unknown request
  // gets 0 and no action.
  if (message == request_) {
    // Another copy or the installer; answered at once, acted on right after.
    if (wParam == platform::kShowConsole) {
      logger_->Print("another start asked for the console");
      ::PostMessageW(window_, kTrayMessage, 0, NIN_SELECT);
    } else if (wParam == platform::kEnd) {
      logger_->Print("asked to end");
      ::PostMessageW(window_, kQuitMessage, 0, 0);
    } else {
      return 0;
    }
    return platform::kTrayRequestTaken;
  }
  if (message == taskbarCreated_) {
    // Explorer restarted with a new tray: the icon must be added again.
    addIcon();
    return 0;
  }
  switch (message) {
    case kQuitMessage:
      quit();
      return 0;
    case WM_ENDSESSION:
      // A zero wParam means that the session is not ending after all. Otherwise quit() runs before
      // the return, since Windows may end the process once this message is answered.
      if (wParam != 0) quit();
      return 0;
    // Sent by the DestroyWindow call in quit(); the WM_QUIT it posts is what makes run() return.
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wParam, lParam);
  }
}

Status TrayHost::createWindow() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // Loaded at the system's small icon size, which the tray uses, so that it need not be scaled.
  icon_ = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                          ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon_;
  windowClass.lpszClassName = platform::kTrayWindowClass;
  if (::RegisterClassExW(&windowClass) == 0) {
    return Status::failure("tray window class", platform::windowsErrorText(::GetLastError()));
  }
  // A top-level window that is never shown, not a message-only one: only top-level windows
  // hear "TaskbarCreated".
  window_ = ::CreateWindowExW(0, platform::kTrayWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                              instance, this);
  // CreateWindowExW has already called windowProcedure by now, with window_ still null.
  if (window_ == nullptr) return Status::failure("tray window", platform::windowsErrorText(::GetLastError()));
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  request_ = ::RegisterWindowMessageW(platform::kTrayRequestMessage);
  // An elevated installer may ask an operator's copy to end.
  for (const UINT allowed : {request_, taskbarCreated_}) ::ChangeWindowMessageFilterEx(window_, allowed, MSGFLT_ALLOW, nullptr);
  return {};
}

// Called at start and again whenever the taskbar is created anew. A failure is only logged,
// because that later message gives another chance.
void TrayHost::addIcon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  // Under version 4 the shell leaves out the standard tooltip unless NIF_SHOWTIP asks for it.
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon_;
  copyText(data.szTip, kTooltip);
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
    logger_->Print("tray icon not added (no tray yet): it comes when the taskbar does");
    return;
  }
  // Has to follow each successful add. Without version 4 the events would arrive in the older
  // layout, and handle() would misread their position and code.
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void TrayHost::removeIcon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
}

// Changes only the balloon of the existing icon, as NIF_INFO is the one flag set. A click on it
// comes back to handle() and shows the console.
void TrayHost::notify(const std::wstring& text) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copyText(data.szInfoTitle, L"Korvane");
  copyText(data.szInfo, text.c_str());
  ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayHost::showMenu(int x, int y) {
  const HMENU level = ::CreatePopupMenu();
  ::AppendMenuW(level, MF_STRING, kLogOff, L"OFF");
  ::AppendMenuW(level, MF_STRING, kLogOn, L"ON");
  const HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, kToggle, L"隐藏/显示");
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(level), L"日志等级");
  // Read each time the menu opens, so a change made in Task Manager shows in the check mark.
  const UINT checked = startsWithWindows() ? MF_CHECKED : MF_UNCHECKED;
  ::AppendMenuW(menu, MF_STRING | checked, kStartWithWindows, L"开机时启动");
  ::AppendMenuW(menu, MF_STRING, kQuit, L"退出");
  // The menu closes when the operator clicks elsewhere only if its owner is in the foreground.
  ::SetForegroundWindow(window_);
  // Blocks until the menu closes and returns the chosen item's number instead of sending a command
  // message. Dismissing the menu gives 0, which falls to the default case.
  const UINT chosen = static_cast<UINT>(::TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, x, y, window_, nullptr));
  ::PostMessageW(window_, WM_NULL, 0, 0);
  ::DestroyMenu(menu);  // with its sub-menu
  switch (chosen) {
    case kToggle:
      toggleConsole();
      break;
    case kLogOff:
      SwitchLogOff();
      break;
    case kLogOn:
      SwitchLogOn();
      break;
    case kStartWithWindows:
      switchStartWithWindows();
      break;
    case kQuit:
      logger_->Print("exit chosen in the tray menu");
      quit();
      break;
    default:
      break;
  }
}

void TrayHost::showConsole() {
  if (const Status shown = app_.show(); !shown.ok()) {
    logger_->Printf("console window not shown: %s", {shown.text()});
    ::MessageBoxW(nullptr,
                  L"未找到 Microsoft Edge 或 Google Chrome，控制台无法打开。请安装 Microsoft Edge，然后点击托盘图标。\n"
                  L"Neither Microsoft Edge nor Google Chrome was found: install Microsoft Edge, then click the tray icon.",
                  L"Korvane", MB_ICONERROR | MB_OK);
  }
}

void TrayHost::toggleConsole() {
  // A minimised console counts as not shown, so the toggle brings it back instead of hiding it.
  // The same branch starts the browser when none runs.
  if (app_.shown()) {
    app_.hide();
  } else {
    showConsole();
  }
}

void TrayHost::consoleEnded() {
  // Comes first because the exited process's handle stays signalled: if it were kept, the wait in
  // run() would return at once, again and again.
  app_.ended();
  if (quitting_) return;
  // The page ran the boards' supervision: it stopped with the window.
  logger_->Print("console window closed: supervision of the boards stopped");
  const Outbound recorded = journal().append(boost::json::object{{"theme", ""}, {"kind", "consoleClosed"}});
  (void)recorded;
  notify(L"控制台窗口已关闭，设备监控已停止。点击这里或托盘图标重新打开控制台。");
}

void TrayHost::switchStartWithWindows() {
  const bool on = !startsWithWindows();
  if (const Status set = setStartWithWindows(on); !set.ok()) {
    logger_->Printf("start with Windows not changed: %s", {set.text()});
    return;
  }
  logger_->Print(on ? "start with Windows on" : "start with Windows off");
}

void TrayHost::quit() {
  if (quitting_) return;
  // Set before anything else, so that a second quit message or a session end arriving meanwhile
  // does nothing.
  quitting_ = true;
  // The displays are withdrawn before they are closed; in the other order they would stay
  // registered with their browsers already ended. The icon is removed while the window that
  // identifies it still exists.
  setDisplayWindows(nullptr);
  displays_->closeAll();
  app_.close();
  removeIcon();
  ::DestroyWindow(window_);
}

Status TrayHost::run() {
  // The window comes first because the icon needs its handle. The leftover browser is ended before
  // the console is shown, as both use the same profile and the same record file.
  if (Status created = createWindow(); !created.ok()) return created;
  addIcon();
  applyInstallerStartChoice(*logger_);
  app_.closeLeftOver();
  showConsole();
  setDisplayWindows(displays_);

  // Ctrl+C or Ctrl+Break from a console it was started in ends it as the exit item does.
  std::thread([window = window_] {
    // This thread holds only a copy of the window handle, never the host. It posts the request
    // because DestroyWindow works only on the thread that created the window.
    platform::waitForStopRequest();
    ::PostMessageW(window, kQuitMessage, 0, 0);
  }).detach();

  for (;;) {
    // Read anew on each round, since showing, closing or losing the console changes the handle.
    const HANDLE browser = app_.process();
    // With no browser the handle count is 0 and only messages wake the loop. MWMO_INPUTAVAILABLE
    // also returns for messages already seen but still queued, which would otherwise lie there
    // until new input came.
    const DWORD woken = ::MsgWaitForMultipleObjectsEx(browser != nullptr ? 1 : 0, &browser, INFINITE, QS_ALLINPUT,
                                                      MWMO_INPUTAVAILABLE);
    // The null test is needed: with a count of 0, WAIT_OBJECT_0 means that a message has arrived.
    if (browser != nullptr && woken == WAIT_OBJECT_0) {
      consoleEnded();
      continue;
    }
    MSG message;
    // Empties the queue before waiting again; WM_QUIT is met here after quit() has destroyed the
    // window.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return {};
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

}  // namespace

Status runWin32WindowHost(WindowHostOptions options, std::unique_ptr<Logger> hostLogger) {
  TrayHost host(std::move(options), std::move(hostLogger));
  return host.run();
}

}  // namespace korvane
