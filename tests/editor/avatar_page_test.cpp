// The avatar page "headEdit.html" in a real web view: it takes every call the editor sends, in the exact forms the
// editor formats them, keeps the avatar's state, refuses bad input without losing that state, and answers the getters
// through which a saved avatar is read back.

#include "editor/avatar_page.h"

#include "app/avatar_record.h"
#include "platform/foundation/bundle.h"
#include "platform/web/web_view.h"
#include "tests/editor/new_avatar.h"
#include "tests/platform/web/web_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace platform;
namespace page = editor::avatar_page;
using editortest::newAvatarCalls;

namespace {

// Counts the navigations the page asks for (the first is the load of the page itself).
class NavigationRecorder : public WebViewDelegate {
public:
    // Returning true lets the load go ahead; the request is recorded first, so the list holds what
    // was asked for whether or not it later finishes.
    std::optional<bool> shouldStartLoad(WebView&, const URLRequest& request, WebViewNavigationType) override {
        urls.push_back(request.url);
        return true;
    }
    // SetUp expects exactly one finished load, so a page that loaded itself a second time during
    // that turn would fail there.
    void didFinishLoad(WebView&) override { ++finished; }
    void didFailLoad(WebView&, const WebLoadError& error) override { failures.push_back(error.error.message); }

    std::vector<std::string> urls;
    std::vector<std::string> failures;
    int finished = 0;
};

// The values a person of the page should report, in the getters' terms.
struct Expected {
    // The constants below fill these by position, so the order here is part of their meaning: in
    // kNewMan the seventh number, 29, is the background. Two ids swapped, here or in a constant,
    // still compile and only show up as a wrong answer.
    int hair, face, mouth, eye, eyebrow, hat, background, hobby, cloth, bubble, feature, glass, express, nose;
    std::string hairColor, faceColor;
};

// Each test gets its own freshly loaded page with no avatar in it yet. Tests of single calls
// therefore send a description first, and all reading back goes through the getters, compared as
// text.
class AvatarPageTest : public webtest::WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        webView = WebView::make({0, 0, 320, 284});
        recorder = std::make_shared<NavigationRecorder>();
        // The delegate must be in place before the request is made, or the first load would go
        // uncounted and the checks below would fail. The fixture keeps its own reference to the
        // recorder, so tests can read it afterwards.
        webView->setDelegate(recorder);
        auto url = Bundle::main().urlForResource(page::kResourceName, page::kResourceType);
        // Stops here when the resource is not found, because the next step dereferences the
        // optional.
        ASSERT_TRUE(url.has_value()) << "the bundle has no headEdit.html";
        webView->loadRequest(URLRequest(*url));
        // The load completes during this turn; only after it can the recorder be checked.
        runTurn();
        ASSERT_EQ(recorder->finished, 1);
        ASSERT_TRUE(recorder->failures.empty());
    }

    // Whatever the script returns comes back as a string, which is why the tests compare with
    // "true", "false" and decimal ids such as "20064".
    std::string eval(const std::string& script) { return webView->stringByEvaluatingJavaScriptFromString(script); }

    // The page's answers for person A or B, keyed by getter.
    std::map<std::string, std::string> answers(char person) {
        std::map<std::string, std::string> out;
        // The name and the person's letter are joined into a call: "Hair" with 'B' gives
        // getHairB();. These sixteen names must equal the keys in expectedAnswers, since comparing
        // two maps also compares their keys.
        for (const char* name : {"Hair", "HairColor", "Face", "FaceColor", "Eyebrow", "Eye", "Mouth", "Feature",
                                 "Glass", "Cloth", "Hat", "Hobby", "Background", "Express", "Bubble", "Nose"}) {
            out[name] = eval(std::string("get") + name + person + "();");
        }
        return out;
    }

    static std::map<std::string, std::string> expectedAnswers(const Expected& e) {
        // Ids are compared in their decimal form, so -16 is expected as "-16" and a part that is
        // not worn as "0", which differs from the empty answer for a person who does not exist.
        auto s = [](int v) { return std::to_string(v); };
        return {{"Hair", s(e.hair)},          {"HairColor", e.hairColor},   {"Face", s(e.face)},
                {"FaceColor", e.faceColor},   {"Eyebrow", s(e.eyebrow)},    {"Eye", s(e.eye)},
                {"Mouth", s(e.mouth)},        {"Feature", s(e.feature)},    {"Glass", s(e.glass)},
                {"Cloth", s(e.cloth)},        {"Hat", s(e.hat)},            {"Hobby", s(e.hobby)},
                {"Background", s(e.background)}, {"Express", s(e.express)}, {"Bubble", s(e.bubble)},
                {"Nose", s(e.nose)}};
    }

    // Console lines of the page that report a refused call.
    std::vector<std::string> refusals() const {
        std::vector<std::string> out;
        // Two marks count as a refusal: the page's own message prefix and a script error, so a
        // call that throws is noticed too. The list grows through a test, so a test expecting
        // refusals compares the size before and after each call.
        for (auto& m : messages("console"))
            if (m.find("headEdit:") != std::string::npos || m.find("script error") != std::string::npos)
                out.push_back(m);
        return out;
    }

    std::shared_ptr<WebView> webView;
    std::shared_ptr<NavigationRecorder> recorder;
};

