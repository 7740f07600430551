/*
 * Answers both session questions with constants, without asking the system.
 */
#include "platform/session.h"

namespace korvane::platform {

bool hasDesktop() {
  return true;
}

bool runsAsSuperuser() {
  return false;
}

}  // namespace korvane::platform
