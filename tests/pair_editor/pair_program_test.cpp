// The two-person editor driven end to end through the program `avatar` (built next to this test), run as a separate
// process with a control script: opening a pair from the chooser, the person switch the pair page raises, saving into
// the history file and the photo album, and where Back leads from each way in.

#include "platform/core/log.h"
#include "platform/core/value.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/image.h"
#include "tests/support/avatar_program.h"
#include "tests/support/session_page_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// One pair person as the editor and the history file write it. Only the parts that differ between the default
// persons are parameters; everything else is the fixed text of a new pair person.
std::string personText(const char* tag, int hair, int eyebrow, int background, int cloth, const char* bubbleKey,
                       int bubble) {
    return std::string("'personTag") + tag + "':{'name':'Tollan','sexual':{'id':0},'hair':{'id':" +
           std::to_string(hair) + ",'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},"
           "'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':" + std::to_string(eyebrow) +
           ",'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':" + std::to_string(background) +
           ",'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':" + std::to_string(cloth) + ",'x':0,'y':0},'" +
           bubbleKey + "':{'id':" + std::to_string(bubble) +
           ",'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},'express':{'id':0,'x':0,'y':0},"
           "'nose':{'id':0,'x':0,'y':0}}";
}

// The start call of a new man-and-man pair, written out in full.
const std::string kManPairStart =
    "initTwoPerson(\"{'personTagA':{'name':'Tollan','sexual':{'id':0},"
    "'hair':{'id':20008,'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},"
    "'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},"
    "'hat':{'id':0,'x':0,'y':0},'background':{'id':43,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},"
    "'cloth':{'id':20006,'x':0,'y':0},'bdBubble':{'id':2,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},"
    "'glass':{'id':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}},"
    "'personTagB':{'name':'Tollan','sexual':{'id':0},"
    "'hair':{'id':20008,'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},"
    "'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},"
    "'hat':{'id':0,'x':0,'y':0},'background':{'id':43,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},"
    "'cloth':{'id':20006,'x':0,'y':0},'bubble':{'id':2,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},"
    "'glass':{'id':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}}}\",\"ios\");";

// The record a save of the new man-and-man pair writes: id 4, type 1, both persons' bubbles under 'bdBubble'.
const std::string kSavedManPair = "{'id':4,'count':2,'type':1," +
                                  personText("A", 20008, 1, 43, 20006, "bdBubble", 2) + "," +
                                  personText("B", 20008, 1, 43, 20006, "bdBubble", 2) + "}";

// The home screen's entry animation, then the pair button and the chooser's slide-in; `choice` is the accessibility id
// of a pair kind's button. The editor's page loads when the command settles.
std::string openFromChooser(const std::string& choice) {
    return "advance 1.2\ntap pair\nadvance 0.7\ntap " + choice + "\nadvance 0.1\n";
}
// The history button, the history screen's slide-in and page load, then a tap on the fourth listed avatar (the saved
// man-and-man pair, id 4): the page navigates to "iosapp:readapp:4".
// The file's fourth record (the man-and-man pair) is listed second: the newest come first.
const std::string kOpenFromHistory = "advance 1.2\ntap history\nadvance 0.8\npage-eval chooseHistory(1)\nadvance 0.1\n";

class PairProgramTest : public ::testing::Test {
protected:
    using Run = testsupport::AvatarRun;

    // Both first-run overlays count as seen: the launch guide for this bundle version and the pair editor's own.
    void SetUp() override {
        const fs::path preferences = home.path() / "Library" / "Preferences";
        fs::create_directories(preferences);
        platform::UserDefaults stored(preferences / "com.avatar.maker.plist");
        ASSERT_TRUE(stored.setBool("everLaunched", true).ok());
        ASSERT_TRUE(stored.setBool("firstLaunch", false).ok());
        ASSERT_TRUE(stored.setString("versions", platform::Bundle::main().shortVersion()).ok());
        ASSERT_TRUE(stored.setBool("everLaunched4", true).ok());
        ASSERT_TRUE(stored.setBool("firstLaunch4", false).ok());
    }

    Run run(const std::string& script) { return testsupport::runAvatar(home.path(), work.path(), script); }

