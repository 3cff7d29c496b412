/*
 * Checks the on-screen keyboard in three parts: the notifications it posts, the geometry of its
 * keys, and what taps on them do to a text field. Showing and hiding post the "will" pair at once
 * and the "did" pair when the animation's 0.25 s have passed on the virtual clock. Key frames are
 * relative to the keyboard, so a tap has to add the place where the keyboard is drawn at that
 * moment. The keyboard is reached through static calls, which means its state is shared and not
 * tied to an object in the test.
 */
#include "controls_fixture.h"

#include "platform/ui/keyboard.h"
#include "platform/ui/text_field.h"

using namespace platform;
using namespace controlstest;

namespace {

class KeyboardTest : public ControlsTest {};

const std::vector<std::string> kAll = {kKeyboardWillShowNotification,        kKeyboardDidShowNotification,
                                       kKeyboardWillHideNotification,        kKeyboardDidHideNotification,
                                       kKeyboardWillChangeFrameNotification, kKeyboardDidChangeFrameNotification};

Rect frameOf(const Notification& n, const char* key) {
    auto rect = rectFromValue(n.userInfo.get(key));
    // A missing or unreadable frame is recorded as a failure but does not end the test; the caller
    // goes on with an empty rectangle.
    EXPECT_TRUE(rect.has_value()) << n.name << " " << key;
    return rect.value_or(Rect());
}

TEST_F(KeyboardTest, ShowPostsWillNowAndDidAfterTheAnimationWithFrames) {
    // The recorder has to exist before the keyboard is shown, because the first two notifications
    // are posted during that call.
    NotificationRecorder recorder(kAll);
    EXPECT_EQ(Keyboard::visibleHeight(), 0);
    Keyboard::show();
    EXPECT_TRUE(Keyboard::isVisible());
    // The height counts from the call on, without waiting for the animation.
    EXPECT_EQ(Keyboard::visibleHeight(), 216);
    EXPECT_EQ(recorder.names(),
              (std::vector<std::string>{kKeyboardWillChangeFrameNotification, kKeyboardWillShowNotification}));

    // This refers into the recorder's vector, so it is read only before the clock moves: later
    // notifications are appended and may relocate the entries.
    const Notification& willShow = recorder.posted[1];
    EXPECT_EQ(willShow.object, nullptr);
    EXPECT_EQ(frameOf(willShow, kKeyboardFrameBeginUserInfoKey), Rect(0, 568, 320, 216));
    // The keyboard rests on the bottom of the 568-point screen: 568 - 216 = 352.
    EXPECT_EQ(frameOf(willShow, kKeyboardFrameEndUserInfoKey), Rect(0, 352, 320, 216));
    EXPECT_EQ(willShow.userInfo.get(kKeyboardAnimationDurationUserInfoKey), Value(0.25));
    EXPECT_EQ(willShow.userInfo.get(kKeyboardAnimationCurveUserInfoKey), Value(7));

    clock->advance(0.24);
    EXPECT_EQ(recorder.posted.size(), 2u);
    clock->advance(0.01);
    EXPECT_EQ(recorder.names(),
              (std::vector<std::string>{kKeyboardWillChangeFrameNotification, kKeyboardWillShowNotification,
                                        kKeyboardDidChangeFrameNotification, kKeyboardDidShowNotification}));
    EXPECT_EQ(frameOf(recorder.posted[3], kKeyboardFrameEndUserInfoKey), Rect(0, 352, 320, 216));

    Keyboard::show();  // already up: nothing
    EXPECT_EQ(recorder.posted.size(), 4u);
}

TEST_F(KeyboardTest, HideMovesTheKeyboardBelowTheScreen) {
    // The shorter screen is chosen before showing, so the frames come from its height of 480: up
    // at 264, down at 480.
    ASSERT_TRUE(Device::select("iphone4-ios7").ok());
    Keyboard::show();
    // The show animation is finished before the recorder is made, so that only the hiding is
    // recorded.
    clock->advance(1);
    NotificationRecorder recorder(kAll);
    Keyboard::hide();
    EXPECT_EQ(Keyboard::visibleHeight(), 0);
    ASSERT_EQ(recorder.posted.size(), 2u);
    EXPECT_EQ(recorder.posted[1].name, kKeyboardWillHideNotification);
    EXPECT_EQ(frameOf(recorder.posted[1], kKeyboardFrameBeginUserInfoKey), Rect(0, 264, 320, 216));
    EXPECT_EQ(frameOf(recorder.posted[1], kKeyboardFrameEndUserInfoKey), Rect(0, 480, 320, 216));
    clock->advance(0.25);
    EXPECT_EQ(recorder.posted.back().name, kKeyboardDidHideNotification);
    Keyboard::hide();
    // Hiding a hidden keyboard posts nothing; the four entries are the two pairs of the first
    // hide.
    EXPECT_EQ(recorder.posted.size(), 4u);
}

TEST_F(KeyboardTest, HidingDuringTheShowAnimationFinishesTheShowFirst) {
    NotificationRecorder recorder(kAll);
    Keyboard::show();
    clock->advance(0.1);
    // At 0.1 s the show's "did" pair is still pending. It is posted during this call, before the
    // hide's own pair, so observers see each movement completed in order.
    Keyboard::hide();
    EXPECT_EQ(recorder.names(),
              (std::vector<std::string>{kKeyboardWillChangeFrameNotification, kKeyboardWillShowNotification,
                                        kKeyboardDidChangeFrameNotification, kKeyboardDidShowNotification,
                                        kKeyboardWillChangeFrameNotification, kKeyboardWillHideNotification}));
    clock->advance(1);
    // Four notifications belong to the show and four to the hide; a ninth would mean that the
    // pending pair was posted a second time.
    EXPECT_EQ(recorder.posted.size(), 8u);
    EXPECT_EQ(recorder.posted.back().name, kKeyboardDidHideNotification);
}

TEST_F(KeyboardTest, RectValuesReadBack) {
    // The samples cover negative and fractional numbers, a large one and an empty rectangle, all
    // of which must come back exactly.
    for (Rect r : {Rect(0, 352, 320, 216), Rect(-1.5, 0.25, 1e6, 0), Rect(0, 0, 0, 0)}) {
        auto back = rectFromValue(valueWithRect(r));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, r);
    }
    EXPECT_EQ(valueWithRect(Rect(0, 352, 320, 216)), Value("{{0, 352}, {320, 216}}"));
    // Each text breaks one rule of the format, such as a missing number, missing inner braces, a
    // letter for a number, trailing text or a doubled comma; reading must be strict enough to
    // refuse them all.
    for (const char* bad : {"", "{{0, 1}, {2}}", "{0, 1, 2, 3}", "{{0, 1}, {2, x}}", "{{0, 1}, {2, 3}} tail",
                            "{{0,,1}, {2, 3}}"}) {
        EXPECT_FALSE(rectFromValue(Value(bad)).has_value()) << bad;
    }
    EXPECT_FALSE(rectFromValue(Value(3)).has_value());
}

