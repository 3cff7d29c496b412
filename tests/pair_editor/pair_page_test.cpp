// The pair page "headEdit2.html" in a real web view: it takes every call of the two-person editor in the exact forms
// the editor formats them, keeps both persons' state, refuses bad input without losing that state, raises the person
// switch as "iosapp:next:left" / "iosapp:next:right" and answers the history getters.

#include "pair_editor/pair_page.h"

#include "app/avatar_record.h"
#include "pair_editor/two_view_controller.h"
#include "editor/editor_core.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/render.h"
#include "platform/web/web_view.h"
#include "tests/platform/web/web_fixture.h"
#include "tests/support/keep_png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
namespace page = pair_editor::pair_page;
namespace calls = editor::avatar_page;
using Person = editor::avatar_page::Person;
using pair_editor::twoViewController;

namespace {

// Records the navigations the page asks for; refuses the page commands as the editor does.
class CommandRecorder : public WebViewDelegate {
public:
    std::optional<bool> shouldStartLoad(WebView&, const URLRequest& request, WebViewNavigationType) override {
        urls.push_back(request.url);
        return request.url.rfind("iosapp:", 0) != 0;
    }
    void didFinishLoad(WebView&) override { ++finished; }

    std::vector<std::string> urls;
    int finished = 0;
};

class PairPageTest : public webtest::WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        webView = WebView::make({0, 0, 320, 284});
        recorder = std::make_shared<CommandRecorder>();
        webView->setDelegate(recorder);
        auto url = Bundle::main().urlForResource(page::kResourceName, page::kResourceType);
        ASSERT_TRUE(url.has_value()) << "the bundle has no headEdit2.html";
        webView->loadRequest(URLRequest(*url));
        runTurn();
        ASSERT_EQ(recorder->finished, 1);
    }

    std::string eval(const std::string& script) { return webView->stringByEvaluatingJavaScriptFromString(script); }

    void startDefault(int kind) {
        auto texts = twoViewController::defaultPairTexts(kind);
        ASSERT_EQ(eval(page::initTwoPerson(texts.first + "," + texts.second)), "true");
    }

    std::shared_ptr<WebView> webView;
    std::shared_ptr<CommandRecorder> recorder;
};

TEST_F(PairPageTest, StartsEveryKindOfDefaultPairWithBothBubbleKeys) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        startDefault(kind);
        const bool womanA = kind == 1;
        const bool womanB = kind != 0;
        EXPECT_EQ(eval("getHairA();"), womanA ? "10095" : "20008");
        EXPECT_EQ(eval("getHairB();"), womanB ? "10095" : "20008");
        EXPECT_EQ(eval("getClothB();"), womanB ? "30006" : "20006");
        EXPECT_EQ(eval("getHairColorB();"), "#282828");
        EXPECT_EQ(eval("getFaceColorA();"), "#fedcb7");
        EXPECT_EQ(eval("getBackgroundA();"), kind == 0 ? "43" : kind == 1 ? "42" : "41");
        EXPECT_EQ(eval("getBubbleB();"), kind == 0 ? "2" : kind == 1 ? "3" : "1");
        EXPECT_EQ(eval("getBdBubble();"), kind == 0 ? "2" : kind == 1 ? "3" : "1");
    }
}

TEST_F(PairPageTest, TakesAWholeStoredPairRecord) {
    // The default two-men record (-4): 'id', 'count' and 'type' before the persons, 'bdBubble' for both.
    const std::string& record = avatar_record::defaultRecord(3);
    ASSERT_NE(record.find("'type':"), std::string::npos);
    EXPECT_EQ(eval(page::initTwoPerson(record)), "true");
    EXPECT_NE(eval("getHairB();"), "");
}

TEST_F(PairPageTest, PartCallsOfBothPersonsInTheEditorsForms) {
    startDefault(2);
    EXPECT_EQ(eval(calls::partCall("hairChange", 7)), "true");
    EXPECT_EQ(eval(calls::partCall("hairChange", 10000, Person::B)), "true");
    EXPECT_EQ(eval(calls::clothChangeQuoted(30050, Person::B)), "true");
    EXPECT_EQ(eval(calls::hatChangeStatement(20091)), "true");
    EXPECT_EQ(eval(calls::partCall("noseChange", 5, Person::B)), "true");
    EXPECT_EQ(eval(calls::partCall("expressChange", 0, Person::B)), "true");
    EXPECT_EQ(eval(calls::colorChange(1, "#FF0000", Person::B)), "true");
    EXPECT_EQ(eval(calls::colorChange(3, "#ef4324")), "true");
    EXPECT_EQ(eval("getHairA();"), "7");
    EXPECT_EQ(eval("getHairB();"), "10000");
    EXPECT_EQ(eval("getClothB();"), "30050");
    EXPECT_EQ(eval("getClothA();"), "20006");
    EXPECT_EQ(eval("getHatA();"), "20091");
    EXPECT_EQ(eval("getNoseB();"), "5");
    EXPECT_EQ(eval("getHairColorB();"), "#FF0000");
    EXPECT_EQ(eval("getHairColorA();"), "#282828");
    EXPECT_EQ(eval("getFaceColorA();"), "#ef4324");
}

