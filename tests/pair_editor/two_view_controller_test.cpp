// The two-person editor: construction from the chooser, the page start, the person switch raised by the page and the
// layout pass that turns picks into the pair page's calls.

#include "tests/pair_editor/pair_fixture.h"

#include "app/app_resources.h"
#include "catalogue/part_id_tables.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/label.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pair_editor::twoViewController;
namespace page = pair_editor::pair_page;

namespace pairtest {
namespace {

// Runs the pair editor against its page and checks the script calls it sends, the rows kept in
// GeneralData and the views on screen. A typical pick test calls open(kind), perhaps switches
// person with raise(), empties the recorded calls with clearScripts(), then picks a category and
// row and compares the calls. GeneralData is one shared object, so edit mode has to be set before
// open(). Its slots go by kind and person: lc and rc for kind 0, lg and rg for kind 1, lc2 and rg2
// for kind 2. manText() builds one man's default record text.
std::string manText(const char* tag, const char* bubbleKey, int background, int bubble) {
    return std::string("'personTag") + tag +
           "':{'name':'Tollan','sexual':{'id':0},'hair':{'id':20008,'color':'#282828','x':0,'y':0},"
           "'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':2,'x':0,'y':0},"
           "'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},"
           "'background':{'id':" + std::to_string(background) + ",'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},"
           "'cloth':{'id':20006,'x':0,'y':0},'" + bubbleKey + "':{'id':" + std::to_string(bubble) +
           ",'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},'express':{'id':0,'x':0,'y':0},"
           "'nose':{'id':0,'x':0,'y':0}}";
}

TEST_F(PairEditorTest, ChooserMakesTheEditorWithItsKindAndOutfitDefaults) {
    const struct {
        int kind, sex;
        // The kept outfits of persons A and B, as list rows and not part ids. In kind 0 person B
        // keeps cloth row 165 although both men start on row 65, so the kept outfit is not a copy
        // of the start rows.
        editor::OutfitRows a, b;
    } cases[] = {
        {0, 1, {65, 60, 0, 0}, {165, 60, 0, 0}},
        {1, 0, {137, 59, 0, 0}, {137, 59, 0, 0}},
        {2, 1, {65, 58, 0, 0}, {137, 58, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(open(c.kind));
        EXPECT_EQ(editor->two_type_ind(), c.kind);
        EXPECT_EQ(editor->two_op_ind(), 0);
        EXPECT_EQ(editor->two_ind(), 1);
        // The starting sex is person A's: 1 for the man in kinds 0 and 2, 0 for the woman in kind
        // 1.
        EXPECT_EQ(editor->sex_ind(), c.sex);
        auto& data = GeneralData::sharedInstance();
        EXPECT_EQ(data.sex_ind(), c.sex);
        EXPECT_EQ(data.last_cloth1(), c.a.cloth);
        EXPECT_EQ(data.last_background1(), c.a.background);
        EXPECT_EQ(data.last_cloth2(), c.b.cloth);
        EXPECT_EQ(data.last_background2(), c.b.background);
        EXPECT_EQ(data.last_like2(), 0);
        EXPECT_EQ(data.last_hat2(), 0);
        // Only person A's catalogue exists at the start. cont1 appears when a switch in kind 2
        // needs the other sex's catalogue; kind 0 goes on using cont0 for both men.
        EXPECT_TRUE(editor->cont0());
        EXPECT_FALSE(editor->cont1());
        EXPECT_EQ(editor->webview()->frame(), platform::Rect(0, 55, 320, 284));
        EXPECT_FALSE(editor->webview()->scrollView()->bounces()) << "the page does not bounce";
        // The catalogue area begins where the page ends: 55 + 284 = 339.
        EXPECT_EQ(editor->viewB()->frame(), platform::Rect(0, 339, 320, 330));
        EXPECT_FALSE(editor->colorView()) << "the loading cover goes when the page has loaded";
    }
}

// The pair editor's loading cover: built by the first layout pass, out of the view tree once the page has loaded,
// and in sight for its 1.5-second transition.
TEST_F(PairEditorTest, TheLoadingCoverStaysInSightForItsTransition) {
    // The screens are set up by hand because open() returns only after the page has loaded, when
    // the editor has already let go of its cover.
    window = makeWindow();
    chooser = std::make_shared<twotypeViewController>();
    window->setRootViewController(chooser);
    runTurn();
    chooser->two_mf_Message();
    editor = std::dynamic_pointer_cast<pair_editor::twoViewController>(window->rootViewController());
    ASSERT_TRUE(editor);
    // This pointer keeps the cover alive after the editor drops its own at the page load, so that
    // its transition can still be checked at the end.
    auto cover = editor->colorView();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->superview(), editor->view().get());
    EXPECT_EQ(cover->frame(), platform::Screen::main().bounds());
    runTurn();  // the page loads
    EXPECT_FALSE(editor->colorView());
    expectCoverShownForItsTransition(*cover, *editor->view());
}

// The pair editor's first-run guide on each of the four layouts: its picture, label and button, over everything the
// editor builds; it shows at every editor until its button is tapped once.
struct PairGuideCase {
    const char* device;
    const char* picture;
    platform::Rect label;
    // A centre is enough because the button is 101 by 37 on all four layouts. With the centre
    // (130, 419) its top left corner is at (79.5, 400.5).
    platform::Point buttonCenter;
};

class PairGuideTest : public PairEditorTest, public ::testing::WithParamInterface<PairGuideCase> {
protected:
    // Each parameter runs the whole test on its own device. The override is reached only once the
    // derived object exists; a call from the base constructor would get the base version.
    std::string deviceName() const override { return GetParam().device; }
};

TEST_P(PairGuideTest, ShowsOverTheEditorUntilItsButtonIsTapped) {
    const PairGuideCase& c = GetParam();
    auto& defaults = *platform::UserDefaults::standard();
    // Puts the defaults back to a first run. Opening an editor then sets both everLaunched4 and
    // firstLaunch4; the guide depends on firstLaunch4, which only the button's tap sets back to
    // false here.
    ASSERT_TRUE(defaults.setBool("everLaunched4", false).ok());
    ASSERT_TRUE(open(0));
    EXPECT_TRUE(defaults.boolForKey("everLaunched4"));
    EXPECT_TRUE(defaults.boolForKey("firstLaunch4"));
    auto guide = editor->viewA();
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->superview(), editor->view().get());
    EXPECT_EQ(guide->frame(), platform::Screen::main().bounds());
    EXPECT_EQ(guide->alpha(), 1);
    // Above everything the editor built (the loading cover went with the page load).
    EXPECT_EQ(editor->view()->subviews().back(), guide);

    // The picture of the layout, as the bundle holds it.
    auto path = platform::Bundle::main().pathForResource(c.picture, "png");
    ASSERT_TRUE(path) << c.picture;
    auto expected = platform::Image::fromFile(*path);
    ASSERT_TRUE(expected);
    const auto& shown = guide->layer().contents();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), (*expected)->pixelWidth());
    EXPECT_EQ(shown->pixelHeight(), (*expected)->pixelHeight());
    // Two pictures of the same size would pass the checks above, so one pixel, at half the width
    // and a third of the height, is compared as well.
    EXPECT_EQ(shown->pixel(shown->pixelWidth() / 2, shown->pixelHeight() / 3),
              (*expected)->pixel(shown->pixelWidth() / 2, shown->pixelHeight() / 3));