TEST_F(KeyboardTest, ResetForgetsPendingNotifications) {
    NotificationRecorder recorder(kAll);
    Keyboard::show();
    Keyboard::reset();
    EXPECT_FALSE(Keyboard::isVisible());
    clock->advance(1);
    // The two entries are the "will" pair posted before the reset; the pending "did" pair never
    // arrives.
    EXPECT_EQ(recorder.posted.size(), 2u);
}


// ---- the keys, their touches and what they type ----

struct KeyFrameCase {
    double width;
    std::string name;
    Rect frame;
};

TEST(KeyboardLayout, KeysSitInRowsAcrossTheWidth) {
    // A letter has a tenth of the width less 3 points on each side: 32 - 6 = 26 at 320, 37.5 - 6 =
    // 31.5 at 375. The second row starts half a key in, so "a" is at 16 + 3 = 19. Rows are 54
    // points apart, and the space key's share is three quarters of the width, 240 of 320.
    const std::vector<KeyFrameCase> cases = {
        {320, "q", {3, 12, 26, 38}},         {320, "p", {291, 12, 26, 38}},      {320, "a", {19, 66, 26, 38}},
        {320, "l", {275, 66, 26, 38}},       {320, "shift", {3, 120, 36, 38}},   {320, "z", {51, 120, 26, 38}},
        {320, "m", {243, 120, 26, 38}},      {320, "delete", {281, 120, 36, 38}}, {320, "space", {3, 174, 234, 38}},
        {320, "return", {243, 174, 74, 38}}, {375, "q", {3, 12, 31.5, 38}},     {375, "a", {21.75, 66, 31.5, 38}},
        {375, "delete", {327.75, 120, 44.25, 38}}, {375, "return", {284.25, 174, 87.75, 38}},
    };
    for (const auto& c : cases) {
        auto keys = Keyboard::layout(c.width);
        auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyboardKey& k) { return k.name == c.name; });
        // The assertion ends the test when a key is missing, since the iterator is dereferenced
        // next.
        ASSERT_NE(it, keys.end()) << c.name;
        EXPECT_EQ(it->frame, c.frame) << c.width << " " << c.name;
    }
    auto keys = Keyboard::layout(320);
    // There are 26 letters, plus shift, delete, space and return.
    EXPECT_EQ(keys.size(), 26u + 4u);
    for (const auto& key : keys) {  // every cap lies inside the keyboard and no two overlap
        // An intersection equal to the key's own frame means that the key lies wholly inside.
        EXPECT_TRUE(Rect(0, 0, 320, Keyboard::kHeight).intersection(key.frame) == key.frame) << key.name;
        for (const auto& other : keys)
            if (&other != &key) {
                EXPECT_FALSE(key.frame.intersects(other.frame)) << key.name << " " << other.name;
            }
    }
}

