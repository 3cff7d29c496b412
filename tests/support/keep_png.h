#pragma once
// Keeps what a test drew as a PNG file, for a person to look at: written into the folder that the environment
// variable names, and not at all when it is not set.

#include "platform/foundation/files.h"
#include "platform/graphics/image.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

inline void keepPng(const char* environmentVariable, const platform::ImagePtr& image, const std::string& name) {
    const char* dir = std::getenv(environmentVariable);
    if (!dir || !image) return;
    if (auto png = image->encodePng()) (void)platform::writeFileAtomically(std::filesystem::path(dir) / name, *png);
}

}  // namespace testsupport
