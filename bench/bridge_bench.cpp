// The UDP bridge in the network lab (root): datagrams from a board to a console and forwardData
// envelopes from a console to a board, through the real backend with its log on, and the raw
// UDP rate of the same path without the backend. Usage: bridge_bench [messages] [window]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "support/korvane_process.h"
#include "support/netns.h"
#include "support/ws_client.h"

using namespace korvane::test;
using Clock = std::chrono::steady_clock;

namespace {

// Datagrams in flight: a bounded window, since beyond the socket buffers they would be lost.
size_t kWindow = 64;

struct Figures {
  size_t received = 0;
  double seconds = 0;
  std::vector<double> latencyUs;
};

std::vector<uint8_t> payload(uint32_t seq) {
  std::vector<uint8_t> bytes(32, 0xA5);
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(seq >> (24 - 8 * i));
  return bytes;
}

uint32_t seqOf(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Sends n messages with at most kWindow unanswered; receive() gives the next sequence number or
// nothing when the path went quiet (a loss).
template <typename Send, typename Receive>
Figures measure(
    size_t n, Send send, Receive receive, std::function<void()> unblock = [] {}) {
  Figures f;
  std::vector<Clock::time_point> sent(n);
  std::atomic<size_t> done{0};
  std::atomic<size_t> lost{0};
  std::thread receiver([&] {
    while (done + lost < n) {
      const std::optional<uint32_t> seq = receive();
      if (!seq) {
        lost = n - done;  // quiet for too long: count the rest as lost
        break;
      }
      f.latencyUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent[*seq]).count());
      ++done;
    }
  });
  const auto start = Clock::now();
  for (size_t i = 0; i < n && lost == 0; ++i) {
    while (i - done >= kWindow && lost == 0) std::this_thread::yield();
    sent[i] = Clock::now();
    send(static_cast<uint32_t>(i));
  }
  // A receiver still waiting 5 s after the last send lost something: let it go.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (done + lost < n && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (done + lost < n) unblock();
  receiver.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.received = done;
  std::sort(f.latencyUs.begin(), f.latencyUs.end());
  return f;
}

void print(const char* name, size_t n, const Figures& f) {
  const auto pct = [&](double p) {
    return f.latencyUs.empty()
               ? 0.0
               : f.latencyUs[static_cast<size_t>(p * static_cast<double>(f.latencyUs.size() - 1))];
  };
  std::printf("%-28s %zu/%zu delivered, %8.0f msg/s, p50 %6.0f us, p99 %6.0f us\n", name, f.received, n,
              static_cast<double>(f.received) / f.seconds, pct(0.5), pct(0.99));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::stoul(argv[1]) : 20000;
  if (argc > 2) kWindow = std::max<size_t>(1, std::stoul(argv[2]));
  std::printf("window %zu\n", kWindow);
  if (!labAvailable()) {
    std::fprintf(stderr, "bridge_bench needs root and iproute2 (the network lab)\n");
    return 1;
  }
  netlab("up 1");
  {
    TempHome home;
    KorvaneProcess korvane(home.path, {}, "krv-pc");
    if (!inNetns("krv-pc", [] { return waitForPort(31001); })) return 1;
    waitForText(todaysLog(home), "The local IP list");
    auto console = inNetns("krv-pc", [] { return std::make_unique<WsClient>(31001); });
    UdpPeer board("krv-b1", "10.77.0.11", 8701);

    print("board -> console", n,
          measure(
              n, [&](uint32_t seq) { board.sendTo("10.77.0.1", 8701, payload(seq)); },
              [&]() -> std::optional<uint32_t> {
                beast::error_code ec;
                const std::string text = console->read(ec);
                if (ec) return std::nullopt;
                const size_t at = text.find('[') + 1;
                std::vector<uint8_t> head;
                for (size_t p = at; head.size() < 4; p = text.find(',', p) + 1) {
                  head.push_back(static_cast<uint8_t>(std::stoi(text.substr(p))));
                }
                return seqOf(head);
              },
              [&] { beast::get_lowest_layer(console->stream()).close(); }));
    console = inNetns("krv-pc", [] { return std::make_unique<WsClient>(31001); });
    print("console -> board", n,
          measure(
              n,
              [&](uint32_t seq) {
                std::string command;
                for (const uint8_t b : payload(seq))
                  command += (command.empty() ? "" : ",") + std::to_string(b);
                console->send(R"({"invokeMethod":"forwardData","value":{"command":[)" + command +
                              R"(],"deviceAddr":"10.77.0.11"}})");
              },
              [&]() -> std::optional<uint32_t> {
                const auto d = board.receive(std::chrono::seconds(2));
                if (!d) return std::nullopt;
                return seqOf(d->bytes);
              }));
    korvane.stop();
  }
  {
    UdpPeer pc("krv-pc", "10.77.0.1", 8701);
    UdpPeer board("krv-b1", "10.77.0.11", 8701);
    print("raw UDP board -> pc", n,
          measure(
              n, [&](uint32_t seq) { board.sendTo("10.77.0.1", 8701, payload(seq)); },
              [&]() -> std::optional<uint32_t> {
                const auto d = pc.receive(std::chrono::seconds(2));
                if (!d) return std::nullopt;
                return seqOf(d->bytes);
              }));
  }
  netlab("down");
}
