#include "platform/running_copy.h"

namespace korvane::platform {

bool askRunningCopyToShow() {
  // The Qt window host takes no requests from another copy: the guard's box says it runs.
  return false;
}

}  // namespace korvane::platform