TEST(KeyboardLayout, AKeyTakesItsCapAndHalfTheGapAroundIt) {
    struct Case {
        Point point;
        std::string key;  // "" for none
    };
    // Touch areas include their left and top edges and exclude the right and bottom ones: "q"
    // takes x 0 up to 32 and y 4 up to 58, and 32 already belongs to "w". Some points hit no key,
    // such as those beside the shorter second row or at x 45, between the end of shift's area at
    // 42 and the start of "z" at 48.
    const std::vector<Case> cases = {
        {{16, 31}, "q"},      {{0, 31}, "q"},         {{31.9, 31}, "q"},     {{32, 31}, "w"},
        {{16, 3.9}, ""},      {{16, 4}, "q"},         {{16, 57.9}, "q"},     {{16, 58}, "a"},
        {{10, 80}, ""},       {{304, 80}, ""},        {{303.9, 80}, "l"},      {{20, 140}, "shift"},
        {{45, 140}, ""},      {{48, 140}, "z"},       {{300, 140}, "delete"}, {{100, 190}, "space"},
        {{239.9, 190}, "space"}, {{240, 190}, "return"}, {{160, 215.9}, "space"}, {{160, 216}, ""},
        {{-1, 31}, ""},
    };
    for (const auto& c : cases) {
        auto key = Keyboard::keyAt(c.point, 320);
        EXPECT_EQ(key ? key->name : std::string(), c.key) << "(" << c.point.x << ", " << c.point.y << ")";
    }
}