TEST_F(PairPageTest, TheBackgroundAndThePictureBubbleBelongToThePair) {
    startDefault(0);
    EXPECT_EQ(eval(calls::partCall("backgroundChange", 16)), "true");
    EXPECT_EQ(eval("getBackgroundA();"), "16");
    EXPECT_EQ(eval("getBackgroundB();"), "16");
    EXPECT_EQ(eval(calls::partCall("backgroundChange", 22, Person::B)), "true");
    EXPECT_EQ(eval("getBackgroundA();"), "22");
    EXPECT_EQ(eval(page::bdBubbleChange(50000)), "true");
    EXPECT_EQ(eval("getBubbleA();"), "50000");
    EXPECT_EQ(eval("getBubbleB();"), "50000");
}

TEST_F(PairPageTest, TextBubblesAndTheirTextsPerPerson) {
    startDefault(0);
    EXPECT_EQ(eval(page::textBubbleChange(Person::A)), "true");
    EXPECT_EQ(eval(page::textBubbleChange(Person::B)), "true");
    EXPECT_EQ(eval("getBubbleA();"), "1");
    EXPECT_EQ(eval("getBubbleB();"), "2");
    EXPECT_EQ(eval(page::bubbleEdit(Person::B, "it's&el&ok")), "true");
    EXPECT_EQ(eval("getBubbleTextB();"), "it's&el&ok");  // the apostrophe arrives intact
    EXPECT_EQ(eval("getBubbleTextA();"), "");
    EXPECT_EQ(eval(page::bubbleEdit(Person::A, "&el&")), "true");
    EXPECT_EQ(eval("getBubbleTextA();"), "&el&");
    EXPECT_EQ(eval(page::cleanBubbleText(Person::B)), "true");
    EXPECT_EQ(eval("getBubbleB();"), "0");
    EXPECT_EQ(eval("getBubbleTextB();"), "");
    EXPECT_EQ(eval("getBubbleA();"), "1");
    EXPECT_EQ(eval(page::cleanBubbleText(Person::A)), "true");
    EXPECT_EQ(eval("getBubbleA();"), "0");
    EXPECT_EQ(eval("getHalo();"), "1");
    EXPECT_EQ(eval(page::cleanHalo()), "true");
    EXPECT_EQ(eval("getHalo();"), "0");
}

