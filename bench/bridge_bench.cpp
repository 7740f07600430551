// The UDP bridge in the network lab (root), side by side with raw UDP on the same path and with a
// plain Node bridge (bench/peer): datagrams from a board to a console and forwardData envelopes
// from a console to a board, 32 bytes each, the bridges' logs on. Runs every bridge in turn, then
// again (interleaved), and prints medians and ranges over the repeats with the ratios.
//
// Usage: bridge_bench [--repeats N] [--scale F] [--row N] [--peer bench/peer/bridge.mjs]
//                     [--korvane NAME=EXECUTABLE]...   (default: Korvane=the built one)
#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "support/korvane_process.h"
#include "support/netns.h"
#include "support/ws_client.h"

using namespace korvane::test;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  size_t sent = 0;
  size_t received = 0;
  bool inOrder = true;
  double seconds = 0;
  std::vector<double> latencyUs;
  double rate() const { return seconds > 0 ? static_cast<double>(received) / seconds : 0; }
  double pct(double p) const {
    return latencyUs.empty() ? 0.0 : latencyUs[static_cast<size_t>(p * static_cast<double>(latencyUs.size() - 1))];
  }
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

// Sends n messages with at most `window` unanswered (beyond the socket buffers datagrams would be
// lost), or paced at `perSecond`; receive() gives the next sequence number or nothing when the
// path went quiet (a loss).
template <typename Send, typename Receive>
Figures measure(size_t n, size_t window, double perSecond, Send send, Receive receive, std::function<void()> unblock) {
  Figures f;
  f.sent = n;
  std::vector<Clock::time_point> sent(n);
  std::atomic<size_t> done{0};
  std::atomic<bool> lost{false};
  // The sender sleeps while the window is full (a spinning sender would take a core from the
  // bridge under test on a small machine).
  std::mutex mutex;
  std::condition_variable progressed;
  std::thread receiver([&] {
    uint32_t expected = 0;
    while (done < n) {
      const std::optional<uint32_t> seq = receive();
      if (!seq) {
        lost = true;
        progressed.notify_one();
        break;
      }
      if (*seq != expected) f.inOrder = false;
      expected = *seq + 1;
      f.latencyUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent[*seq]).count());
      {
        std::lock_guard lock(mutex);
        ++done;
      }
      progressed.notify_one();
    }
  });
  const auto start = Clock::now();
  for (size_t i = 0; i < n && !lost; ++i) {
    if (perSecond > 0) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<int64_t>(1e9 * static_cast<double>(i) / perSecond)));
    } else {
      // A window that stays full for 5 s lost a message: stop waiting for it.
      std::unique_lock lock(mutex);
      if (!progressed.wait_for(lock, std::chrono::seconds(5), [&] { return i - done < window || lost; })) {
        lost = true;
        unblock();
      }
    }
    sent[i] = Clock::now();
    send(static_cast<uint32_t>(i));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (done < n && !lost && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (done < n) unblock();
  receiver.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.received = done;
  std::sort(f.latencyUs.begin(), f.latencyUs.end());
  return f;
}

// A process started in a namespace with the given environment; SIGTERM at the end.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& ns) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
      std::vector<char*> args, envp;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      args.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Process() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      std::fprintf(stderr, "the bridge ended early: status %d\n", status);
      return;
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, &status, 0);
  }
  // Resident memory in MiB from the kernel's record: the peak (VmHWM), and the part that is the
  // process's own rather than pages of mapped files such as shared libraries (RssAnon, now).
  double statusMiB(const char* field) const {
    const std::string status = readText("/proc/" + std::to_string(pid_) + "/status");
    const size_t at = status.find(field);
    return at == std::string::npos ? 0 : std::stod(status.substr(at + std::strlen(field))) / 1024.0;
  }

 private:
  pid_t pid_ = -1;
};

struct Row {
  const char* path;
  size_t window;
  double perSecond;
  size_t messages;
};

struct Target {
  std::string name;
  std::string executable;  // empty: raw UDP
  bool peer = false;
};

using Results = std::map<std::pair<size_t, std::string>, std::vector<Figures>>;

std::optional<uint32_t> seqFromEnvelope(WsClient& console) {
  beast::error_code ec;
  const std::string text = console.read(ec);
  if (ec) return std::nullopt;
  const size_t at = text.find('[') + 1;
  std::vector<uint8_t> head;
  for (size_t p = at; head.size() < 4; p = text.find(',', p) + 1) {
    head.push_back(static_cast<uint8_t>(std::stoi(text.substr(p))));
  }
  return seqOf(head);
}