// A field on screen being edited, with a delegate that records what it is asked.
class KeyTapTest : public KeyboardTest {
protected:
    class Recorder : public TextFieldDelegate {
    public:
        std::optional<bool> textFieldShouldChangeCharacters(TextField&, TextRange range,
                                                            const std::string& text) override {
            // A call is noted as the start and length of the replaced range followed by the new
            // text, so deleting shows up as a length with empty text.
            calls.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + " \"" + text + "\"");
            // Refusing "x" gives the tests a character that is asked about but never enters the
            // field.
            return text != "x";
        }
        std::optional<bool> textFieldShouldReturn(TextField& field) override {
            calls.push_back("return");
            // Giving up first responder inside the callback ends the edit and sends the keyboard
            // down while the return key is still being handled.
            field.resignFirstResponder();
            return true;
        }
        std::vector<std::string> calls;
    };

    void SetUp() override {
        KeyboardTest::SetUp();
        window = makeWindow();
        field = TextField::make({4, 100, 240, 30});
        field->setDelegate(recorder);
        window->addSubview(field);
    }

    // Taps the centre of the named key where the keyboard is drawn now.
    KeyboardTap tapKey(const std::string& name) {
        // The frame is read at each tap, so keys are also hit correctly while the keyboard is
        // moving.
        const Rect drawn = Keyboard::drawnFrame();
        for (const auto& key : Keyboard::layout(drawn.width())) {
            if (key.name == name) return Keyboard::tapAt({drawn.x() + key.frame.midX(), drawn.y() + key.frame.midY()});
        }
        // A wrong key name fails the test and yields an empty tap instead of touching some other
        // place.
        ADD_FAILURE() << "no key " << name;
        return {};
    }

    std::shared_ptr<Window> window;
    TextField::Ptr field;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(KeyTapTest, KeysTypeThroughTheFieldsDelegateAsTypingDoes) {
    ASSERT_TRUE(field->becomeFirstResponder());
    // Waiting out the animation puts the keyboard at its resting place before the first tap.
    clock->advance(Keyboard::kAnimationDuration);
    EXPECT_FALSE(Keyboard::isShiftOn());
    EXPECT_EQ(tapKey("shift").key->name, "shift");
    EXPECT_TRUE(Keyboard::isShiftOn());
    KeyboardTap capital = tapKey("h");
    EXPECT_TRUE(capital.accepted);
    EXPECT_EQ(capital.typed, "H");
    EXPECT_EQ(capital.field, field);
    EXPECT_FALSE(Keyboard::isShiftOn());  // for one letter only
    for (const char* key : {"i", "space", "x", "delete"}) tapKey(key);
    // "x" was refused, so the delete removed the space before it, leaving "Hi".
    EXPECT_EQ(field->text(), "Hi");
    // The calls are copied because the recorder is cleared for the second way of typing.
    const std::vector<std::string> keyCalls = recorder->calls;

    // The same text typed as the host's "type" does reaches the delegate the same way.
    recorder->calls.clear();
    // Setting the text from code must not ask the delegate, or the two lists of calls would
    // differ.
    field->setText("");
    // Three of the four characters are accepted; "x" is refused as before.
    EXPECT_EQ(field->typeText("Hi x"), 3u);
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(recorder->calls, keyCalls);
    // The refused "x" was offered at position 3, and since it never entered, the delete takes the
    // character at 2.
    EXPECT_EQ(keyCalls, (std::vector<std::string>{"0,0 \"H\"", "1,0 \"i\"", "2,0 \" \"", "3,0 \"x\"", "2,1 \"\""}));

    // Return is the field's return: this delegate ends the edit, and the keyboard goes down.
    recorder->calls.clear();
    KeyboardTap returned = tapKey("return");
    EXPECT_TRUE(returned.accepted);
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"return"});
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(Keyboard::isVisible());
}

TEST_F(KeyTapTest, TheReturnKeyIsLabelledByTheFieldsReturnKeyType) {
    const KeyboardKey returnKey = Keyboard::layout(320).back();
    // Taking the last key relies on the layout listing return at the end, which this line makes
    // sure of.
    ASSERT_EQ(returnKey.kind, KeyboardKey::Kind::Return);
    EXPECT_EQ(Keyboard::labelOf(returnKey), "return");  // no field being edited
    field->setReturnKeyType(ReturnKeyType::Done);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(Keyboard::labelOf(returnKey), "Done");
    field->setReturnKeyType(ReturnKeyType::Search);
    // The label follows the field during the edit, without the keyboard being shown again.
    EXPECT_EQ(Keyboard::labelOf(returnKey), "Search");
}

TEST_F(KeyTapTest, WithoutAFieldBeingEditedAKeyTypesNothing) {
    Keyboard::show();
    clock->advance(1);
    KeyboardTap tap = tapKey("a");
    // The keyboard takes the touch although there is no field to type into.
    EXPECT_TRUE(tap.taken);
    EXPECT_EQ(tap.key->name, "a");
    EXPECT_EQ(tap.field, nullptr);
    EXPECT_FALSE(tap.accepted);
    EXPECT_EQ(field->text(), "");
}

