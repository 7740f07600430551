#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"

namespace korvane::test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh home directory per test, removed afterwards. Made by mkdtemp: under /work/iso every run
// has small process ids, and runs of other work trees share /tmp.
struct TempHome {
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "korvane-home-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path data() const { return path / "korvane-home"; }
  fs::path path;
};

// The day's log file under a home directory.
inline fs::path todaysLog(const TempHome& home) {
  char name[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(name, sizeof name, "%Y%m%d.log", &tm);
  return home.data() / "logs" / name;
}

inline size_t countOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The file's text once it holds needle at least `times` times (or after 5 s, as it then is).
inline std::string waitForText(const fs::path& file, const std::string& needle, size_t times = 1) {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text = readText(file);
    if (countOf(text, needle) >= times) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

// The upgrade target with the channel token the backend under home wrote at its start.
inline std::string channelTarget(const TempHome& home) {
  return "/ws?token=" + readText(home.data() / "channel.token");
}

// Waits until something accepts on 127.0.0.1:port in this thread's namespace.
inline bool waitForPort(uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The real backend, started headless with its own home; stopped with SIGTERM.
class KorvaneProcess {
 public:
  // Started in the network namespace ns when one is named; its standard error goes to stderrFile.
  KorvaneProcess(const fs::path& home, const std::map<std::string, std::string>& extraEnv = {},
                 const std::string& ns = {}, const fs::path& stderrFile = {}) {
    std::map<std::string, std::string> vars = {
        {"HOME", home.string()}, {"KORVANE_HEADLESS", "1"}, {"PATH", "/usr/bin:/bin"}};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* v = std::getenv(keep)) vars[keep] = v;
    }
    for (const auto& [k, v] : extraEnv) vars[k] = v;
    std::vector<std::string> env;
    for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!ns.empty()) {
        const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
      }
      if (!stderrFile.empty()) {
        const int fd = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
      }
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(kKorvaneExe), nullptr};
      ::execve(kKorvaneExe, argv, envp.data());
      ::_exit(127);
    }
  }

  ~KorvaneProcess() {
    if (pid_ > 0) stop();
  }

  pid_t pid() const { return pid_; }

  // Whether the process has ended by itself; its exit status is then kept for stop() and wait().
  bool ended() {
    if (exited_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exited_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  // SIGTERM, then the exit status (or -1 when it did not end within the limit).
  int stop(std::chrono::seconds limit = std::chrono::seconds(10)) {
    if (!exited_) ::kill(pid_, SIGTERM);
    return wait(limit);
  }

  int wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
    if (exited_) {
      pid_ = -1;
      return *exited_;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exited_;
};

}  // namespace korvane::test