    // The log lines that command number `occurrence` (from 0) written as `command` caused: from its "host: <command>"
    // line to the next command's line ("host: -> ..." outcome lines belong to the command).
    static std::vector<std::string> linesOf(const Run& r, const std::string& command, int occurrence = 0) {
        std::vector<std::string> out;
        auto at = r.log.begin();
        for (int i = 0; i <= occurrence; ++i) {
            at = std::find(i == 0 ? at : at + 1, r.log.end(), "host: " + command);
            if (at == r.log.end()) return out;
        }
        for (auto it = at + 1; it != r.log.end(); ++it) {
            if (it->rfind("host: ", 0) == 0 && it->rfind("host: -> ", 0) != 0) break;
            out.push_back(*it);
        }
        return out;
    }
    // The script calls among those lines, without the "script: " prefix.
    static std::vector<std::string> callsOf(const Run& r, const std::string& command, int occurrence = 0) {
        std::vector<std::string> calls;
        for (const auto& line : linesOf(r, command, occurrence)) {
            if (line.rfind("script: ", 0) != 0) continue;
            const std::string call = line.substr(8);
            if (!testsupport::isSessionPageScript(call)) calls.push_back(call);
        }
        return calls;
    }
    // The outcome the host logged for a command ("-> ..."), e.g. a page-eval's answer in quotes.
    static std::string outcomeOf(const Run& r, const std::string& command, int occurrence = 0) {
        for (const auto& line : linesOf(r, command, occurrence)) {
            if (line.rfind("host: -> ", 0) == 0) return line.substr(9);
        }
        return {};
    }
    // The class of the window's root controller as last logged before log line `before`.
    static std::string rootBefore(const Run& r, std::vector<std::string>::const_iterator before) {
        std::string root;
        for (auto it = r.log.begin(); it != before; ++it) {
            if (it->rfind("screen: root ", 0) == 0) root = it->substr(13, it->find(" nib=") - 13);
        }
        return root;
    }
    static std::string lastRoot(const Run& r) { return rootBefore(r, r.log.end()); }
    // The lines with the prefix; the session page's bridge calls (its script package registering the app with JY
    // messaging) are not the editor page's and are left out.
    static std::vector<std::string> matching(const Run& r, const std::string& prefix) {
        std::vector<std::string> out;
        std::copy_if(r.log.begin(), r.log.end(), std::back_inserter(out), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0 && line.find("kestreljsbridge://") == std::string::npos;
        });
        return out;
    }

    std::vector<std::string> historyRecords() const { return testsupport::readHistoryRecords(home.path()); }
    void writeHistory(const std::vector<std::string>& records) {
        testsupport::writeHistoryRecords(home.path(), records);
    }
    std::vector<fs::path> albumPictures() const {
        std::vector<fs::path> out;
        const fs::path folder = home.path() / "Media" / "DCIM";
        if (!fs::is_directory(folder)) return out;
        for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    testsupport::TempDir home;
    testsupport::TempDir work;
};

TEST_F(PairProgramTest, ChooserOpensEachPairKindWithItsDefaultPair) {
    const struct {
        const char* choice;
        std::string start;  // the first call the editor sends
        const char* bubbleB;
    } cases[] = {
        {"two_mm", kManPairStart, "2"},
        {"two_ff",
         "initTwoPerson(\"{" + personText("A", 10095, 11, 42, 30006, "bdBubble", 3) + "," +
             personText("B", 10095, 11, 42, 30006, "bdBubble", 3) + "}\",\"ios\");",
         "3"},
        {"two_mf",
         "initTwoPerson(\"{" + personText("A", 20008, 1, 41, 20006, "bdBubble", 1) + "," +
             personText("B", 10095, 11, 41, 30006, "bubble", 1) + "}\",\"ios\");",
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Run r = run(openFromChooser(c.choice) + "page-eval getBubbleB()\n");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_THAT(r.log, Contains("launch: guide decision: no guide"));

        // The chooser was on screen when its button was tapped; the tap made the pair editor the root.
        auto tap = std::find(r.log.begin(), r.log.end(), std::string("host: tap ") + c.choice);
        ASSERT_NE(tap, r.log.end());
        EXPECT_EQ(rootBefore(r, tap), "twotypeViewController");
        EXPECT_EQ(lastRoot(r), "twoViewController");
        EXPECT_THAT(linesOf(r, std::string("tap ") + c.choice), Contains("screen: released twotypeViewController"));

        const auto calls = callsOf(r, std::string("tap ") + c.choice);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), platform::summarizeForLog(c.start));  // the event log cuts a long script
        // The page took the pair: nothing was refused, and it answers with person B's bubble.
        EXPECT_THAT(matching(r, "console: "), ::testing::IsEmpty());
        EXPECT_EQ(outcomeOf(r, "page-eval getBubbleB()"), std::string("\"") + c.bubbleB + "\"");
    }
}