TEST_F(PairPageTest, BadInputIsRefusedAndLosesNothing) {
    startDefault(1);
    const struct {
        std::string call;
    } cases[] = {
        {page::initTwoPerson("{'personTagA':{")},
        {page::initTwoPerson("{'personTagA':{'sexual':{'id':0}}}")},
        {"hairChangeB('ten')"},
        {calls::colorChange(1, "red'); x('", Person::B)},
        {"bubbl2eChangeA(2)"},
        {"bdBubbleChange(null)"},
        {"selectPerson('up')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(eval(c.call), "false");
    }
    EXPECT_EQ(eval("getHairB();"), "10095");
    EXPECT_EQ(eval("getHairColorB();"), "#282828");
    EXPECT_EQ(eval("getBubbleA();"), "3");
    EXPECT_EQ(eval("getSelectedPerson();"), "left");
}

TEST_F(PairPageTest, ChoosingAPersonRaisesTheNextCommand) {
    startDefault(2);
    recorder->urls.clear();
    EXPECT_EQ(eval("selectPerson('right')"), "true");
    EXPECT_EQ(eval("selectPerson('left')"), "true");
    ASSERT_EQ(recorder->urls.size(), 2u);
    EXPECT_EQ(recorder->urls[0], "iosapp:next:right");
    EXPECT_EQ(recorder->urls[1], "iosapp:next:left");
    EXPECT_EQ(eval("getSelectedPerson();"), "left");
    // The forms without an argument, for a host's page-eval.
    EXPECT_EQ(eval("selectRight()"), "true");
    EXPECT_EQ(eval("selectLeft()"), "true");
    ASSERT_EQ(recorder->urls.size(), 4u);
    EXPECT_EQ(recorder->urls[2], "iosapp:next:right");
    EXPECT_EQ(recorder->urls[3], "iosapp:next:left");
    // Refused by the delegate: the page stays where it is with its state.
    EXPECT_EQ(eval("getHairA();"), "20008");
}

// A person's text bubble as the pair editor shows it (the page at 320 by 284 points, on a screen of scale 2): for
// Latin, Chinese and mixed text at the widths the editor sends, broken by the editor's own rule, every pixel of the
// text lies inside the outline without touching it, and the lines do not touch one another. The text's pixels are
// those that differ from the same bubble holding one space; set PAIR_PNG_DIR to keep the pictures.
TEST_F(PairPageTest, ABubblesLinesFitInsideItsOutlineAndKeepApart) {
    constexpr double kScale = 2;
    const char* texts[] = {
        "我们今天一起去公园里看花吧好的",   // fifteen Chinese characters: three lines of five
        "我们今天一起去公园里",             // two lines of five
        "WWWWWWWWWW",                       // the widest single line
        "MMMMMMMMMMWWWWWWWWWW",             // two wide lines
        "WWWWWWWWWWMMMMMMMMMMmmmmmmmmmm",   // three wide lines
        "Hi你好abc我们OKxyz",               // mixed, two lines
        "abcdefghi我们今天WWW一起去",       // mixed, three lines
    };
    auto differ = [](platform::Rgba a, platform::Rgba b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24;
    };
    // Person A with every text; person B, whose bubble has other colours, with the longest ones.
    const std::vector<std::pair<Person, std::vector<const char*>>> persons = {
        {Person::A, std::vector<const char*>(std::begin(texts), std::end(texts))},
        {Person::B, {texts[0], texts[4]}},
    };
    for (const auto& [person, typedTexts] : persons) {
        // The bubble holding one space: its outline and fill, without the star an empty bubble shows.
        startDefault(2);
        ASSERT_EQ(eval(page::cleanHalo()), "true");
        ASSERT_EQ(eval(page::textBubbleChange(person)), "true");
        ASSERT_EQ(eval(page::bubbleEdit(person, " ")), "true");
        const platform::ImagePtr empty = platform::renderView(*webView, kScale);
        ASSERT_TRUE(empty);
        for (std::size_t index = 0; index < typedTexts.size(); ++index) {
            const char* typed = typedTexts[index];
            SCOPED_TRACE(std::string(person == Person::A ? "A: " : "B: ") + typed);
            const editor::MarkedBubbleText marked = editor::markBubbleText(typed);
            ASSERT_FALSE(marked.tooWide());
            std::size_t lines = 1;
            for (std::size_t at = marked.text.find(editor::kBubbleLineMarker); at != std::string::npos;
                 at = marked.text.find(editor::kBubbleLineMarker, at + 1))
                ++lines;
            ASSERT_EQ(eval(page::bubbleEdit(person, marked.text)), "true");
            const platform::ImagePtr shown = platform::renderView(*webView, kScale);
            ASSERT_TRUE(shown);
            testsupport::keepPng("PAIR_PNG_DIR", shown,
                                 std::string("pair_bubble_") + (person == Person::A ? "A" : "B") + "_" +
                                     std::to_string(index) + ".png");

            // The person stands in a 160-point square on the page's bottom edge; the bubble's box in it is (2, 2) to
            // (46, 24) of 100 units, its tail below; its middle is the fill colour.
            const double unit = 1.6, left = person == Person::A ? 0 : 160, top = 284 - 160;
            auto px = [&](double units, double origin) { return static_cast<int>((origin + units * unit) * kScale); };
            const platform::Rgba fill = empty->pixel(px(24, left), px(13, top));
            std::vector<int> inkRows;
            int ink = 0, touching = 0;
            for (int y = px(0, top); y < px(32, top); ++y) {
                bool inRow = false;
                for (int x = px(0, left); x < px(50, left); ++x) {
                    if (!differ(shown->pixel(x, y), empty->pixel(x, y))) continue;
                    ++ink;
                    inRow = true;
                    // Inside the outline and not touching it: every pixel around it is the bubble's fill.
                    bool clear = true;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) clear = clear && !differ(empty->pixel(x + dx, y + dy), fill);
                    touching += !clear;
                }
                if (inRow) inkRows.push_back(y);
            }
            EXPECT_GT(ink, 50);
            EXPECT_EQ(touching, 0) << "of " << ink << " pixels of text";
            // The rows holding text make one band per line, with clear rows between them.
            std::size_t bands = inkRows.empty() ? 0 : 1;
            for (std::size_t i = 1; i < inkRows.size(); ++i) bands += inkRows[i] > inkRows[i - 1] + 1;
            EXPECT_EQ(bands, lines);
        }
    }
}

}  // namespace
