#pragma once
// The simulated apps: stand-ins for the other apps on the phone that the application hands shares to (the Natter
// app, and later the JY, Plaza, Instagram, Line ... apps). Each is a platform::SimulatedApp (platform/system/apps.h)
// built on platform pieces only, never on the client library it talks to, so a round trip checks the real wire
// format. Only tests and the avatar program (`avatar --apps natter,...`) link this module; the application never
// does.
//
// Adding an app:
//   1. write simulated_apps/<name>_app.h and .cpp: a class derived from platform::SimulatedApp with a static
//      `install()` that makes it, does what the real app does when it is installed, puts it into
//      platform::AppRegistry::shared() and returns it;
//   2. add one line {"<name>", "<what it is>", [] { return <Class>::install(); }} to kSimulatedApps in
//      simulated_apps.cpp.
// The name is what `--apps` takes; tests may also call the class's install() directly.

#include "platform/core/result.h"
#include "platform/system/apps.h"

#include <memory>
#include <string>
#include <vector>

namespace simulated_apps {

// The names `--apps` knows, in table order.
std::vector<std::string> simulatedAppNames();
// Installs the named app (see above) into the app registry. An unknown name is an error naming the known ones.
platform::Result<std::shared_ptr<platform::SimulatedApp>> installSimulatedApp(const std::string& name);

}  // namespace simulated_apps
