/*
 * Turns the command line into a run of the avatar application on the application host. runProgram
 * takes --demo out of the arguments, refuses it together with --script, sets up the process and
 * starts the host with what hostOptions builds. Those options carry callbacks that check the home
 * folder and the device, where an empty string means accepted and a text is the reason for
 * refusing. prepareProcess has to come before the run, because the shell opens the editor and
 * history screens by name.
 */
#include "app/program/avatar_program.h"

#include "app/app_delegate.h"
#include "app/screen_switch.h"
#include "editor/view_controller.h"
#include "history/pic_view_controller.h"
#include "pair_editor/two_view_controller.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/device.h"
#include "share/platforms/share_config.h"
#include "simulated_apps/sign_in_apps.h"
#include "simulated_apps/simulated_apps.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace avatar_program {

namespace {

// The delimiter `demo` is needed because the script holds a closing bracket followed by a quote,
// after getHairB(, which would end a plain raw string early. The steps build on each other: the
// man saved in the editor is the tile tapped later in the history, and the advance lines wait for
// animations and page loads.
constexpr const char* kDemo = R"demo(# The built-in demonstration: the launch, the first-launch guide, the home screen, the man editor, the pair editor and
# the history screen.
# It goes through the guide, so it wants a home folder where the guide shows (a new one, or one where it was not done).
dump screen          # the guide slides in over the home screen
advance 0.4          # the guide is in place
swipe left           # the guide's second page
swipe left           # its last page, with the button that ends the guide
advance 0.3          # the page comes to rest
tap Start            # that button (its title): the guide slides away and is recorded as done
advance 0.4
dump screen          # the home screen
advance 1.2          # the entry animation ends
tap man              # the man button: the single-person editor opens without transition
advance 0.1          # the page loads and gets the new man's calls
tap tips             # the editor's first-run tips go away
tap-at 160 420       # the second hair on the catalogue's first page
page-eval getHairA() # the page shows that hair
tap save             # the record goes into the history file, the picture into the photo album
tap OK               # the alert holds the screen until its button is tapped
tap share            # the share panel
tap Natter           # a Natter chat: the picture goes to the Natter app, whose answer comes back
tap back             # back to a new home screen
advance 1.9          # the push and the home screen's entry animation
tap pair             # the pair button
advance 0.7
tap two_mf           # a man and a woman: the pair editor opens without transition
advance 0.1          # the pair page loads and gets the default pair
tap guide            # the pair editor's first-run guide goes away
tap-at 160 420       # a hair for the man on the left
tap-at 240 260       # the woman on the right: her page selects her, and the catalogue becomes hers
tap-at 160 420       # a hair for the woman
page-eval "getHairA() + ' / ' + getHairB()"
tap save             # the pair record goes into the history file
tap OK               # the alert's button: the picture goes into the photo album
tap back             # back to the pair-kind chooser
advance 0.7
openurl kestrel101947263://demo
tap back             # back to a new home screen
advance 1.9
tap history          # the history screen: its page lists the saved avatars
advance 0.8          # the push; the page loads and gets the records
tap-at 160 215       # the saved man's tile (the file's first record, listed last: the newest come first, three to a row): the editor opens in edit mode with his parts
advance 1.6          # the editor's page gets the saved record; its loading cover stays 1.5 s, waited out as a person would
page-eval getHairA() # the same hair as saved
tap save             # saving again replaces the same record
tap OK
dump defaults
screenshot avatar-demo.png
quit
)demo";

// Why the demonstration cannot run on `home`, or "" when it can: the folder is missing or holds no file yet.
std::string demoHomeRefusal(const std::filesystem::path& home) {
    std::error_code ec;
    if (!std::filesystem::exists(home, ec)) return {};
    for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) continue;
        return "--demo needs a fresh home folder (it goes through the first-launch guide), but " + home.string() +
               " already holds " + std::filesystem::relative(it->path(), home, ec).string() +
               ": give --home a new or empty folder";
    }
    // No file was found, but a walk that broke off proves nothing about the rest, so it counts as
    // a refusal too.
    if (ec) return "--demo cannot look inside the home folder " + home.string() + ": " + ec.message();
    return {};
}

}  // namespace

