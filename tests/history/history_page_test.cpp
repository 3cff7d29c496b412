// The history page on its own: its record parser, the list, the choice that navigates, and the getters that answer
// for the chosen avatar from its record text.

#include "tests/history/history_fixture.h"

#include "platform/foundation/bundle.h"
#include "platform/web/script_text.h"

using namespace historytest;

namespace {

// Records the page's navigations and refuses them all, as the history screen does for "iosapp".
class NavigationRecorder : public platform::WebViewDelegate {
public:
    std::optional<bool> shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                        platform::WebViewNavigationType) override {
        if (request.url.rfind("file:", 0) == 0) return true;
        urls.push_back(request.url);
        return false;
    }
    std::vector<std::string> urls;
};

}  // namespace

class HistoryPageTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        page = platform::WebView::make();
        recorder = std::make_shared<NavigationRecorder>();
        page->setDelegate(recorder);
        auto url = platform::Bundle::main().urlForResource("historyList", "html");
        ASSERT_TRUE(url);
        page->loadRequest(platform::URLRequest(*url));
        runTurn();
    }
    std::string eval(const std::string& script) { return page->stringByEvaluatingJavaScriptFromString(script); }
    std::string list(const std::vector<std::string>& records) {
        std::string joined;
        for (std::size_t i = 0; i < records.size(); ++i) joined += (i ? "," : "") + records[i];
        return eval("initHistoryList(\"[" + platform::escapeScriptString(joined, '"') + "]\")");
    }

    std::shared_ptr<platform::WebView> page;
    std::shared_ptr<NavigationRecorder> recorder;
};

TEST_F(HistoryPageTest, ListsEveryDefaultRecordForm) {
    std::vector<std::string> defaults;
    for (int i = 0; i < avatar_record::kDefaultRecordCount; ++i) defaults.push_back(avatar_record::defaultRecord(i));
    EXPECT_EQ(list(defaults), "5");
    EXPECT_EQ(eval("recordOf(records[2]).personTagA.glass.x"), "0");  // 'glass' with offsets
    // The woman's first description has two blanks after 'eye'; the parser reads it too.
    avatar_record::PersonParts parts;
    parts.hairColor = "282828";
    parts.skinColor = "fedcb7";
    const std::string woman = avatar_record::singleDescription(0, parts, /*womanForm=*/true);
    ASSERT_NE(woman.find("'eye':  {"), std::string::npos);
    EXPECT_EQ(eval("parseRecordText(\"" + platform::escapeScriptString(woman, '"') + "\").personTagA.eye.id"), "0");
}

TEST_F(HistoryPageTest, ChoosingNavigatesAndTheGettersAnswerForTheChoice) {
    EXPECT_EQ(eval("getHairA()"), "");  // nothing chosen yet
    const std::string man = singleRecord(1, 1, 7, "be7019");
    std::string pair = avatar_record::defaultRecord(3);  // -4, two men: B uses 'bubble'
    EXPECT_EQ(list({pair, man}), "2");  // listed newest first: the man, then the pair

    EXPECT_EQ(eval("chooseHistory(0)"), "true");
    ASSERT_EQ(recorder->urls, std::vector<std::string>{"iosapp:readapp:1"});
    EXPECT_EQ(eval("getHairA()"), "7");
    EXPECT_EQ(eval("getHairColorA()"), "#be7019");
    EXPECT_EQ(eval("getFaceColorA()"), "#fedcb7");
    EXPECT_EQ(eval("getClothA()"), "1");
    EXPECT_EQ(eval("getGlassA()"), "0");
    EXPECT_EQ(eval("getBubbleA()"), "0");
    EXPECT_EQ(eval("getHairB()"), "");  // a single avatar has no person B

    EXPECT_EQ(eval("chooseHistory(1)"), "true");
    EXPECT_EQ(recorder->urls.back(), "iosapp:readapp:-4");
    EXPECT_EQ(eval("getBdBubble()"), "2");  // person A's 'bdBubble'
    EXPECT_EQ(eval("getBubbleB()"), "2");   // person B's 'bubble'
    EXPECT_EQ(eval("getBackgroundB()"), "43");
    EXPECT_EQ(eval("getHairB()"), "20008");

    EXPECT_EQ(eval("chooseHistory(2)"), "false");
    EXPECT_EQ(eval("chooseHistory(-1)"), "false");
    EXPECT_EQ(recorder->urls.size(), 2u);
}

