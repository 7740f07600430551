// A stand-in for netsh.exe in the installer's checks: records each command the installer gives
// (Wine's own netsh accepts firewall commands and does nothing) in netsh-commands.txt beside
// itself, and succeeds.
#include "support/record_command_line.h"

int wmain() {
  korvane::test::recordCommandLine(L"netsh-commands.txt");
  return 0;
}
