// avatar: the application, run on the application host (platform/host/host.h).
//
//   avatar [--demo] [OPTION]...     (avatar --help lists every option)
//
// Without --script the application launches, settles and ends; --demo runs the built-in demonstration script
// instead (it cannot be combined with --script), with the Natter app installed unless --apps says otherwise. The
// demonstration goes through the first-launch guide, so it wants a fresh home folder: on a home that already holds
// files it stops at once (exit status 2) and says so. --apps installs simulated apps (simulated_apps/simulated_apps.h)
// by name. Everything else is the host's (see host.h); the program's side of it is avatar_program.h.

#include "app/app_delegate.h"
#include "app/program/avatar_program.h"
#include "platform/host/host.h"

#include <cstring>
#include <malloc.h>
#include <iostream>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char*> args;
    bool demo = false;
    bool script = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--demo") == 0) {
            demo = true;
            continue;
        }
        if (i > 0 && std::strcmp(argv[i], "--script") == 0) script = true;
        args.push_back(argv[i]);
    }
    if (demo && script) {
        std::cerr << "avatar: --demo and --script cannot be used together\n";
        return platform::kHostExitCannotStart;
    }
    args.push_back(nullptr);

    // Decoded pictures and page canvases are large, short-lived blocks: served by their own mappings, they go back to
    // the system when freed, and the heap's free top is returned early, which keeps the peak memory down.
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);

    avatar_program::prepareProcess();
    return platform::runApplication(static_cast<int>(args.size()) - 1, args.data(),
                                    [] { return std::make_shared<AppDelegate>(); },
                                    avatar_program::hostOptions(demo));
}
