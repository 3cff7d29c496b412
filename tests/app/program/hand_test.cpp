// The running application under a person's hand at its edges: a key stops at the alert it brought up, the keyboard
// comes only for a field being edited (and hiding it ends the edit), a list thrown on the history screen glides on
// over the clock and stops under the next touch, which opens nothing, and no command takes longer than its bound.

#include "platform/core/format.h"
#include "platform/runloop/clock.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"
#include "tests/app/program/hand.h"
#include "tests/app/program/program_session.h"
#include "tests/app/program/screen_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

using namespace programtest;
using ::testing::HasSubstr;

// The editor's second text field lies beneath its page (which takes no touches until the bubble's text bar is up):
// a tap there puts it into editing. It takes 30 characters; the 31st key brings up "The text is too long", and the
// keys after it reach nothing: a `type` with keys left after that key is refused, naming the alert, while one whose
// last key it was has delivered all its keys, and the script goes on.
TEST(Hand, ATypeStopsAtTheKeyThatBringsUpTheTooLongAlert) {
    ProgramSession s;
    ASSERT_NO_FATAL_FAILURE(openTheSingleEditor(s));
    std::shared_ptr<View> field;
    for (const auto& d : drawingOrder()) {
        if (d.view->className() == "TextField" && d.view->frame() == Rect(190, 60, 90, 90)) field = d.view;
    }
    ASSERT_TRUE(field) << "the field beneath the page is not there";
    s.run(platform::format("tap-at %g %g; advance 0.3", centreOf(onScreen(*field)).x, centreOf(onScreen(*field)).y));
    ASSERT_EQ(platform::TextField::editingField(), field.get());
    s.log.clear();
    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789A";  // 37
    platform::Status typed = s.attempt("type " + keys);
    ASSERT_FALSE(typed.ok());
    EXPECT_THAT(typed.error().message,
                HasSubstr("type: TextField \"abcdefghijklmnopqrstuvwxyz0123\" lies beneath the alert \"The text is too "
                          "long\", which holds the screen until one of its buttons is pressed"));
    EXPECT_EQ(static_cast<platform::TextField&>(*field).text(), keys.substr(0, 30));
    EXPECT_EQ(count(s.alertLines(), "show "), 1u);
    EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
    EXPECT_THAT(s.hostLines(), ::testing::Contains(HasSubstr("(31 of the 37 keys typed: the last brought up the alert "
                                                             "\"The text is too long\")")));

    // The alert closes by itself; the field still edits, holding 30 characters. `type x`: the alert once, and the
    // script goes on; `type xy`: the alert again, and the command stops with the alert's name.
    s.run("advance 1.5");
    ASSERT_TRUE(platform::AlertView::visibleAlerts().empty());
    ASSERT_EQ(platform::TextField::editingField(), field.get());
    s.log.clear();
    EXPECT_TRUE(s.attempt("type x; advance 0.1").ok()) << s.lastHostLine();
    EXPECT_EQ(count(s.alertLines(), "show "), 1u);
    EXPECT_THAT(s.hostLines(), ::testing::Contains(HasSubstr("(the last key brought up the alert \"The text is too "
                                                             "long\")")));
    s.run("advance 1.5");
    ASSERT_TRUE(platform::AlertView::visibleAlerts().empty());
    s.log.clear();
    typed = s.attempt("type xy");
    ASSERT_FALSE(typed.ok());
    EXPECT_THAT(typed.error().message, HasSubstr("lies beneath the alert \"The text is too long\""));
    EXPECT_EQ(count(s.alertLines(), "show "), 1u);
    EXPECT_EQ(static_cast<platform::TextField&>(*field).text(), keys.substr(0, 30));
}