    // The guide is expected to hold its label first and its button last. If another view took
    // either place, the cast would give null and the assertion would stop the test.
    auto label = std::dynamic_pointer_cast<platform::Label>(guide->subviews().front());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame(), c.label);
    EXPECT_EQ(label->text(), app_resources::localizedString("teach1"));
    EXPECT_FALSE(label->text().empty());
    EXPECT_EQ(label->font(), platform::Font::systemFont(19));
    EXPECT_EQ(label->textColor(), platform::Color::whiteColor());
    EXPECT_EQ(label->textAlignment(), platform::TextAlignment::Center);

    auto button = std::dynamic_pointer_cast<platform::Button>(guide->subviews().back());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame().size, (platform::Size{101, 37}));
    EXPECT_EQ(button->center(), c.buttonCenter);
    EXPECT_EQ(button->currentTitle(), app_resources::localizedString("mackSure"));

    // An editor left without the button shows the guide again.
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(editor->viewA());
    EXPECT_NE(editor->viewA()->superview(), nullptr);
    // A finger on the button, where it is drawn, takes the guide away for good.
    auto again = platform::findViewNamed(*editor->viewA(), "guide");
    ASSERT_TRUE(again);
    EXPECT_NE(platform::tap(*again).control, nullptr);
    EXPECT_EQ(editor->viewA()->superview(), nullptr);
    EXPECT_FALSE(defaults.boolForKey("firstLaunch4"));
    // A different kind is opened on purpose: the flag is shared by the kinds, so a tap in kind 0
    // also ends the guide in kind 1.
    ASSERT_TRUE(open(1));
    EXPECT_FALSE(editor->viewA());
}

// Device and picture names are listed separately because they do not always agree: iphone3-ios6
// shows two_teach_iphone4. The positions differ only between the two iphone5 entries and the other
// two.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PairGuideTest,
    ::testing::Values(PairGuideCase{"iphone5-ios7", "two_teach_iphone5_ios7", {27, 370, 250, 20}, {130, 419}},
                      PairGuideCase{"iphone5-ios6", "two_teach_iphone5", {27, 370, 250, 20}, {130, 419}},
                      PairGuideCase{"iphone4-ios7", "two_teach_iphone4_ios7", {37, 340, 250, 20}, {140, 396}},
                      PairGuideCase{"iphone3-ios6", "two_teach_iphone4", {37, 340, 250, 20}, {140, 396}}),
    [](const auto& info) {
        std::string name = info.param.device;
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "iphone5-ios7" becomes "iphone5_ios7".
        for (auto& ch : name) if (ch == '-') ch = '_';
        return name;
    });

