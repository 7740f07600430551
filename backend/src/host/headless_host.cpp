#include <pthread.h>

#include <csignal>

#include "host/window_host.h"

namespace korvane {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void prepareWindowHost() {
  // Tasks inherit the mask: the stop signals stay pending for sigwait below.
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForStopSignal() {
  const sigset_t set = stopSignals();
  int signal = 0;
  sigwait(&set, &signal);
  return signal;
}

std::optional<std::string> runHeadless() {
  waitForStopSignal();
  return std::nullopt;
}

#ifndef KORVANE_WINDOW
std::optional<std::string> createWindow(Logger& /*mainLogger*/) {
  return runHeadless();
}
#endif

}  // namespace korvane
