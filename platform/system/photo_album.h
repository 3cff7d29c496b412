#pragma once
// The photo album: the pictures a person keeps on the device, a folder of PNG files in the home,
// <home>/Media/DCIM/, named IMG_0001.png, IMG_0002.png, ... in the order they were saved.
//
// Saving writes the file at once (atomically) and logs it in the category "photos"; the completion, when given, runs
// afterwards from the main run loop with the image and, when the save failed, the error, as the platform reports a
// save. Use from the main thread.

#include "platform/core/result.h"
#include "platform/graphics/image.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// Errors of the album itself (file errors keep their own domain).
inline constexpr const char* kPhotoAlbumErrorDomain = "PhotoAlbum";
enum class PhotoAlbumError {
    NoImage = 1,  // nothing to save
    NoHome = 2,   // the process has no home folder
};

using PhotoAlbumCompletion = std::function<void(const ImagePtr& image, const std::optional<Error>& error)>;

// Saves the image as the next numbered PNG (one above the highest number in the folder).
void writeImageToSavedPhotosAlbum(ImagePtr image, PhotoAlbumCompletion completion = {});

// <home>/Media/DCIM (Home::set must have been called).
std::filesystem::path photoAlbumFolder();
// The saved pictures, oldest first.
std::vector<std::filesystem::path> savedPhotos();

}  // namespace platform