// The new man and the new woman differ in one value only, the hair id: 1 against 10001.
const Expected kNewMan{1, 20010, 57, 34, 1, 0, 29, 0, 1, 0, 0, 0, 0, 0, "#282828", "#fedcb7"};
const Expected kNewWoman{10001, 20010, 57, 34, 1, 0, 29, 0, 1, 0, 0, 0, 0, 0, "#282828", "#fedcb7"};

// ---- a new avatar ----

TEST_F(AvatarPageTest, NewManTakesTheEighteenCallsAndAnswersTheirIds) {
    auto calls = newAvatarCalls(true);
    // Must hold before the fixed indexes below are used; the highest of them is 11.
    ASSERT_EQ(calls.size(), 18u);
    // The first call is exactly the editor's template, untouched by the escape.
    EXPECT_EQ(calls[0],
              "initHeadEdit(\"{'personTagA':{'sexual':{'id':1},'hair':{'id':1,'color':'#282828','x':0,'y':0},"
              "'face':{'id':20010,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':57,'x':0,'y':0},"
              "'eye':{'id':34,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},"
              "'background':{'id':29,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':1,'x':0,'y':0},"
              "'bubble':{'id':0,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},"
              "'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}}}\");");
    EXPECT_EQ(calls[10], "clothChange('1');");
    EXPECT_EQ(calls[11], "hatChange(0);");
    EXPECT_EQ(calls[2], "hairColorChange('#282828');");

    for (auto& call : calls) EXPECT_EQ(eval(call), "true") << call;
    // The script log holds the evaluated texts in order, so this proves that nothing was altered
    // on the way. It has to come before answers(), whose getter calls are evaluated the same way.
    EXPECT_EQ(messages("script"), calls);
    EXPECT_TRUE(refusals().empty());
    EXPECT_EQ(answers('A'), expectedAnswers(kNewMan));
    EXPECT_EQ(eval("getBubbleTextA();"), "");
}

TEST_F(AvatarPageTest, NewWomanDescriptionWithTwoBlanksAfterEyeIsRead) {
    auto calls = newAvatarCalls(false);
    // Pins the double blank in the editor's text itself, so that this test cannot go on passing
    // with a description that no longer contains it.
    ASSERT_NE(calls[0].find("'eye':  {'id':34"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1], "hairChange(10001)");
    // The description alone already gives the whole avatar.
    EXPECT_EQ(eval(calls[0]), "true");
    EXPECT_EQ(answers('A'), expectedAnswers(kNewWoman));
    // This sends the description a second time, followed by the single calls. Repeating values the
    // page already holds must leave the same answers.
    for (auto& call : calls) EXPECT_EQ(eval(call), "true") << call;
    EXPECT_TRUE(refusals().empty());
    EXPECT_EQ(answers('A'), expectedAnswers(kNewWoman));
}

