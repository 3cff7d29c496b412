// avatar: the application, run on the application host (platform/host/host.h).
//
//   avatar [--demo] [OPTION]...     (avatar --help lists every option)
//
// Without --script the application launches, settles and ends; --demo runs the built-in demonstration script
// instead (it cannot be combined with --script), with the Natter app installed unless --apps says otherwise. The
// demonstration goes through the first-launch guide, so it wants a fresh home folder: on a home that already holds
// files it stops at once (exit status 2) and says so. --apps installs simulated apps (simulated_apps/simulated_apps.h)
// by name. Everything else is the host's (see host.h); the program's side of it is avatar_program.h.

#include "app/program/avatar_program.h"

int main(int argc, char** argv) { return avatar_program::runProgram(argc, argv); }
