// Broadcast throughput and latency of the console channel: one console connected, envelopes of
// about 200 bytes broadcast from another thread as fast as it can hand them to the I/O thread
// (that hand-over, a test support helper, has no bound: the saturated latency is the time a
// message waits there), the log writing to its file.
// Usage: HOME=<tmp> channel_bench [messages]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "core/io_thread.h"
#include "support/outside_broadcast.h"
#include "support/ws_client.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::stoi(argv[1]) : 50000;
  InitLogger(true);
  IoThread io({[](const Envelope&) { return Envelope(); }, [](const Envelope&) { return false; }});
  io.channel().setToken("bench");
  const uint16_t port = io.start(0).value();
  test::WsClient client(port, "/ws?token=bench");
  test::OutsideBroadcaster channel(io);
  auto connections = [&] { return io.channel().connectionIds(); };
  while (connections().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<Clock::time_point> sent(static_cast<size_t>(messages));
  std::vector<double> latencyUs(static_cast<size_t>(messages));
  std::thread reader([&] {
    for (int i = 0; i < messages; ++i) {
      const std::string text = client.read();
      // The sequence number is the first element of "command".
      const size_t at = text.find('[') + 1;
      const auto seq = static_cast<size_t>(std::stoul(text.substr(at)));
      latencyUs[seq] = std::chrono::duration<double, std::micro>(Clock::now() - sent[seq]).count();
    }
  });

  boost::json::array padding;
  for (int i = 0; i < 30; ++i) padding.push_back(200 + i % 50);
  const auto start = Clock::now();
  for (int i = 0; i < messages; ++i) {
    boost::json::array command = padding;
    command.insert(command.begin(), i);
    boost::json::object value{{"command", std::move(command)}, {"fromSource", "10.77.0.11:8701"}};
    sent[static_cast<size_t>(i)] = Clock::now();
    channel.broadcast(boost::json::object{{"invokeMethod", "forwardData"}, {"value", std::move(value)}});
  }
  reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::sort(latencyUs.begin(), latencyUs.end());
  const auto pct = [](const std::vector<double>& sorted, double p) {
    return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
  };
  std::printf("saturated: %d messages, %.0f msg/s, latency p50 %.0f us, p99 %.0f us\n", messages,
              messages / seconds, pct(latencyUs, 0.50), pct(latencyUs, 0.99));

  // One message at a time: the latency of the path itself, without queueing behind others.
  std::vector<double> single;
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = Clock::now();
    channel.broadcast(
        boost::json::object{{"invokeMethod", "forwardData"},
                            {"value", {{"command", padding}, {"fromSource", "10.77.0.11:8701"}}}});
    client.read();
    single.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(single.begin(), single.end());
  std::printf("one at a time: 2000 messages, latency p50 %.0f us, p99 %.0f us\n", pct(single, 0.50),
              pct(single, 0.99));
  io.stop();
}