TEST_F(PairEditorTest, ManAndManStartsWithTheExactDefaultPair) {
    ASSERT_TRUE(open(0));
    const auto calls = scripts();
    ASSERT_FALSE(calls.empty());
    // In the start text of this kind person A's bubble has the key 'bdBubble' and person B's has
    // 'bubble', whereas a saved pair uses 'bdBubble' for both. The two keys must not be unified
    // here.
    const std::string expected = "initTwoPerson(\"{" + manText("A", "bdBubble", 43, 2) + "," +
                                 manText("B", "bubble", 43, 2) + "}\",\"ios\");";
    EXPECT_EQ(calls.front(), expected);
    EXPECT_EQ(editor->resultStrSave(), editor->resultStr1() + "," + editor->resultStr2());
    EXPECT_EQ(ask("getBubbleB();"), "2");

    // The start rows of both persons.
    auto& data = GeneralData::sharedInstance();
    for (PersonSlot slot : {PersonSlot::lc, PersonSlot::rc}) {
        // Indexed by category, and holding list rows where the text above holds ids: cloth,
        // category 9, is row 65 for id 20006, and background, category 12, is row 60 for id 43.
        // Bubble rows 0 and 1 have calls of their own, so bubble row 3 is id 2.
        const int rows[16] = {103, 0, 3, 5, 0, 48, 40, 0, 0, 65, 0, 0, 60, 0, 3, 0};
        // Covers categories 0 to 15. Category 16 is the outfit presets, which act on the cloth,
        // background, hobby and hat instead of being a part themselves.
        for (int k = 0; k < 16; ++k) {
            SCOPED_TRACE(k);
            // Flag 1 marks the category as having a row to send; a layout pass for a category
            // whose flag is 0 sends nothing.
            EXPECT_EQ(data.flag(slot, k), 1);
            EXPECT_EQ(data.row(slot, k), rows[k]);
        }
    }
}

TEST_F(PairEditorTest, StartRowsAndBubbleKeysOfTheOtherKinds) {
    ASSERT_TRUE(open(1));
    auto& data = GeneralData::sharedInstance();
    EXPECT_EQ(data.lg_index9(), 137);
    EXPECT_EQ(data.rg_index9(), 137);
    EXPECT_EQ(data.lg_index14(), 4);
    EXPECT_EQ(data.rg_index14(), 4);
    EXPECT_EQ(data.rg_index(), 76);
    EXPECT_EQ(data.rg_index4(), 10);
    // Bubble row 4 is id 3. Person B's key is 'bdBubble' in this kind, but 'bubble' in kinds 0 and
    // 2.
    EXPECT_NE(editor->resultStr2().find("'bdBubble':{'id':3,"), std::string::npos);
    EXPECT_NE(editor->resultStr2().find("'cloth':{'id':30006,"), std::string::npos);

    ASSERT_TRUE(open(2));
    EXPECT_EQ(data.lc2_index14(), 2);
    EXPECT_EQ(data.rg2_index14(), 2);
    // Kind 2 mixes the two sets of start rows: person A, in lc2, gets the man's hair row 103, and
    // person B, in rg2, gets the woman's row 76.
    EXPECT_EQ(data.lc2_index(), 103);
    EXPECT_EQ(data.rg2_index(), 76);
    EXPECT_NE(editor->resultStr2().find("'bubble':{'id':1,"), std::string::npos);
    // Asks the page itself, which shows that the start text was understood there: the woman's hair
    // row 76 is id 10095.
    EXPECT_EQ(ask("getHairB();"), "10095");
}

TEST_F(PairEditorTest, EditModeSendsTheStoredRecordEscapedAndWritesNoRows) {
    // The double quote and the x added to this record below make a text that would end the
    // script's string argument early if it were sent unescaped.
    const std::string record = avatar_record::defaultRecord(3);
    (void)platform::UserDefaults::standard()->setString(history_file::kPicIndSKey, record + "\"x");
    GeneralData::sharedInstance().setEdit_ind(1);
    ASSERT_TRUE(open(0));
    ASSERT_FALSE(scripts().empty());
    EXPECT_EQ(scripts().front(), page::initTwoPerson(record + "\"x"));
    EXPECT_NE(scripts().front().find("\\\"x"), std::string::npos) << "a double quote cannot end the argument";
    // A default start would have set this flag to 1 and filled resultStrSave. With a stored record
    // neither happens, so the page shows the record as it was stored.
    EXPECT_EQ(GeneralData::sharedInstance().lc_ind(), 0);
    EXPECT_TRUE(editor->resultStrSave().empty());
}

TEST_F(PairEditorTest, EditModeWithoutAStoredRecordStartsTheDefaultPair) {
    GeneralData::sharedInstance().setEdit_ind(1);
    ASSERT_TRUE(open(0));
    ASSERT_FALSE(scripts().empty());
    // Edit mode alone does not choose the stored record; one has to exist. The default start is
    // recognised by its filled resultStrSave and by the hair row 103 below.
    EXPECT_EQ(scripts().front(), page::initTwoPerson(editor->resultStrSave()));
    EXPECT_EQ(GeneralData::sharedInstance().lc_index(), 103);
}

