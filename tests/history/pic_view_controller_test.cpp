// The history screen: its nib and frames per device, title and Back, the one initHistoryList call with every record,
// the loading cover, and the decision on each navigation of its page.

#include "tests/history/history_fixture.h"

#include "app/avatar_record.h"
#include "app/history_file.h"
#include "app/view_controller2.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_faults.h"
#include "editor/page_load.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/touch.h"
#include "platform/web/script_text.h"
#include "tests/support/temp_dir.h"

#include <climits>
#include <cstdint>
#include <filesystem>

using namespace historytest;

namespace {

struct DeviceCase {
    const char* device;
    const char* nib;
    platform::Rect page;
};

}  // namespace

class HistoryDeviceTest : public HistoryTest, public ::testing::WithParamInterface<DeviceCase> {
protected:
    std::string deviceName() const override { return GetParam().device; }
};

TEST_P(HistoryDeviceTest, NibAndPageFrameFollowTheDevice) {
    openHistory();
    EXPECT_EQ(history->nibName(), GetParam().nib);
    EXPECT_EQ(history->webview1()->frame(), GetParam().page);
    ASSERT_NE(history->myTittle(), nullptr);
    EXPECT_EQ(history->myTittle()->text(), "History");
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, HistoryDeviceTest,
    ::testing::Values(DeviceCase{"iphone5-ios7", "picViewController_ios7", platform::Rect(0, 55, 320, 520)},
                      DeviceCase{"iphone5-ios6", "picViewController_ios6", platform::Rect(0, 45, 320, 520)},
                      DeviceCase{"iphone4-ios7", "picViewController_ios7", platform::Rect(0, 55, 320, 480)},
                      DeviceCase{"iphone4-ios6", "picViewController", platform::Rect(0, 45, 320, 480)},
                      DeviceCase{"iphone3-ios6", "picViewController", platform::Rect(0, 45, 320, 480)}));

TEST_F(HistoryTest, HomeScreenHistoryButtonOpensTheScreen) {
    window = makeWindow();
    auto home = std::make_shared<ViewController2>("ViewController2");
    window->setRootViewController(home);
    runTurn();
    home->historyApp();
    runTurn();
    EXPECT_EQ(window->rootViewController()->className(), "picViewController");
}

TEST_F(HistoryTest, FiveRecordsGoToThePageInExactlyOneCall) {
    auto records = history_file::read();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 5u);
    openHistory();
    auto calls = linesWith("script", "initHistoryList");
    ASSERT_EQ(calls.size(), 1u);
    std::string expected = "initHistoryList(\"[";
    for (std::size_t i = 0; i < records->size(); ++i) expected += (i ? "," : "") + records->at(i);
    expected += "]\");";
    EXPECT_EQ(calls[0], expected);
    EXPECT_EQ(pageEval("records.length"), "5");
    // The cover is gone once the page has loaded.
    ASSERT_NE(history->colorView(), nullptr);
    EXPECT_EQ(history->colorView()->superview(), nullptr);
}

TEST_F(HistoryTest, RecordsAreEscapedIntoTheScriptCall) {
    // A hand-edited record with a double quote and a backslash still reaches the page as written.
    const std::string odd = "{'id':9,'count':1,'note':'say \"hi\" \\\\ now'}";
    writeHistory({odd});
    openHistory();
    auto calls = linesWith("script", "initHistoryList");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "initHistoryList(\"[" + platform::escapeScriptString(odd, '"') + "]\");");
    EXPECT_EQ(pageEval("recordOf(records[0]).note"), "say \"hi\" \\ now");  // the record's escape read by the page
}

