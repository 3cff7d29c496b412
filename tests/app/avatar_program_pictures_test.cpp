// What a person sees, checked by running the program `avatar`: the saved picture draws the avatar from its parts, the
// colour picker follows a finger, the Facebook sheet can be cancelled, the sounds play, a page whose drawing breaks
// keeps its last picture.

#include "platform/graphics/image.h"
#include "tests/support/avatar_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// From a first launch to the man editor with its tips gone (iphone5-ios7).
constexpr const char* kToManEditor =
    "advance 0.4; swipe left; swipe left; tap Start; advance 1.6\n"
    "tap man; advance 0.1; tap tips\n";

// A man with the hair of the cell at (hairX, hairY) on the first grid row shown, the eye of row 2, saved.
std::string saveMan(int hairX, int hairY) {
    return std::string(kToManEditor) + "tap-at " + std::to_string(hairX) + " " + std::to_string(hairY) +
           "\ntap-at 315 355; advance 1; tap-at 175 355; advance 1\n"  // the eye tab (the strip scrolls)
           "tap-at 266 412; advance 0.1\n"                             // eye row 2
           "tap save; advance 2; quit\n";
}

class PicturesProgramTest : public ::testing::Test {
protected:
    testsupport::AvatarRun run(const std::string& script, const fs::path& home) {
        return testsupport::runAvatar(home, work.path(), script, {"--device", "iphone5-ios7"});
    }
    static std::string album(const fs::path& home) { return testsupport::readFile(home / "Media" / "DCIM" / "IMG_0001.png"); }

    testsupport::TempDir work;
};

TEST_F(PicturesProgramTest, TheSavedPictureDrawsTheAvatarFromItsParts) {
    testsupport::TempDir first, again, otherHair;
    auto r = run(saveMan(53, 452), first.path());  // hair row 3
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("script: hairChange(20006)"));
    EXPECT_TRUE(r.has("script: eyeChange(20069)"));
    EXPECT_TRUE(r.has("sound: play save_succeed.wav (420 ms)"));
    ASSERT_EQ(run(saveMan(53, 452), again.path()).status, 0);
    ASSERT_EQ(run(saveMan(160, 452), otherHair.path()).status, 0);  // hair row 4

    std::string picture = album(first.path());
    auto image = platform::Image::decode(picture);
    ASSERT_TRUE(image) << "no album picture";
    std::set<std::uint32_t> colours;
    for (int y = 0; y < (*image)->pixelHeight(); y += 2)
        for (int x = 0; x < (*image)->pixelWidth(); x += 2) {
            auto p = (*image)->pixel(x, y);
            colours.insert(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
        }
    EXPECT_GT(colours.size(), 100u);
    EXPECT_EQ(picture, album(again.path()));      // the same avatar, the same picture
    EXPECT_NE(picture, album(otherHair.path()));  // another hair, another picture
}

TEST_F(PicturesProgramTest, DraggingOverThePickersSquareChoosesTheColourUnderTheFinger) {
    testsupport::TempDir home;
    auto r = run(std::string(kToManEditor) +
                     "tap-at 105 355; advance 1; swipe up grid1; advance 1; swipe up grid1; advance 1\n"
                     "tap-at 160 528; advance 1\n"  // the last hair colour row opens the picker
                     "drag 60 150 210 200\n"        // the square picker spans (10, 74) to (310, 374) on the screen
                     "tap Done; advance 1; quit\n",
                 home.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // At (200, 126) in the picker: saturation (200 - 20) / 260, brightness 1 - (126 - 20) / 260, hue 0.
    EXPECT_TRUE(r.has("script: hairColorChange('#972E2E');"));
    EXPECT_TRUE(r.has("host: -> touch-up-inside sent to BarButton \"Done\""));
}

TEST_F(PicturesProgramTest, TheFacebookSheetShowsAndItsCancelIsTheCancelAlert) {
    testsupport::TempDir home;
    auto r = run(std::string(kToManEditor) +
                     "tap share; advance 1; tap Facebook; advance 1\n"
                     "tap Cancel; advance 1; alert-button 0; tap back; advance 2; quit\n",
                 home.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("compose: SocialComposeViewController finished: cancelled"));
    EXPECT_TRUE(r.has("alert: show \"Message\" \"Facebook Message Cancelled\" buttons: \"Done\""));
    EXPECT_TRUE(r.has("host: -> touch-up-inside sent to Back_Btn #back \"Back\""));
}

TEST_F(PicturesProgramTest, TheNatterShareSoundsFromTheBundle) {
    testsupport::TempDir home;
    auto r = run(std::string(kToManEditor) + "tap share; advance 1; tap Natter; advance 1; quit\n", home.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("sound: play boy.wav (300 ms)"));
    EXPECT_TRUE(r.has("sound: play share_succeed.wav (349 ms)"));
}

TEST_F(PicturesProgramTest, APageWhoseDrawingThrowsKeepsItsLastPicture) {
    testsupport::TempDir home;
    auto r = run(std::string(kToManEditor) +
                     "screenshot before.png\n"
                     "page-eval \"AvatarDraw.scene = function () { throw new Error('drawing broke'); }; hairChange(5)\"\n"
                     "screenshot after.png; tap back; advance 2; quit\n",
                 home.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("console: script error: Error: drawing broke (eval:1)"));
    EXPECT_EQ(testsupport::readFile(home.path() / "before.png"), testsupport::readFile(home.path() / "after.png"));
    // The program goes on: Back opens a new home screen.
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "screen: root ViewController2 nib=ViewController2_i5"), 2);
}

}  // namespace
