// The controller program: the state folder, the host's board, then the
// firmware's own main.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/host.h"
#include "frame/startup/startup.h"

namespace {

const char kUsage[] =
    "usage: signctl [--exit-on-restart] [state folder]\n"
    "Runs the sign controller with its state in the folder (default: var), which\n"
    "keeps the flash image, the boot monitor's environment and, when there,\n"
    "net.conf (the host ports) and bench.conf (the hardware around it).\n"
    "The console is this terminal; Ctrl-C ends the program.\n"
    "  --exit-on-restart  a restart of the board ends the program with status\n"
    "                     64 + the restart kind (0 plain, 1 boot-loader install,\n"
    "                     2 hardware watchdog) instead of running it again\n"
    "  -h, --help         this text\n";

}  // namespace

// signctl [--exit-on-restart] [state folder]
// SIGNCTL_RESTART=exit in the environment is --exit-on-restart.
int main(int argc, char** argv) {
  std::string state = "var";
  const char* mode = std::getenv("SIGNCTL_RESTART");
  bool exit_on_restart = mode && std::strcmp(mode, "exit") == 0;
  bool folder_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--exit-on-restart") {
      exit_on_restart = true;
    } else if (arg[0] == '-' || folder_given) {
      // An option mistyped must not become a state folder.
      std::fprintf(stderr, "signctl: %s %s\n%s", arg[0] == '-' ? "unknown option" : "one state folder, not also", argv[i],
                   kUsage);
      return 2;
    } else {
      state = arg;
      folder_given = true;
    }
  }
  if (state.empty()) {
    std::fprintf(stderr, "signctl: the state folder has no name\n%s", kUsage);
    return 2;
  }
  // Before any thread starts: each inherits the blocked stop signals.
  host_stop_on_signals(state);
  if (!host_prepare(state, std::vector<std::string>(argv, argv + argc), exit_on_restart)) return 1;
  startup_subscribe();
  tx_kernel_enter();
}
