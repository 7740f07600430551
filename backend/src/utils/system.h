#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace korvane {

// True when this process may run: no other process whose executable name contains appName.
// Otherwise logs the highest-numbered match, shows the message box and gives false.
bool RepeatApplication(const std::string& appName);

// The native error box (title "ERROR", one OK button); returns when it is closed.
void AlertMessage(const std::string& message);

// Identifiers of the running processes, ascending; empty when they cannot be listed.
std::vector<pid_t> listProcesses();

// The executable file name of a process, empty when it cannot be read.
std::string processName(pid_t pid);

// Whether the process has ended and only waits to be reaped (a zombie); false when unknown.
bool processHasExited(pid_t pid);

// Starts program (looked up in PATH) with the arguments, its standard output on a pipe that is read
// to its end and discarded; the child is reaped in the background. Gives one error text per
// failing step (empty when all went well).
[[nodiscard]] std::vector<std::string> runDiscardingOutput(const std::string& program,
                                             const std::vector<std::string>& args);

}  // namespace korvane
