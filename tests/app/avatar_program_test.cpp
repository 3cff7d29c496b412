// The program `avatar` (built next to this test) run as a separate process: the launch on an empty and on a used home
// folder, the history file it seeds, incoming URLs, the home screen's frames on every device, and the demo.

#include "app/avatar_record.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "platform/foundation/user_defaults.h"
#include "platform/plist/property_list.h"
#include "share/platforms/share_config.h"
#include "tests/support/avatar_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AvatarProgramTest : public ::testing::Test {
protected:
    using Run = testsupport::AvatarRun;

    // Runs avatar with the home folder, the script (when not empty) and the extra arguments.
    Run run(const std::string& script, std::vector<std::string> extra = {}) {
        return testsupport::runAvatar(home.path(), work.path(), script, extra);
    }

    fs::path historyPath() const { return testsupport::historyFile(home.path()); }
    fs::path defaultsPath() const { return home.path() / "Library" / "Preferences" / "com.avatar.maker.plist"; }

    std::vector<std::string> historyRecords() const { return testsupport::readHistoryRecords(home.path()); }
    void writeHistory(const std::vector<std::string>& records) {
        testsupport::writeHistoryRecords(home.path(), records);
    }

    static std::vector<std::string> defaults(std::initializer_list<int> indexes) {
        std::vector<std::string> out;
        for (int i : indexes) out.push_back(avatar_record::defaultRecord(i));
        return out;
    }

    testsupport::TempDir home;
    testsupport::TempDir work;
};

TEST_F(AvatarProgramTest, FirstLaunchOnAnEmptyHome) {
    Run r = run("quit\n", {"--device", "iphone5-ios7"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> expected = {
        "launch: home screen ViewController2 nib=ViewController2_i5",
        "history: seeded 5 records",
        "screen: root ViewController2 nib=ViewController2_i5",
        "launch: guide decision: show",
        "natter: registerApp nt7b15e2c90f4a6d31 description \"1.0\"",
        "share: platform instagram switched on (share type 27)",
        "share: platform tumblr switched on (share type 28)",
        "share: platform whatsapp switched on (share type 29)",
        "share: platform line switched on (share type 30)",
    };
    std::size_t at = 0;
    for (const auto& want : expected) {
        auto found = std::find(r.log.begin() + static_cast<std::ptrdiff_t>(at), r.log.end(), want);
        ASSERT_NE(found, r.log.end()) << "missing or out of order: " << want;
        at = static_cast<std::size_t>(found - r.log.begin()) + 1;
    }

    // The share configuration's load-time initialiser ran (once): there are no system frameworks to load here.
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), std::string("share: ") + kRAVazivuSystemFrameworksLine), 1);

    platform::UserDefaults stored(defaultsPath());
    EXPECT_TRUE(stored.boolForKey("everLaunched"));
    EXPECT_TRUE(stored.boolForKey("firstLaunch"));

    EXPECT_EQ(testsupport::readFile(historyPath()).rfind("<?xml", 0), 0u);
    EXPECT_EQ(historyRecords(), defaults({0, 1, 2, 3, 4}));
}

TEST_F(AvatarProgramTest, LaterLaunchesKeepTheFileAndFollowTheGuideState) {
    ASSERT_EQ(run("quit\n").status, 0);
    auto written = fs::last_write_time(historyPath());
    std::string bytes = testsupport::readFile(historyPath());

    // The guide was not confirmed: it shows again.
    Run second = run("quit\n");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(second.has("launch: guide decision: show"));
    EXPECT_FALSE(second.has("launch: first launch: everLaunched and firstLaunch set"));
    EXPECT_EQ(fs::last_write_time(historyPath()), written);
    EXPECT_EQ(testsupport::readFile(historyPath()), bytes);

    // Confirmed for this version (what the guide's button stores): no guide.
    {
        platform::UserDefaults stored(defaultsPath());
        ASSERT_TRUE(stored.setBool("firstLaunch", false).ok());
        ASSERT_TRUE(stored.setString("versions", "1.0").ok());
    }
    Run third = run("quit\n");
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_TRUE(third.has("launch: guide decision: no guide"));
    EXPECT_EQ(fs::last_write_time(historyPath()), written);

    // Confirmed for another version: the guide shows once more.
    {
        platform::UserDefaults stored(defaultsPath());
        ASSERT_TRUE(stored.setString("versions", "0.9").ok());
    }
    EXPECT_TRUE(run("quit\n").has("launch: guide decision: show"));
}