TEST_F(KeyTapTest, TheKeyboardFollowsItsFramesOnTheClockAndTakesTouchesWhereItIsAndGoes) {
    EXPECT_EQ(Keyboard::drawnFrame(), Keyboard::hiddenFrame());
    EXPECT_FALSE(Keyboard::isOnScreen());
    EXPECT_FALSE(Keyboard::takesTouchAt({160, 500}));
    ASSERT_TRUE(field->becomeFirstResponder());

    // Rising: drawn from the begin frame to the end frame, eased at both ends; touches in the end frame are its own.
    EXPECT_EQ(Keyboard::drawnFrame(), Rect(0, 568, 320, 216));
    // While rising, the keyboard already owns the area it is heading for, although it is still
    // drawn below the screen.
    EXPECT_TRUE(Keyboard::takesTouchAt({160, 400}));
    KeyboardTap early = Keyboard::tapAt({16, 400});
    EXPECT_TRUE(early.taken);
    EXPECT_FALSE(early.key.has_value());  // nothing is drawn there yet
    clock->advance(0.0625);
    // A quarter of the time gives 3 * 0.25² - 2 * 0.25³ = 0.15625 of the way, so y is 568 - 33.75
    // = 534.25.
    EXPECT_EQ(Keyboard::drawnFrame(), Rect(0, 568 - 216 * 0.15625, 320, 216));
    clock->advance(0.0625);
    // Easing is symmetric, so half the time is half the way: 568 - 108 = 460.
    EXPECT_EQ(Keyboard::drawnFrame(), Rect(0, 460, 320, 216));
    EXPECT_EQ(tapKey("q").typed, "q");  // a key is where it is drawn
    EXPECT_EQ(field->text(), "q");
    clock->advance(0.125);
    EXPECT_EQ(Keyboard::drawnFrame(), Rect(0, 352, 320, 216));
    clock->advance(1);
    EXPECT_EQ(Keyboard::drawnFrame(), Rect(0, 352, 320, 216));

    // Going down: it takes the touches where it is still drawn, until it has left the screen.
    field->resignFirstResponder();
    EXPECT_TRUE(Keyboard::takesTouchAt({160, 400}));
    clock->advance(0.125);
    EXPECT_EQ(Keyboard::drawnFrame(), Rect(0, 460, 320, 216));
    // Going down, only the drawn area counts. The top edge has moved from 352 to 460, so y 400 is
    // free again and 459 just misses.
    EXPECT_FALSE(Keyboard::takesTouchAt({160, 400}));
    EXPECT_TRUE(Keyboard::takesTouchAt({160, 500}));
    EXPECT_FALSE(Keyboard::takesTouchAt({160, 459}));
    clock->advance(0.125);
    EXPECT_FALSE(Keyboard::isOnScreen());
    EXPECT_FALSE(Keyboard::takesTouchAt({160, 567}));
    EXPECT_FALSE(Keyboard::tapAt({160, 567}).taken);
    EXPECT_EQ(Keyboard::dump(), "");
}

TEST_F(KeyTapTest, DumpListsTheKeyboardWhereItIsDrawnWithItsKeys) {
    field->setReturnKeyType(ReturnKeyType::Done);
    ASSERT_TRUE(field->becomeFirstResponder());
    const std::string rising = Keyboard::dump();  // not on the screen yet, but on its way
    EXPECT_EQ(rising.substr(0, rising.find('\n')), "Keyboard (0, 568, 320, 216) moving to (0, 352, 320, 216)");
    clock->advance(1);
    tapKey("shift");
    const std::string resting = Keyboard::dump();
    EXPECT_EQ(resting.substr(0, resting.find('\n')), "Keyboard (0, 352, 320, 216) shift");
    // With shift on, the letters are listed as capitals. The frames are relative to the keyboard,
    // so they stay the same while it moves.
    EXPECT_NE(resting.find("\n  Key \"Q\" (3, 12, 26, 38)\n"), std::string::npos);
    EXPECT_NE(resting.find("\n  Key \"Done\" (243, 174, 74, 38)\n"), std::string::npos);
    // One header line and 30 keys, each ended by a line break, make 31.
    EXPECT_EQ(std::count(resting.begin(), resting.end(), '\n'), 31);

    field->resignFirstResponder();
    clock->advance(0.125);
    const std::string moving = Keyboard::dump();
    EXPECT_EQ(moving.substr(0, moving.find('\n')), "Keyboard (0, 460, 320, 216) moving to (0, 568, 320, 216) shift");
    // The edit is over, so the label falls back from "Done" to "return", while shift stays on
    // during the way down.
    EXPECT_NE(moving.find("\n  Key \"return\" (243, 174, 74, 38)\n"), std::string::npos);
}

TEST_F(KeyTapTest, ShowingTurnsShiftOffAndResetForgetsTheAnimation) {
    Keyboard::show();
    clock->advance(1);
    tapKey("shift");
    Keyboard::hide();
    clock->advance(1);
    Keyboard::show();
    // Shift was left on when the keyboard went down; it is the next showing that turns it off.
    EXPECT_FALSE(Keyboard::isShiftOn());
    tapKey("shift");
    Keyboard::reset();
    EXPECT_FALSE(Keyboard::isShiftOn());
    EXPECT_EQ(Keyboard::drawnFrame(), Keyboard::hiddenFrame());
}

}  // namespace