TEST_F(PairEditorTest, NextRightInManAndWomanSwitchesPersonAndCatalogue) {
    ASSERT_TRUE(open(2));
    // Holding this pointer keeps the first catalogue alive, so a new one cannot be given the same
    // address and the later comparison can be relied on.
    auto oldCatalogue = editor->cont0();
    ASSERT_TRUE(oldCatalogue);
    EXPECT_EQ(ask("selectPerson('right')"), "true");
    // selectPerson() makes the page ask for "iosapp:next:right". The turn lets that navigation
    // reach the editor before the checks.
    runTurn();
    auto& data = GeneralData::sharedInstance();
    EXPECT_EQ(editor->two_op_ind(), 1);
    // Person and sex are held both in the editor and in GeneralData, and a switch has to change
    // the two together.
    EXPECT_EQ(data.two_op_ind(), 1);
    EXPECT_EQ(editor->sex_ind(), 0);
    EXPECT_EQ(data.sex_ind(), 0);
    ASSERT_TRUE(editor->cont1());
    EXPECT_EQ(editor->cont1()->view()->superview(), editor->viewB().get());
    EXPECT_EQ(oldCatalogue->view()->superview(), nullptr);
    // "refused" is the normal outcome of a command that worked: the editor acts on the address and
    // then turns the navigation down, so the page stays loaded.
    EXPECT_EQ(linesWith("navigation", "iosapp:next:right refused").size(), 1u);

    raise("iosapp:next:left");
    EXPECT_EQ(editor->two_op_ind(), 0);
    EXPECT_EQ(data.sex_ind(), 1);
    EXPECT_NE(editor->cont0(), oldCatalogue) << "a new catalogue for the person switched to";
    EXPECT_EQ(editor->cont0()->view()->superview(), editor->viewB().get());
    EXPECT_EQ(editor->cont1()->view()->superview(), nullptr);
}

TEST_F(PairEditorTest, ATapOnAPersonOfThePageSwitchesToThatPerson) {
    // The page (0, 55, 320, 284) draws the man on its left half and the woman on its right, each figure in the middle
    // of a 160-point square standing on the page's bottom edge.
    ASSERT_TRUE(open(2));
    auto& data = GeneralData::sharedInstance();
    auto haloPixels = [&] {
        // At scale 1 a pixel is a point, so the samples at x 80 and x 240 lie in the middle of the
        // page's two 160-point halves.
        platform::ImagePtr picture = platform::renderView(*editor->webview(), 1);
        EXPECT_TRUE(picture);
        // The top of each person's halo, in the web view.
        return picture ? std::pair{picture->pixel(80, 131), picture->pixel(240, 131)} : std::pair<platform::Rgba, platform::Rgba>{};
    };
    const auto haloOnTheMan = haloPixels();
    // Starts the log afresh, because the checks below expect no "iosapp:next" line at first and
    // then exactly one for each switch.
    log.clear();

    // Between the persons and beside them: the page takes the tap and selects no one.
    for (platform::Point beside : {platform::Point{160, 260}, platform::Point{8, 260}, platform::Point{312, 300}}) {
        platform::TapResult tap = platform::tapAt(*window, beside);
        // The web view received the touch, so the missing switch is the page's decision and not a
        // tap lost on the way.
        EXPECT_EQ(tap.follower, editor->webview());
    }
    runTurn();
    EXPECT_TRUE(linesWith("navigation", "iosapp:next").empty());
    EXPECT_EQ(editor->two_op_ind(), 0);

    // The woman: the page's person switch, her catalogue, and the next pick is hers.
    platform::tapAt(*window, {240, 260});
    runTurn();
    EXPECT_EQ(linesWith("navigation", "iosapp:next:right refused").size(), 1u);
    EXPECT_EQ(editor->two_op_ind(), 1);
    EXPECT_EQ(data.two_op_ind(), 1);
    EXPECT_EQ(data.sex_ind(), 0);
    ASSERT_TRUE(editor->cont1());
    EXPECT_EQ(editor->cont1()->view()->superview(), editor->viewB().get());
    EXPECT_EQ(ask("getSelectedPerson()"), "right");
    // She is marked: her halo is drawn, his is gone.
    const auto haloOnTheWoman = haloPixels();
    EXPECT_NE(haloOnTheWoman.first, haloOnTheMan.first);
    EXPECT_NE(haloOnTheWoman.second, haloOnTheMan.second);
    clearScripts();
    pick(0, 3);
    ASSERT_FALSE(scripts().empty());
    // rfind() with position 0 can match only at the very start, which makes this a prefix test.
    // The B in the name is the point here; the hair id is left open.
    EXPECT_EQ(scripts().back().rfind("hairChangeB(", 0), 0u) << scripts().back();

    // Back on the man.
    platform::tapAt(*window, {80, 200});
    runTurn();
    EXPECT_EQ(linesWith("navigation", "iosapp:next:left refused").size(), 1u);
    EXPECT_EQ(editor->two_op_ind(), 0);
    EXPECT_EQ(data.sex_ind(), 1);
    EXPECT_EQ(ask("getSelectedPerson()"), "left");
}