// `keyboard show` without a field being edited is refused, also under the share panel, whose bottom row then stays
// within reach; `keyboard hide` ends the bubble text's edit, so that no field edits without a keyboard.
TEST(Hand, TheKeyboardComesOnlyForAFieldBeingEdited) {
    ProgramSession s;
    ASSERT_NO_FATAL_FAILURE(openTheSingleEditor(s));
    for (const char* where : {"the editor", "the share panel"}) {
        SCOPED_TRACE(where);
        platform::Status refused = s.attempt("keyboard show");
        ASSERT_FALSE(refused.ok());
        EXPECT_THAT(refused.error().message,
                    HasSubstr("keyboard: no text field is being edited, so there is no keyboard to show"));
        s.run("advance 0.3");
        EXPECT_FALSE(platform::Keyboard::isOnScreen());
        if (std::string(where) == "the editor") s.run("tap share; advance 0.4");
    }
    int targets = 0;
    for (const auto& t : tappables()) {
        if (t.view->className() != "ShareBtn") continue;
        ++targets;
        EXPECT_FALSE(t.coveredBy) << t.what << " lies beneath " << *t.coveredBy;
    }
    EXPECT_EQ(targets, 12);
    s.run("tap Close; advance 0.5");

    Hand hand([&s](const std::string& commands) { return s.attempt(commands); },
              [](const std::string& what) { ADD_FAILURE() << what; });
    hand.selectTab(15);  // the bubbles
    hand.tapItem(1);     // the text bubble: the bar and the keyboard come up
    hand.advance(0.3);
    ASSERT_TRUE(platform::TextField::editingField());
    s.log.clear();
    s.run("keyboard hide; advance 0.3");
    EXPECT_THAT(s.hostLines(), ::testing::Contains(HasSubstr("ended; the keyboard goes down")));
    EXPECT_EQ(platform::TextField::editingField(), nullptr);
    EXPECT_FALSE(platform::Keyboard::isOnScreen());
}

// The history's list glides on after a flick: a tap on a tile at once stops it there and opens nothing; left alone,
// it rests where the glide ends.
TEST(Hand, AFlickOnTheHistoryStopsUnderTheNextTouchWhichOpensNothing) {
    ProgramSession s({}, plantHistory);
    ASSERT_TRUE(s.started());
    s.run(kThroughTheGuide);
    s.run("tap history; advance 0.9");
    ASSERT_EQ(rootName(), "picViewController");
    auto web = std::dynamic_pointer_cast<platform::WebView>(findShown("WebView"));
    ASSERT_TRUE(web);
    const Rect page = onScreen(*web);
    auto& list = *web->scrollView();
    const double side = page.width() / 3;
    // The middle of the tile shown about a third of the way down the page.
    auto tileUnderFinger = [&] {
        const double y = list.contentOffset().y + page.height() / 3;
        const double row = std::floor(y / side);
        return Point{page.x() + side * 1.5, page.y() + row * side + side / 2 - list.contentOffset().y};
    };

    s.log.clear();
    s.run("swipe up");
    ASSERT_TRUE(list.isDecelerating());
    const Point thrown = list.contentOffset();
    EXPECT_GT(list.restingContentOffset().y, thrown.y);
    const Point tile = tileUnderFinger();
    s.run(platform::format("tap-at %g %g; advance 1", tile.x, tile.y));
    EXPECT_EQ(rootName(), "picViewController");
    EXPECT_EQ(count(s.log.messages("navigation"), "iosapp:readapp:"), 0u);
    EXPECT_EQ(list.contentOffset(), thrown);
    EXPECT_THAT(s.hostLines(), ::testing::Contains(HasSubstr("-> the touch stopped the gliding ScrollView")));

    // A flick left alone rests where its glide ends.
    s.run("swipe up");
    const Point rest = list.restingContentOffset();
    EXPECT_NE(list.contentOffset(), rest);
    s.run("advance 1");
    EXPECT_EQ(list.contentOffset(), rest);
    EXPECT_FALSE(list.isDecelerating());

    // At rest, a tap on a tile chooses it.
    const Point still = tileUnderFinger();
    s.run(platform::format("tap-at %g %g; advance 0.5", still.x, still.y));
    EXPECT_EQ(count(s.log.messages("navigation"), "iosapp:readapp:"), 1u) << ::testing::PrintToString(s.hostLines());
}

// A time beyond what a command may take is refused at once, before it runs.
TEST(Hand, ACommandBeyondItsTimeIsRefusedAtOnce) {
    ProgramSession s;
    ASSERT_NO_FATAL_FAILURE(openTheSingleEditor(s));
    for (const char* command : {"advance 1e300", "drag 160 450 160 100 1e300", "advance 1e9", "advance nan",
                                "drag 160 450 160 100 inf", "advance -1"}) {
        SCOPED_TRACE(command);
        const double clock = platform::Clock::current();
        const auto started = std::chrono::steady_clock::now();
        platform::Status refused = s.attempt(command);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 10);
        ASSERT_FALSE(refused.ok());
        EXPECT_THAT(refused.error().message, ::testing::AnyOf(HasSubstr("seconds is longer than"), HasSubstr("usage:")));
        EXPECT_EQ(platform::Clock::current(), clock);
    }
}

}  // namespace
