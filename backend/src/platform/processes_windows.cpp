#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <algorithm>
#include <functional>

#include "platform/processes.h"
#include "platform/windows_text.h"

namespace korvane::platform {

namespace {

// Calls visit for every entry of a fresh snapshot of the process table until it gives false.
void forEachProcess(const std::function<bool(const PROCESSENTRY32W&)>& visit) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && visit(entry);
       more = ::Process32NextW(snapshot, &entry)) {
  }
  ::CloseHandle(snapshot);
}

}  // namespace

std::vector<ProcessId> listProcesses() {
  std::vector<ProcessId> pids;
  forEachProcess([&](const PROCESSENTRY32W& entry) {
    pids.push_back(entry.th32ProcessID);
    return true;
  });
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string processName(ProcessId pid) {
  std::string name;
  forEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID != pid) return true;
    name = narrow(entry.szExeFile);
    return false;
  });
  return name;
}

bool processHasExited(ProcessId /*pid*/) {
  // The snapshot lists running processes only.
  return false;
}

}  // namespace korvane::platform