TEST_F(HistoryTest, EntriesThatAreNotRecordsAreSkippedAndTheOthersListed) {
    // The five defaults, then a plain text, a 1 MB text, a number and a record the page could not read.
    platform::Array entries;
    for (int i = 0; i < avatar_record::kDefaultRecordCount; ++i) entries.emplace_back(avatar_record::defaultRecord(i));
    entries.emplace_back("hello");
    entries.emplace_back(std::string(1024 * 1024, 'x'));
    entries.emplace_back(42);
    entries.emplace_back("{'id':8,'count':1,}");
    auto bytes = platform::writePropertyList(platform::Value(std::move(entries)), platform::PlistFormat::Xml);
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(platform::writeFileAtomically(history_file::path(), *bytes).ok());

    openHistory();
    EXPECT_EQ(pageEval("records.length"), "5");
    EXPECT_EQ(pageEval("records[4].id"), "-5");
    EXPECT_EQ(linesWith("script", "initHistoryList").size(), 1u);
    EXPECT_EQ(linesWith("history", "not a record, not listed"),
              (std::vector<std::string>{
                  "entry 6 of the history file is not a record, not listed: the text \"hello\"",
                  "entry 7 of the history file is not a record, not listed: a text of 1048576 bytes (\"" +
                      std::string(40, 'x') + "...\")",
                  "entry 8 of the history file is not a record, not listed: a number",
                  "entry 9 of the history file is not a record, not listed: the text \"{'id':8,'count':1,}\"",
              }));
    // The file itself is left as it was.
    EXPECT_EQ(*platform::readFile(history_file::path(), platform::kMaxHistoryFileLength), *bytes);
}

TEST_F(HistoryTest, ATextThatIsNoRecordIsSkippedInAFileOfTexts) {
    // A file of texts only is read straight into its texts: the same listing, the same note.
    writeHistory({avatar_record::defaultRecord(0), "hello", avatar_record::defaultRecord(1)});
    openHistory();
    EXPECT_EQ(pageEval("records.length"), "2");
    EXPECT_EQ(pageEval("records[1].id"), "-2");
    EXPECT_EQ(linesWith("history", "not a record, not listed"),
              std::vector<std::string>{"entry 2 of the history file is not a record, not listed: the text \"hello\""});
}

TEST_F(HistoryTest, NoRecordsNoCallAndTheCoverStillGoes) {
    writeHistory({});
    openHistory();
    EXPECT_TRUE(linesWith("script", "initHistoryList").empty());
    EXPECT_EQ(history->colorView()->superview(), nullptr);

    std::filesystem::remove(history_file::path());
    auto url = platform::Bundle::main().urlForResource("historyList", "html");
    ASSERT_TRUE(url);
    history->webview1()->loadRequest(platform::URLRequest(*url));
    runTurn();
    EXPECT_TRUE(linesWith("script", "initHistoryList").empty());
}

// A history file far over its limit (a sparse file of 1 TiB the launch could not keep aside) is refused by its size:
// nothing is read or made room for, the log says the size and the limit, the page gets no call and the screen stays,
// saying why in an alert (an empty list alone would look like no history).
TEST_F(HistoryTest, AFileOverItsLimitIsListedAsNothingWithItsSizeAndLimit) {
    ASSERT_TRUE(testsupport::writeSparseFile(history_file::path(), std::uint64_t(1) << 40));
    openHistory();
    EXPECT_TRUE(linesWith("script", "initHistoryList").empty());
    EXPECT_EQ(linesWith("history", "cannot be listed"),
              std::vector<std::string>{"the history cannot be listed: cannot read " + history_file::path().string() +
                                       ": 1099511627776 bytes, over the limit of 268435456 bytes"});
    EXPECT_EQ(window->rootViewController()->className(), "picViewController");
    EXPECT_EQ(history->colorView()->superview(), nullptr);
    auto alert = platform::AlertView::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "No history shown");
    EXPECT_EQ(alert->message(), "The history could not be read. (cannot read Documents/usefile.txt: 1099511627776 "
                                "bytes, over the limit of 268435456 bytes)");
    alert->clickButtonAtIndex(0);
}

