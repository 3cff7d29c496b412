#include "controls_fixture.h"

#include "platform/ui/keyboard.h"

using namespace platform;
using namespace controlstest;

namespace {

class KeyboardTest : public ControlsTest {};

const std::vector<std::string> kAll = {kKeyboardWillShowNotification,        kKeyboardDidShowNotification,
                                       kKeyboardWillHideNotification,        kKeyboardDidHideNotification,
                                       kKeyboardWillChangeFrameNotification, kKeyboardDidChangeFrameNotification};

Rect frameOf(const Notification& n, const char* key) {
    auto rect = rectFromValue(n.userInfo.get(key));
    EXPECT_TRUE(rect.has_value()) << n.name << " " << key;
    return rect.value_or(Rect());
}

TEST_F(KeyboardTest, ShowPostsWillNowAndDidAfterTheAnimationWithFrames) {
    NotificationRecorder recorder(kAll);
    EXPECT_EQ(Keyboard::visibleHeight(), 0);
    Keyboard::show();
    EXPECT_TRUE(Keyboard::isVisible());
    EXPECT_EQ(Keyboard::visibleHeight(), 216);
    EXPECT_EQ(recorder.names(),
              (std::vector<std::string>{kKeyboardWillChangeFrameNotification, kKeyboardWillShowNotification}));

    const Notification& willShow = recorder.posted[1];
    EXPECT_EQ(willShow.object, nullptr);
    EXPECT_EQ(frameOf(willShow, kKeyboardFrameBeginUserInfoKey), Rect(0, 568, 320, 216));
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
    ASSERT_TRUE(Device::select("iphone4-ios7").ok());
    Keyboard::show();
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
    EXPECT_EQ(recorder.posted.size(), 4u);
}

TEST_F(KeyboardTest, HidingDuringTheShowAnimationFinishesTheShowFirst) {
    NotificationRecorder recorder(kAll);
    Keyboard::show();
    clock->advance(0.1);
    Keyboard::hide();
    EXPECT_EQ(recorder.names(),
              (std::vector<std::string>{kKeyboardWillChangeFrameNotification, kKeyboardWillShowNotification,
                                        kKeyboardDidChangeFrameNotification, kKeyboardDidShowNotification,
                                        kKeyboardWillChangeFrameNotification, kKeyboardWillHideNotification}));
    clock->advance(1);
    EXPECT_EQ(recorder.posted.size(), 8u);
    EXPECT_EQ(recorder.posted.back().name, kKeyboardDidHideNotification);
}

TEST_F(KeyboardTest, RectValuesReadBack) {
    for (Rect r : {Rect(0, 352, 320, 216), Rect(-1.5, 0.25, 1e6, 0), Rect(0, 0, 0, 0)}) {
        auto back = rectFromValue(valueWithRect(r));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, r);
    }
    EXPECT_EQ(valueWithRect(Rect(0, 352, 320, 216)), Value("{{0, 352}, {320, 216}}"));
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
    EXPECT_EQ(recorder.posted.size(), 2u);
}

}  // namespace
