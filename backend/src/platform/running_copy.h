#pragma once

namespace korvane::platform {

// A second start asks the running copy's window host to show its console instead of refusing
// with a box. True when the running copy answered in time; false when there is none that
// listens (headless, the Qt window, an older build) or it did not answer.
bool askRunningCopyToShow();

}  // namespace korvane::platform