std::string forwardData(uint32_t seq) {
  std::string command;
  for (const uint8_t b : payload(seq)) command += (command.empty() ? "" : ",") + std::to_string(b);
  return R"({"invokeMethod":"forwardData","value":{"command":[)" + command + R"(],"deviceAddr":"10.77.0.11"}})";
}

// One bridge (or raw UDP) through every row; gives the peak memory and whether its log holds a
// line for every message.
void runTarget(const Target& t, const std::vector<Row>& rows, Results& results, std::map<std::string, std::vector<double>>& memory,
               std::map<std::string, bool>& logComplete) {
  if (t.executable.empty()) {
    UdpPeer pc("krv-pc", "10.77.0.1", 8701);
    UdpPeer board("krv-b1", "10.77.0.11", 8701);
    for (size_t r = 0; r < rows.size(); ++r) {
      const bool toConsole = std::string(rows[r].path) != "console -> board";
      UdpPeer& from = toConsole ? board : pc;
      UdpPeer& to = toConsole ? pc : board;
      const char* address = toConsole ? "10.77.0.1" : "10.77.0.11";
      results[{r, t.name}].push_back(measure(
          rows[r].messages, rows[r].window, rows[r].perSecond, [&](uint32_t seq) { from.sendTo(address, 8701, payload(seq)); },
          [&]() -> std::optional<uint32_t> {
            const auto d = to.receive(std::chrono::seconds(2));
            if (!d) return std::nullopt;
            return seqOf(d->bytes);
          },
          [] {}));
    }
    return;
  }
  TempHome home;
  fs::create_directories(home.data() / "logs");
  const fs::path peerLog = home.data() / "logs" / "peer.log";
  std::unique_ptr<Process> process;
  if (t.peer) {
    process = std::make_unique<Process>(std::vector<std::string>{t.executable, BENCH_PEER, peerLog.string()},
                                        std::vector<std::string>{"PATH=/usr/bin:/bin"}, "krv-pc");
  } else {
    process = std::make_unique<Process>(
        std::vector<std::string>{t.executable},
        std::vector<std::string>{"HOME=" + home.path.string(), "KORVANE_HEADLESS=1", "PATH=/usr/bin:/bin"}, "krv-pc");
  }
  if (!inNetns("krv-pc", [] { return waitForPort(31001); })) throw std::runtime_error(t.name + " did not start");
  const fs::path log = t.peer ? peerLog : todaysLog(home);
  waitForText(log, "UDP监听器启动成功");
  const std::string target = t.peer ? "/ws" : channelTarget(home);
  UdpPeer board("krv-b1", "10.77.0.11", 8701);
  size_t datagramsIn = 0, commandsOut = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    auto console = inNetns("krv-pc", [&] { return std::make_unique<WsClient>(31001, target); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Figures f;
    if (std::string(rows[r].path) != "console -> board") {
      f = measure(
          rows[r].messages, rows[r].window, rows[r].perSecond, [&](uint32_t seq) { board.sendTo("10.77.0.1", 8701, payload(seq)); },
          [&] { return seqFromEnvelope(*console); }, [&] {
            // A shutdown, not a close, ends a read that another thread is blocked in.
            beast::error_code ignored;
            beast::get_lowest_layer(console->stream()).shutdown(tcp::socket::shutdown_both, ignored);
          });
      datagramsIn += f.sent;
    } else {
      f = measure(
          rows[r].messages, rows[r].window, rows[r].perSecond, [&](uint32_t seq) { console->send(forwardData(seq)); },
          [&]() -> std::optional<uint32_t> {
            const auto d = board.receive(std::chrono::seconds(2));
            if (!d) return std::nullopt;
            return seqOf(d->bytes);
          },
          [] {});
      commandsOut += f.sent;
    }
    results[{r, t.name}].push_back(std::move(f));
  }
  memory[t.name].push_back(process->statusMiB("VmHWM:"));
  memory[t.name + " own"].push_back(process->statusMiB("RssAnon:"));
  process.reset();
  const std::string text = readText(log);
  const bool complete = countOf(text, "接收到长度为") == datagramsIn && countOf(text, "发送给客户端") == datagramsIn &&
                        countOf(text, "转发命令") == commandsOut && countOf(text, "接收到消息") == commandsOut;
  if (logComplete.find(t.name) == logComplete.end()) logComplete[t.name] = true;
  logComplete[t.name] = logComplete[t.name] && complete;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string thousands(double v) {
  const auto n = static_cast<long long>(v + 0.5);
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), " ");
  return digits;
}

}  // namespace

