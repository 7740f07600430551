#pragma once
// Windows only: starting Korvane when the operator logs on, through the operator's own Run value.

#include "common/log.h"
#include "platform/status.h"

namespace korvane {

// Whether the operator's Run value exists and Task Manager's startup list does not disable it.
bool startsWithWindows();

// Writes the Run value (this program's quoted full path, no arguments), or removes it. Turning it
// on also drops a Task Manager "disabled" mark, so that the check item means what it shows.
Status setStartWithWindows(bool on);

// The installer's machine-wide choice, applied for this operator at their first start, once.
void applyInstallerStartChoice(Logger& logger);

}  // namespace korvane