// A const at namespace scope is local to its source file by default; the extern declaration in the
// header is what lets other files use this one.
const char* const kDemoScript = kDemo;

void prepareProcess() {
    static std::once_flag once;
    // A process may run more than one host session, and a second pass would add the same
    // registrars again; later calls do nothing.
    std::call_once(once, [] {
        // The screens of the folders above the application shell, which the shell opens by name.
        addScreenRegistrar([] { editor::ViewController::registerScreen(); });
        addScreenRegistrar([] { history::picViewController::registerScreen(); });
        addScreenRegistrar([] { pair_editor::twoViewController::registerScreen(); });
        // The application's settings reach the disk once per turn of the main loop, however many change in it.
        platform::UserDefaults::setStandardWritesAtEndOfTurn(true);
    });
}

platform::HostOptions hostOptions(bool demo) {
    platform::HostOptions options;
    options.programName = "avatar";
    options.description = "Runs the avatar application and drives it with a control script (see README.md).";
    options.programOptions = {
        {"--demo", "", "run the built-in demonstration (the guide, both editors, the history) on a fresh home folder"},
    };
    // These three belong together: the script taps through the first-launch guide and shares to
    // Natter, so it needs a home without files and that app installed.
    if (demo) {
        options.builtInScript = kDemoScript;
        options.checkHome = demoHomeRefusal;
        options.defaultApps = {"natter"};
    }
    // The application's screens are the iPhone's: it does not run on an iPad profile.
    options.checkDevice = [](const platform::DeviceProfile& device) -> std::string {
        // Only the iPad idiom is refused. The message then lists the names of the idiom 0
        // profiles, with a comma before each but the first.
        if (device.idiom != static_cast<int>(platform::UserInterfaceIdiom::Pad)) return {};
        std::string phones;
        for (const auto& each : platform::Device::profiles()) {
            if (each.idiom == 0) phones += (phones.empty() ? "" : ", ") + each.name;
        }
        return "the device " + device.name + " is an iPad (interface idiom 1); the application has only iPhone " +
               "screens, choose one of: " + phones;
    };
    options.loadTimeInitialisers = {RAVazivuConfigModuleInit};
    options.installableApps = simulated_apps::simulatedAppNames();
    options.installApp = [](const std::string& name) -> platform::Status {
        auto installed = simulated_apps::installSimulatedApp(name);
        // Only a failure carries information onward; on success a default Status is returned.
        if (!installed) return installed.error();
        return {};
    };
    options.appAction = simulated_apps::runSimulatedAppAction;
    return options;
}

int runProgram(int argc, char** argv) {
    std::vector<char*> args;
    bool demo = false;
    bool script = false;
    for (int i = 0; i < argc; ++i) {
        // Index 0 is the program's name, never an option. --demo is dropped here, while --script
        // is noted and stays for the host: `avatar --demo --home x` becomes `avatar --home x`.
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
    // Keeps the C rule that argv ends with a null pointer. The count passed to the host leaves it
    // out: three arguments make a vector of 4 and a count of 3.
    args.push_back(nullptr);

    // Decoded pictures and page canvases are large, short-lived blocks: served by their own mappings, they go back to
    // the system when freed, and the heap's free top is returned early, which keeps the peak memory down.
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);

    prepareProcess();
    platform::HostOptions options = hostOptions(demo);
    // The process is the program's own: a run that ends on its own trouble ends it at once (host.h).
    options.endProcessAfterTrouble = true;
    return platform::runApplication(static_cast<int>(args.size()) - 1, args.data(),
                                    [] { return std::make_shared<AppDelegate>(); }, options);
}

}  // namespace avatar_program
