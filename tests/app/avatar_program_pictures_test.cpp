// What a person sees, checked by running the program `avatar`: the saved picture draws the avatar from its parts, the
// colour picker follows a finger, the keyboard is drawn where the dump says and its keys type the bubble text, the
// Facebook sheet can be cancelled, the sounds play, a page whose drawing breaks keeps its last picture.

#include "platform/graphics/image.h"
#include "tests/support/avatar_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// From a first launch to the man editor with its tips gone (iphone5-ios7).
constexpr const char* kToManEditor =
    "advance 0.4; swipe left; swipe left; advance 0.3; tap Start; advance 1.6\n"
    "tap man; advance 1.5; tap tips\n";  // the loading cover stays in sight for 1.5 s after the page load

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

// The bubble tab (the strip scrolls as its right-hand tabs are tapped), then the text bubble, the grid's second cell.
constexpr const char* kPickTextBubble =
    "tap-at 300 355; tap-at 300 355; tap-at 300 355; tap-at 300 355; advance 0.5\n"
    "tap-at 245 355; advance 0.5\n"
    "tap-at 160 410\n";

TEST_F(PicturesProgramTest, TheKeyboardShowsWhereTheDumpSaysAndItsKeysTypeTheBubbleText) {
    testsupport::TempDir home;
    // Keys on the screen: shift (21, 491), h (192, 437), i (240, 383), z (64, 491), delete (299, 491); (45, 491) lies
    // between shift and z, on no key, above the catalogue's first column.
    auto r = run(std::string(kToManEditor) + kPickTextBubble +
                     "screenshot rising.png; advance 0.25; dump screen; screenshot up.png\n"
                     "tap-at 21 491; tap-at 192 437; tap-at 240 383; tap-at 64 491; tap-at 45 491; tap-at 299 491\n"
                     "tap-at 53 500; tap-at 299 491\n"
                     "screenshot typed.png\n"
                     "tap-at 282 321; quit\n",  // the bar's button
                 home.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("dump: Keyboard (0, 352, 320, 216)"));
    EXPECT_TRUE(r.has("dump:     View (0, 303, 320, 36) tag=10"));  // the text bar, above the keyboard
    EXPECT_TRUE(r.has("host: -> key \"H\" typed into TextField \"H\"; the text is now \"H\""));
    EXPECT_TRUE(r.has("host: -> the keyboard took the tap; no key is there"));
    EXPECT_TRUE(r.has("script: bubbleEdit('Hi')"));
    // The page start's bubble, then the text bubble: no tap in the keyboard reached the catalogue beneath it.
    std::vector<std::string> bubbles;
    std::copy_if(r.log.begin(), r.log.end(), std::back_inserter(bubbles),
                 [](const std::string& line) { return line.rfind("script: bubbleChange(", 0) == 0; });
    EXPECT_EQ(bubbles, (std::vector<std::string>{"script: bubbleChange(0)", "script: bubbleChange(1)"}));

    auto picture = [&](const char* name) {
        auto image = platform::Image::decode(testsupport::readFile(home.path() / name));
        EXPECT_TRUE(image) << name;
        return image ? *image : nullptr;
    };
    auto rising = picture("rising.png"), up = picture("up.png"), typed = picture("typed.png");
    ASSERT_TRUE(rising && up && typed);
    // Above the keyboard the screen is the same; where the dump puts it, nearly every pixel differs from the
    // catalogue that was there while it was still below the screen.
    int same = 0, changed = 0, sampled = 0;
    for (int y = 0; y < 1136; y += 4)
        for (int x = 0; x < 640; x += 4) {
            const auto a = rising->pixel(x, y), b = up->pixel(x, y);
            const bool differs = a.r != b.r || a.g != b.g || a.b != b.b;
            if (y < 2 * 352) same += differs ? 0 : 1;
            else {
                ++sampled;
                changed += differs ? 1 : 0;
            }
        }
    EXPECT_EQ(same, (2 * 352 / 4) * (640 / 4));
    EXPECT_GT(changed, sampled * 9 / 10);
    // The typed text shows in the bar's field above the keyboard.
    int fieldChanged = 0;
    for (int y = 2 * 306; y < 2 * 336; ++y)
        for (int x = 2 * 12; x < 2 * 100; ++x) {
            const auto a = up->pixel(x, y), b = typed->pixel(x, y);
            fieldChanged += a.r != b.r || a.g != b.g || a.b != b.b;
        }
    EXPECT_GT(fieldChanged, 100);
}

