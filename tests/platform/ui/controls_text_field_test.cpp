/*
 * Exercises the text field's editing cycle: gaining focus, typing, deleting, return, and losing
 * focus. A recording delegate writes down each question and notice as a string, so a test can
 * compare the exact order of calls as well as the outcome, and its configurable answers steer what
 * the field does next. Keyboard visibility follows the focus and is checked through its state and
 * its notifications. Editing needs an enabled field in a window, so most tests start from a helper
 * that builds both; entries made while the field is not editing are refused.
 */
#include "controls_fixture.h"

#include "platform/ui/keyboard.h"
#include "platform/ui/text_field.h"
#include "platform/ui/touch.h"

#include <optional>

using namespace platform;
using namespace controlstest;

namespace {

class TextFieldTest : public ControlsTest {};

// Records every delegate call; answers as configured (std::nullopt: behaves as not implemented).
class RecordingFieldDelegate : public TextFieldDelegate {
public:
    std::optional<bool> textFieldShouldBeginEditing(TextField&) override {
        calls.push_back("shouldBegin");
        return beginAnswer;
    }
    void textFieldDidBeginEditing(TextField& f) override { calls.push_back("didBegin text=" + f.text()); }
    std::optional<bool> textFieldShouldChangeCharacters(TextField& f, TextRange range,
                                                        const std::string& replacement) override {
        calls.push_back("shouldChange " + std::to_string(range.location) + "," + std::to_string(range.length) +
                        " \"" + replacement + "\"");
        // A callback, when set, takes precedence over the fixed answer and may edit the field
        // itself.
        if (onChange) return onChange(f, range, replacement);
        return changeAnswer;
    }
    std::optional<bool> textFieldShouldReturn(TextField& f) override {
        calls.push_back("shouldReturn");
        // Resigning here happens inside the question, so the field stops editing before this
        // method has returned its answer.
        if (resignOnReturn) f.resignFirstResponder();
        return returnAnswer;
    }
    void textFieldDidEndEditing(TextField& f) override { calls.push_back("didEnd text=" + f.text()); }
    std::optional<bool> textFieldShouldClear(TextField&) override {
        calls.push_back("shouldClear");
        return clearAnswer;
    }

