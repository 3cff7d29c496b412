/*
 * Stores pictures as numbered PNG files, using the folder listing as the only record of which
 * numbers are taken. Saving encodes the image, scans the folder for the highest number and writes
 * the next one. The outcome is logged at once, and a completion is posted to the main run loop.
 * Listing uses the same scan, so both agree on which files count as photos.
 */
#include "platform/system/photo_album.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/runloop/run_loop.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The number of "IMG_<digits>.png", or nothing for any other name.
std::optional<long> photoNumber(const std::string& name) {
    // The size test demands at least one digit, and the suffix may be in either case: IMG_0012.PNG
    // gives 12, while IMG_.png gives nothing.
    const std::string prefix = "IMG_";
    const std::string suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
    if (!equalsIgnoringCase(std::string_view(name).substr(name.size() - suffix.size()), suffix)) return {};
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Nine digits at most keep the value within a 32-bit long, so stol cannot throw for range.
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(c); }))
        return {};
    return std::stol(digits);
}

std::vector<std::pair<long, fs::path>> numberedPhotos() {
    std::vector<std::pair<long, fs::path>> photos;
    Result<std::vector<std::string>> names = listDirectory(photoAlbumFolder());
    if (!names) return photos;
    for (const std::string& name : *names)
        if (std::optional<long> number = photoNumber(name)) photos.emplace_back(*number, photoAlbumFolder() / name);
    std::sort(photos.begin(), photos.end());
    return photos;
}

Result<fs::path> save(const ImagePtr& image) {
    if (!image)
        return Error{kPhotoAlbumErrorDomain, static_cast<std::int64_t>(PhotoAlbumError::NoImage), "no image to save"};
    if (!Home::isSet())
        return Error{kPhotoAlbumErrorDomain, static_cast<std::int64_t>(PhotoAlbumError::NoHome),
                     "the process has no home folder for the photo album"};
    // Encoding comes before any change on disk, so an image that cannot be encoded leaves no
    // folder or file behind.
    Result<Bytes> png = image->encodePng();
    if (!png) return png.error();
    if (Status made = createDirectories(photoAlbumFolder()); !made) return made.error();
    std::vector<std::pair<long, fs::path>> photos = numberedPhotos();
    // Gaps are not refilled: with 1, 2 and 7 present the next is 8. The four digits are a minimum
    // width, so 12 gives IMG_0012.png and 10000 gives IMG_10000.png.
    long next = photos.empty() ? 1 : photos.back().first + 1;
    fs::path path = photoAlbumFolder() / format("IMG_%04ld.png", next);
    if (Status written = writeFileAtomically(path, *png); !written) return written.error();
    return path;
}

}  // namespace

fs::path photoAlbumFolder() { return Home::path() / "Media" / "DCIM"; }

std::vector<fs::path> savedPhotos() {
    std::vector<fs::path> paths;
    // Without a home there is no folder path to build, so the answer is an empty list.
    if (!Home::isSet()) return paths;
    for (auto& [number, path] : numberedPhotos()) paths.push_back(std::move(path));
    return paths;
}

void writeImageToSavedPhotosAlbum(ImagePtr image, PhotoAlbumCompletion completion) {
    Result<fs::path> saved = save(image);
    std::optional<Error> error;
    if (saved) {
        // Reading the image is fine here because save succeeds only with a non-null one; the
        // failure branch must not touch it.
        logEvent("photos", format("saved %s (%dx%d pixels)", saved->filename().string().c_str(), image->pixelWidth(),
                                  image->pixelHeight()));
    } else {
        error = saved.error();
        logEvent("photos", format("save failed: %s", error->message.c_str()));
    }
    if (!completion) return;
    // Posting, even on failure, means the completion does not run inside this call. The task owns
    // the image and error, so both last until it runs.
    RunLoop::main().post([image = std::move(image), error = std::move(error), completion = std::move(completion)] {
        completion(image, error);
    });
}

}  // namespace platform
