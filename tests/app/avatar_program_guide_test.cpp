// The program `avatar` run as a separate process through the first-launch guide the way a person goes through it:
// swiping its pages to the last one and tapping the button there, which ends the guide for good.

#include "platform/core/value.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/avatar_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

class AvatarProgramGuideTest : public ::testing::Test {
protected:
    using Run = testsupport::AvatarRun;

    // Runs avatar on the test's home folder with the script given on standard input.
    Run run(const std::string& script) { return testsupport::runAvatar(home.path(), work.path(), script); }

    // The "dump" lines written by the script's `dump screen` number `index` (from 0).
    static std::vector<std::string> screenDump(const Run& r, int index) {
        std::vector<std::string> out;
        auto at = r.log.begin();
        for (int i = 0; i <= index && at != r.log.end(); ++i) {
            at = std::find(i == 0 ? at : at + 1, r.log.end(), "host: dump screen");
        }
        if (at == r.log.end()) return out;
        // The dump's lines run to the next host line; lines of other categories (a network reply logged from
        // another thread, say) may fall between them.
        for (auto it = at + 1; it != r.log.end() && it->rfind("host: ", 0) != 0; ++it)
            if (it->rfind("dump: ", 0) == 0) out.push_back(it->substr(6));
        return out;
    }
    static bool anyHas(const std::vector<std::string>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.find(part) != std::string::npos; });
    }

    fs::path defaultsPath() const { return home.path() / "Library" / "Preferences" / "com.avatar.maker.plist"; }

    testsupport::TempDir home;
    testsupport::TempDir work;
};

TEST_F(AvatarProgramGuideTest, SwipingToTheLastPageAndTappingItsButtonEndsTheGuide) {
    Run r = run("advance 0.4        # the guide has slid in\n"
                "dump screen\n"
                "swipe left; swipe left\n"
                "advance 0.3        # the page comes to rest\n"
                "tap Start          # the last page's button, by its title\n"
                "advance 0.4        # the guide slides away\n"
                "dump screen\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.log, Contains("launch: guide decision: show"));
    // The first page glides on to the second; the second swipe catches it on the way and sends it on to the third.
    EXPECT_THAT(r.log, Contains("host: -> swiped left ScrollView; the content moves from (0, 0) to (106.667, 0) and "
                                "glides on to (320, 0)"));
    EXPECT_THAT(r.log, Contains("host: -> swiped left the gliding ScrollView; the content moves from (106.667, 0) to "
                                "(213.333, 0) and glides on to (640, 0)"));
    EXPECT_THAT(r.log, Contains("host: -> touch-up-inside sent to Button \"Start\""));

    // Its three pages were on screen before, and nothing of it is after.
    auto before = screenDump(r, 0);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(anyHas(before, "#640x1136_pag1"));
    EXPECT_TRUE(anyHas(before, "#640x1136_pag3"));
    auto after = screenDump(r, 1);
    ASSERT_FALSE(after.empty());
    EXPECT_FALSE(anyHas(after, "_pag")) << ::testing::PrintToString(after);
    EXPECT_FALSE(anyHas(after, "\"Start\""));
    EXPECT_TRUE(anyHas(after, "#pair"));  // the home screen stays

    // The guide is recorded as done for the bundle's version, so the next launch shows none.
    platform::UserDefaults stored(defaultsPath());
    EXPECT_EQ(stored.object("firstLaunch"), platform::Value(false));
    EXPECT_EQ(stored.stringForKey("versions"), platform::Bundle::main().shortVersion());
    ASSERT_FALSE(platform::Bundle::main().shortVersion().empty());

    Run next = run("quit\n");
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(next.log, Contains("launch: guide decision: no guide"));
}

TEST_F(AvatarProgramGuideTest, TheButtonCannotBeTappedBeforeItsPageIsShown) {
    // One swipe shows the second page: the button is still off the screen (the more so while the page glides on)
    // and the script stops there.
    Run r = run("advance 0.4\nswipe left\ntap Start\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("line 3: tap: Button \"Start\" has its centre (693.333, 516) off the screen"));
    r = run("advance 0.4\nswipe left\nadvance 0.3\ntap Start\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("line 4: tap: Button \"Start\" has its centre (480, 516) off the screen"));

    platform::UserDefaults stored(defaultsPath());
    EXPECT_TRUE(stored.boolForKey("firstLaunch"));
    EXPECT_EQ(stored.object("versions"), platform::Value());
}

}  // namespace
