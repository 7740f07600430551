// The journal's append as consoles see it: two consoles connected over loopback to the real
// dispatcher, each appending one event and waiting for its own answer (both receive every
// answer), first one console at a time, then both at once; the log writing every message to its
// file as in the product. Prints the latency from send to the sender's receipt of the answer, the
// time of the append call alone (the file write, without the channel), and
// the journal's disk use per 10 000 events of a mix like a day's (commands, stages, clocks,
// boards).
// Usage: HOME=$(mktemp -d) journal_bench [appends per console]
#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "controller/journal.h"
#include "controller/dispatcher.h"
#include "core/io_thread.h"
#include "core/json.h"
#include "support/ws_client.h"
#include "utils/udp.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

// Events as the console journals them, about 90 to 230 bytes a line.
std::string event(int console, int i) {
  const std::string theme = std::to_string(10 + i % 6);
  const std::string request = std::to_string(console) + "-" + std::to_string(i);
  std::string value;
  switch (i % 4) {
    case 0:
      value = R"({"theme":")" + theme + R"(","kind":"command","data":{"entry":"机关 )" + std::to_string(i % 9) +
              R"(","stage":2,"board":"10.77.0.11:8701","outcome":"acknowledged"}})";
      break;
    case 1:
      value = R"({"theme":")" + theme + R"(","kind":"stage","data":{"entry":"密码锁","from":1,"fromLabel":"等待","to":2,"toLabel":"通关"}})";
      break;
    case 2:
      value = R"({"theme":")" + theme + R"(","kind":"clock","data":{"action":"start","length":3600000}})";
      break;
    default:
      value = R"({"theme":")" + theme + R"(","kind":"board","data":{"board":"10.77.0.12:8701","online":false}})";
  }
  value.insert(value.size() - 1, R"(,"request":")" + request + "\"");
  return R"({"invokeMethod":"appendJournal","value":)" + value + "}";
}

bool answers(const std::string& text, const std::string& request) {
  return text.find("\"request\":\"" + request + "\"") != std::string::npos;
}

double pct(const std::vector<double>& sorted, double p) {
  return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
}

