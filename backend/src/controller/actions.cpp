#include "controller/actions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/errors.h"
#include "common/log.h"
#include "common/paths.h"
#include "core/json.h"
#include "host/window_host.h"
#include "utils/files.h"
#include "utils/system.h"
#include "utils/udp.h"

namespace korvane {

namespace json = boost::json;

namespace {

constexpr mode_t kDirectoryMode = 0766;
constexpr mode_t kConfigMode = 0666;

// Serialises the configuration file and the developer-tools flag.
std::mutex configMutex;
bool devToolIsOpen = false;

std::string configFile() {
  return joinPath(paths().ConfigPath, "config.json");
}

void ensureConfigDirectory() {
  struct stat st {};
  if (::stat(paths().ConfigPath.c_str(), &st) != 0) makeDirectories(paths().ConfigPath, kDirectoryMode);
}

std::optional<std::vector<uint8_t>> requestBytes(const json::object& value) {
  std::string error;
  auto bytes = commandBytes(value.if_contains("command"), error);
  if (!bytes) Error("udp: ", "请求被丢弃: [%w]", error);
  return bytes;
}

}  // namespace

std::optional<std::string> ReadFile() {
  const std::string path = configFile();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    Error("file: ", "文件不存在: [%w]", failure("lstat", path, errno));
    return std::nullopt;
  }
  std::string text;
  if (const std::string error = readWholeFile(path, text); !error.empty()) {
    Error("file: ", "文件读取失败: [%w]", error);
    return std::nullopt;
  }
  return text;
}

Envelope Action::InitWebSocket() {
  std::optional<std::string> text;
  {
    std::lock_guard lock(configMutex);
    text = ReadFile();
  }
  json::value value = nullptr;
  if (text) value = json::object{{"fileContent", std::move(*text)}};
  return json::object{{"invokeMethod", "initWebSocket"}, {"value", std::move(value)}};
}

Envelope Action::InitConfig(const json::object& value) {
  const json::value* content = value.if_contains("fileContent");
  const std::string encoded = content ? encodeJson(*content) : "null";
  bool saved = false;
  {
    std::lock_guard lock(configMutex);
    ensureConfigDirectory();
    // Replaced, never removed first: the old document stays until the new one is complete.
    saved = replaceFileAtomically(configFile(), encoded, kConfigMode).empty();
  }
  json::object answer = saved ? json::object{{"message", "ok"}, {"success", true}}
                              : json::object{{"message", "保存失败"}, {"success", false}};
  return json::object{{"invokeMethod", "initConfig"}, {"value", std::move(answer)}};
}

Envelope Action::ClearConfig() {
  std::lock_guard lock(configMutex);
  const std::string path = configFile();
  if (std::remove(path.c_str()) != 0) {
    Error("action", "删除配置文件失败: [%w]", failure("remove", path, errno));
    std::remove(path.c_str());  // the one silent second attempt
  }
  return json::object{{"invokeMethod", "clearConfig"}, {"value", json::object{{"fileContent", nullptr}}}};
}

void Action::OpenConfigDir() {
  ensureConfigDirectory();
#ifdef _WIN32
  const auto errors = runDiscardingOutput("cmd", {"/C", "start", paths().ConfigPath});
#else
  const auto errors = runDiscardingOutput("xdg-open", {paths().ConfigPath});
#endif
  for (const std::string& error : errors) Error("cmd: ", "[%w]", error);
}

void Action::TargetDevTool() {
  std::lock_guard lock(configMutex);
  const std::shared_ptr<MainWindow> window = mainWindow();
  if (!window) return;
  if (devToolIsOpen) {
    if (window->closeDevTools().empty()) devToolIsOpen = false;
  } else if (window->openDevTools().empty()) {
    devToolIsOpen = true;
  }
}

Envelope Action::HeartCheck(const json::object& value) {
  const auto bytes = requestBytes(value);
  if (!bytes) return std::nullopt;
  for (const UdpAddress& target : link.broadcastTargets()) link.send(target, *bytes);
  return json::object{{"invokeMethod", "heartCheck"}, {"value", nullptr}};
}

void Action::ForwardData(const json::object& value) {
  const json::value* deviceAddr = value.if_contains("deviceAddr");
  if (deviceAddr == nullptr || !deviceAddr->is_string()) {
    Error("udp: ", "请求被丢弃: [%w]", "\"deviceAddr\" is missing or not a string");
    return;
  }
  const auto bytes = requestBytes(value);
  if (!bytes) return;
  const std::string_view addr = deviceAddr->get_string();
  if (meansEveryBoard(addr)) {
    for (const UdpAddress& target : link.broadcastTargets()) link.send(target, *bytes);
  } else if (const auto target = deviceTarget(addr)) {
    link.send(*target, *bytes);
  }
  Info("websocket: ", "转发命令 [%s]\n", {BytesTo16Hex(*bytes, bytes->size())});
}

}  // namespace korvane