    std::vector<std::string> calls;
    // All four start empty, which the field treats as consent to begin, change and clear.
    std::optional<bool> beginAnswer, changeAnswer, returnAnswer, clearAnswer;
    bool resignOnReturn = false;
    std::function<std::optional<bool>(TextField&, TextRange, const std::string&)> onChange;
};

// Keeps the window, field and delegate together for the whole test; a field outside a window
// cannot edit.
struct FieldOnScreen {
    std::shared_ptr<Window> window;
    TextField::Ptr field;
    std::shared_ptr<RecordingFieldDelegate> delegate = std::make_shared<RecordingFieldDelegate>();
};

class TextFieldOnScreenTest : public TextFieldTest {
protected:
    FieldOnScreen make() {
        FieldOnScreen s;
        s.window = makeWindow();
        s.field = TextField::make({4, 3, 240, 30});
        s.field->setDelegate(s.delegate);
        s.window->addSubview(s.field);
        return s;
    }
};

TEST_F(TextFieldOnScreenTest, BeginningToEditAsksClearsTellsAndShowsTheKeyboard) {
    auto s = make();
    s.field->setText("old");
    s.field->setClearsOnBeginEditing(true);
    // Created before the field takes focus, so that the show notification is caught.
    NotificationRecorder keyboard({kKeyboardWillShowNotification});
    std::vector<std::string> events;
    s.field->addAction(ControlEventEditingDidBegin, [&](Control&) { events.push_back("editingDidBegin"); });

    EXPECT_TRUE(s.field->becomeFirstResponder());
    EXPECT_TRUE(s.field->isEditing());
    EXPECT_TRUE(s.field->isFirstResponder());
    EXPECT_EQ(TextField::editingField(), s.field.get());
    EXPECT_EQ(s.field->text(), "");
    // The clear question comes after permission to begin and before the begin notice, which
    // therefore already sees empty text.
    EXPECT_EQ(s.delegate->calls, (std::vector<std::string>{"shouldBegin", "shouldClear", "didBegin text="}));
    EXPECT_EQ(events, (std::vector<std::string>{"editingDidBegin"}));
    EXPECT_EQ(keyboard.posted.size(), 1u);
    EXPECT_TRUE(Keyboard::isVisible());
}

TEST_F(TextFieldOnScreenTest, DelegateMayRefuseToBeginOrToClear) {
    auto s = make();
    s.delegate->beginAnswer = false;
    EXPECT_FALSE(s.field->becomeFirstResponder());
    EXPECT_FALSE(s.field->isEditing());
    EXPECT_FALSE(Keyboard::isVisible());

    s.delegate->beginAnswer = true;
    // Refusing to clear does not stop the edit; only the old text is kept.
    s.delegate->clearAnswer = false;
    s.field->setClearsOnBeginEditing(true);
    s.field->setText("keep");
    EXPECT_TRUE(s.field->becomeFirstResponder());
    EXPECT_EQ(s.field->text(), "keep");
}

TEST_F(TextFieldOnScreenTest, TypingAsksWithUtf16Ranges) {
    auto s = make();
    ASSERT_TRUE(s.field->becomeFirstResponder());
    s.delegate->calls.clear();
    // "a", a CJK ideograph (one code unit), an emoji (two code units), "b".
    EXPECT_EQ(s.field->typeText("a\xE4\xBD\xA0\xF0\x9F\x98\x80" "b"), 4u);
    EXPECT_EQ(s.field->text(), "a\xE4\xBD\xA0\xF0\x9F\x98\x80" "b");
    // One question per character, with the location in UTF-16 units: the emoji starts at 2 and
    // takes two units, so "b" goes in at 4. The length is 0 because nothing is replaced.
    EXPECT_EQ(s.delegate->calls, (std::vector<std::string>{"shouldChange 0,0 \"a\"", "shouldChange 1,0 \"\xE4\xBD\xA0\"",
                                                            "shouldChange 2,0 \"\xF0\x9F\x98\x80\"",
                                                            "shouldChange 4,0 \"b\""}));

    s.delegate->calls.clear();
    EXPECT_TRUE(s.field->deleteBackward());  // "b"
    EXPECT_TRUE(s.field->deleteBackward());  // the emoji: both code units at once
    EXPECT_EQ(s.delegate->calls, (std::vector<std::string>{"shouldChange 4,1 \"\"", "shouldChange 2,2 \"\""}));
    EXPECT_EQ(s.field->text(), "a\xE4\xBD\xA0");

    // A paste is one change.
    s.delegate->calls.clear();
    // The text left is two units long, so the whole paste is asked about once, at location 2.
    EXPECT_TRUE(s.field->insertText("xyz"));
    EXPECT_EQ(s.delegate->calls, (std::vector<std::string>{"shouldChange 2,0 \"xyz\""}));
}

TEST_F(TextFieldOnScreenTest, RefusedChangesLeaveTheTextAndTheDelegateMayCutIt) {
    auto s = make();
    ASSERT_TRUE(s.field->becomeFirstResponder());
    int changed = 0;
    s.field->addAction(ControlEventEditingChanged, [&](Control&) { ++changed; });
    // A field that keeps at most 5 characters and refuses the keystroke that would go beyond, cutting the text.
    s.delegate->onChange = [](TextField& f, TextRange range, const std::string& replacement) -> std::optional<bool> {
        // Let through before the length check, so a newline is accepted even when the field is
        // full.
        if (replacement == "\n") return true;
        std::string next = f.text();
        // The range counts UTF-16 units but is used here as byte offsets. The two agree because
        // this test types ASCII only.
        next.replace(range.location, range.length, replacement);
        if (next.size() > 5) {
            f.setText(next.substr(0, 5));
            return false;
        }
        return true;
    };
    // The first five letters pass. For "f" the result would have six characters, so the delegate
    // sets "abcde" and refuses, and the count stays at 5.
    EXPECT_EQ(s.field->typeText("abcdef"), 5u);
    EXPECT_EQ(s.field->text(), "abcde");
    EXPECT_FALSE(s.field->insertText("0123456789"));
    EXPECT_EQ(s.field->text(), "abcde");
    EXPECT_TRUE(s.field->insertText("\n"));
    // Five accepted letters and the newline make six. Refused changes, and the text set by the
    // delegate, do not raise the event.
    EXPECT_EQ(changed, 6);
}

TEST_F(TextFieldOnScreenTest, ReturnResignsThroughTheDelegateAndHidesTheKeyboard) {
    auto s = make();
    ASSERT_TRUE(s.field->becomeFirstResponder());
    clock->advance(1);
    s.field->typeText("hi");
    // Drops the entries from beginning and typing, leaving just what return causes.
    s.delegate->calls.clear();
    NotificationRecorder keyboard({kKeyboardWillHideNotification});
    s.delegate->resignOnReturn = true;
    s.delegate->returnAnswer = true;
    EXPECT_TRUE(s.field->pressReturn());
    // The end notice follows the return question because the delegate resigns while answering it.
    // The press still reports true although the field is no longer editing by then.
    EXPECT_EQ(s.delegate->calls, (std::vector<std::string>{"shouldReturn", "didEnd text=hi"}));
    EXPECT_FALSE(s.field->isEditing());
    EXPECT_EQ(keyboard.posted.size(), 1u);
    EXPECT_FALSE(Keyboard::isVisible());
    // Not editing: the entries do nothing.
    EXPECT_FALSE(s.field->insertText("x"));
    EXPECT_FALSE(s.field->deleteBackward());
    EXPECT_FALSE(s.field->pressReturn());
    EXPECT_EQ(s.field->text(), "hi");
}

TEST_F(TextFieldOnScreenTest, ReturnWiredToDidEndOnExitResigns) {
    auto s = make();
    s.field->setDelegate(nullptr);
    int exits = 0;
    // The action only counts; it does not resign. With no delegate to ask, the field ends the edit
    // itself after sending this event.
    s.field->addAction(ControlEventEditingDidEndOnExit, [&](Control&) { ++exits; });
    ASSERT_TRUE(s.field->becomeFirstResponder());
    EXPECT_TRUE(s.field->pressReturn());
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(s.field->isEditing());

    // A delegate that answers no keeps the edit going.
    auto other = make();
    other.delegate->returnAnswer = false;
    ASSERT_TRUE(other.field->becomeFirstResponder());
    // The refusal is also the result of the press, and the field keeps its focus.
    EXPECT_FALSE(other.field->pressReturn());
    EXPECT_TRUE(other.field->isEditing());
}

TEST_F(TextFieldOnScreenTest, MovingTheFocusToAnotherFieldKeepsTheKeyboardUp) {
    auto s = make();
    auto second = TextField::make({190, 60, 90, 90});
    auto secondDelegate = std::make_shared<RecordingFieldDelegate>();
    second->setDelegate(secondDelegate);
    s.window->addSubview(second);
    ASSERT_TRUE(s.field->becomeFirstResponder());
    // Created after the first field has begun, so its show notification is not recorded and the
    // empty list below speaks for the change of focus alone.
    NotificationRecorder keyboard({kKeyboardWillShowNotification, kKeyboardWillHideNotification});
    ASSERT_TRUE(second->becomeFirstResponder());
    EXPECT_FALSE(s.field->isEditing());
    EXPECT_TRUE(second->isEditing());
    // The first field is told that its edit has ended even though the keyboard stays.
    EXPECT_EQ(s.delegate->calls.back(), "didEnd text=");
    EXPECT_TRUE(keyboard.posted.empty());
    EXPECT_TRUE(Keyboard::isVisible());
}

TEST_F(TextFieldOnScreenTest, ATapBeginsEditingAndLeavingTheWindowEndsIt) {
    auto s = make();
    s.field->setPlaceholder("pleaseInputContent");
    // The placeholder is what shows while the text is empty; the text itself stays "".
    EXPECT_EQ(s.field->visibleText(), "pleaseInputContent");
    auto result = tap(*s.field);
    EXPECT_EQ(result.control, s.field);
    EXPECT_TRUE(s.field->isEditing());
    // The description gives the quoted text, then the placeholder, then the editing mark.
    EXPECT_EQ(s.field->describeExtra(), R"("" placeholder "pleaseInputContent" editing)");

    // Leaving the window ends the edit like a resignation: the delegate is told and the keyboard
    // goes away.
    s.field->removeFromSuperview();
    EXPECT_FALSE(s.field->isEditing());
    EXPECT_EQ(s.delegate->calls.back(), "didEnd text=");
    EXPECT_FALSE(Keyboard::isVisible());
}

TEST_F(TextFieldTest, OnlyAnEnabledFieldInAWindowEdits) {
    auto field = TextField::make({0, 0, 100, 30});
    EXPECT_FALSE(field->becomeFirstResponder());  // in no window
    auto window = makeWindow();
    window->addSubview(field);
    // Being in a window is now satisfied, so this refusal comes from the disabled state alone.
    // Enabling the field again is enough to let it edit.
    field->setEnabled(false);
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_FALSE(Keyboard::isVisible());
    field->setEnabled(true);
    EXPECT_TRUE(field->becomeFirstResponder());
}

TEST_F(TextFieldTest, PropertiesKeepThePlatformsNumbers) {
    auto field = TextField::make({0, 0, 240, 30});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setReturnKeyType(ReturnKeyType::Done);
    field->setFont(Font::named("Arial", 16));
    // The casts pin the numeric values, so reordering either enum fails here.
    EXPECT_EQ(int(field->borderStyle()), 3);
    EXPECT_EQ(int(field->returnKeyType()), 9);
    EXPECT_EQ(field->font().name, "Arial");
    // Seven points are taken off each side, 240 - 14 = 226, and the height is untouched.
    EXPECT_EQ(field->textRect(), Rect(7, 0, 226, 30));
}

}  // namespace
