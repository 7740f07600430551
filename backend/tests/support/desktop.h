#pragma once

// A private X display for desktop tests: Xvfb, a tray host (trayer), and the X calls that the
// operator's mouse and keyboard stand for.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

// A child process, optionally in a named network namespace; stopped with SIGTERM.
class Child {
 public:
  // With withInput, the child's standard input is a pipe that writeLine feeds.
  Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
        const std::string& ns = {}, const std::string& outFile = "/dev/null", int passFd = -1,
        bool withInput = false) {
    int input[2] = {-1, -1};
    if (withInput && ::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!ns.empty()) {
        const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
      }
      const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      const int in = withInput ? input[0] : ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      if (passFd >= 0) ::fcntl(passFd, F_SETFD, 0);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& e : envText) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (withInput) {
      ::close(input[0]);
      input_ = input[1];
    }
  }

  void writeLine(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("cannot write to the child");
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    stop();
    if (input_ >= 0) ::close(input_);
  }

  pid_t pid() const { return pid_; }

  // The exit status once it has ended within the limit (signals as 128 + number), or nothing.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    if (status_) return status_;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int stop() {
    if (pid_ <= 0) return -1;
    if (!status_) ::kill(pid_, SIGTERM);
    std::optional<int> status = wait(std::chrono::seconds(10));
    if (!status) {
      ::kill(pid_, SIGKILL);
      status = wait(std::chrono::seconds(5));
    }
    pid_ = -1;
    return status.value_or(-1);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
};

inline std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Xvfb on a display of its own with a tray host, both in the given network namespace.
class Desktop {
 public:
  // With withWindowManager, openbox manages the windows: it can minimise them, as a desktop does.
  explicit Desktop(const std::string& ns = {}, bool withTray = true, bool withWindowManager = false) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                           "1920x1080x24", "-nolisten", "tcp"},
                  std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}, ns, "/dev/null", fds[1]);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display = ":" + number;
    x_ = XOpenDisplay(display.c_str());
    if (x_ == nullptr) throw std::runtime_error("cannot open " + display);
    if (withWindowManager) {
      windowManager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, env(), ns);
      // Running once it has announced itself on the root window.
      const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
      bool announced = false;
      for (int i = 0; i < 400 && !announced; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        announced = XGetWindowProperty(x_, DefaultRootWindow(x_), check, 0, 1, False, XA_WINDOW, &type, &format,
                                       &items, &after, &data) == Success &&
                    items == 1;
        if (data != nullptr) XFree(data);
        if (!announced) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (!announced) throw std::runtime_error("openbox did not start");
    }
    if (withTray) {
      trayer_.emplace(
          // Under a window manager a panel: kept on top, and kept clear of maximised windows.
          std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                   "--height", "32", "--SetDockType", withWindowManager ? "true" : "false",
                                   "--SetPartialStrut", withWindowManager ? "true" : "false"},
          env(), ns);
      const Atom tray = XInternAtom(x_, "_NET_SYSTEM_TRAY_S0", False);
      for (int i = 0; i < 200 && XGetSelectionOwner(x_, tray) == None; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (XGetSelectionOwner(x_, tray) == None) throw std::runtime_error("trayer did not take the tray");
    }
  }
  ~Desktop() {
    trayer_.reset();
    windowManager_.reset();
    if (x_ != nullptr) XCloseDisplay(x_);
    xvfb_.reset();
  }

  std::map<std::string, std::string> env() const { return {{"DISPLAY", display}, {"PATH", "/usr/bin:/bin"}}; }

  // xdotool on this display; its standard output.
  std::string xdotool(const std::string& args) const {
    return commandOutput("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null");
  }

  // Window ids (decimal, one per line) of the windows whose name matches, optionally only mapped ones.
  std::vector<unsigned long> windows(const std::string& nameRegex, bool onlyVisible = true) const {
    return ids(xdotool(std::string("search ") + (onlyVisible ? "--onlyvisible " : "") + "--name '" +
                       nameRegex + "'"));
  }

  static std::vector<unsigned long> ids(const std::string& lines) {
    std::vector<unsigned long> found;
    size_t start = 0;
    while (start < lines.size()) {
      const size_t end = lines.find('\n', start);
      const std::string line = lines.substr(start, end - start);
      if (!line.empty()) found.push_back(std::stoul(line));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return found;
  }

  // Waits until the number of visible windows matching the name is (or is not) zero.
  bool waitForWindow(const std::string& nameRegex, bool visible,
                     std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (windows(nameRegex).empty() != visible) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The window manager's close request, as the title bar's close button sends it.
  void pressCloseButton(unsigned long window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window, False, NoEventMask, &ev);
    XFlush(x_);
  }

  // The tray icon Korvane docked into trayer: a small window of its class (the icon window has no
  // name; the main window has the same class and is large).
  std::optional<unsigned long> trayIcon(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const unsigned long id : ids(xdotool("search --onlyvisible --class '^Korvane$'"))) {
        const std::string geometry = xdotool("getwindowgeometry " + std::to_string(id));
        const size_t g = geometry.find("Geometry: ");
        if (g != std::string::npos && std::stoi(geometry.substr(g + 10)) <= 64) return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

  // A PNG of the whole screen.
  bool screenshot(const std::string& path) const {
    return std::system(("import -display " + display + " -window root " + path + " 2>/dev/null").c_str()) ==
           0;
  }

  std::string display;

 private:
  std::optional<Child> xvfb_;
  std::optional<Child> trayer_;
  std::optional<Child> windowManager_;
  Display* x_ = nullptr;
};

}  // namespace korvane::test