TEST_F(HistoryTest, CoverIsBuiltOnceAndASecondLoadSendsTheRecordsAgain) {
    openHistory();
    ASSERT_NE(history->colorView(), nullptr);
    EXPECT_EQ(history->colorView()->frame(), platform::Screen::main().bounds());
    expectCoverShownForItsTransition(*history->colorView(), *history->view());
    auto cover = history->colorView();
    auto alert = history->myAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "卖力加载中...");
    history->viewWillLayoutSubviews();
    EXPECT_EQ(history->colorView(), cover);
    EXPECT_EQ(history->myAlert(), alert);

    auto url = platform::Bundle::main().urlForResource("historyList", "html");
    ASSERT_TRUE(url);
    history->webview1()->loadRequest(platform::URLRequest(*url));
    runTurn();
    EXPECT_EQ(linesWith("script", "initHistoryList").size(), 2u);
}

// The history page that cannot be read at any try (out of descriptors), or that loads but whose drawing script cannot
// be read (so it is not whole), is given up as the editors give theirs up: the log says why, the alert names the page
// as a person knows it, the cover goes at once (nothing reads "Loading..." under the alert), and Back, tapped where it
// is drawn, answers (beneath the cover the tap met the cover and no control).
TEST_F(HistoryTest, APageThatFailsEveryTryIsSaidAndTheCoverGoes) {
    const auto page = platform::Bundle::main().pathForResource("historyList", "html");
    const auto script = platform::Bundle::main().pathForResource("avatar_draw", "js");
    ASSERT_TRUE(page && script);
    const struct {
        const char* name;
        std::filesystem::path file;
        std::string reason;
        bool listed;  // the page loaded and was handed the records
    } cases[] = {
        {"the page cannot be read", *page,
         "The file cannot be read: cannot read " + page->string() + ": Too many open files", false},
        {"its drawing script cannot be read", *script,
         "it is not shown: its script failed while it loaded: its script avatar_draw.js could not be read: cannot read " +
             script->string() + ": Too many open files",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        platform::plantFileFault(c.file, platform::FileFaultAt::Open, EMFILE, editor::kPageLoadTries);
        openHistory();
        auto cover = history->colorView();
        ASSERT_NE(cover, nullptr);
        for (int made = 1; made < editor::kPageLoadTries; ++made) {
            EXPECT_NE(cover->superview(), nullptr);
            const platform::TapResult beneath = platform::tap(*history->backButton());
            EXPECT_EQ(beneath.control, nullptr);
            EXPECT_EQ(beneath.hitView, cover);
            clock->advance(editor::kPageLoadRetrySeconds);
            runTurn();
        }
        platform::clearFileFaults();
        EXPECT_EQ(cover->superview(), nullptr);
        expectCoverGoneAtOnce(*history->view());
        EXPECT_EQ(linesWith("script", "initHistoryList").size(), c.listed ? 3u : 0u);
        const auto lines = log.messages("history");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "the page historyList.html could not be loaded (tries: 3): " + c.reason +
                                    "; the loading cover goes");
        auto alert = platform::AlertView::topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Page not shown");
        // A page that loaded but is not shown says why.
        EXPECT_EQ(alert->message(), std::string("The history's page could not be loaded. Go back and open it again.") +
                                        (c.listed ? " One of its scripts failed." : ""));
        alert->clickButtonAtIndex(0);
        EXPECT_EQ(platform::tap(*history->backButton()).control, history->backButton());
        runTurn();
        EXPECT_EQ(window->rootViewController()->className(), "ViewController2");
    }
}

TEST_F(HistoryTest, BackOpensANewHomeScreen) {
    openHistory();
    history->backButton()->sendActions(platform::ControlEventTouchUpInside);
    runTurn();
    EXPECT_EQ(window->rootViewController()->className(), "ViewController2");
    // The push from the left, paced by the default timing function (the other backs pace linearly).
    const auto* transition = dynamic_cast<const platform::Transition*>(
        window->rootViewController()->view()->layer().animationForKey("animation"));
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->describe(), "push fromLeft 0.7s fill=removed removedOnCompletion=yes timing=default");
}

