/*
 * Asks the main bundle on each call and keeps no state of its own; a sound that cannot be found or
 * created is logged, and the caller is not told.
 */
#include "app/app_resources.h"

#include "platform/core/log.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/device.h"
#include "platform/ui/system_services.h"

namespace app_resources {

std::string localizedString(std::string_view key) { return platform::Bundle::main().localizedString(key, ""); }

platform::ImagePtr image(std::string_view name) {
    auto found = platform::imageNamed(platform::Bundle::main().path(), name, platform::Screen::main().scale());
    return found ? *found : nullptr;
}

void playSound(std::string_view name, std::string_view type) {
    auto path = platform::Bundle::main().pathForResource(name, type);
    if (!path) {
        platform::logEvent("sound", "no sound " + std::string(name) + "." + std::string(type) + " in the bundle");
        return;
    }
    // A file that was found can still be refused here, so creation has its own check, and its log
    // line adds the error's message.
    auto sound = platform::createSystemSound(*path);
    if (sound) platform::playSystemSound(*sound);
    else platform::logEvent("sound", "cannot play " + std::string(name) + "." + std::string(type) + ": " + sound.error().message);
}

}  // namespace app_resources
