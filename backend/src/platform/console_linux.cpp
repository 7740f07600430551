#include <pthread.h>

#include <csignal>

#include "platform/console.h"

namespace korvane::platform {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void prepareConsole() {
  // Tasks inherit the mask: the stop signals stay pending for sigwait below.
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForStopRequest() {
  const sigset_t set = stopSignals();
  int signal = 0;
  sigwait(&set, &signal);
}

}  // namespace korvane::platform
