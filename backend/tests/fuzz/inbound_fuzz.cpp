// The inbound path of one console message: its log line, decoding, dispatch to the actions, the
// answers broadcast and the stored configuration. The connections, the UDP link, the window and
// started programs are fakes (fakes.cpp); config.json is real, under HOME.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "common/log.h"
#include "common/paths.h"
#include "common/window_handle.h"
#include "controller/actions.h"
#include "controller/dispatcher.h"
#include "fuzz/checks.h"
#include "fuzz/fakes.h"
#include "platform/files.h"
#include "utils/udp.h"

using namespace korvane;

namespace {

class FakeWindow : public MainWindow {
 public:
  std::string runScript(const std::string&) override { return {}; }
  std::string openDevTools() override { return {}; }
  std::string closeDevTools() override { return {}; }
};

int logLineFd = -1;

// The processor's line for the message: one line, UTF-8, no raw control character.
void checkLogLine(std::string_view payload) {
  static Logger logger("", logLineFd);
  ::ftruncate(logLineFd, 0);
  ::lseek(logLineFd, 0, SEEK_SET);
  logger.writeLine("webSocket: ", formatMessage("接收到消息: [%s]", {payload}));
  std::string line(static_cast<size_t>(::lseek(logLineFd, 0, SEEK_CUR)), '\0');
  FUZZ_CHECK(::pread(logLineFd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size()), "log line read");
  FUZZ_CHECK(line.ends_with("]\n"), "the line ends with the message");
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    FUZZ_CHECK(static_cast<unsigned char>(line[i]) >= 0x20 && line[i] != 0x7F, "no control character inside the line");
  }
  FUZZ_CHECK(fuzz::isValidUtf8(line), "the line is UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // It writes config.json under the data directory: never a real user's.
  if (paths().UserHomeDir.find("korvane-fuzz-home") == std::string::npos) {
    std::fprintf(stderr, "inbound fuzzing writes under %s: give it a HOME named korvane-fuzz-home...\n",
                 paths().RootPath.c_str());
    std::exit(2);
  }
  InitLogger(false).setDestination(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  logLineFd = ::memfd_create("log-line", MFD_CLOEXEC);
  setMainWindow(std::make_shared<FakeWindow>());
  return 0;
}

// The fuzzed path receives no datagrams.
boost::asio::awaitable<void> dropForwarded(boost::json::object /*envelope*/) {
  co_return;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  fuzz::recorded().clear();

  checkLogLine(payload);
  Result<Envelope> decoded = decodeEnvelope(payload);
  FUZZ_CHECK(decoded.ok() || decoded.status().text().starts_with("json: "), "a refusal says why");
  // As the connection does: a refused text reaches the dispatcher as an empty object.
  Envelope envelope = decoded.ok() ? std::move(decoded).value() : Envelope(boost::json::object());
  static boost::asio::io_context io;
  static UdpLink link(io, &dropForwarded);
  static Action action{link};
  // As the channel does: each answer encoded once, as one text message.
  if (std::optional<Outbound> answer = messageOf(invokeActionMethod(action, envelope))) {
    fuzz::recorded().answers.push_back(std::move(answer->bytes));
  }
  if (envelope) {
    boost::json::value whole = std::move(*envelope);
    releaseJson(std::move(whole));
  }

  for (const std::string& answer : fuzz::recorded().answers) {
    fuzz::checkWrittenJson(answer, "every answer is valid JSON");
    FUZZ_CHECK(answer.starts_with("{\"invokeMethod\":\""), "an answer is an envelope");
  }
  if (const Result<std::string> stored = platform::readWholeFile(joinPath(paths().ConfigPath, "config.json"));
      stored.ok()) {
    fuzz::checkWrittenJson(stored.value(), "the stored file always parses");
  }
  return 0;
}
