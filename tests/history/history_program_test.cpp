// The history screen driven end to end through the program `avatar` (built next to this test) with a control script
// of taps and swipes only, on a home whose history holds saved avatars: the newest tile opens, the list swipes to its
// end and no further, and a tile tapped there opens the avatar under the finger.

#include "history_fixture.h"

#include "app/avatar_record.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/plist/property_list.h"
#include "tests/support/avatar_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class HistoryProgramTest : public ::testing::Test {
protected:
    // The launch guide counts as seen.
    void SetUp() override {
        const std::filesystem::path preferences = home.path() / "Library" / "Preferences";
        std::filesystem::create_directories(preferences);
        platform::UserDefaults stored(preferences / "com.avatar.maker.plist");
        ASSERT_TRUE(stored.setBool("everLaunched", true).ok());
        ASSERT_TRUE(stored.setBool("firstLaunch", false).ok());
        ASSERT_TRUE(stored.setString("versions", platform::Bundle::main().shortVersion()).ok());
        ASSERT_TRUE(stored.setBool("everLaunched2", true).ok());  // and the single editor's tips
        ASSERT_TRUE(stored.setBool("firstLaunch2", false).ok());
    }
    // Saved single men with the ids 1 to `count`, the oldest first.
    void plantHistory(int count) {
        std::vector<std::string> records;
        for (int id = 1; id <= count; ++id) records.push_back(historytest::singleRecord(id, 1, 1));
        testsupport::writeHistoryRecords(home.path(), records);
    }
    testsupport::AvatarRun run(const std::string& script) {
        return testsupport::runAvatar(home.path(), work.path(), script);
    }
    // The lines that hold `part`, one to a line (for messages).
    static std::string linesWith(const testsupport::AvatarRun& r, const std::string& part) {
        std::string out;
        for (const auto& line : r.log)
            if (line.find(part) != std::string::npos) out += line + "\n";
        return out;
    }
    static int count(const testsupport::AvatarRun& r, const std::string& part) {
        return int(std::count_if(r.log.begin(), r.log.end(),
                                 [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    testsupport::TempDir home;
    testsupport::TempDir work;
};

// The history screen's page starts at y 55; its tiles are 320 / 3 points square, three to a row.
constexpr const char* kOpenHistory = "advance 1.2\ntap history\nadvance 0.8\n";

TEST_F(HistoryProgramTest, ThirtyAvatarsTapTheNewestSwipeToTheEndTapTheOldest) {
    plantHistory(30);
    auto r = run(std::string(kOpenHistory) +
                 "tap-at 53 108   # the top-left tile\n"
                 "advance 0.1\n"
                 "tap back        # the editor opened from the history goes back there\n"
                 "advance 0.8\n"
                 "swipe up; advance 0.3\nswipe up; advance 0.3\nswipe up; advance 0.3\n"
                 "dump screen\n"
                 "swipe down; advance 0.3\nswipe down; advance 0.3\nswipe down; advance 0.3\n"
                 "swipe up; advance 0.3\nswipe up; advance 0.3\nswipe up; advance 0.3\n"
                 "tap-at 53 520   # the bottom row's left tile\n"
                 "advance 0.1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("navigation: iosapp:readapp:30 refused"));
    EXPECT_TRUE(r.has("host: -> hit ScrollView; the touch went to WebView"));
    EXPECT_EQ(count(r, "nothing responded"), 0);
    // Two swipes reach the end (the content is ten rows, 1066.7 points, in a view of 520; each swipe's list glides on
    // a quarter second at the finger's speed); the third moves nothing.
    EXPECT_TRUE(r.has("host: -> swiped up ScrollView; the content moves from (0, 0) to (0, 173.333) and glides on to "
                      "(0, 423.333)"));
    EXPECT_TRUE(r.has("host: -> swiped up ScrollView; the content moves from (0, 423.333) to (0, 546.667)"));
    EXPECT_EQ(count(r, "the content stays at (0, 546.667)"), 2);
    EXPECT_EQ(count(r, "the content stays at (0, 0)"), 1) << linesWith(r, "swiped");
    EXPECT_EQ(count(r, "offset=(0, 546.6666666666667) content=(320, 1066.6666666666667)"), 1);
    EXPECT_TRUE(r.has("navigation: iosapp:readapp:3 refused"));
    EXPECT_EQ(count(r, "screen: root ViewController nib="), 2);
}

// A history with entries that are no records between and after its avatars: the launch leaves the file alone, the
// screen lists both avatars (the woman, newest, first), each opens by a tap, and a save of the man writes the odd
// entries back where they stood.
TEST_F(HistoryProgramTest, EntriesThatAreNoRecordsKeepTheirPlacesAndTheAvatarsAroundThem) {
    const std::string man = historytest::singleRecord(1, 1, 1);
    const std::string woman = avatar_record::singleRecord(2, 0, avatar_record::defaultSingleParts(0));
    const platform::Array planted{platform::Value(man), platform::Value(7), platform::Value(woman),
                                  platform::Value(platform::Dictionary{})};
    auto bytes = platform::writePropertyList(platform::Value(planted), platform::PlistFormat::Xml);
    ASSERT_TRUE(bytes);
    testsupport::writeFile(testsupport::historyFile(home.path()), std::string(bytes->view()));
    auto r = run(std::string(kOpenHistory) +
                 "tap-at 53 108   # the first tile: the woman\n"
                 "advance 0.1\n"
                 "tap back\n"
                 "advance 0.8\n"
                 "tap-at 160 108  # the second tile: the man\n"
                 "advance 0.1\n"
                 "tap-at 160 420  # another hair\n"
                 "tap save\n"
                 "alert-button 0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r, "history: entry 2 of the history file is not a record, not listed: a number"), 2);
    EXPECT_EQ(count(r, "history: entry 4 of the history file is not a record, not listed: a dictionary"), 2);
    EXPECT_TRUE(r.has("navigation: iosapp:readapp:2 refused"));
    EXPECT_TRUE(r.has("navigation: iosapp:readapp:1 refused"));
    EXPECT_EQ(count(r, "moved aside"), 0);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Documents" / "usefile.txt.unreadable-1"));
    auto saved = platform::readPropertyList(testsupport::readFile(testsupport::historyFile(home.path())));
    ASSERT_TRUE(saved && saved->isArray());
    const platform::Array& entries = *saved->arrayIf();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].toString().rfind("{'id':1,'count':1,", 0), 0u);
    EXPECT_NE(entries[0], planted[0]);  // the man as saved, with his new hair
    EXPECT_EQ(entries[1], planted[1]);
    EXPECT_EQ(entries[2], planted[2]);
    EXPECT_EQ(entries[3], planted[3]);
}

TEST_F(HistoryProgramTest, TenThousandAvatarsOpenScrollAndATappedTileOpens) {
    plantHistory(10000);
    auto r = run(std::string(kOpenHistory) +
                 "swipe up; advance 0.3\nswipe up; advance 0.3\n"
                 "tap-at 267 300  # a tile of the rows now in view\n"
                 "advance 0.1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("host: -> swiped up ScrollView; the content moves from (0, 423.333) to (0, 596.667) and glides "
                      "on to (0, 846.667)"));
    // Page y 300 - 55 + 846.7 = 1091.7: the eleventh row (positions 30 to 32), its right tile: id 10000 - 32.
    EXPECT_TRUE(r.has("navigation: iosapp:readapp:9968 refused"));
    EXPECT_EQ(count(r, "screen: root ViewController nib="), 1);
    EXPECT_EQ(count(r, "past its time budget"), 0);
}

// The history screen on a bundle whose drawing script throws, as it loads or each time it draws: the page loads but
// shows no avatar, so after its tries it is given up as a page that did not load: the log says why, the alert names
// the history's page, and the loading cover goes with it (nothing reads "Loading..." after the alert's OK); Back still
// answers.
TEST_F(HistoryProgramTest, ABundleWhoseDrawingScriptThrowsShowsNoHistoryPageAndSaysSo) {
    plantHistory(3);
    for (const auto& c : testsupport::brokenDrawScripts()) {
        SCOPED_TRACE(c.name);
        const auto bundle = testsupport::plantedBundle(work / c.name, {{"avatar_draw.js", c.script}});
        const auto r = testsupport::runAvatar(home.path(), work.path(),
                                              std::string(kOpenHistory) +
                                                  "advance 1\nadvance 1\ntap OK\nscreenshot after.png\n"
                                                  "tap back\nadvance 1\n",
                                              {"--bundle", bundle.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count(r, "history: the page historyList.html could not be loaded (tries: 3): it is not shown: " +
                               c.reason),
                  1)
            << linesWith(r, "history: ");
        EXPECT_TRUE(r.has("alert: show \"Page not shown\" \"The history's page could not be loaded. Go back and open "
                          "it again." + c.told + "\" buttons: \"OK\""));
        EXPECT_FALSE(testsupport::showsLoadingCover(home.path() / "after.png"));
        // Back leads home: the last screen is the home screen.
        const auto last = std::find_if(r.log.rbegin(), r.log.rend(),
                                       [](const std::string& line) { return line.rfind("screen: root ", 0) == 0; });
        ASSERT_NE(last, r.log.rend());
        EXPECT_EQ(last->rfind("screen: root ViewController2 nib=", 0), 0u) << *last;
        EXPECT_EQ(testsupport::readHistoryRecords(home.path()).size(), 3u);
    }
}

}  // namespace
