#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform/processes.h"

namespace korvane::platform {

std::vector<ProcessId> listProcesses() {
  std::vector<ProcessId> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is ours alone.
  while (const dirent* entry = ::readdir(proc)) {
    ProcessId pid = 0;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    const auto [ptr, ec] = std::from_chars(entry->d_name, end, pid);
    if (ec == std::errc() && ptr == end) pids.push_back(pid);
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string processName(ProcessId pid) {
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

bool processHasExited(ProcessId pid) {
  // "pid (comm) S ...": the state follows the last parenthesis, since comm may hold any.
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(statFile, stat);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace korvane::platform