// ---- navigations ----

namespace {

struct NavigationCase {
    const char* url;
    bool allowed;
    const char* opens;  // the root's class afterwards; "" when the history screen stays
};

}  // namespace

class HistoryNavigationTest : public HistoryTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(HistoryNavigationTest, DecidesAndOpens) {
    // Saved records: a man (1), a man-and-man pair (4) and a woman with id 7.
    auto pair = history_file::read()->at(3);
    ASSERT_EQ(pair.rfind("{'id':-4,", 0), 0u);
    pair.replace(0, 9, "{'id':4,");
    writeHistory({singleRecord(1, 1, 1), singleRecord(7, 0, 10001), pair});
    registerStandInPairEditor();
    openHistory();
    platform::URLRequest request{std::string(GetParam().url)};
    auto answer = history->shouldStartLoad(*history->webview1(), request, platform::WebViewNavigationType::Other);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, GetParam().allowed);
    runTurn();
    const std::string opens = GetParam().opens;
    if (opens.empty()) {
        EXPECT_EQ(window->rootViewController(), history);
        EXPECT_EQ(GeneralData::sharedInstance().edit_ind(), 0);
    } else {
        EXPECT_EQ(window->rootViewController()->className(), opens);
        EXPECT_EQ(GeneralData::sharedInstance().edit_ind(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistoryNavigationTest,
    ::testing::Values(NavigationCase{"iosapp:readapp:4", false, "twoViewController"},
                      NavigationCase{"iosapp:readapp:1", false, "ViewController"},
                      NavigationCase{"iosapp:readapp:7x", false, "ViewController"},
                      NavigationCase{"iosapp:readapp:0", false, ""},
                      NavigationCase{"iosapp:readapp:-3", false, ""},
                      NavigationCase{"iosapp:readapp", false, ""},
                      NavigationCase{"iosapp:readapp:", false, ""},
                      NavigationCase{"iosapp:readapp:x", false, ""},
                      NavigationCase{"iosapp:readapp:99999999999999999999", false, ""},
                      NavigationCase{"iosapp:readapp:-99999999999999999999", false, ""},
                      NavigationCase{"iosapp:other:4", false, ""},
                      NavigationCase{"iosapp", true, ""},
                      NavigationCase{"other:4", true, ""},
                      NavigationCase{"IOSAPP:readapp:1", true, ""},
                      NavigationCase{"file:///bundle/historyList.html", true, ""},
                      NavigationCase{"no-colon-at-all", true, ""}));

TEST_F(HistoryTest, Id7xOpensNothingWhenThereIsNoRecord7) {
    writeHistory({singleRecord(1, 1, 1)});
    openHistory();
    auto answer = history->shouldStartLoad(*history->webview1(), platform::URLRequest("iosapp:readapp:7x"),
                                           platform::WebViewNavigationType::Other);
    EXPECT_EQ(answer, std::optional<bool>(false));
    runTurn();
    EXPECT_EQ(window->rootViewController(), history);
    EXPECT_EQ(defaultsString(history_file::kEditIndexKey), "{'id':7");
    EXPECT_EQ(defaultsString(history_file::kPicIndSKey), "<none>");
}

TEST_F(HistoryTest, SaturatedIdIsReadWithoutOverflow) {
    writeHistory({singleRecord(INT_MAX, 1, 1)});
    openHistory();
    (void)history->shouldStartLoad(*history->webview1(), platform::URLRequest("iosapp:readapp:99999999999"),
                                   platform::WebViewNavigationType::Other);
    runTurn();
    EXPECT_EQ(defaultsString(history_file::kEditIndexKey), "{'id':" + std::to_string(INT_MAX));
    EXPECT_EQ(window->rootViewController()->className(), "ViewController");
}