TEST_F(PairEditorTest, NextInManAndManKeepsCatalogueAndSex) {
    ASSERT_TRUE(open(0));
    auto catalogue = editor->cont0();
    raise("iosapp:next:right");
    EXPECT_EQ(editor->two_op_ind(), 1);
    EXPECT_EQ(GeneralData::sharedInstance().two_op_ind(), 1);
    EXPECT_EQ(editor->sex_ind(), 1);
    // Both persons are men, so one catalogue and one sex serve both. Only the person index
    // changes, and it decides whether later picks use the B calls.
    EXPECT_EQ(editor->cont0(), catalogue);
    EXPECT_FALSE(editor->cont1());
}

TEST_F(PairEditorTest, OtherCommandsAreRefusedAndChangeNothing) {
    ASSERT_TRUE(open(2));
    auto catalogue = editor->cont0();
    auto& data = GeneralData::sharedInstance();
    data.setTwo_op_ind(0);
    // An unknown direction, other command names and a "next" without its direction. They are
    // turned down as navigations just as the valid commands are, so only the unchanged state shows
    // that they were not acted on.
    for (const char* url : {"iosapp:next:up", "iosapp:saveapp", "iosapp:next", "iosapp:readapp:4"}) {
        SCOPED_TRACE(url);
        log.clear();
        raise(url);
        EXPECT_EQ(linesWith("navigation", std::string(url) + " refused").size(), 1u);
        EXPECT_EQ(editor->two_op_ind(), 0);
        EXPECT_EQ(data.two_op_ind(), 0);
        EXPECT_EQ(editor->sex_ind(), 1);
        EXPECT_EQ(data.sex_ind(), 1);
        EXPECT_EQ(editor->cont0(), catalogue);
        EXPECT_FALSE(editor->cont1());
    }
    // Only "iosapp" commands are refused.
    platform::URLRequest other("http://example.com/a:b");
    // The value true lets the web view load the address. Colons alone do not make a command, and
    // neither does the bare word "iosapp" with nothing after it.
    EXPECT_EQ(editor->shouldStartLoad(*editor->webview(), other, platform::WebViewNavigationType::Other), true);
    platform::URLRequest lone("iosapp");
    EXPECT_EQ(editor->shouldStartLoad(*editor->webview(), lone, platform::WebViewNavigationType::Other), true);
}

// ---- the layout pass ----

struct PickCase {
    int kind;
    int person;  // 0 A, 1 B
    int category;
    // A row of the category's list. The number in the expected call is the id found at that row.
    int row;
    // The exact calls in their order, with quotes and semicolons, which differ between categories.
    // An empty list means that nothing is sent.
    std::vector<std::string> calls;
};

// An eye pick shows the path: row 48 of category 5 is looked up as id 10, sent as eyeChange(10),
// and then expressChange(0) resets the expression. The list also depends on the person's sex, so
// hair row 0 is id 0 for a man and 10000 for a woman.
TEST_F(PairEditorTest, GoldenCallsByKindPersonAndCategory) {
    // The last cases mark the ends of the lists: bubble row 86 is still sent and 87 is not. Among
    // the hair colours row 24 sends a colour, row 25 opens the picker, as a later test shows, and
    // row 26 does nothing.
    const PickCase cases[] = {
        // kind 2: A is a man, B a woman: hair from the person's own list.
        {2, 0, 0, 0, {"hairChange(0)"}},
        {2, 1, 0, 0, {"hairChangeB(10000)"}},
        {0, 1, 0, 0, {"hairChangeB(0)"}},
        {1, 0, 0, 0, {"hairChange(10000)"}},
        // colours
        {0, 0, 1, 24, {"hairColorChange('#ef4324');"}},
        {1, 1, 1, 0, {"hairColorChangeB('#282828');"}},
        {2, 1, 3, 5, {"faceColorChangeB('#fedcb7');"}},
        // parts followed by the expression reset
        {0, 1, 4, 0, {"eyebrowChangeB(1)", "expressChangeB(0)"}},
        {0, 0, 5, 48, {"eyeChange(10)", "expressChange(0)"}},
        {1, 1, 6, 40, {"mouthChangeB(2)", "expressChangeB(0)"}},
        {2, 1, 15, 0, {"noseChangeB(0)", "expressChangeB(0)"}},
        {2, 0, 2, 3, {"faceChange(20000)"}},
        {0, 1, 7, 0, {"featureChangeB(0)"}},
        {0, 1, 8, 0, {"glassChangeB(0)"}},
        {0, 1, 13, 0, {"expressChangeB(0)"}},
        // cloth and hat with their own punctuation
        {2, 1, 9, 137, {"clothChangeB('30006');"}},
        {2, 0, 9, 65, {"clothChange('20006');"}},
        {0, 1, 10, 0, {"hatChangeB(0);"}},
        {0, 1, 11, 0, {"hobbyChangeB(0)"}},
        // the background exception: person B sends person A's call
        {0, 0, 12, 60, {"backgroundChange(43)"}},
        {0, 1, 12, 60, {"backgroundChange(43)"}},
        {2, 1, 12, 58, {"backgroundChange(41)"}},
        // bubbles
        {0, 0, 14, 0, {"cleanBubbl2eTextA(0)"}},
        {1, 1, 14, 0, {"cleanBubbl2eTextB(0)"}},
        {0, 0, 14, 2, {"bdBubbleChange(1)"}},
        {2, 1, 14, 5, {"bdBubbleChange(50000)"}},
        {1, 1, 14, 29, {"bdBubbleChange(40002)"}},
        {0, 0, 14, 86, {"bdBubbleChange(40062)"}},
        // rows outside their lists send nothing
        {0, 0, 0, 160, {}},
        {0, 1, 14, 87, {}},
        {0, 0, 1, 26, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " person " + std::to_string(c.person) + " category " +
                     std::to_string(c.category) + " row " + std::to_string(c.row));
        ASSERT_TRUE(open(c.kind));
        // open() leaves person A chosen. The switch comes before clearScripts() so that no call it
        // may cause is counted with the pick's.
        if (c.person == 1) raise("iosapp:next:right");
        clearScripts();
        pick(c.category, c.row);
        EXPECT_EQ(scripts(), c.calls);
    }
}

