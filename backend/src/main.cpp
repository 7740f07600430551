// Threads of the backend, what each owns, and how work passes between them:
//
// - main thread: start-up (log, single-instance guard, channel token), then the window host until
//   the operator quits (Qt's event loop; headless: waits for SIGINT/SIGTERM).
// - I/O thread (one io_context): everything on a socket, as coroutines. The channel's listeners and
//   HTTP sessions; per console connection the reader, processor and writer tasks with their
//   inbound and outbound queues (1000 each); the room displays' listeners, sessions and
//   connections; the UDP receive task and forwarding loop with the datagram queue (100). The
//   queues live on this thread and take no lock: a hand-over between tasks resumes a coroutine
//   here and wakes no other thread. forwardData and heartCheck run here too (a datagram send
//   each).
// - worker threads (two): the actions that may block (config.json, the journal, the room
//   settings, the window, a child process).
//   A processor hands its envelope over and waits without blocking the I/O thread; the answer
//   comes back to the I/O thread, which broadcasts it.
//
// Locks: the logger's (whole lines), the connection registry's (the I/O thread writes it, tests
// read it), the configuration lock (config.json and the developer-tools flag, worker threads),
// the actions' broadcast-address record. None is held while waiting on a queue.
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/log.h"
#include "common/paths.h"
#include "controller/display_actions.h"
#include "controller/journal.h"
#include "controller/room_settings_store.h"
#include "core/channel_token.h"
#include "controller/dispatcher.h"
#include "core/io_thread.h"
#include "display/display_server.h"
#include "host/asset_table.h"
#include "host/desktop.h"
#include "platform/files.h"
#include "utils/system.h"
#include "utils/udp.h"

namespace {

constexpr const char* applicationName = "Korvane";
constexpr uint16_t port = 31001;

// The wiring: the channel hands envelopes to the dispatcher, the actions send through the UDP
// link, and the link forwards datagrams to the channel's broadcast.
struct Backend {
  korvane::IoThread io{korvane::Dispatch{
      [this](const korvane::Envelope& envelope) { return korvane::invokeActionMethod(action, envelope); },
      &korvane::actionBlocks,
  }};
  korvane::UdpLink link{io.io(), [this](boost::json::object envelope) {
                          return io.channel().broadcast(korvane::Envelope(std::move(envelope)));
                        }};
  korvane::DisplayKeys displayKeys{korvane::joinPath(korvane::paths().RootPath, "display.keys")};
  // The display page's files are the console build's, by exact name.
  korvane::DisplayServer display{io.io(), displayKeys, [](std::string_view name) {
                                   return korvane::Asset("resources/app/" + std::string(name));
                                 }};
  korvane::Action action{link, &display};
};

// Opens the boards' port and starts the link; the process cannot do without that port.
void InitUDPConn(korvane::UdpLink& link) {
  using namespace korvane;
  if (const Status opened = link.open(); !opened.ok()) {
    Error("udp: ", "UDP监听失败: [%w]", opened);
    FlushLogLines();
    std::_Exit(-1);
  }
  Info("udp: ", "UDP监听器启动成功");
  link.start();
}

}  // namespace

int main() {
  using namespace korvane;
  const auto processStart = std::chrono::steady_clock::now();
  Logger& logger = InitLogger(true);
  // Before the single-instance check, whose refusal the window host's box shows.
  prepareWindowHost();
  // Before any port or window: a second copy ends here, having touched nothing but its log line.
  if (!RepeatApplication(applicationName)) return 0;
  // Only the one running instance tidies up: old day logs, and a temporary configuration file
  // that a crash during a save left behind.
  PruneLogs();
  journal().tidy(std::time(nullptr));
  platform::removeStaleTemporary(joinPath(paths().ConfigPath, "config.json"));
  platform::removeStaleTemporary(roomSettings().path());

  // A fresh channel token each start; the console page carries it in its address, handed to the
  // window host here (the file is for tools and tests). Without one (no random source) the
  // channel refuses every upgrade and the rest runs on.
  const Result<std::string> token = makeChannelToken();
  const std::string tokenFile = joinPath(paths().RootPath, "channel.token");
  const Status written = token.ok() ? writeChannelToken(tokenFile, token.value()) : token.status();
  if (!written.ok()) Error("main: ", "channel token not written: [%w]", written);

  const std::string pageToken = token.ok() ? token.value() : std::string();

  static Backend backend;
  // From here the process ends through std::_Exit only, as at the end of main: an exit() from a
  // library (Qt's X11 plugin calls exit(1) when its display goes) would otherwise destroy the
  // backend under its running I/O and worker threads, and hang or crash there. The exit code is
  // 0, as for every end but the UDP port's.
  std::atexit([] {
    FlushLogLines();
    std::fflush(nullptr);
    std::_Exit(0);
  });
  backend.io.channel().setToken(pageToken);
  if (const Status loaded = backend.displayKeys.load(); !loaded.ok()) {
    Error("display: ", "显示密钥读取失败，新密钥将替换它们: [%w]", loaded);
  }
  // Before any console can append: the day so far, then every event as it is stored.
  connectDisplays(backend.display, journal());
  // Accepting begins with the I/O thread; the shop network's listener takes the same port.
  if (const Result<uint16_t> displays = backend.display.listen(kDisplayPort); !displays.ok()) {
    Error("display: ", "显示监听失败: [%w]", displays.status());
  }
  followRoomSettings(backend.display, roomSettings());
  // Channel and UDP link start on the I/O thread; nothing here waits for them.
  std::thread([] {
    // StartWebsocket: a listener that cannot open ends the channel silently, not the process
    // (the UDP link runs on this thread all the same).
    (void)backend.io.listen(port);
    backend.io.run();
  }).detach();
  boost::asio::post(backend.io.io(), [] { InitUDPConn(backend.link); });

  if (const Status ended = createWindow(logger, pageToken, processStart); !ended.ok()) {
    Error("main: ", "创建窗口失败: [%w]", ended.text());
  }

  // The tasks end with the process; what is left to write are the I/O thread's last log lines
  // and standard output.
  FlushLogLines();
  std::fflush(nullptr);
  std::_Exit(0);
}