TEST_F(PairProgramTest, PagePersonSwitchDecidesWhichPersonPicksReach) {
    // A tap on the second cell of the hair catalogue's first page picks a hair for the person being edited.
    const std::string pick = "tap-at 160 410";
    const std::string other = "page-eval \"window.location.href='iosapp:next:up'\"\n"
                              "page-eval \"window.location.href='iosapp:saveapp'\"\n";
    Run r = run(openFromChooser("two_mf") + pick + "\n" + other + pick + "\n" +
                "page-eval \"selectPerson('right')\"\n" + pick + "\n" + other + pick + "\n" +
                "page-eval \"getHairA() + '/' + getHairB()\"\n" + "page-eval \"selectPerson('left')\"\n" + pick +
                "\n");
    ASSERT_EQ(r.status, 0) << r.err;

    // Person A (the man) first; the other navigations keep him. After the page's switch to the right the picks are
    // person B's "B" calls, from the woman's hair list the catalogue was rebuilt with, until the switch back.
    const std::vector<std::string> expected[] = {
        {"hairChange(20084)"}, {"hairChange(20084)"}, {"hairChangeB(30047)"}, {"hairChangeB(30047)"},
        {"hairChange(20084)"},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(callsOf(r, pick, i), expected[i]);
    }
    EXPECT_EQ(outcomeOf(r, "page-eval \"getHairA() + '/' + getHairB()\""), "\"20084/30047\"");

    // Every navigation the page raised was refused, in the order raised; the page's own load was the only one let
    // through.
    EXPECT_THAT(matching(r, "navigation: "),
                ElementsAre(StartsWith("navigation: file://"), "navigation: iosapp:next:up refused",
                            "navigation: iosapp:saveapp refused", "navigation: iosapp:next:right refused",
                            "navigation: iosapp:next:up refused", "navigation: iosapp:saveapp refused",
                            "navigation: iosapp:next:left refused"));
    EXPECT_THAT(matching(r, "navigation: file://").front(), EndsWith("/headEdit2.html allowed"));
    EXPECT_EQ(lastRoot(r), "twoViewController");
}

TEST_F(PairProgramTest, SaveReplacesTheSeedRecordAndTheAlertButtonTakesThePicture) {
    // The launch seeds the history file.
    ASSERT_EQ(run("quit\n").status, 0);
    const auto seeded = historyRecords();
    ASSERT_EQ(seeded.size(), 5u);
    ASSERT_THAT(seeded[3], StartsWith("{'id':-4,'count':2,'type':1,"));

    // Two saves; the first alert's button is clicked, the second alert is left up when the program ends.
    Run r = run(openFromChooser("two_mm") + "tap save\ndump screen\nalert-button 0\ntap save\nquit\n");
    ASSERT_EQ(r.status, 0) << r.err;

    auto records = historyRecords();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_THAT(records[3], StartsWith("{'id':4,'count':2,'type':1,'personTagA':{"));
    EXPECT_EQ(records[3], kSavedManPair);
    for (std::size_t i : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i], seeded[i]);
    }
    // The first save wrote the file once, the second (the same pair again) left it as it was; each showed the
    // success alert.
    const auto writesHistory = [](const std::string& line) {
        return line.rfind("file: wrote ", 0) == 0 && line.find("/Documents/usefile.txt (") != std::string::npos;
    };
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        const auto lines = linesOf(r, "tap save", save);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), writesHistory), save == 0 ? 1 : 0);
        EXPECT_THAT(lines, Contains(StartsWith("alert: show \"Saved\"")));
    }

    // The picture is taken at the alert's button, not at the save: one picture, from the first save only.
    EXPECT_THAT(linesOf(r, "dump screen"), Contains(HasSubstr("AlertView")));
    EXPECT_THAT(matching(r, "photos: "), ElementsAre("photos: saved IMG_0001.png (568x568 pixels)"));
    EXPECT_THAT(linesOf(r, "alert-button 0"), Contains("photos: saved IMG_0001.png (568x568 pixels)"));
    const auto pictures = albumPictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].filename(), "IMG_0001.png");
    auto picture = platform::Image::fromFile(pictures[0]);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ((*picture)->pixelWidth(), 568);
    EXPECT_EQ((*picture)->pixelHeight(), 568);
}

