#include "utils/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/errors.h"
#include "common/log.h"
#include "host/window_host.h"

namespace korvane {

std::vector<pid_t> listProcesses() {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is ours alone.
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    const auto [ptr, ec] = std::from_chars(entry->d_name, end, pid);
    if (ec == std::errc() && ptr == end) pids.push_back(pid);
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string processName(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::array<char, 4096> target{};
  const ssize_t n = ::readlink((dir + "/exe").c_str(), target.data(), target.size() - 1);
  if (n > 0) {
    std::string path(target.data(), static_cast<size_t>(n));
    return path.substr(path.rfind('/') + 1);
  }
  // Kernel threads and processes we may not inspect: the short name the kernel keeps.
  std::ifstream comm(dir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

bool processHasExited(pid_t pid) {
  // "pid (comm) S ...": the state follows the last parenthesis, since comm may hold any.
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(statFile, stat);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

bool RepeatApplication(const std::string& appName) {
  std::vector<pid_t> matches;
  for (const pid_t pid : listProcesses()) {
    // An exited copy that its parent has not reaped yet runs no more.
    if (processName(pid).find(appName) != std::string::npos && !processHasExited(pid)) matches.push_back(pid);
  }
  if (matches.size() <= 1) return true;
  const pid_t last = matches.back();
  Info("system:", "程序已经启动: 进程ID为 [%d], 进程名称为 [%s]", {last, processName(last)});
  AlertMessage("程序已经启动");
  return false;
}

void AlertMessage(const std::string& message) {
  showErrorBox("ERROR", message);
}

std::vector<std::string> runDiscardingOutput(const std::string& program,
                                             const std::vector<std::string>& args) {
  std::vector<std::string> errors;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    errors.push_back(std::string("pipe: ") + errorText(errno));
    return errors;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvText.size() + 1);
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawnError = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawnError != 0) {
    errors.push_back("exec: \"" + program + "\": " + errorText(spawnError));
    ::close(pipeFds[0]);
    return errors;
  }
  std::array<char, 4096> discard{};
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], discard.data(), discard.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) errors.push_back(std::string("read: ") + errorText(errno));
    break;
  }
  ::close(pipeFds[0]);
  // Not awaited, but reaped, so that no zombie stays.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return errors;
}

}  // namespace korvane