// The page reads its own calls and raises no navigation: the editor intercepts none.
TEST_F(AvatarPageTest, RaisesNoNavigation) {
    for (auto& call : newAvatarCalls(true)) eval(call);
    eval(page::bubbleEdit("hi&el&there"));
    // Gives a navigation the calls might have asked for the chance to reach the delegate; counting
    // straight away could miss it.
    runTurn();
    EXPECT_EQ(recorder->urls.size(), 1u);  // the load of the page itself
}

// ---- whole records ----

struct RecordCase {
    // Passed to avatar_record::defaultRecord to pick the record under test.
    int index;
    Expected a;
    bool pair;
    // Read only when pair is true, so single avatars leave it as {}.
    Expected b;
    std::string bdBubble;  // what getBdBubble answers
};

// The test body runs once for each case listed in the instantiation below, each time with a new
// page from SetUp.
class DefaultRecords : public AvatarPageTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(DefaultRecords, AreReadBackFieldByField) {
    const RecordCase& c = GetParam();
    const std::string& record = avatar_record::defaultRecord(c.index);
    EXPECT_EQ(eval(page::initHeadEdit(record)), "true") << record;
    EXPECT_TRUE(refusals().empty());
    EXPECT_EQ(answers('A'), expectedAnswers(c.a));
    EXPECT_EQ(eval("getBdBubble();"), c.bdBubble);
    if (c.pair) {
        EXPECT_EQ(answers('B'), expectedAnswers(c.b));
    } else {
        // Without a person B every B getter answers an empty string, not "0" and not an error.
        for (auto& [getter, value] : answers('B')) EXPECT_EQ(value, "") << getter << "B of a single avatar";
    }
}

// Both people of a pair carry the same background and bubble (41 and 1 here); hair, eyebrow and
// cloth tell the man from the woman. The two-men and two-women cases use one constant for both
// people.
const Expected kPairMan{20008, 20000, 2, 10, 1, 0, 41, 0, 20006, 1, 0, 0, 0, 0, "#282828", "#fedcb7"};
const Expected kPairWoman{10095, 20000, 2, 10, 11, 0, 41, 0, 30006, 1, 0, 0, 0, 0, "#282828", "#fedcb7"};
const Expected kTwoMen{20008, 20000, 2, 10, 1, 0, 43, 0, 20006, 2, 0, 0, 0, 0, "#282828", "#fedcb7"};
const Expected kTwoWomen{10095, 20000, 2, 10, 11, 0, 42, 0, 30006, 3, 0, 0, 0, 0, "#282828", "#fedcb7"};

// The last value equals person A's bubble id in each case, for example 2 for the two men.
INSTANTIATE_TEST_SUITE_P(FiveKinds, DefaultRecords,
                         testing::Values(RecordCase{0, kNewMan, false, {}, "0"},
                                         RecordCase{1, kNewWoman, false, {}, "0"},
                                         RecordCase{2, kPairMan, true, kPairWoman, "1"},
                                         RecordCase{3, kTwoMen, true, kTwoMen, "2"},
                                         RecordCase{4, kTwoWomen, true, kTwoWomen, "3"}));

// A saved record (as the save writes it) with every field different comes back field by field, negative ids and the
// colour picker's swatch text included.
TEST_F(AvatarPageTest, SavedRecordIsReadBack) {
    // No two ids are alike, so a value written or read under the wrong part cannot go unnoticed.
    // The colours are given here without "#" but are expected back with it.
    avatar_record::PersonParts p;
    p.hair = 10033, p.hairColor = "select_color", p.face = 20003, p.skinColor = "FFFFFF", p.mouth = 5, p.eye = 6;
    p.eyebrow = 7, p.hat = 20091, p.background = 9, p.hobby = 10, p.cloth = 20064, p.bubble = 12, p.feature = 13;
    p.glass = 14, p.express = 15, p.nose = -16;
    std::string record = avatar_record::singleRecord(2, 0, p);
    EXPECT_EQ(eval(page::initHeadEdit(record)), "true") << record;
    EXPECT_EQ(answers('A'), expectedAnswers({10033, 20003, 5, 6, 7, 20091, 9, 10, 20064, 12, 13, 14, 15, -16,
                                             "#select_color", "#FFFFFF"}));
}

