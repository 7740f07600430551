#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

using ProcessId = int64_t;

// Identifiers of the running processes, ascending; empty when they cannot be listed.
std::vector<ProcessId> listProcesses();

// The executable file name of a process (with extension, without folder); empty when it cannot
// be read.
std::string processName(ProcessId pid);

// Whether a listed process has ended already (a Linux zombie its parent has not reaped yet).
bool processHasExited(ProcessId pid);

}  // namespace korvane::platform