TEST_F(AvatarProgramTest, HistoryFileStates) {
    // Garbage is kept aside, then the defaults are written.
    testsupport::writeFile(historyPath(), std::string("\x01\x02not a property list\xff", 23));
    Run r = run("quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(historyRecords(), defaults({0, 1, 2, 3, 4}));
    EXPECT_EQ(testsupport::readFile(home.path() / "Documents" / "usefile.txt.unreadable-1"),
              std::string("\x01\x02not a property list\xff", 23));
    EXPECT_TRUE(std::any_of(r.log.begin(), r.log.end(), [](const std::string& line) {
        return line.starts_with("history: the history file cannot be used: not a property list");
    }));
    EXPECT_TRUE(r.has("history: the history file moved aside to " +
                      (home.path() / "Documents" / "usefile.txt.unreadable-1").string()));

    // Two records gain -3, -4 and -5; one, three and four records are left alone.
    struct Case {
        std::vector<std::string> records;
        std::vector<std::string> after;
    };
    const std::string saved = "{'id':1,'count':1,'personTagA':{'sexual':{'id':1}}}";
    const Case cases[] = {
        {{saved, defaults({1})[0]}, {saved, defaults({1})[0], defaults({2})[0], defaults({3})[0], defaults({4})[0]}},
        {{saved}, {saved}},
        {defaults({0, 1, 2}), defaults({0, 1, 2})},
        {defaults({0, 1, 2, 3}), defaults({0, 1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records.size());
        writeHistory(c.records);
        std::string before = testsupport::readFile(historyPath());
        ASSERT_EQ(run("quit\n").status, 0);
        EXPECT_EQ(historyRecords(), c.after);
        if (c.after == c.records) {
            EXPECT_EQ(testsupport::readFile(historyPath()), before);
        }
    }
}

TEST_F(AvatarProgramTest, IncomingUrlReachesTheSession) {
    Run r = run("openurl kestrel101947263://x\nquit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto asked = std::find(r.log.begin(), r.log.end(), "jyconnect: HandleOpenURL kestrel101947263://x -> NO");
    ASSERT_NE(asked, r.log.end());
    EXPECT_NE(std::find(asked, r.log.end(), "host: -> the application did not handle it"), r.log.end());
}

// A frame "(x, y, w, h)" of a dump line.
struct Frame {
    double x = 0, y = 0, w = 0, h = 0;
    double midX() const { return x + w / 2; }
    double midY() const { return y + h / 2; }
};

bool parseFrame(const std::string& line, Frame& frame) {
    auto open = line.find(" (");
    if (open == std::string::npos) return false;
    return std::sscanf(line.c_str() + open + 1, "(%lf, %lf, %lf, %lf)", &frame.x, &frame.y, &frame.w, &frame.h) == 4;
}

TEST_F(AvatarProgramTest, HomeScreenFramesOnEveryDevice) {
    struct Case {
        const char* device;
        double buttonsY, pairY, historyY, titleY, footerY;
    };
    const Case cases[] = {
        {"iphone3-ios6", 156, 272, 320, 113, 447}, {"iphone4-ios6", 156, 272, 320, 113, 447},
        {"iphone4-ios7", 156, 274, 324, 120, 467}, {"iphone5-ios6", 218, 332, 382, 180, 534},
        {"iphone5-ios7", 218, 332, 382, 180, 554}, {"iphone6-ios8", 156, 274, 324, 120, 467},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Run r = run("advance 1.2\ndump screen\nquit\n", {"--device", c.device});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> dump;
        for (const auto& line : r.log) {
            if (line.rfind("dump: ", 0) == 0) dump.push_back(line.substr(6));
        }
        // The element's own frame and, for the buttons and the footer, the centre of its caption group (the next
        // line).
        auto element = [&](const std::string& head, Frame& own, Frame* group) {
            for (std::size_t i = 0; i < dump.size(); ++i) {
                if (dump[i].find(head) == std::string::npos) continue;
                if (!parseFrame(dump[i], own)) return false;
                return !group || (i + 1 < dump.size() && parseFrame(dump[i + 1], *group));
            }
            return false;
        };
        struct Expect {
            std::string head;
            Frame frame;
            bool hasGroup;
            double groupX, groupY;
        };
        const Expect expects[] = {
            {"Main_boy_gril_Btn #man ", {60, c.buttonsY, 100, 100}, true, 50, 87},
            {"Main_boy_gril_Btn #woman ", {160, c.buttonsY, 100, 100}, true, 50, 87},
            {"His_two_btn #pair ", {60, c.pairY, 200, 40}, true, 95, 19},
            {"His_two_btn #history ", {60, c.historyY, 200, 40}, true, 95, 19},
            {"Label ", {0, c.titleY, 320, 20}, false, 0, 0},
            {"UnderLine ", {0, c.footerY, 320, 15}, true, 160, 7},
        };
        for (const Expect& e : expects) {
            SCOPED_TRACE(e.head);
            Frame own, group;
            ASSERT_TRUE(element(e.head, own, e.hasGroup ? &group : nullptr));
            EXPECT_EQ(own.x, e.frame.x);
            EXPECT_EQ(own.y, e.frame.y);
            EXPECT_EQ(own.w, e.frame.w);
            EXPECT_EQ(own.h, e.frame.h);
            if (e.hasGroup) {
                EXPECT_EQ(group.midX(), e.groupX);
                EXPECT_EQ(group.midY(), e.groupY);
            }
        }
    }
}

TEST_F(AvatarProgramTest, Demo) {
    Run r = run("", {"--demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(home.path() / "avatar-demo.png"));
    // The last picture shows the reopened man in his editor, not the loading cover (which paints the whole screen):
    // the demo waits the cover out before it goes on.
    EXPECT_FALSE(testsupport::showsLoadingCover(home.path() / "avatar-demo.png"))
        << "the screenshot shows the loading cover";
    EXPECT_TRUE(r.has("host: advance 1.2"));
    // It goes through the guide and then taps a button of the home screen.
    EXPECT_TRUE(r.has("host: -> touch-up-inside sent to Button \"Start\""));
    EXPECT_TRUE(r.has("host: -> touch-up-inside sent to His_two_btn #pair \"Two people\""));
    EXPECT_TRUE(r.has("jyconnect: HandleOpenURL kestrel101947263://demo -> NO"));
    // A man-and-woman pair gets a hair for each person, switched by a tap on the woman, and is saved with its picture.
    EXPECT_TRUE(r.has("host: tap-at 240 260"));
    EXPECT_TRUE(r.has("navigation: iosapp:next:right refused"));
    EXPECT_TRUE(r.has("host: -> \"20084 / 30047\""));
    EXPECT_TRUE(r.has("photos: saved IMG_0002.png (568x568 pixels)"));
    // The saved man is reopened by a tap on his tile; no script chooses the person or the avatar.
    EXPECT_TRUE(r.has("navigation: iosapp:readapp:1 refused"));
    for (const auto& line : r.log) {
        EXPECT_EQ(line.find("page-eval \"selectPerson"), std::string::npos) << line;
        EXPECT_EQ(line.find("page-eval chooseHistory"), std::string::npos) << line;
    }

    // A second demo on the same home stops at once and says why; the home is left as it was.
    const auto before = historyRecords();
    Run again = run("", {"--demo"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("avatar: --demo needs a fresh home folder"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("give --home a new or empty folder"), std::string::npos) << again.err;
    EXPECT_TRUE(again.log.empty()) << "nothing ran";
    EXPECT_EQ(historyRecords(), before);

    // The demo has its own script.
    testsupport::writeFile(work / "other.txt", "quit\n");
    Run both = run("", {"--demo", "--script", (work / "other.txt").string()});
    EXPECT_EQ(both.status, 2);
}

TEST_F(AvatarProgramTest, HelpNamesEveryOptionWithTheDevices) {
    auto process = testsupport::runProcess(testsupport::siblingProgram("avatar"), {"--help"}, "");
    EXPECT_EQ(process.exitCode, 0);
    for (const char* part : {"\n  --demo ", "\n  --home DIR ", "\n  --device NAME ", "iphone5-ios7", "iphone4-ios6",
                             "\n  --script FILE|- ", "\n  --help ", "avatar-home)"})
        EXPECT_NE(process.out.find(part), std::string::npos) << part << "\n" << process.out;
}

TEST_F(AvatarProgramTest, TheIPadProfileIsRefusedWithTheReason) {
    Run r = run("quit\n", {"--device", "ipad2-ios7"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the device ipad2-ios7 is an iPad (interface idiom 1); the application has only iPhone "
                         "screens, choose one of: iphone3-ios6,"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(historyPath()));  // nothing ran
}

TEST_F(AvatarProgramTest, AnEndlessPageScriptIsStoppedAndTheNextCommandRuns) {
    {  // the guide was confirmed: the home screen's buttons take the taps
        fs::create_directories(defaultsPath().parent_path());
        platform::UserDefaults stored(defaultsPath());
        ASSERT_TRUE(stored.setBool("everLaunched", true).ok());
        ASSERT_TRUE(stored.setBool("firstLaunch", false).ok());
        ASSERT_TRUE(stored.setString("versions", "1.0").ok());
    }
    Run r = run("advance 1.2\ntap man\nadvance 0.1\npage-eval \"(function f(){return f();})()\"\n"
                "page-eval getHairA()\nquit\n",
                {"--script-limit", "0.3"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto stopped = std::find_if(r.log.begin(), r.log.end(), [](const std::string& line) {
        return line.rfind("script: stopped a script that ran past its time budget of 0.3 s", 0) == 0;
    });
    ASSERT_NE(stopped, r.log.end());
    EXPECT_TRUE(r.has("console: script error: RangeError: execution timeout (eval:1)"));
    // The page goes on: the next command gets its answer.
    auto next = std::find(stopped, r.log.end(), "host: page-eval getHairA()");
    ASSERT_NE(next, r.log.end());
    EXPECT_NE(std::find(next, r.log.end(), "host: -> \"1\""), r.log.end());
}

}  // namespace

namespace {

// A chain of `levels` one-item arrays as a binary property list (4-byte references and offsets).
std::string deepBinaryList(int levels) {
    auto bigEndian = [](std::string& out, std::uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string file = "bplist00";
    for (int i = 0; i < levels; ++i) {
        file.push_back(static_cast<char>(i + 1 < levels ? 0xA1 : 0xA0));
        if (i + 1 < levels) bigEndian(file, i + 1, 4);
    }
    const std::uint64_t table = file.size();
    for (int i = 0; i < levels; ++i) bigEndian(file, 8 + 5 * static_cast<std::uint64_t>(i), 4);
    file.append(6, '\0');
    file.push_back(4);
    file.push_back(4);
    bigEndian(file, levels, 8);
    bigEndian(file, 0, 8);
    bigEndian(file, table, 8);
    return file;
}

std::string deepXmlList(int levels) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < levels; ++i) xml += "<array>";
    for (int i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</plist>";
}

}  // namespace

// A property list nested 100,000 deep, in either form, planted as any file the launch reads never stops it: it is
// refused, moved aside and logged, the application's own files and a pasteboard of the store alike.
TEST_F(AvatarProgramTest, DeeplyNestedFilesNeverStopTheLaunch) {
    ASSERT_EQ(run("quit\n").status, 0);
    const fs::path used = work.path() / "used";
    fs::create_directories(used);
    fs::copy(home.path(), used / "home", fs::copy_options::recursive);
    fs::copy(work.path() / "pasteboards", used / "pasteboards", fs::copy_options::recursive);
    const fs::path targets[] = {
        defaultsPath(),
        historyPath(),
        home.path() / "Documents" / ".RAVazivuData.plist",
        home.path() / "Library" / "Caches" / "avatar" / "RZCache" / "RZCache.plist",
        work.path() / "pasteboards" / "org.SlotUDID.slot.5.pasteboard",
    };
    for (const std::string& planted : {deepBinaryList(100'000), deepXmlList(100'000)}) {
        for (const fs::path& file : targets) {
            const std::string name = file.filename().string() + (planted[0] == 'b' ? " (binary)" : " (XML)");
            fs::remove_all(home.path());
            fs::remove_all(work.path() / "pasteboards");
            fs::copy(used / "home", home.path(), fs::copy_options::recursive);
            fs::copy(used / "pasteboards", work.path() / "pasteboards", fs::copy_options::recursive);
            testsupport::writeFile(file, planted);
            Run r = run("quit\n");
            ASSERT_EQ(r.status, 0) << name << ": " << r.err;
            const std::string aside = file.string() + ".unreadable-1";
            EXPECT_EQ(testsupport::readFile(aside), planted) << name;
            EXPECT_TRUE(std::any_of(r.log.begin(), r.log.end(), [&](const std::string& line) {
                return line.find("moved aside to " + aside) != std::string::npos;
            })) << name;
        }
    }
}

TEST_F(AvatarProgramTest, ALaunchRemovesTheStagingFolderAKilledUpdateLeft) {
    // What a run killed while it unpacked a script-package update leaves; this launch opens no JY-connect session.
    const fs::path caches = home.path() / "Library" / "caches";
    testsupport::writeFile(caches / "staging-Ab12Cd" / "js" / "init.js", "half written");
    testsupport::writeFile(caches / "staging-Ab12Cd" / "config.json", "{\"version\": 7}");
    testsupport::writeFile(caches / "finaljs" / "init.js", "var installed;");
    Run r = run("quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(caches / "staging-Ab12Cd"));
    EXPECT_EQ(testsupport::readFile(caches / "finaljs" / "init.js"), "var installed;");
    EXPECT_TRUE(r.has("jsupdate: removed the staging folder staging-Ab12Cd of a run that never ended"));
}
