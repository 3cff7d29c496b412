/*
 * Maps short names to the functions that install the simulated apps. Listing the names and
 * installing by name both read one table, so an app added there is at once installable, listed and
 * named in the error for unknown names.
 */
#include "simulated_apps/simulated_apps.h"

#include "simulated_apps/handoff_apps.h"
#include "simulated_apps/natter_app.h"
#include "simulated_apps/sign_in_apps.h"

#include <functional>

namespace simulated_apps {
namespace {

// The lambdas return pointers to different app classes; the std::function converts each to the
// common base pointer.
struct Entry {
    const char* name;
    const char* summary;
    std::function<std::shared_ptr<platform::SimulatedApp>()> install;
};

// One line per simulated app.
const std::vector<Entry>& table() {
    // Built once, on the first call, and shared afterwards; building it installs nothing, as the
    // lambdas run only when called.
    static const std::vector<Entry> kSimulatedApps = {
        {"natter", "the Natter app (schemes natapp and natter)", [] { return NatterApp::install(); }},
        {"instagram", "the Instagram app (opens com.instagram.exclusivegram)", [] { return HandoffApp::installInstagram(); }},
        {"tumblr", "the Tumblr app (opens com.tumblr.photo)", [] { return HandoffApp::installTumblr(); }},
        {"whatsapp", "the WhatsApp app (scheme whatsapp, opens net.whatsapp.image)",
         [] { return HandoffApp::installWhatsapp(); }},
        {"line", "the Line app (scheme line, reads the pasteboard its URL names)", [] { return HandoffApp::installLine(); }},
        {"jy", "the JY app, version 2 (schemes mjyOpensdkSSoLogin, mjyapi and mjy): answers sign-in requests and shares",
         [] { return JYApp::install(2); }},
        {"plaza", "the Plaza app, version 4 (schemes mplazaopensdkapi19 and below): answers sign-in requests",
         [] { return PlazaApp::install(4); }},
    };
    return kSimulatedApps;
}

}  // namespace

std::vector<std::string> simulatedAppNames() {
    std::vector<std::string> names;
    for (const Entry& entry : table()) names.emplace_back(entry.name);
    return names;
}

platform::Result<std::shared_ptr<platform::SimulatedApp>> installSimulatedApp(const std::string& name) {
    for (const Entry& entry : table()) {
        // Compares the characters exactly, including case, and installs only the matching app.
        if (name == entry.name) return entry.install();
    }
    std::string known;
    // The separator goes before each name except the first, giving "natter, instagram, tumblr" and
    // so on in table order.
    for (const std::string& n : simulatedAppNames()) known += (known.empty() ? "" : ", ") + n;
    return platform::Error{"SimulatedApps", 1, "unknown app \"" + name + "\" (the apps are: " + known + ")"};
}

}  // namespace simulated_apps