TEST_F(PairProgramTest, KeyTapsTypeTheBubbleTextAndTheKeyboardKeepsTapsFromTheCatalogue) {
    // The bubble tab (the strip scrolls as its right-hand tabs are tapped), then the text bubble. Keys on the screen:
    // shift (21, 491), a (35, 437), i (240, 383), delete (299, 491); (45, 491) and (53, 500) lie in the keyboard above
    // the catalogue's first column, (45, 491) on no key and (53, 500) on z.
    Run r = run(openFromChooser("two_mf") +
                "tap-at 300 355; tap-at 300 355; tap-at 300 355; tap-at 300 355; advance 0.5\n"
                "tap-at 245 355; advance 0.5\n"
                "tap-at 160 410; advance 0.25; dump screen\n"
                "tap-at 21 491; tap-at 35 437; tap-at 240 383; tap-at 45 491; tap-at 53 500; tap-at 299 491\n"
                "tap-at 282 321\n"  // the bar's button
                "quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(callsOf(r, "tap-at 160 410"), (std::vector<std::string>{"bubbl2eChangeA(1)", "bubbl2eEditA('&el&')"}));
    EXPECT_TRUE(r.has("dump: Keyboard (0, 352, 320, 216)"));
    EXPECT_TRUE(r.has("dump:     View (0, 303, 320, 36) tag=10"));  // the text bar, above the keyboard
    EXPECT_EQ(outcomeOf(r, "tap-at 35 437"), "key \"A\" typed into TextField \"A\"; the text is now \"A\"");
    EXPECT_EQ(outcomeOf(r, "tap-at 45 491"), "the keyboard took the tap; no key is there");
    for (const char* tap : {"tap-at 21 491", "tap-at 35 437", "tap-at 240 383", "tap-at 45 491", "tap-at 53 500",
                            "tap-at 299 491"}) {
        EXPECT_THAT(callsOf(r, tap), ::testing::IsEmpty()) << tap;  // no catalogue pick, no page call
    }
    EXPECT_EQ(callsOf(r, "tap-at 282 321"), std::vector<std::string>{"bubbl2eEditA('Ai')"});
}

TEST_F(PairProgramTest, AfterTheTextBubbleATapOnTheWomanStillSelectsHerWithTheKeyboardDownOrUp) {
    // Person A's text bubble (the bubble tab, row 1), then a tap on the woman on the right of the page: the page
    // tap recogniser runs and the page still gets its click. Then B's picks, also after a finger turns B's catalogue
    // to the hair-colour page.
    const std::string textBubble = "tap-at 300 355; tap-at 300 355; tap-at 300 355; tap-at 300 355; advance 0.5\n"
                                   "tap-at 245 355; advance 0.5\n"
                                   "tap-at 160 410; advance 0.25\n";
    const std::string picks = "tap-at 160 420\ndrag 300 450 20 450; advance 0.3\ntap-at 160 421\nquit\n";
    const struct {
        const char* what;
        std::string script;
        const char* bar;  // the text bar's dump line after the tap on the woman
    } cases[] = {
        {"keyboard down", textBubble + "return; advance 0.25\ntap-at 240 260; dump screen\n" + picks,
         "dump:     View (0, 303, 320, 36) alpha=0 tag=10"},  // the bar rested: the page tap put it away
        {"keyboard up", textBubble + "tap-at 240 260; dump screen\nreturn; advance 0.25\n" + picks,
         "dump:     View (0, 303, 320, 36) tag=10"},  // the bar was above the keyboard: it stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run r = run(openFromChooser("two_mf") + c.script);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(callsOf(r, "tap-at 160 410"), (std::vector<std::string>{"bubbl2eChangeA(1)", "bubbl2eEditA('&el&')"}));
        EXPECT_THAT(linesOf(r, "tap-at 240 260"), Contains("navigation: iosapp:next:right refused"));
        EXPECT_EQ(outcomeOf(r, "tap-at 240 260"), "hit ScrollView; 1 tap recogniser ran; the touch went to WebView");
        EXPECT_EQ(callsOf(r, "tap-at 160 420"), std::vector<std::string>{"hairChangeB(30047)"});
        EXPECT_EQ(outcomeOf(r, "drag 300 450 20 450"),
                  "dragged View; it dragged ScrollView: the content moves from (320, 0) to (600, 0) and glides on to "
                  "(640, 0)");
        EXPECT_EQ(callsOf(r, "tap-at 160 421"), std::vector<std::string>{"hairColorChangeB('#340002');"});
        EXPECT_TRUE(r.has(c.bar));
    }
}

TEST_F(PairProgramTest, BackLeadsWhereTheEditorWasOpenedFrom) {
    const struct {
        const char* name;
        std::string open;
        const char* beforeBack;
        const char* root;    // the screen Back makes the root
        const char* marker;  // something only that screen shows
    } cases[] = {
        {"opened from the chooser", openFromChooser("two_mm"), "", "twotypeViewController", "#two_mm"},
        {"opened from the history", kOpenFromHistory, "", "picViewController", "#myTittle"},
        // The save ends edit mode, so Back no longer returns to the history.
        {"saved after opening from the history", kOpenFromHistory, "tap save\nalert-button 0\n",
         "twotypeViewController", "#two_mm"},
    };
    // The launch seeds the history file; the man-and-man pair counts as saved, so the history lists it with id 4.
    ASSERT_EQ(run("quit\n").status, 0);
    std::vector<std::string> records = historyRecords();
    ASSERT_EQ(records.size(), 5u);
    records[3] = kSavedManPair;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeHistory(records);

        Run r = run(c.open + c.beforeBack + "tap back\nadvance 0.7\ndump screen\n");
        ASSERT_EQ(r.status, 0) << r.err;
        auto back = std::find(r.log.begin(), r.log.end(), "host: tap back");
        ASSERT_NE(back, r.log.end());
        EXPECT_EQ(rootBefore(r, back), "twoViewController");
        EXPECT_EQ(lastRoot(r), c.root);
        EXPECT_THAT(linesOf(r, "tap back"), Contains("screen: released twoViewController"));

        if (c.open == kOpenFromHistory) {
            EXPECT_THAT(r.log, Contains("history: opening record 4 in twoViewController"));
        }

        const auto dump = linesOf(r, "dump screen");
        EXPECT_THAT(dump, Contains(HasSubstr(c.marker)));
        EXPECT_THAT(dump, Each(Not(HasSubstr("#save"))));

        // A save in the reopened editor saves the very record it was opened from: unchanged, so the file is left as
        // it was.
        if (*c.beforeBack) {
            EXPECT_THAT(linesOf(r, "tap save"), Contains(StartsWith("alert: show \"Saved\"")));
            EXPECT_THAT(linesOf(r, "tap save"), Each(Not(HasSubstr("/Documents/usefile.txt ("))));
        }
        EXPECT_EQ(historyRecords()[3], kSavedManPair);
    }
}

}  // namespace

