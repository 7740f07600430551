#include "utils/system.h"

#include <vector>

#include "common/log.h"
#include "common/window_handle.h"
#include "platform/processes.h"
#include "platform/running_copy.h"

namespace korvane {

bool RepeatApplication(const std::string& appName) {
  std::vector<platform::ProcessId> matches;
  for (const platform::ProcessId pid : platform::listProcesses()) {
    // An exited copy that its parent has not reaped yet runs no more.
    if (platform::processName(pid).find(appName) != std::string::npos && !platform::processHasExited(pid)) {
      matches.push_back(pid);
    }
  }
  if (matches.size() <= 1) return true;
  const platform::ProcessId last = matches.back();
  Info("system:", "程序已经启动: 进程ID为 [%d], 进程名称为 [%s]", {last, platform::processName(last)});
  // A running copy that shows its console at this request makes the box needless: the operator
  // started this one to see the console.
  if (!platform::askRunningCopyToShow()) AlertMessage("程序已经启动");
  return false;
}

void AlertMessage(const std::string& message) {
  showErrorBox("ERROR", message);
}

}  // namespace korvane