// The page reads the forms the records may take: blanks anywhere, 'glass' with offsets, both bubble keys for
// person B, keys in another order.
TEST_F(AvatarPageTest, ReadsEveryRecordForm) {
    // Left open on purpose: it ends after a comma, without the person's closing brace, so that
    // each use below can add its own bubble entry and close the object.
    const std::string person =
        "{ 'sexual' : { 'id' : 0 } , 'nose':{'id':8},'hair':{'id':3,'color':'#aabbcc','x':0,'y':0},"
        "'face':{'id':4,'color':'#ddeeff'},'mouth':{'id':5},'eye':  {'id':6},'eyebrow':{'id':7},'hat':{'id':9},"
        "'background':{'id':10},'hobby':{'id':11},'cloth':{'id':12},'feature':{'id':13},"
        "'glass':{'id':14,'x':0,'y':0},'express':{'id':15},";
    // Person A gets bubble 16 and person B 17; after the second entry the braces close the bubble,
    // the person and the whole record in turn.
    std::string text = "{'id':3,'count':2,'type':0,'personTagA':" + person + "'bdBubble':{'id':16}},\n'personTagB':" +
                       person + "'bdBubble':{'id':17}}}";
    EXPECT_EQ(eval(page::initHeadEdit(text)), "true");
    EXPECT_TRUE(refusals().empty());
    Expected a{3, 4, 5, 6, 7, 9, 10, 11, 12, 16, 13, 14, 15, 8, "#aabbcc", "#ddeeff"};
    Expected b = a;
    b.bubble = 17;
    EXPECT_EQ(answers('A'), expectedAnswers(a));
    EXPECT_EQ(answers('B'), expectedAnswers(b));
    // With different bubbles on the two people, this getter answers person A's 16, not B's 17.
    EXPECT_EQ(eval("getBdBubble();"), "16");
}

// A new whole avatar replaces the old one entirely (a pair's person B does not linger after a single avatar).
TEST_F(AvatarPageTest, NewDescriptionReplacesTheWholeAvatar) {
    // Starts from a pair with a bubble text, so that there is both a second person and a text to
    // be left behind if the replacement were incomplete.
    ASSERT_EQ(eval(page::initHeadEdit(avatar_record::defaultRecord(3))), "true");
    ASSERT_EQ(eval(page::bubbleEdit("old")), "true");
    ASSERT_EQ(eval(newAvatarCalls(true)[0]), "true");
    EXPECT_EQ(answers('A'), expectedAnswers(kNewMan));
    EXPECT_EQ(eval("getHairB();"), "");
    EXPECT_EQ(eval("getBubbleTextA();"), "");
}

// ---- single calls ----

TEST_F(AvatarPageTest, BothClothFormsAndBothHatFormsAreTaken) {
    ASSERT_EQ(eval(newAvatarCalls(true)[0]), "true");
    // A quoted id and a bare number must end up as the same stored id, with or without the closing
    // semicolon.
    EXPECT_EQ(eval("clothChange('20064');"), "true");
    EXPECT_EQ(eval("getClothA();"), "20064");
    EXPECT_EQ(eval("clothChange(20065)"), "true");
    EXPECT_EQ(eval("getClothA();"), "20065");
    EXPECT_EQ(eval("hatChange(20091);"), "true");
    EXPECT_EQ(eval("getHatA();"), "20091");
    EXPECT_EQ(eval("hatChange(3)"), "true");
    EXPECT_EQ(eval("getHatA();"), "3");
}