namespace {

// The pair editor on a bundle whose drawing script throws, as it loads or each time it draws: the page loads but
// does not show the pair, so after its tries it is given up as a page that did not load: the alert names the pair's
// page, the loading cover goes with it, and Save and Share after its OK are refused with the reason; nothing reaches
// the history, the album or a share.
TEST_F(PairProgramTest, ABundleWhoseDrawingScriptThrowsShowsNoPairAndSavesAndSharesNothing) {
    ASSERT_EQ(run("quit\n").status, 0);  // the launch seeds the history file
    const auto seeded = historyRecords();
    for (const auto& c : testsupport::brokenDrawScripts()) {
        SCOPED_TRACE(c.name);
        const fs::path bundle = testsupport::plantedBundle(work / c.name, {{"avatar_draw.js", c.script}});
        const Run r = testsupport::runAvatar(
            home.path(), work.path(),
            openFromChooser("two_mm") + "advance 1\nadvance 1\nscreenshot told.png\ntap OK\nscreenshot after.png\n"
                                        "tap save\nadvance 1\ntap OK\ntap share\nadvance 1\ntap OK\nquit\n",
            {"--bundle", bundle.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.log, Contains(StartsWith("editor: the page headEdit2.html could not be loaded (tries: 3): it is "
                                               "not shown: " + c.reason)));
        EXPECT_THAT(r.log, Contains("alert: show \"Page not shown\" \"The pair's page could not be loaded. Go back "
                                    "and open it again." + c.told + "\" buttons: \"OK\""));
        const std::string noAvatar = "\"No avatar is shown: its page has not loaded. Go back and open it again.\"";
        EXPECT_THAT(r.log, Contains("alert: show \"Not saved\" " + noAvatar + " buttons: \"OK\""));
        EXPECT_THAT(r.log, Contains("alert: show \"Nothing to share\" " + noAvatar + " buttons: \"OK\""));
        EXPECT_THAT(r.log, Not(Contains(StartsWith("alert: show \"Saved\""))));
        EXPECT_THAT(r.log, Not(Contains(StartsWith("photos: "))));
        EXPECT_THAT(r.log, Not(Contains(StartsWith("natter: sendReq"))));
        EXPECT_EQ(historyRecords(), seeded);
        EXPECT_TRUE(albumPictures().empty());
        EXPECT_FALSE(fs::exists(home.path() / "Documents" / "0.png"));
        EXPECT_FALSE(testsupport::showsLoadingCover(home.path() / "after.png"));
    }
}

}  // namespace
