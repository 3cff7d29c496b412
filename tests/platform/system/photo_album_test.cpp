/*
 * Checks saving images to the photo album under a temporary home folder. A save writes its PNG
 * during the call, while the completion waits for the main run loop, so the tests look at the
 * folder first and at the recorded completions after runUntilIdle. A save needs the home folder to
 * be set, which SetUp does and TearDown undoes.
 */
#include "platform/system/photo_album.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Bytes run row by row, four per pixel, and differ by column, row and channel so that a mix-up
// shows: pixel (4, 1) is 40, 20, 77, 251. The result is dereferenced directly, so the size must be
// one that fromRgba accepts.
ImagePtr gradient(int width, int height) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 20), 77,
                                     static_cast<std::uint8_t>(255 - x)});
    return *Image::fromRgba(width, height, std::move(rgba), 2);
}

struct Saved {
    ImagePtr image;
    std::optional<Error> error;
};

class PhotoAlbumTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = VirtualClock::installNew();
        ASSERT_TRUE(Home::set(dir / "home").ok());
    }
    void TearDown() override { Home::clear(); }

    // The lambda holds this, so pending completions have to run while the fixture is alive; saved
    // keeps them in the order they ran.
    PhotoAlbumCompletion recorder() {
        return [this](const ImagePtr& image, const std::optional<Error>& error) { saved.push_back({image, error}); };
    }

    testsupport::TempDir dir;
    std::shared_ptr<VirtualClock> clock;
    std::vector<Saved> saved;
};

TEST_F(PhotoAlbumTest, SavingWritesAPngAndCallsBackFromTheRunLoop) {
    ImagePtr image = gradient(5, 3);
    LogCapture log;
    writeImageToSavedPhotosAlbum(image, recorder());

    const fs::path file = dir / "home" / "Media" / "DCIM" / "IMG_0001.png";
    EXPECT_EQ(photoAlbumFolder(), dir / "home" / "Media" / "DCIM");
    EXPECT_EQ(savedPhotos(), (std::vector<fs::path>{file}));
    Result<ImagePtr> back = Image::fromFile(file);
    // An ASSERT, because the lines below dereference the result and must not run without a value.
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->pixelWidth(), 5);
    EXPECT_EQ((*back)->pixelHeight(), 3);
    EXPECT_EQ((*back)->rgba(), image->rgba());
    EXPECT_EQ(log.messages("photos"), (std::vector<std::string>{"saved IMG_0001.png (5x3 pixels)"}));

    EXPECT_TRUE(saved.empty());  // the platform reports later
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].image, image);
    EXPECT_FALSE(saved[0].error);
}

TEST_F(PhotoAlbumTest, NamesCountOnFromTheHighestNumber) {
    writeImageToSavedPhotosAlbum(gradient(1, 1));  // no completion asked for
    writeImageToSavedPhotosAlbum(gradient(1, 1));
    testsupport::writeFile(photoAlbumFolder() / "IMG_0041.png", "someone else's");
    testsupport::writeFile(photoAlbumFolder() / "notes.txt", "x");
    testsupport::writeFile(photoAlbumFolder() / "IMG_9x.png", "x");
    // The highest photo number is now 41, so this save becomes 42 rather than 3. Contents play no
    // part in the numbering, and neither notes.txt nor IMG_9x.png counts as a photo.
    writeImageToSavedPhotosAlbum(gradient(1, 1));
    std::vector<std::string> names;
    for (const fs::path& path : savedPhotos()) names.push_back(path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.png", "IMG_0002.png", "IMG_0041.png", "IMG_0042.png"}));
    RunLoop::main().runUntilIdle();
}

TEST_F(PhotoAlbumTest, FailuresReachTheCompletionAndWriteNothing) {
    writeImageToSavedPhotosAlbum(nullptr, recorder());
    // A plain file at Media keeps the DCIM folder from being made beneath it, so this save fails
    // with an error of the file domain, not the album's.
    testsupport::writeFile(dir / "home" / "Media", "a file where the folder should be");
    writeImageToSavedPhotosAlbum(gradient(2, 2), recorder());
    Home::clear();
    writeImageToSavedPhotosAlbum(gradient(2, 2), recorder());
    EXPECT_TRUE(savedPhotos().empty());

    RunLoop::main().runUntilIdle();
    ASSERT_EQ(saved.size(), 3u);
    ASSERT_TRUE(saved[0].error);
    EXPECT_EQ(saved[0].error->domain, kPhotoAlbumErrorDomain);
    EXPECT_EQ(saved[0].error->code, static_cast<int>(PhotoAlbumError::NoImage));
    ASSERT_TRUE(saved[1].error);
    EXPECT_EQ(saved[1].error->domain, kFileErrorDomain);
    ASSERT_TRUE(saved[2].error);
    EXPECT_EQ(saved[2].error->code, static_cast<int>(PhotoAlbumError::NoHome));
    EXPECT_NE(saved[2].image, nullptr);
}

}  // namespace
}  // namespace platform