TEST_F(AvatarPageTest, EveryPartCallReachesItsGetter) {
    ASSERT_EQ(eval(newAvatarCalls(true)[0]), "true");
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"hairChange", "Hair"},       {"faceChange", "Face"},         {"eyebrowChange", "Eyebrow"},
        {"eyeChange", "Eye"},         {"mouthChange", "Mouth"},       {"featureChange", "Feature"},
        {"glassChange", "Glass"},     {"clothChange", "Cloth"},       {"hatChange", "Hat"},
        {"hobbyChange", "Hobby"},     {"backgroundChange", "Background"}, {"expressChange", "Express"},
        {"bubbleChange", "Bubble"},   {"noseChange", "Nose"}};
    int id = 100;
    for (auto& [function, getter] : calls) {
        ++id;
        EXPECT_EQ(eval(page::partCall(function, id)), "true") << function;
        EXPECT_EQ(eval("get" + getter + "A();"), std::to_string(id)) << function;
    }
    EXPECT_TRUE(refusals().empty());
}

TEST_F(AvatarPageTest, ColourCallsKeepTheTextAsSent) {
    ASSERT_EQ(eval(newAvatarCalls(true)[0]), "true");
    EXPECT_EQ(eval(page::hairColorChange("#FF0000")), "true");
    EXPECT_EQ(eval("getHairColorA();"), "#FF0000");
    // Mixed case shows that the text is not normalised; "#select_color" below shows that a colour
    // need not be hexadecimal digits.
    EXPECT_EQ(eval(page::faceColorChange("#ab7F00")), "true");
    EXPECT_EQ(eval("getFaceColorA();"), "#ab7F00");
    EXPECT_EQ(eval(page::hairColorChange("#select_color")), "true");
    EXPECT_EQ(eval("getHairColorA();"), "#select_color");
}

TEST_F(AvatarPageTest, BubbleTextArrivesExactlyAsTyped) {
    ASSERT_EQ(eval(newAvatarCalls(true)[0]), "true");
    EXPECT_EQ(eval("bubbleChange(1)"), "true");
    // Each text could break a quoted script argument in its own way: quotes, a backslash, a line
    // break, characters of several bytes, and a text that closes the call and starts another. All
    // go to the same avatar, so each must fully replace the one before.
    for (std::string text : {std::string("it's"), std::string("say \"hi\" \\ o/"), std::string("two\nlines"),
                             std::string("abcdefghij&el&k"),
                             std::string("\xE4\xBD\xA0\xE5\xA5\xBD&el&\xF0\x9F\x98\x80"),
                             std::string("');alert('x');('")}) {
        EXPECT_EQ(eval(page::bubbleEdit(text)), "true") << text;
        EXPECT_EQ(eval("getBubbleTextA();"), text);
    }
    EXPECT_EQ(eval("getBubbleA();"), "1");
    // Had the last text escaped its quotes, its alert would have run and be listed here.
    EXPECT_TRUE(webView->alerts().empty());
    EXPECT_TRUE(refusals().empty());
}

// ---- refusals: a clear message, and the avatar stays as it was ----

TEST_F(AvatarPageTest, BadDescriptionsAreRefusedAndChangeNothing) {
    ASSERT_EQ(eval(newAvatarCalls(true)[0]), "true");
    // A pair, so that even a partly applied bad text would show: person A's hair would turn from 1
    // to 20008, or person B would appear.
    const std::string good = avatar_record::defaultRecord(2);
    // The edited records are changed copies of the good one, and each differs from it in a single
    // place. The lengths 10 and 9 cover exactly 'id':20008 and '#282828' with their quotes. If the
    // default record no longer contained those texts, find would return npos and replace would
    // throw.
    const std::vector<std::string> bad = {
        "",
        "garbage",
        "{'id':1}",                                                    // no person
        good.substr(0, good.size() - 1),                               // cut short
        good + "x",                                                    // trailing text
        "{'personTagA':alert(1)}",                                     // script, not data
        "{'personTagA':{'sexual':{'id':1}}}",                          // no parts
        std::string(good).replace(good.find("'id':20008"), 10, "'id':'a'"),  // an id that is not a number
        std::string(good).replace(good.find("'id':20008"), 10, "'id':1.5"),  // nor an integer
        std::string(good).replace(good.find("'#282828'"), 9, "'red'"),       // a colour without "#"
        "{'personTagA':{'sexual':{'id':1},'sexual':{'id':0}}}",        // a key twice
        "{'__proto__':" + good + "}",                                 // a key, never the prototype
    };
    for (auto& text : bad) {
        std::size_t before = refusals().size();
        EXPECT_EQ(eval(page::initHeadEdit(text)), "false") << text;
        // Exactly one console line for each refused text: neither silence nor a second report.
        EXPECT_EQ(refusals().size(), before + 1) << text;
        EXPECT_EQ(answers('A'), expectedAnswers(kNewMan)) << text;
        EXPECT_EQ(eval("getHairB();"), "") << text;
    }
    EXPECT_NE(refusals().back().find("initHeadEdit refused"), std::string::npos) << refusals().back();
    // The list includes a text with alert(1) in place of data; an empty list shows it was never
    // run.
    EXPECT_TRUE(webView->alerts().empty());
}

