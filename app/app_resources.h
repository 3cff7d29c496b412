#pragma once
// The application bundle's resources as the screens use them: localized texts from the default table, images by name
// and short sounds.

#include "platform/graphics/image.h"

#include <string>
#include <string_view>

namespace app_resources {

// The text of `key` in the default string table with an empty default, so a missing key gives the key itself.
std::string localizedString(std::string_view key);

// The bundle image with that name (".png" when it has no extension), for the main screen's scale; nullptr when the
// bundle has none.
platform::ImagePtr image(std::string_view name);

// Plays the bundle sound `name`.`type` as a system sound without waiting; a missing or unplayable file plays nothing.
void playSound(std::string_view name, std::string_view type);

}  // namespace app_resources
