#pragma once
// The avatar program's side of the application host: the screens of the folders above the application shell, the
// program's options (the demonstration, the simulated apps, the iPhone-only check) and its built-in demonstration
// script. The program (avatar_main.cpp) runs the host with them; tests that drive the application in their own
// process (platform::HostSession) use the same, so that they run the program as it is.

#include "platform/host/host.h"

namespace avatar_program {

// The built-in demonstration script (control_script.h syntax).
extern const char* const kDemoScript;

// What the program sets up once per process before the host runs: the registrars of the screens the shell opens by
// name (the editors, the pair editor, the history screen) and the user defaults written once per main-loop turn.
void prepareProcess();

// The host options of the program; with `demo` the built-in demonstration is the script, it wants a fresh home and
// installs the Natter app unless --apps says otherwise.
platform::HostOptions hostOptions(bool demo);

// The program's main (avatar_main.cpp): its own options (--demo), the process's memory settings, prepareProcess, and
// the host run with hostOptions, which ends the process at once after its own trouble
// (HostOptions::endProcessAfterTrouble). Answers the exit status.
int runProgram(int argc, char** argv);

}  // namespace avatar_program