TEST_F(PairEditorTest, ClearFlagOrCategoryOutsideSendsNothing) {
    ASSERT_TRUE(open(0));
    auto& data = GeneralData::sharedInstance();
    clearScripts();
    data.setS_ind(8);
    // s_ind names the category to send, but the layout pass also needs that category's flag. The
    // start rows had set flag 8, so it has to be cleared here.
    data.setFlag(PersonSlot::lc, 8, 0);
    editor->viewWillLayoutSubviews();
    // Categories run from 0 to 16, so 17 and -1 are the nearest values outside on either side.
    // Neither may be used to look up a slot.
    data.setS_ind(17);
    editor->viewWillLayoutSubviews();
    data.setS_ind(-1);
    editor->viewWillLayoutSubviews();
    EXPECT_TRUE(scripts().empty());
}

TEST_F(PairEditorTest, PresetsKeepEachPersonsOwnOutfit) {
    ASSERT_TRUE(open(0));
    raise("iosapp:next:right");
    auto& data = GeneralData::sharedInstance();
    // Row 0 in a fresh man-and-man editor restores person B's default cloth row 165.
    clearScripts();
    pick(16, 0);
    // An outfit is sent as cloth, background, hobby and hat, in that order. Person B gets
    // backgroundChangeB here, unlike a single background pick, which sends person A's call, and
    // the cloth id has no quotes.
    EXPECT_EQ(scripts(), (std::vector<std::string>{"clothChangeB(20110)", "backgroundChangeB(43)", "hobbyChangeB(0)",
                                                   "hatChangeB(0)"}));
    EXPECT_EQ(data.rc_index9(), 165);

    // Row 3 saves B's rows (into the fields ending in 2) and puts on preset 2.
    data.setRow(PersonSlot::rc, 9, 70);
    clearScripts();
    pick(16, 3);
    EXPECT_EQ(scripts(), (std::vector<std::string>{"clothChangeB(20129)", "backgroundChangeB(22)",
                                                   "hobbyChangeB(20141)", "hatChangeB(7)"}));
    EXPECT_EQ(data.last_cloth2(), 70);
    EXPECT_EQ(data.last_cloth1(), 65) << "person A's kept outfit is untouched";
    // A back flag of 0 records that the person's own outfit is already kept. Without it the next
    // preset, row 5, would overwrite the kept cloth row 70 with the row of the preset being worn.
    EXPECT_EQ(editor->backFlag(PersonSlot::rc), 0);
    // Row 5 next does not save; row 0 then restores the rows held before row 3.
    pick(16, 5);
    EXPECT_EQ(data.last_cloth2(), 70);
    clearScripts();
    pick(16, 0);
    EXPECT_EQ(data.rc_index9(), 70);
    // The expected id is read from the men's cloth list at row 70, the list that person B uses in
    // this kind.
    EXPECT_EQ(scripts().front(), "clothChangeB(" +
                                     std::to_string(*catalogue::PartIdTables::shared().id(
                                         catalogue::IdList::CLOTHES_MAN_PIC_ARRAY, 70)) +
                                     ")");
    // A cloth pick sets the back flag again.
    pick(9, 65);
    EXPECT_EQ(editor->backFlag(PersonSlot::rc), 1);
}

TEST_F(PairEditorTest, TextBubblePickShowsTheBarForThePerson) {
    ASSERT_TRUE(open(1));
    raise("iosapp:next:right");
    clearScripts();
    pick(14, 1);
    auto calls = scripts();
    ASSERT_GE(calls.size(), 1u);
    // Row 1 is the text bubble and has a call of its own, while the picture bubbles from row 2 on
    // send bdBubbleChange.
    EXPECT_EQ(calls[0], "bubbl2eChangeB(2)");
    // The field begins editing: it and B's text on the page are emptied.
    ASSERT_EQ(calls.size(), 2u);
    // "&el&" separates the lines of a bubble text, as the width test below shows. Sent alone, it
    // leaves the bubble without any letters.
    EXPECT_EQ(calls[1], "bubbl2eEditB('&el&')");
    EXPECT_EQ(editor->mytextui()->alpha(), 1.0);
    EXPECT_TRUE(editor->webview()->isUserInteractionEnabled());
    EXPECT_EQ(editor->pageTapCount(), 1u);
    pick(14, 1);
    EXPECT_EQ(editor->pageTapCount(), 1u) << "the page gets its tap recogniser once, however often the bar shows";
    EXPECT_EQ(ask("getBubbleB();"), "2");
}

