/*
 * Answers console requests about the stored configuration, its folder and the developer tools, and
 * turns device requests into datagrams on the UDP link. The configuration is kept as JSON text:
 * InitConfig encodes and replaces it, InitWebSocket hands that text back undecoded, ClearConfig
 * deletes it. configMutex covers those three and the developer-tools toggle. The two device
 * actions take no lock and send only once the command has been turned into bytes.
 */
#include "controller/actions.h"

#include <mutex>

#include "common/log.h"
#include "common/paths.h"
#include "common/window_handle.h"
#include "core/json.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "utils/udp.h"

namespace korvane {

namespace json = boost::json;

namespace {

constexpr platform::FileMode kDirectoryMode = 0766;
constexpr platform::FileMode kConfigMode = 0666;

// Serialises the configuration file and the developer-tools flag.
std::mutex configMutex;
bool devToolIsOpen = false;

std::string configFile() {
  return joinPath(paths().ConfigPath, "config.json");
}

// A folder that cannot be made is not told here: the step that needs it fails and tells.
void ensureConfigDirectory() {
  if (!platform::pathStatus(paths().ConfigPath).ok()) (void)platform::makeDirectories(paths().ConfigPath, kDirectoryMode);
}

// Shared by both device actions: a bad "command" is logged here, so the callers just return.
Result<std::vector<uint8_t>> requestBytes(const json::object& value) {
  Result<std::vector<uint8_t>> bytes = commandBytes(value.if_contains("command"));
  // The reason names the member already.
  if (!bytes.ok()) Error("udp: ", "请求被丢弃: [%w]", bytes.status().reason());
  return bytes;
}

}  // namespace

// Takes no lock itself: InitWebSocket already holds configMutex when it calls this, and a
// std::mutex cannot be locked twice by one thread.
Result<std::string> ReadFile() {
  const std::string path = configFile();
  if (Status present = platform::pathStatus(path); !present.ok()) {
    Error("file: ", "文件不存在: [%w]", present);
    return present;
  }
  Result<std::string> text = platform::readWholeFile(path);
  if (!text.ok()) Error("file: ", "文件读取失败: [%w]", text.status());
  return text;
}

Envelope Action::InitWebSocket() {
  Result<std::string> text = [] {
    std::lock_guard lock(configMutex);
    return ReadFile();
  }();
  // Stays null when the read failed, so a console can tell that from an empty file, which gives
  // {"fileContent": ""}.
  json::value value = nullptr;
  if (text.ok()) value = json::object{{"fileContent", std::move(text).value()}};
  return json::object{{"invokeMethod", "initWebSocket"}, {"value", std::move(value)}};
}

Envelope Action::InitConfig(const json::object& value) {
  const json::value* content = value.if_contains("fileContent");
  // Stored as its JSON encoding, whatever its type: the object {"a":1} becomes that text, while
  // the string x is stored with its quotes, which InitWebSocket then returns as part of the text.
  // A missing member is stored as the word null.
  const std::string encoded = content ? encodeJson(*content) : "null";
  bool saved = false;
  {
    std::lock_guard lock(configMutex);
    ensureConfigDirectory();
    // Replaced, never removed first: the old document stays until the new one is complete.
    saved = platform::replaceFileAtomically(configFile(), encoded, kConfigMode).ok();
  }
  json::object answer = saved ? json::object{{"message", "ok"}, {"success", true}}
                              : json::object{{"message", "保存失败"}, {"success", false}};
  return json::object{{"invokeMethod", "initConfig"}, {"value", std::move(answer)}};
}

Envelope Action::ClearConfig() {
  // Held over both attempts, so that no save or read falls between them.
  std::lock_guard lock(configMutex);
  const std::string path = configFile();
  if (const Status removed = platform::removeFile(path); !removed.ok()) {
    Error("action", "删除配置文件失败: [%w]", removed);
    (void)platform::removeFile(path);  // the one silent second attempt
  }
  return json::object{{"invokeMethod", "clearConfig"}, {"value", json::object{{"fileContent", nullptr}}}};
}

void Action::OpenConfigDir() {
  ensureConfigDirectory();
  if (const Status opened = platform::openFolder(paths().ConfigPath); !opened.ok()) Error("cmd: ", "[%w]", opened);
}

void Action::TargetDevTool() {
  std::lock_guard lock(configMutex);
  const std::shared_ptr<MainWindow> window = mainWindow();
  if (!window) return;
  // The flag turns only when the window call returns an empty error text. After a failure it
  // stays, and the next request tries the same direction again.
  if (devToolIsOpen) {
    if (window->closeDevTools().empty()) devToolIsOpen = false;
  } else if (window->openDevTools().empty()) {
    devToolIsOpen = true;
  }
}

Envelope Action::HeartCheck(const json::object& value) {
  const Result<std::vector<uint8_t>> bytes = requestBytes(value);
  if (!bytes.ok()) return std::nullopt;
  for (const UdpAddress& target : link.broadcastTargets()) link.send(target, bytes.value());
  return json::object{{"invokeMethod", "heartCheck"}, {"value", nullptr}};
}

void Action::ForwardData(const json::object& value) {
  const json::value* deviceAddr = value.if_contains("deviceAddr");
  // Tested before the command, so a request with both members bad logs one line. The get_string
  // below relies on it.
  if (deviceAddr == nullptr || !deviceAddr->is_string()) {
    Error("udp: ", "请求被丢弃: [%w]", "\"deviceAddr\" is missing or not a string");
    return;
  }
  const Result<std::vector<uint8_t>> bytes = requestBytes(value);
  if (!bytes.ok()) return;
  const std::string_view addr = deviceAddr->get_string();
  if (meansEveryBoard(addr)) {
    for (const UdpAddress& target : link.broadcastTargets()) link.send(target, bytes.value());
  } else if (const auto target = deviceTarget(addr)) {
    link.send(*target, bytes.value());
  }
  Info("websocket: ", "转发命令 [%s]\n", {BytesTo16Hex(bytes.value(), bytes.value().size())});
}

}  // namespace korvane
