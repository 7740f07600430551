// boardsim: simulated controller boards for tests and demos (see README.md).

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>

#include "config.h"
#include "simulator.h"

namespace {

constexpr std::string_view kUsage =
    "usage: boardsim [--verbose] [--port N] CONFIG.json\n"
    "  --verbose   one line per received and sent frame on standard error\n"
    "  --port N    UDP port to serve (default 8701)\n"
    "Prints \"ready\" once every socket is bound, then reads control commands from standard input.\n";

}  // namespace

// Exits with 0 after help or a normal end of run, 1 when setup or serving throws, and 2 for a bad
// command line.
int main(int argc, char** argv) {
  boardsim::SimulatorOptions options;
  const char* configFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--port" && i + 1 < argc) {
      // atoi gives 0 for text that does not start with a number, and the range check below refuses
      // that 0.
      const int port = std::atoi(argv[++i]);
      if (port <= 0 || port > 65535) {
        std::cerr << "boardsim: --port " << argv[i] << ": must be 1..65535\n";
        return 2;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (configFile == nullptr && !arg.starts_with("-")) {
      configFile = argv[i];
    } else {
      // A --port with nothing after it ends up here too, as does a second configuration name.
      std::cerr << "boardsim: unexpected argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (configFile == nullptr) {
    std::cerr << kUsage;
    return 2;
  }

  try {
    const boardsim::CipherSettings settings = boardsim::settingsFromEnvironment();
    boardsim::Simulator simulator(boardsim::loadConfig(configFile), settings, options);
    simulator.bind();
    // Must follow bind: a script that waits for this word may send at once, because the bound
    // sockets already queue datagrams. endl flushes, so the word also gets through a pipe without
    // delay.
    std::cout << "ready" << std::endl;
    simulator.run();
  } catch (const std::exception& e) {
    std::cerr << "boardsim: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
