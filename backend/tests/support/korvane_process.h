#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh home directory per test, removed afterwards.
struct TempHome {
  TempHome() {
    path = fs::temp_directory_path() / ("korvane-home-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter()++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path data() const { return path / "korvane-home"; }
  fs::path path;
};

// The real backend, started headless with its own home; stopped with SIGTERM.
class KorvaneProcess {
 public:
  KorvaneProcess(const fs::path& home, const std::map<std::string, std::string>& extraEnv = {}) {
    std::vector<std::string> env = {"HOME=" + home.string(), "KORVANE_HEADLESS=1",
                                    "PATH=/usr/bin:/bin"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    for (const auto& [k, v] : extraEnv) env.push_back(k + "=" + v);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(KORVANE_EXE), nullptr};
      ::execve(KORVANE_EXE, argv, envp.data());
      ::_exit(127);
    }
  }

  ~KorvaneProcess() {
    if (pid_ > 0) stop();
  }

  pid_t pid() const { return pid_; }

  // SIGTERM, then the exit status (or -1 when it did not end within the limit).
  int stop(std::chrono::seconds limit = std::chrono::seconds(10)) {
    ::kill(pid_, SIGTERM);
    return wait(limit);
  }

  int wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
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
};

}  // namespace korvane::test