void report(const char* mode, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%-30s %6zu answers: p50 %5.0f us, p99 %5.0f us, max %6.0f us\n", mode, us.size(), pct(us, 0.5),
              pct(us, 0.99), us.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int perConsole = argc > 1 ? std::stoi(argv[1]) : 5000;
  InitLogger(true);
  boost::asio::io_context linkIo;
  UdpLink link(linkIo, [](Envelope) -> boost::asio::awaitable<void> { co_return; });
  Action action{link};
  IoThread io({[&](const Envelope& e) { return invokeActionMethod(action, e); }, &actionBlocks});
  io.channel().setToken("bench");
  const uint16_t port = io.start(0).value();
  test::WsClient a(port, "/ws?token=bench");
  test::WsClient b(port, "/ws?token=bench");
  while (io.channel().connectionIds().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  test::WsClient* consoles[] = {&a, &b};

  // One at a time: console i % 2 appends, both read the answer.
  std::vector<double> alone;
  for (int i = 0; i < perConsole; ++i) {
    for (int c = 0; c < 2; ++c) {
      const auto start = Clock::now();
      consoles[c]->send(event(c, i));
      const std::string answer = consoles[c]->read();
      alone.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (answer.find("\"success\":true") == std::string::npos) {
        std::fprintf(stderr, "refused: %s\n", answer.c_str());
        return 1;
      }
      consoles[1 - c]->read();
    }
  }
  report("one console at a time", alone);

  // For comparison, the same round trip through a worker thread without the journal: the stored
  // configuration's read (no file: a null answer).
  std::vector<double> baseline;
  for (int i = 0; i < 2 * perConsole; ++i) {
    const auto start = Clock::now();
    a.send(R"({"invokeMethod":"initWebSocket"})");
    a.read();
    baseline.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    b.read();
  }
  report("initWebSocket (no journal)", baseline);

  // Both at once: each console appends and waits for its own answer among both consoles'.
  std::vector<double> together[2];
  auto run = [&](int c) {
    const std::string otherLast = std::to_string(1 - c) + "-" + std::to_string(2 * perConsole - 1);
    bool otherDone = false;
    auto next = [&] {
      std::string text = consoles[c]->read();
      otherDone = otherDone || answers(text, otherLast);
      return text;
    };
    for (int i = 0; i < perConsole; ++i) {
      const std::string request = std::to_string(c) + "-" + std::to_string(perConsole + i);
      const auto start = Clock::now();
      consoles[c]->send(event(c, perConsole + i));
      while (!answers(next(), request)) {
      }
      together[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    while (!otherDone) next();  // the other console's last answers
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();
  together[0].insert(together[0].end(), together[1].begin(), together[1].end());
  report("two consoles at once", together[0]);

  // The day read back as a console reads it: answers within their bound, each asked for from where
  // the last one ended; then the same pages through the journal alone (reading, checking and
  // joining the stored lines into the answer's text).
  // Timed from each send to the receipt of its answer: the channel's share, without this client's
  // own parse of the answer.
  std::vector<double> offsets;
  {
    double channel = 0;
    // The process's CPU time in the same spans (the channel's threads and this client's reads): the
    // work, which a loaded machine does not stretch as it stretches the wall time.
    double channelCpu = 0;
    size_t bytes = 0;
    size_t events = 0;
    double next = 0;
    for (bool more = true; more;) {
      offsets.push_back(next);
      const auto start = Clock::now();
      const std::clock_t cpuStart = std::clock();
      a.send(R"({"invokeMethod":"readJournal","value":{"from":)" + std::to_string(static_cast<uint64_t>(next)) +
             "}}");
      const std::string text = a.read();
      channel += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      channelCpu += 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
      b.read();
      bytes += text.size();
      const boost::json::object reply = boost::json::parse(text).as_object().at("value").as_object();
      if (!reply.at("success").as_bool()) {
        std::fprintf(stderr, "read refused: %s\n", text.c_str());
        return 1;
      }
      events += reply.at("events").as_array().size();
      more = reply.at("more").as_bool();
      next = reply.at("next").to_number<double>();
    }
    std::printf("read back through the channel: %zu events, %zu answers, %.2f MB in %.1f ms (CPU %.1f ms)\n",
                events, offsets.size(), static_cast<double>(bytes) / 1e6, channel, channelCpu);
  }
  io.stop();
  // The same pages through the journal alone, plain and as the console asks for them (compressed).
  for (const bool deflate : {false, true}) {
    double reading = 0;
    size_t bytes = 0;
    for (const double from : offsets) {
      const auto start = Clock::now();
      const Outbound page = journal().read(boost::json::object{{"from", from}, {"deflate", deflate}});
      reading += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      bytes += page.bytes.size();
    }
    std::printf("the same answers%s from the journal alone: %.1f ms for %.2f MB\n", deflate ? " compressed," : "",
                reading, static_cast<double>(bytes) / 1e6);
  }

  // The store alone, without the channel: the part a worker thread spends on the disk.
  std::vector<double> direct;
  for (int i = 0; i < 2 * perConsole; ++i) {
    const boost::json::object value =
        boost::json::parse(event(0, 2 * perConsole + i)).as_object().at("value").as_object();
    const auto start = Clock::now();
    const Outbound answer = journal().append(value);
    direct.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (answer.bytes.find("\"success\":true") == std::string::npos) return 1;
  }
  report("the store alone (no channel)", direct);

  uint64_t bytes = 0;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pathFromUtf8(journal().directory()))) {
    bytes += entry.file_size();
    ++files;
  }
  const double events = 6.0 * perConsole;
  const double perEvent = static_cast<double>(bytes) / events;
  std::printf("disk: %.0f events in %zu file(s), %llu bytes: %.0f bytes per 10 000 events (%.2f MiB), %.1f "
              "bytes an event\n",
              events, files, static_cast<unsigned long long>(bytes), perEvent * 10000, perEvent * 10000 / (1 << 20),
              perEvent);
  return 0;
}
