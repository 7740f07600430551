// Threads of the backend, what each owns, and how work passes between them:
//
// - main thread: start-up (log, single-instance guard, channel token), then the window host until
//   the operator quits (Qt's event loop; headless: waits for SIGINT/SIGTERM).
// - I/O thread (one io_context): everything on a socket, as coroutines. The channel's listeners and
//   HTTP sessions; per console connection the reader, processor and writer tasks with their
//   inbound and outbound queues (1000 each); the UDP receive task and forwarding loop with the
//   datagram queue (100). The queues live on this thread and take no lock: a hand-over between
//   tasks resumes a coroutine here and wakes no other thread. forwardData and heartCheck run here
//   too (a datagram send each).
// - worker threads (two): the actions that may block (config.json, the journal, the window, a
//   child process).
//   A processor hands its envelope over and waits without blocking the I/O thread; the answer
//   comes back to the I/O thread, which broadcasts it.
//
// Locks: the logger's (whole lines), the connection registry's (the I/O thread writes it, tests
// read it), the configuration lock (config.json and the developer-tools flag, worker threads),
// the actions' broadcast-address record. None is held while waiting on a queue.
#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/log.h"
#include "common/paths.h"
#include "controller/journal.h"
#include "core/channel_token.h"
#include "core/dispatcher.h"
#include "core/io_thread.h"
#include "host/window_host.h"
#include "utils/files.h"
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
  korvane::UdpLink link{io.io(),
                        [this](korvane::Envelope envelope) { return io.channel().broadcast(std::move(envelope)); }};
  korvane::Action action{link};
};

// Opens the boards' port and starts the link; the process cannot do without that port.
void InitUDPConn(korvane::UdpLink& link) {
  using namespace korvane;
  if (const std::string error = link.open(); !error.empty()) {
    Error("udp: ", "UDP监听失败: [%w]", error);
    FlushLogLines();
    std::_Exit(-1);
  }
  Info("udp: ", "UDP监听器启动成功");
  link.start();
}

}  // namespace

int main() {
  using namespace korvane;
  Logger& logger = InitLogger(true);
  // Before any port or window: a second copy ends here, having touched nothing but its log line.
  if (!RepeatApplication(applicationName)) return 0;
  // Only the one running instance tidies up: old day logs, and a temporary configuration file
  // that a crash during a save left behind.
  PruneLogs();
  journal().tidy(std::time(nullptr));
  removeStaleTemporary(joinPath(paths().ConfigPath, "config.json"));
  prepareWindowHost();

  // A fresh channel token each start; the console page carries it in its address.
  const std::string token = makeChannelToken();
  const std::string tokenFile = joinPath(paths().RootPath, "channel.token");
  if (const std::string error = writeChannelToken(tokenFile, token); !error.empty()) {
    Error("main: ", "channel token not written: [%w]", error);
  }

  static Backend backend;
  backend.io.channel().setToken(token);
  // Channel and UDP link start on the I/O thread; nothing here waits for them.
  std::thread([] {
    // StartWebsocket: a listener that cannot open ends the channel silently, not the process.
    std::string error;
    (void)backend.io.listen(port, error);
    backend.io.run();
  }).detach();
  boost::asio::post(backend.io.io(), [] { InitUDPConn(backend.link); });

  if (auto error = createWindow(logger)) Error("main: ", "创建窗口失败: [%w]", *error);

  // The tasks end with the process; what is left to write are the I/O thread's last log lines
  // and standard output.
  FlushLogLines();
  std::fflush(nullptr);
  std::_Exit(0);
}
