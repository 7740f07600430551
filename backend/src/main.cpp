#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/log.h"
#include "common/paths.h"
#include "core/channel.h"
#include "core/channel_token.h"
#include "host/window_host.h"
#include "utils/files.h"
#include "utils/system.h"
#include "utils/udp.h"

namespace {

constexpr const char* applicationName = "Korvane";
constexpr const char* port = ":31001";

}  // namespace

int main() {
  using namespace korvane;
  Logger& logger = InitLogger(true);
  // Before any port or window: a second copy ends here, having touched nothing but its log line.
  if (!RepeatApplication(applicationName)) return 0;
  // Only the one running instance tidies up: old day logs, and a temporary configuration file
  // that a crash during a save left behind.
  PruneLogs();
  removeStaleTemporary(joinPath(paths().ConfigPath, "config.json"));
  prepareWindowHost();

  // A fresh channel token each start; the console page carries it in its address.
  const std::string token = makeChannelToken();
  if (!writeChannelToken(joinPath(paths().RootPath, "channel.token"), token)) {
    Error("main: ", "channel token not written: [%w]", joinPath(paths().RootPath, "channel.token"));
  }

  std::thread(StartWebsocket, port, token).detach();
  std::thread(InitUDPConn).detach();

  if (auto error = createWindow(logger)) Error("main: ", "创建窗口失败: [%w]", *error);

  // The tasks end with the process; nothing is left to flush but standard output.
  std::fflush(nullptr);
  std::_Exit(0);
}