TEST_F(HistoryPageTest, MalformedListIsRefusedAndLeavesItEmpty) {
    EXPECT_EQ(list({singleRecord(1, 1, 7)}), "1");
    for (const char* bad : {"[{'id':1,]", "{'id':1}", "[{'count':1}]", "[1,2]", "[{'id':1}] x", "[{'id':1,'id':2}, 3]",
                            "[ {'id':1,'id':2}]", "[{id:1,id:2}]", "[{'id':12", "[-", "[{'id':]",
                            "[{'id':1},{'id':]"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(eval(std::string("initHistoryList(\"") + bad + "\")"), "0");
        EXPECT_EQ(eval("records.length"), "0");
        EXPECT_EQ(eval("chooseHistory(0)"), "false");
    }
    EXPECT_FALSE(linesWith("console", "initHistoryList refused").empty());
}

// A list is cut without being read when each record opens with an id of at most 11 characters (its "-" counted)
// followed by "," or "}"; any other list is read whole. Either way every record is listed with its id.
TEST_F(HistoryPageTest, RecordIdsAreReadAsTheListIsCut) {
    const struct {
        std::string record;
        std::string id;
        bool cut;
    } cases[] = {
        {"{'id':7}", "7", true},
        {"{'id':-7,'a':1}", "-7", true},
        {"{'id':0,'a':1}", "0", true},
        {"{'id':12345678901,'a':1}", "12345678901", true},
        {"{'id':-1234567890,'a':1}", "-1234567890", true},
        {"{'id':123456789012,'a':1}", "123456789012", false},
        {"{'id':-12345678901,'a':1}", "-12345678901", false},
        {"{'id':7 ,'a':1}", "7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(list({singleRecord(1, 1, 7), c.record}), "2");
        EXPECT_EQ(eval("records[1].id"), c.id);
        EXPECT_EQ(eval("records[1].value === undefined && records[0].value === undefined"), c.cut ? "true" : "false");
    }
}

TEST_F(HistoryPageTest, NewestFirstAndEachRecordReadWhenItIsChosen) {
    // The screen's form: records cut apart without being read; the one that does not read is listed but cannot be
    // chosen, and the others are not spoilt by it.
    const std::string first = singleRecord(1, 1, 7), last = singleRecord(3, 0, 10001);
    for (const std::string& broken : {std::string("{'id':2,'count':1,'x':}"), std::string("{'id':2,'id':2}"),
                                      std::string("{'id':2,'count':1,'personTagA':{'a':1.5}}")}) {
        SCOPED_TRACE(broken);
        recorder->urls.clear();
        EXPECT_EQ(list({first, broken, last}), "3");
        EXPECT_EQ(eval("chooseHistory(1)"), "false");
        EXPECT_EQ(eval("chooseHistory(0)"), "true");
        EXPECT_EQ(eval("getHairA()"), "10001");
        EXPECT_EQ(eval("chooseHistory(2)"), "true");
        EXPECT_EQ(eval("getHairA()"), "7");
        EXPECT_EQ(recorder->urls, (std::vector<std::string>{"iosapp:readapp:3", "iosapp:readapp:1"}));
    }
    EXPECT_FALSE(linesWith("console", "record 2 does not read").empty());
    // Only what is drawn or chosen is read: the records far down the list stay text.
    std::vector<std::string> many(300, singleRecord(5, 1, 7));
    EXPECT_EQ(list(many), "300");
    runTurn();  // the drawing
    EXPECT_EQ(eval("records.filter(function (r) { return r.value !== undefined; }).length < 60"), "true");
    EXPECT_EQ(eval("records[0].value === undefined"), "true");  // the oldest, at the end of the list
}
