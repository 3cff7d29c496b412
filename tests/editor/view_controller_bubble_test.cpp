// The speech-bubble text of the single-person editor: the width rule and its markers (never inside a character made
// of two code units), the limits and their timed alerts, the text bar following the keyboard, texts reaching the page
// intact, and Back to the home or the history screen.

#include "catalogue/part_id_tables.h"
#include "editor/editor_core.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/touch.h"
#include "tests/editor/editor_fixture.h"

#include <gtest/gtest.h>

using namespace editortest;
using Strings = std::vector<std::string>;

namespace {

const std::string kCjk = "\xE4\xBD\xA0";              // U+4F60, width 2
const std::string kEmoji = "\xF0\x9F\x98\x80";        // U+1F600: code units D83D DE00, width 2 + 1
std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

struct MarkCase {
    std::string name;
    std::string text;
    int width;
    std::string marked;
};

class BubbleMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(BubbleMarkTest, MarkersGoBeforeTheCharacterThatPassesTheLimit) {
    const MarkCase& c = GetParam();
    EXPECT_EQ(editor::bubbleTextWidth(c.text), c.width);
    const auto marked = editor::markBubbleText(c.text);
    EXPECT_EQ(marked.width, c.width);
    EXPECT_EQ(marked.text, c.marked);
    EXPECT_EQ(marked.tooWide(), c.width > 30);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BubbleMarkTest,
    ::testing::Values(
        MarkCase{"empty", "", 0, ""}, MarkCase{"ten", letters(10), 10, letters(10)},
        MarkCase{"eleven", letters(11), 11, letters(10) + "&el&" + "k"},
        MarkCase{"twentyfive", letters(25), 25, letters(10) + "&el&" + letters(20).substr(10) + "&el&" + "uvwxy"},
        MarkCase{"thirty", letters(30), 30,
                 letters(10) + "&el&" + letters(20).substr(10) + "&el&" + letters(30).substr(20)},
        MarkCase{"sixCjk", repeat(kCjk, 6), 12, repeat(kCjk, 5) + "&el&" + kCjk},
        MarkCase{"nineAndCjk", letters(9) + kCjk, 11, letters(9) + "&el&" + kCjk},
        // The 11th unit of width lies in the second code unit of the emoji: the marker goes before the whole emoji.
        MarkCase{"eightAndEmoji", letters(8) + kEmoji, 11, letters(8) + "&el&" + kEmoji},
        MarkCase{"sixteenCjk", repeat(kCjk, 16), 32,
                 repeat(kCjk, 5) + "&el&" + repeat(kCjk, 5) + "&el&" + repeat(kCjk, 6)}),
    [](const auto& info) { return info.param.name; });

TEST(BubbleCut, CutNeverSplitsACharacter) {
    EXPECT_EQ(editor::cutToCodeUnits(letters(40), 30), letters(30));
    EXPECT_EQ(editor::cutToCodeUnits(letters(29) + kEmoji, 30), letters(29));
    EXPECT_EQ(editor::cutToCodeUnits(letters(28) + kEmoji + "z", 30), letters(28) + kEmoji);
    EXPECT_EQ(editor::cutToCodeUnits("short", 30), "short");
}

TEST_F(EditorTest, BarButtonSendsTheMarkedTextAndKeepsIt) {
    open(1);
    pick(14, 1);
    clearScripts();
    editor->texta()->setText(letters(11));
    editor->pressmytextButton();
    EXPECT_EQ(scripts(), Strings{"bubbleEdit('abcdefghij&el&k')"});
    EXPECT_EQ(editor->mytext(), "abcdefghij&el&k");
    EXPECT_EQ(editor->texta()->text(), letters(11));  // the field keeps the text as typed
    // Picking row 1 again sends the stored text back, markers included.
    clearScripts();
    pick(14, 1);
    EXPECT_EQ(scripts().at(1), "bubbleEdit('abcdefghij&el&k')");
}

TEST_F(EditorTest, TooWideTextIsRefusedWithAnAlertThatClosesAfterOneSecond) {
    open(1);
    pick(14, 1);
    editor->texta()->setText("keep");
    editor->pressmytextButton();
    clearScripts();
    editor->texta()->setText(letters(31));
    editor->pressmytextButton();
    EXPECT_TRUE(scripts().empty());
    EXPECT_EQ(editor->mytext(), "keep");
    ASSERT_NE(editor->alertb(), nullptr);
    EXPECT_TRUE(editor->alertb()->isVisible());
    EXPECT_EQ(editor->alertb()->message(), "The text is too long");
    clock->advance(0.99);
    EXPECT_TRUE(editor->alertb()->isVisible());
    clock->advance(0.01);
    EXPECT_FALSE(editor->alertb()->isVisible());
}

TEST_F(EditorTest, TextWithAQuoteReachesThePageIntact) {
    open(1);
    pick(14, 1);
    for (const std::string& text : {std::string("it's"), std::string("a\\b\"c"), std::string("line\nbreak")}) {
        clearScripts();
        editor->texta()->setText(text);
        editor->pressmytextButton();
        EXPECT_EQ(ask("getBubbleTextA()"), text);
    }
    clearScripts();
    editor->texta()->setText("it's");
    editor->pressmytextButton();
    EXPECT_EQ(scripts(), Strings{"bubbleEdit('it\\'s')"});
}

TEST_F(EditorTest, SecondFieldKeepsThirtyCharactersAndTheAlertClosesAfterSixTenths) {
    open(1);
    auto field = editor->textb();
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText(letters(30));
    EXPECT_EQ(field->text(), letters(30));
    EXPECT_FALSE(field->insertText("z"));
    EXPECT_EQ(field->text(), letters(30));
    ASSERT_NE(editor->alertb(), nullptr);
    EXPECT_TRUE(editor->alertb()->isVisible());
    clock->advance(0.6);
    EXPECT_FALSE(editor->alertb()->isVisible());
    // A paste of 40 keeps the first 30 of the would-be text; a pair of code units is never split.
    field->setText("");
    EXPECT_FALSE(field->insertText(letters(29) + kEmoji + "zz"));
    EXPECT_EQ(field->text(), letters(29));
    EXPECT_TRUE(field->insertText("\n"));
}

TEST_F(EditorTest, EndingAnEditOfTheSecondFieldSendsItWithOneMarker) {
    open(1);
    auto field = editor->textb();
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("hi");
    clearScripts();
    field->resignFirstResponder();
    EXPECT_EQ(scripts(), Strings{"bubbleEdit('hi&el&')"});
    EXPECT_EQ(editor->mytext(), "hi");
    EXPECT_EQ(field->text(), "");
}

// The editor has no text view; its text-view answers act on whatever responder asks them. A field in the editor's
// view stands in for a text view here.
TEST_F(EditorTest, TextViewAnswersTakeAndGiveUpTheFocusAndRefuseOneLineFeed) {
    open(1);
    auto textView = platform::TextField::make(platform::Rect(0, 100, 200, 30));
    editor->view()->addSubview(textView);
    clearScripts();

    EXPECT_EQ(editor->textViewShouldBeginEditing(*textView), std::optional<bool>(true));
    EXPECT_TRUE(textView->isFirstResponder());
    for (const char* replacement : {"a", "", "\n\n", " \n", "\r"}) {
        SCOPED_TRACE(replacement);
        EXPECT_EQ(editor->textViewShouldChangeTextInRange(*textView, {0, 0}, replacement), std::optional<bool>(true));
        EXPECT_TRUE(textView->isFirstResponder());  // every other change goes ahead and keeps the focus
    }
    EXPECT_EQ(editor->textViewShouldChangeTextInRange(*textView, {3, 0}, "\n"), std::optional<bool>(false));
    EXPECT_FALSE(textView->isFirstResponder());  // a single line feed gives the focus up and is refused

    ASSERT_TRUE(textView->becomeFirstResponder());
    EXPECT_EQ(editor->textViewShouldEndEditing(*textView), std::optional<bool>(true));
    EXPECT_FALSE(textView->isFirstResponder());
    EXPECT_TRUE(scripts().empty());  // nothing reaches the page
}

TEST_F(EditorTest, BarFollowsTheKeyboardAndATapOnThePageHidesIt) {
    open(1);
    pick(14, 1);  // the bar shows and the keyboard comes up
    EXPECT_EQ(editor->mytextui()->frame().y(), 352 - 13 - 36);
    editor->keyboardWillShow(platform::Rect(0, 316, 320, 216));
    EXPECT_EQ(editor->mytextui()->frame().y(), 316 - 36);
    // A tap on the page while the keyboard is up does nothing.
    editor->handleSingleTap();
    EXPECT_EQ(editor->mytextui()->alpha(), 1);
    editor->texta()->pressReturn();
    EXPECT_FALSE(platform::Keyboard::isVisible());
    EXPECT_EQ(editor->mytextui()->frame().y(), 568 - 229 - 36);
    EXPECT_EQ(editor->mytext_ind(), 1);
    platform::tap(*editor->webview());
    EXPECT_EQ(editor->mytextui()->alpha(), 0);
    EXPECT_EQ(editor->mytext_ind(), 0);
}

TEST_F(EditorTest, KeyboardObserversAreRegisteredOnceAndLeaveWithTheEditor) {
    auto& center = platform::NotificationCenter::defaultCenter();
    open(1);
    pick(14, 1);  // the bar shows
    const std::size_t registered = center.observerCount();
    for (int i = 0; i < 5; ++i) editor->viewWillLayoutSubviews();
    EXPECT_EQ(center.observerCount(), registered) << "a layout pass registers nothing more";
    // The editor hears the keyboard: a frame posted with the notification moves the bar above it.
    platform::Dictionary info;
    info.set(platform::kKeyboardFrameEndUserInfoKey, platform::valueWithRect(platform::Rect(0, 316, 320, 216)));
    center.post(platform::kKeyboardWillShowNotification, nullptr, info);
    EXPECT_EQ(editor->mytextui()->frame().y(), 316 - 36);

    const void* owner = static_cast<const void*>(editor.get());
    std::weak_ptr<editor::ViewController> weak = editor;
    // Back to the home screen: the editor goes away and stops listening.
    editor->backApp();
    editor.reset();
    runTurn();
    EXPECT_TRUE(weak.expired());
    // Nothing is left registered for it (removing its registrations removes none), and the keyboard's notifications
    // reach no handler of it (under the address sanitizer a handler left behind would touch freed memory).
    const std::size_t left = center.observerCount();
    center.removeObserver(owner);
    EXPECT_EQ(center.observerCount(), left);
    platform::Keyboard::show();
    platform::Keyboard::hide();
    runTurn();
}

// Back clears the man's picks (categories 0-16) and all eight kept outfit rows, of both sexes; his grid cells, the
// woman's picks and the pair slots stay.
TEST_F(EditorTest, BackClearsThePersonAndReturnsHome) {
    open(1);
    auto& data = GeneralData::sharedInstance();
    data.setFlag(PersonSlot::g, 4, 1);
    data.setRow(PersonSlot::g, 4, 7);
    data.setRow(PersonSlot::lc, 5, 3);
    pick(16, 3);
    data.setCell(PersonSlot::c, 16, platform::IndexPath::forItem(3));
    data.setCell(PersonSlot::c, 2, platform::IndexPath::forItem(5));
    // Every kept row set to a value of its own, so that a field left alone shows.
    data.setLast_cloth1(11);
    data.setLast_hat1(12);
    data.setLast_like1(13);
    data.setLast_background1(14);
    data.setLast_cloth2(21);
    data.setLast_hat2(22);
    data.setLast_like2(23);
    data.setLast_background2(24);
    editor->backApp();
    runTurn();
    EXPECT_EQ(window->rootViewController()->className(), "ViewController2");
    for (int k = 0; k < kPartCategoryCount; ++k) {
        EXPECT_EQ(data.flag(PersonSlot::c, k), 0) << k;
        EXPECT_EQ(data.row(PersonSlot::c, k), 0) << k;
    }
    EXPECT_EQ(std::vector<int>({data.last_cloth1(), data.last_hat1(), data.last_like1(), data.last_background1(),
                                data.last_cloth2(), data.last_hat2(), data.last_like2(), data.last_background2()}),
              std::vector<int>(8, 0));
    EXPECT_EQ(data.cell(PersonSlot::c, 16), platform::IndexPath::forItem(3));  // the cells are never cleared
    EXPECT_EQ(data.cell(PersonSlot::c, 2), platform::IndexPath::forItem(5));
    EXPECT_EQ(data.row(PersonSlot::g, 4), 7);  // the woman is left alone
    EXPECT_EQ(data.flag(PersonSlot::g, 4), 1);
    EXPECT_EQ(data.row(PersonSlot::lc, 5), 3);  // and so are the pairs
    EXPECT_NE(window->rootViewController()->view()->layer().animationForKey("animation"), nullptr);
}

TEST_F(EditorTest, BackFromAHistoryRecordGoesToTheHistoryScreen) {
    auto& data = GeneralData::sharedInstance();
    data.setEdit_ind(1);
    (void)platform::UserDefaults::standard()->setString(history_file::kPicIndSKey, history_file::read()->at(0));
    open(1, 1);
    if (!ScreenRegistry::contains("picViewController")) {
        // Until the history screen arrives the editor stays and keeps its picks.
        editor->backApp();
        EXPECT_EQ(window->rootViewController(), editor);
        EXPECT_EQ(data.edit_ind(), 1);
        EXPECT_EQ(data.flag(PersonSlot::c, 0), 0);
    }
    ScreenRegistry::add("picViewController", [](const std::string& nib, const ScreenProperties&) {
        auto screen = std::make_shared<platform::ViewController>();
        (void)nib;
        return screen;
    });
    editor->backApp();
    runTurn();
    EXPECT_NE(window->rootViewController(), editor);
    EXPECT_EQ(data.edit_ind(), 0);
    ScreenRegistry::remove("picViewController");
    registerApplicationScreens();
}

TEST_F(EditorTest, AlertHandlerClearsByButtonAndLeavesTheSaveAlertAlone) {
    open(1);
    auto& data = GeneralData::sharedInstance();
    const int pickerRow = catalogue::PartIdTables::shared().rowCount(catalogue::ColorList::HAIRCOLOR_PIC_SHOW) - 1;
    auto alert = platform::AlertView::make("", "", nullptr, "OK", {"Other"});
    alert->setTag(editor::ViewController::kSaveAlertTag);
    editor->alertViewClickedButtonAtIndex(*alert, 1);
    EXPECT_EQ(window->rootViewController(), editor);

    // Button 1: the colour-picker hair pick and the bubble pick go, other picks stay.
    alert->setTag(0);
    data.setRow(PersonSlot::c, 1, pickerRow);
    data.setFlag(PersonSlot::c, 14, 1);
    data.setRow(PersonSlot::c, 14, 1);
    editor->alertViewClickedButtonAtIndex(*alert, 1);
    runTurn();
    EXPECT_EQ(window->rootViewController()->className(), "ViewController2");
    EXPECT_EQ(data.flag(PersonSlot::c, 1), 0);
    EXPECT_EQ(data.flag(PersonSlot::c, 14), 0);
    EXPECT_EQ(data.flag(PersonSlot::c, 3), 1);

    // Button 0: categories 0-15 go, the shortcut pick stays.
    open(1);
    data.setFlag(PersonSlot::c, 16, 1);
    data.setRow(PersonSlot::c, 16, 4);
    editor->alertViewClickedButtonAtIndex(*alert, 0);
    runTurn();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(data.flag(PersonSlot::c, k), 0) << k;
    EXPECT_EQ(data.row(PersonSlot::c, 16), 4);
}
