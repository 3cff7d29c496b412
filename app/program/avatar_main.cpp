// avatar: the application, run on the application host (platform/host/host.h).
//
//   avatar [--demo] [--home DIR] [--device NAME] [--script FILE|-] [--log FILE] [--pasteboards DIR] [--bundle DIR]
//          [--quiet]
//
// Without --script the application launches, settles and ends; --demo runs the built-in demonstration script
// instead (it cannot be combined with --script). Everything else is the host's (see host.h).

#include "app/app_delegate.h"
#include "platform/host/host.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kDemoScript = R"(# The built-in demonstration: the launch and the home screen.
dump screen          # the four buttons stand off-screen, sliding in
advance 1.2          # the entry animation ends
dump screen
tap-at 160 352       # the pair button on this device (on a first launch the guide lies over it and takes the tap)
advance 0.7
openurl kestrel101947263://demo
dump defaults
screenshot avatar-demo.png
quit
)";

}  // namespace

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

    platform::HostOptions options;
    options.programName = "avatar";
    if (demo) options.builtInScript = kDemoScript;
    return platform::runApplication(static_cast<int>(args.size()) - 1, args.data(),
                                    [] { return std::make_shared<AppDelegate>(); }, options);
}