TEST_F(AvatarPageTest, BadPartValuesAreRefusedAndChangeNothing) {
    ASSERT_EQ(eval(newAvatarCalls(true)[0]), "true");
    // Covers a wrong type, a missing argument, a quoted text that is not a whole number, and
    // colours without "#", with nothing after it or with a blank inside. bubbleEdit refuses a
    // number, as it takes only text.
    for (std::string call : {"hairChange('x')", "hairChange(1.5)", "hairChange()", "hairChange(null)",
                             "hairChange('1;2')", "clothChange('')", "hairColorChange('red');",
                             "faceColorChange('#');", "hairColorChange('#12 34');", "bubbleEdit(5)"}) {
        std::size_t before = refusals().size();
        EXPECT_EQ(eval(call), "false") << call;
        EXPECT_EQ(refusals().size(), before + 1) << call;
    }
    // One check after the loop is enough: none of the calls may leave a trace, so the avatar must
    // still be the one sent at the start.
    EXPECT_EQ(answers('A'), expectedAnswers(kNewMan));
}

}  // namespace

namespace {

// The calls keep the exact forms the page protocol gives; only texts in quoted arguments are escaped.
TEST(AvatarPageCalls, AreFormattedExactly) {
    // These tests need no page, as they compare only the text produced. The closing semicolon
    // differs by call: partCall and bubbleEdit have none, the others do.
    EXPECT_EQ(page::partCall("eyebrowChange", 4), "eyebrowChange(4)");
    EXPECT_EQ(page::partCall("hairChange", -1), "hairChange(-1)");
    EXPECT_EQ(page::clothChangeQuoted(20006), "clothChange('20006');");
    EXPECT_EQ(page::hatChangeStatement(20091), "hatChange(20091);");
    EXPECT_EQ(page::hairColorChange("#FF0000"), "hairColorChange('#FF0000');");
    EXPECT_EQ(page::faceColorChange("#fedcb7"), "faceColorChange('#fedcb7');");
    EXPECT_EQ(page::bubbleEdit("it's"), "bubbleEdit('it\\'s')");
    EXPECT_EQ(page::bubbleEdit("a&el&b"), "bubbleEdit('a&el&b')");
    // The line break becomes a backslash and the letter n, because a raw one would end the
    // script's string literal early.
    EXPECT_EQ(page::bubbleEdit("l1\nl2"), "bubbleEdit('l1\\nl2')");
    // Both quotes inside the colour are escaped, so the whole text remains one argument and no
    // second call comes into being.
    EXPECT_EQ(page::hairColorChange("#x');alert('y"), "hairColorChange('#x\\');alert(\\'y');");
    // This argument stands in double quotes, so the record's single quotes pass through unchanged
    // and only double quotes need the backslash, as the next line shows.
    EXPECT_EQ(page::initHeadEdit("{'a':1}"), "initHeadEdit(\"{'a':1}\");");
    EXPECT_EQ(page::initHeadEdit("{\"a\":1}"), "initHeadEdit(\"{\\\"a\\\":1}\");");
}

}  // namespace
