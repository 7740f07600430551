#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/folder.h"

namespace korvane::platform {

namespace {

// Starts program (looked up in PATH) with the arguments, its standard output on a pipe that is read
// to its end and discarded; the child is reaped in the background. The first step that fails
// ends it.
Status runDiscardingOutput(const std::string& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return failed("pipe", "", errnoText(errno));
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
    ::close(pipeFds[0]);
    return failed("exec:", "\"" + program + "\"", errnoText(spawnError));
  }
  Status status;
  std::array<char, 4096> discard{};
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], discard.data(), discard.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) status = failed("read", "", errnoText(errno));
    break;
  }
  ::close(pipeFds[0]);
  // Not awaited, but reaped, so that no zombie stays.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return status;
}

}  // namespace

Status openFolder(const std::string& path) {
  return runDiscardingOutput("xdg-open", {path});
}

}  // namespace korvane::platform