TEST_F(PairEditorTest, PickedColourGoesToThePersonInUpperCaseHex) {
    ASSERT_TRUE(open(0));
    raise("iosapp:next:right");
    pick(1, 25);  // "select_color": the picker opens, nothing is sent
    // The picker is wrapped in a navigation controller, so it is reached in two steps, each with
    // its own cast.
    auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(editor->presentedViewController());
    ASSERT_TRUE(navigation);
    auto picker = std::dynamic_pointer_cast<catalogue::HsbColorPickerController>(navigation->topViewController());
    ASSERT_TRUE(picker) << "the picker is presented over the editor";
    picker->setSourceColor(platform::Color::rgba(1, 0, 0.5, 1));
    clearScripts();
    editor->colorPickerControllerDidFinish(*picker);
    // Category 1 opened the picker, so the result goes out as a hair colour. The channels are cut,
    // not rounded: 0.5 * 255 = 127.5 becomes 127, which is 7F and not 80.
    EXPECT_EQ(scripts(), (std::vector<std::string>{"hairColorChangeB('#FF007F');"}));
    // A value below 16 gets a leading zero; otherwise the colour would have fewer than the six
    // digits that "#RRGGBB" needs.
    EXPECT_EQ(twoViewController::ToHex(10), "0A");
    EXPECT_EQ(twoViewController::ToHex(255), "FF");
}

}  // namespace
}  // namespace pairtest

namespace pairtest {
namespace {

TEST_F(PairEditorTest, BubbleTextOfPersonBByWidth) {
    ASSERT_TRUE(open(0));
    raise("iosapp:next:right");
    pick(14, 1);
    // These letters go ten to a line, joined by "&el&", with three lines at most: 11 letters
    // become 10 + 1, 30 become 10 + 10 + 10, and 31 are refused without any call.
    const struct {
        std::string typed;
        std::string sent;  // empty: refused with the alert
    } cases[] = {
        {"", "bubbl2eEditB('')"},
        {"abcdefghij", "bubbl2eEditB('abcdefghij')"},
        {"abcdefghijk", "bubbl2eEditB('abcdefghij&el&k')"},
        {"abcdefghijklmnopqrstuvwxyz0123", "bubbl2eEditB('abcdefghij&el&klmnopqrst&el&uvwxyz0123')"},
        {"abcdefghijklmnopqrstuvwxyz01234", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        editor->texta()->setText(c.typed);
        clearScripts();
        // Goes through the button's touch event, so its connection to the editor is covered too;
        // the tests below call pressmytextButton() directly.
        editor->button1()->sendActions(platform::ControlEventTouchUpInside);
        if (c.sent.empty()) {
            EXPECT_TRUE(scripts().empty());
            ASSERT_TRUE(editor->alertb());
            EXPECT_TRUE(editor->alertb()->isVisible());
            // The clock belongs to the test, so the second passes without waiting. The turn after
            // it lets the timer that is now due close the alert.
            clock->advance(1.0);
            runTurn();
            EXPECT_FALSE(editor->alertb()->isVisible()) << "the limit alert closes itself after a second";
        } else {
            EXPECT_EQ(scripts(), (std::vector<std::string>{c.sent}));
        }
        EXPECT_EQ(editor->texta()->text(), c.typed) << "the field keeps its text";
    }
    EXPECT_EQ(ask("getBubbleTextA();"), "") << "person A's bubble is untouched";
}

TEST_F(PairEditorTest, AnApostropheArrivesIntact) {
    ASSERT_TRUE(open(0));
    raise("iosapp:next:right");
    pick(14, 1);
    // The text travels between single quotes, where a bare apostrophe would end the argument.
    // Asking the page for the text checks what arrived, whatever form the escaping takes.
    editor->texta()->setText("it's me");
    editor->pressmytextButton();
    EXPECT_EQ(ask("getBubbleTextB();"), "it's me");
}

TEST_F(PairEditorTest, EachLimitTimerClosesItsOwnAlert) {
    ASSERT_TRUE(open(0));
    pick(14, 1);
    editor->texta()->setText(std::string(31, 'x'));
    editor->pressmytextButton();
    auto first = editor->alertb();
    // The first alert is due to close at 1.0 s and the second, shown at 0.5 s, at 1.5 s. The three
    // half-second steps stop at 0.5, 1.0 and 1.5, so the middle stop finds just one of them
    // closed.
    clock->advance(0.5);
    runTurn();
    editor->pressmytextButton();
    auto second = editor->alertb();
    ASSERT_NE(first, second);
    clock->advance(0.5);
    runTurn();
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible()) << "the first timer leaves the newer alert alone";
    clock->advance(0.5);
    runTurn();
    EXPECT_FALSE(second->isVisible());
}

}  // namespace
}  // namespace pairtest