int main(int argc, char** argv) {
  size_t repeats = 3;
  double scale = 1;
  std::string peer = "/usr/bin/node";
  std::optional<size_t> onlyRow;  // --row N: that row of the table alone (for profiling)
  std::vector<Target> targets = {{"raw UDP", "", false}};
  std::vector<Target> bridges;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--repeats") repeats = std::stoul(value);
    if (flag == "--scale") scale = std::stod(value);
    if (flag == "--peer") peer = value;
    if (flag == "--row") onlyRow = std::stoul(value);
    if (flag == "--korvane") {
      const size_t eq = value.find('=');
      bridges.push_back({value.substr(0, eq), value.substr(eq + 1), false});
    }
  }
  if (bridges.empty()) bridges.push_back({"Korvane", kKorvaneExe, false});
  for (const auto& b : bridges) targets.push_back(b);
  targets.push_back({"Node bridge", peer, true});
  if (!labAvailable()) {
    std::fprintf(stderr, "bridge_bench needs root and iproute2 (the network lab)\n");
    return 1;
  }
  const auto count = [&](double n) { return static_cast<size_t>(n * scale); };
  std::vector<Row> allRows = {
      {"board -> console", 1, 0, count(5000)},   {"console -> board", 1, 0, count(5000)},
      {"board -> console", 64, 0, count(20000)}, {"console -> board", 64, 0, count(20000)},
      {"board -> console", 0, 10000, count(20000)},
  };
  if (onlyRow) {
    if (*onlyRow >= allRows.size()) return 1;
    allRows = {allRows[*onlyRow]};
  }
  const std::vector<Row> rows = allRows;
  netlab("up 1");
  Results results;
  std::map<std::string, std::vector<double>> memory;
  std::map<std::string, bool> logComplete;
  bool allDelivered = true;
  for (size_t rep = 0; rep < repeats; ++rep) {
    for (const Target& t : targets) {
      std::fprintf(stderr, "run %zu/%zu: %s\n", rep + 1, repeats, t.name.c_str());
      runTarget(t, rows, results, memory, logComplete);
    }
  }
  netlab("down");

  std::printf("%zu runs each, interleaved; messages/s as median [min - max]; 32-byte datagrams, logs on\n\n", repeats);
  std::printf("| Path | In flight |");
  for (const Target& t : targets) std::printf(" %s |", t.name.c_str());
  for (const Target& b : bridges) std::printf(" %s / raw | %s / Node |", b.name.c_str(), b.name.c_str());
  std::printf("\n|---|---|");
  for (size_t i = 0; i < targets.size() + 2 * bridges.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].perSecond > 0) continue;  // the paced row: latencies, below
    std::printf("| %s | %zu |", rows[r].path, rows[r].window);
    std::map<std::string, double> med;
    for (const Target& t : targets) {
      std::vector<double> rates;
      for (const Figures& f : results[{r, t.name}]) {
        rates.push_back(f.rate());
        allDelivered = allDelivered && f.received == f.sent && f.inOrder;
      }
      med[t.name] = median(rates);
      std::printf(" %s [%s - %s] |", thousands(med[t.name]).c_str(), thousands(*std::min_element(rates.begin(), rates.end())).c_str(),
                  thousands(*std::max_element(rates.begin(), rates.end())).c_str());
    }
    for (const Target& b : bridges) {
      std::printf(" %.2f | %.2f |", med[b.name] / med["raw UDP"], med[b.name] / med["Node bridge"]);
    }
    std::printf("\n");
  }
  for (size_t paced = 0; paced < rows.size(); ++paced) {
    if (rows[paced].perSecond <= 0) continue;
    std::printf("\n%s paced at %.0f/s, latency p50 / p99 in microseconds (median over runs):\n", rows[paced].path,
                rows[paced].perSecond);
    for (const Target& t : targets) {
      std::vector<double> p50, p99;
      for (const Figures& f : results[{paced, t.name}]) {
        p50.push_back(f.pct(0.5));
        p99.push_back(f.pct(0.99));
        allDelivered = allDelivered && f.received == f.sent && f.inOrder;
      }
      std::printf("  %-14s %6.0f / %6.0f\n", t.name.c_str(), median(p50), median(p99));
    }
  }
  std::printf("\nmemory, MiB, median: peak resident (VmHWM); \"own\": anonymous at the end (RssAnon), without mapped libraries:\n ");
  for (const auto& [name, values] : memory) std::printf("  %s %.1f", name.c_str(), median(values));
  std::printf("\nevery message delivered, in order: %s\n", allDelivered ? "yes" : "NO");
  std::printf("a log line for every message:");
  for (const auto& [name, complete] : logComplete) std::printf("  %s %s", name.c_str(), complete ? "yes" : "NO");
  std::printf("\n");
  return allDelivered ? 0 : 1;
}