TEST_F(PicturesProgramTest, TheCatalogueFollowsAFingerSidewaysThroughItsPagesAndUpAndDownThroughAGrid) {
    testsupport::TempDir home;
    std::string script = std::string(kToManEditor) +
                         "screenshot before.png\n"
                         "drag 300 450 20 450; advance 0.3; dump screen; screenshot after.png\n"  // to tab 1
                         "drag 160 540 160 400; advance 0.3\n"      // the hair-colour grid scrolls
                         "swipe left grid1; advance 0.3\n";         // a swipe over the grid turns the page too
    for (int i = 0; i < 14; ++i) script += "drag 300 450 20 450; advance 0.3\n";  // to the last tab, 16
    script += "dump screen\n"
              "drag 300 450 20 450; advance 0.3; dump screen\n"     // past the last tab: it stays
              "drag 20 450 300 450; advance 0.3\n"                  // back to the bubble tab, 15
              "tap-at 160 410; advance 0.25; return; advance 0.25\n"  // the text bubble; the bar stays up
              "dump screen; drag 300 450 20 450; dump screen; quit\n";
    auto r = run(script, home.path());
    ASSERT_EQ(r.status, 0) << r.err;

    // Each dump's selected tab and strip offset, in order.
    std::vector<std::string> strips;
    for (const auto& line : r.log) {
        if (line.find("TabView") != std::string::npos && line.find("selected") != std::string::npos)
            strips.push_back(line.substr(line.find("TabView")));
        if (line.find("ScrollView (0, 0, 320, 33)") != std::string::npos)
            strips.push_back(line.substr(line.find("offset=")));
    }
    EXPECT_THAT(strips, ::testing::ElementsAre(
                            "offset=(0, 0) content=(1190, 33)", "TabView (70, 0, 70, 33) selected",         // tab 1
                            "offset=(870, 0) content=(1190, 33)", "TabView (1120, 0, 70, 33) selected",     // 16
                            "offset=(870, 0) content=(1190, 33)", "TabView (1120, 0, 70, 33) selected",     // 16
                            "offset=(870, 0) content=(1190, 33)", "TabView (1050, 0, 70, 33) selected",     // 15
                            "offset=(870, 0) content=(1190, 33)", "TabView (1050, 0, 70, 33) selected"))
        << "strip and selection at each dump";
    // The content follows the finger and glides on when it lifts: the pages to the next one, the grid a quarter second
    // further at the finger's last speed.
    EXPECT_TRUE(r.has("host: -> dragged View; it dragged ScrollView: the content moves from (320, 0) to (600, 0) and "
                      "glides on to (640, 0)"));
    EXPECT_TRUE(r.has("host: -> dragged View; it dragged CollectionView #grid1: the content moves from (0, 0) to "
                      "(0, 140) and glides on to (0, 256.667)"));
    EXPECT_TRUE(r.has("host: -> swiped left ScrollView; the content moves from (320, 0) to (426.667, 0) and glides on "
                      "to (640, 0)"));
    // Past 16 there is no page: the content springs back.
    EXPECT_TRUE(r.has("host: -> dragged View; it dragged ScrollView: the content moves from (320, 0) to (600, 0) and "
                      "glides on to (320, 0)"));
    // The text bar rests above the catalogue until the finger turns the page.
    EXPECT_TRUE(r.has("dump:     View (0, 303, 320, 36) tag=10"));
    EXPECT_TRUE(r.has("dump:     View (0, 303, 320, 36) alpha=0 tag=10"));

    // The pictures: the same above the catalogue, another grid in the page area, another tab marked in the strip.
    auto before = platform::Image::decode(testsupport::readFile(home.path() / "before.png"));
    auto after = platform::Image::decode(testsupport::readFile(home.path() / "after.png"));
    ASSERT_TRUE(before && after);
    auto differs = [&](int y0, int y1) {
        int count = 0;
        for (int y = 2 * y0; y < 2 * y1; y += 2)
            for (int x = 0; x < 640; x += 2) {
                const auto a = (*before)->pixel(x, y), b = (*after)->pixel(x, y);
                count += a.r != b.r || a.g != b.g || a.b != b.b;
            }
        return count;
    };
    EXPECT_EQ(differs(0, 339), 0);
    EXPECT_GT(differs(339, 372), 100);        // the strip's marked tab
    EXPECT_GT(differs(372, 568), 196 * 160);  // the page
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