namespace pairtest {
namespace {

// A stand-in for the history screen, which lives in its own folder.
class HistoryStandIn : public platform::ViewController {
public:
    using platform::ViewController::ViewController;
    // The tests read this name from the window's root controller to tell which screen the back
    // action reached.
    std::string className() const override { return "picViewController"; }
};

// Sets the flag and the same row in every category, so that a clearing which misses one shows up
// in setFields(). The value must not be 0, or the rows would count as cleared from the start.
void fillSlot(PersonSlot slot, int value) {
    auto& data = GeneralData::sharedInstance();
    for (int k = 0; k < kPartCategoryCount; ++k) {
        data.setFlag(slot, k, 1);
        data.setRow(slot, k, value);
    }
}

// Counts the nonzero flags and rows from category 0 to lastCategory, both included. A slot filled
// with 7 gives 16 * 2 = 32 for lastCategory 15, and a cleared slot gives 0.
int setFields(PersonSlot slot, int lastCategory) {
    auto& data = GeneralData::sharedInstance();
    int count = 0;
    for (int k = 0; k <= lastCategory; ++k) count += (data.flag(slot, k) != 0) + (data.row(slot, k) != 0);
    return count;
}

TEST_F(PairEditorTest, BackToTheChooserClearsEveryPairSlotAndTheKeptOutfit) {
    ASSERT_TRUE(open(2));
    // Neither slot belongs to the open kind 2 editor: c is a single-person slot and rc is kind
    // 0's. Filling them shows that the way back to the chooser clears more than the pair being
    // edited.
    fillSlot(PersonSlot::c, 7);
    fillSlot(PersonSlot::rc, 7);
    auto& data = GeneralData::sharedInstance();
    editor->backApp();
    runTurn();
    EXPECT_EQ(window->rootViewController()->className(), "twotypeViewController");
    for (PersonSlot slot : {PersonSlot::lc, PersonSlot::rc, PersonSlot::lg, PersonSlot::rg, PersonSlot::lc2,
                            PersonSlot::rg2}) {
        EXPECT_EQ(setFields(slot, 16), 0);
    }
    EXPECT_EQ(setFields(PersonSlot::c, 15), 0);
    EXPECT_EQ(data.c_ind16(), 1) << "the single slots keep category 16";
    // The kept outfits go as well on the way to the chooser; the way back to the history, tested
    // next, leaves them alone.
    EXPECT_EQ(data.last_cloth1(), 0);
    EXPECT_EQ(data.last_cloth2(), 0);
    EXPECT_EQ(data.last_background2(), 0);
}

TEST_F(PairEditorTest, BackToTheHistoryClearsTheEditedPairAndEditMode) {
    // In edit mode backApp() leads to the history only if a screen of this name is registered. The
    // nib entry under the same name supplies its view.
    ScreenRegistry::add("picViewController", [](const std::string& nib, const ScreenProperties&) {
        return std::make_shared<HistoryStandIn>(nib);
    });
    platform::NibRegistry::add("picViewController", [](platform::ViewController&) {
        return platform::View::make(platform::Screen::main().bounds());
    });
    (void)platform::UserDefaults::standard()->setString(history_file::kPicIndSKey, avatar_record::defaultRecord(3));
    GeneralData::sharedInstance().setEdit_ind(1);
    ASSERT_TRUE(open(0));
    fillSlot(PersonSlot::lc, 5);
    fillSlot(PersonSlot::rc, 5);
    fillSlot(PersonSlot::lg, 5);
    fillSlot(PersonSlot::g, 5);
    auto& data = GeneralData::sharedInstance();
    const int keptCloth = data.last_cloth2();
    editor->backApp();
    runTurn();
    EXPECT_EQ(window->rootViewController()->className(), "picViewController");
    EXPECT_EQ(data.edit_ind(), 0);
    EXPECT_EQ(setFields(PersonSlot::lc, 16), 0);
    EXPECT_EQ(setFields(PersonSlot::rc, 16), 0);
    EXPECT_EQ(setFields(PersonSlot::g, 15), 0);
    EXPECT_GT(setFields(PersonSlot::lg, 16), 0) << "another kind's slots stay";
    EXPECT_EQ(data.last_cloth2(), keptCloth);
    // The registry outlives this test, and the next one requires the name to be absent.
    ScreenRegistry::remove("picViewController");
}

TEST_F(PairEditorTest, BackWithoutItsDestinationStaysWithThePicks) {
    GeneralData::sharedInstance().setEdit_ind(1);
    ASSERT_TRUE(open(0));
    // A precondition: edit mode makes the history the destination, and with no such screen
    // registered the editor has nowhere to go.
    ASSERT_FALSE(ScreenRegistry::contains("picViewController"));
    editor->backApp();
    runTurn();
    EXPECT_EQ(window->rootViewController(), editor);
    EXPECT_EQ(GeneralData::sharedInstance().edit_ind(), 1);
    // The start rows are still there, so nothing may be cleared before the destination is known to
    // exist. Clearing first would leave the user in the same editor with the picks gone.
    EXPECT_EQ(GeneralData::sharedInstance().lc_index(), 103);
}

}  // namespace
}  // namespace pairtest
