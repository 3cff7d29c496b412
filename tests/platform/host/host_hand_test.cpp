// The host's commands as a hand on a phone is bound: a key reaches only a field that nothing covers when the key
// arrives (a `type` stops at the key that brings an alert up), the keyboard comes and goes only with a field being
// edited, no command takes longer on the clock than its bound, content a finger throws glides on over the clock and
// stops under the next touch, and a refusal names the cover as a person names it.

#include "host_fixture.h"

#include "platform/core/format.h"
#include "platform/host/command_runner.h"
#include "platform/host/control_script.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/clock.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"

#include <gmock/gmock.h>

#include <chrono>
#include <numeric>

using namespace platform;
using namespace hosttest;
using ::testing::HasSubstr;

namespace {

// A field that takes at most `limit` characters: the key past it is refused and answered with an alert, as the
// editors' bubble text is.
class LimitedFieldDelegate : public TextFieldDelegate {
public:
    explicit LimitedFieldDelegate(std::size_t limit) : limit_(limit) {}
    std::optional<bool> textFieldShouldChangeCharacters(TextField& field, TextRange, const std::string& text) override {
        if (field.text().size() + text.size() <= limit_) return true;
        AlertView::make("", "The text is too long", nullptr, "Ok")->show();
        return false;
    }

private:
    std::size_t limit_;
};

// A field near the top, and a button "Below" over the lower half, where the keyboard comes.
struct FieldScreen {
    std::shared_ptr<TextField> field;
    std::shared_ptr<TextFieldDelegate> fieldDelegate;
    int taps = 0;

    std::shared_ptr<View> build() {
        auto root = View::make(Screen::main().bounds());
        field = TextField::make({20, 100, 280, 30});
        field->setAccessibilityIdentifier("name");
        if (fieldDelegate) field->setDelegate(fieldDelegate);
        root->addSubview(field);
        auto below = Button::make(ButtonType::Custom, {0, 300, 320, 268});
        below->setTitle("Below");
        below->addAction(ControlEventTouchUpInside, [this](Control&) { ++taps; });
        root->addSubview(below);
        return root;
    }
};

std::size_t count(const std::vector<std::string>& lines, const std::string& part) {
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// ---- keys ----

// The key that brings an alert up over the field is the last one `type` sends: the alert shows once, the field keeps
// what it took, and the command is refused as one that starts beneath the alert is when keys remain after that key;
// when it was the last key of the text, it was delivered and the script goes on.
TEST_F(HostTest, TypeStopsAtTheKeyThatBringsACoverUpOverTheField) {
    FieldScreen screen;
    screen.fieldDelegate = std::make_shared<LimitedFieldDelegate>(30);
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return screen.build(); }); };
    const std::string keys(37, 'x');
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("tap name; type " + keys + "; dump defaults"), kHostExitFailed);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(screen.field->text(), std::string(30, 'x'));
    EXPECT_EQ(count(log.messages("alert"), "show "), 1u);
    const std::string field = "TextField #name \"" + std::string(30, 'x') + "\"";
    EXPECT_TRUE(hostSaid("-> 30 characters accepted by " + field + "; the text is now \"" + std::string(30, 'x') +
                         "\" (31 of the 37 keys typed: the last brought up the alert \"The text is too long\")"))
        << hostLog();
    const std::string refusal = "type: " + field +
                                " lies beneath the alert \"The text is too long\", which holds the screen until one "
                                "of its buttons is pressed";
    EXPECT_TRUE(hostSaid("error: line 1: " + refusal)) << hostLog();
    EXPECT_TRUE(log.messages("dump").empty());

    // The same key as the text's last: delivered, said, and the script goes on.
    log.clear();
    EXPECT_EQ(run("tap name; type " + std::string(31, 'x') + "; dump defaults"), kHostExitSuccess) << hostLog();
    EXPECT_EQ(screen.field->text(), std::string(30, 'x'));
    EXPECT_EQ(count(log.messages("alert"), "show "), 1u);
    EXPECT_TRUE(hostSaid("-> 30 characters accepted by " + field + "; the text is now \"" + std::string(30, 'x') +
                         "\" (the last key brought up the alert \"The text is too long\")"))
        << hostLog();
    EXPECT_FALSE(log.messages("dump").empty());

    // A `type` that starts beneath the alert is refused with the same words.
    log.clear();
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return screen.build(); });
        RunLoop::main().addTimer(1, [](Timer&) { AlertView::make("", "The text is too long", nullptr, "Ok")->show(); });
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("tap name; type " + std::string(30, 'x') + "; advance 1; type x"), kHostExitFailed);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hostSaid("error: line 1: " + refusal)) << hostLog();
    EXPECT_EQ(screen.field->text(), std::string(30, 'x'));
}

// `keyboard show|hide` act on the field being edited only; hiding the keyboard ends its edit, so that a tap where a
// key was reaches the screen beneath as for any field that does not edit.
TEST_F(HostTest, TheKeyboardComesAndGoesOnlyWithAFieldBeingEdited) {
    FieldScreen screen;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return screen.build(); }); };
    for (const char* command : {"keyboard show", "keyboard hide"}) {
        SCOPED_TRACE(command);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(command), kHostExitFailed);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(hostSaid(std::string("error: line 1: keyboard: no text field is being edited, so there is no "
                                         "keyboard to ") +
                             (std::string(command) == "keyboard show" ? "show" : "hide") + " (tap one first)"))
            << hostLog();
        EXPECT_FALSE(Keyboard::isVisible());
    }

    // (192, 437) is the key "h" once the keyboard is up, and the button beneath it otherwise.
    log.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("tap name; advance 0.25; keyboard show; tap-at 192 437; keyboard hide; advance 0.25; tap-at 192 437; "
                  "keyboard show"),
              kHostExitFailed)
        << hostLog();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hostSaid("-> the keyboard is already shown for TextField #name")) << hostLog();
    EXPECT_TRUE(hostSaid("-> editing of TextField #name \"h\" ended; the keyboard goes down")) << hostLog();
    EXPECT_FALSE(screen.field->isEditing());
    EXPECT_FALSE(Keyboard::isVisible());
    EXPECT_EQ(screen.field->text(), "h");  // the key, typed while the field edited
    EXPECT_EQ(screen.taps, 1);             // the same place once the edit ended
    EXPECT_TRUE(hostSaid("keyboard: no text field is being edited, so there is no keyboard to show")) << hostLog();

    // A field whose keyboard the application put away while it edits gets it back.
    log.clear();
    screen.taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return screen.build(); });
        RunLoop::main().addTimer(1, [](Timer&) { Keyboard::hide(); });
    };
    EXPECT_EQ(run("tap name; advance 1; keyboard show; advance 0.25; tap-at 192 437"), kHostExitSuccess) << hostLog();
    EXPECT_TRUE(hostSaid("-> the keyboard rises for TextField #name")) << hostLog();
    EXPECT_EQ(screen.field->text(), "h");
    EXPECT_EQ(screen.taps, 0);
}

// ---- the clock ----

// Every time a command takes on the clock is bounded: beyond it the script is refused before anything runs, at once.
TEST_F(HostTest, NoCommandTakesLongerOnTheClockThanItsBound) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return buttonScreen(&taps); }); };
    struct Case {
        std::string command;
        std::string error;
    };
    const Case cases[] = {
        {"advance 1e300", "\"advance 1e300\": 1e+300 seconds is longer than advance may take on the clock (at most "
                          "86400 seconds)"},
        {"advance 86400.5", "86400.5 seconds is longer than advance may take on the clock"},
        {"drag 160 450 160 100 1e300", "\"drag 160 450 160 100 1e300\": 1e+300 seconds is longer than a finger of "
                                       "drag may take on the clock (at most 600 seconds)"},
        {"drag 160 450 160 100 1e8", "1e+08 seconds is longer than a finger of drag may take"},
        {"advance nan", "usage: advance SECONDS (a number from 0 to 86400)"},
        {"advance inf", "usage: advance SECONDS"},
        {"advance -1", "usage: advance SECONDS"},
        {"drag 160 450 160 100 nan", "usage: drag X1 Y1 X2 Y2 [SECONDS]"},
        {"drag 160 450 160 100 -inf", "usage: drag X1 Y1 X2 Y2 [SECONDS]"},
        {"drag 160 450 160 100 -0.1", "usage: drag X1 Y1 X2 Y2 [SECONDS]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto started = std::chrono::steady_clock::now();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run("tap go; " + c.command), kHostExitCannotStart);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 30);
        EXPECT_THAT(err, HasSubstr("line 1: "));
        EXPECT_THAT(err, HasSubstr(c.error));
    }
    EXPECT_EQ(taps, 0);  // nothing ran

    // At the bounds, the commands run: a day's wait, and a finger held for the longest drag in its steps.
    EXPECT_EQ(run("advance 86400; drag 160 10 160 12 600; tap go"), kHostExitSuccess) << hostLog();
    EXPECT_EQ(taps, 1);

    // A command made without the script's reader is held to the same bounds by the runner.
    CommandRunner runner(std::make_shared<VirtualClock>(), {}, [] {});
    ControlCommand advance;
    advance.kind = ControlCommandKind::Advance;
    advance.seconds = 1e300;
    Status refused = runner.run(advance);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().message, HasSubstr("advance: 1e+300 seconds is not a time advance may take"));
}

// ---- covers a person names ----

// A cover that does not hold the screen but that a person names (as the share panel and the first-run guides name
// themselves): what lies beneath it is refused with its name, and no key reaches a field beneath it.
TEST_F(HostTest, ARefusalNamesTheCoverAsAPersonNamesIt) {
    FieldScreen screen;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return screen.build(); });
        RunLoop::main().addTimer(1, [&d](Timer&) {
            auto panel = View::make({0, 50, 320, 250});
            panel->setCoverName("the share panel");
            d.window->rootViewController()->view()->addSubview(panel);
        });
    };
    struct Case {
        std::string command;
        std::string line;
    };
    const std::string field = "TextField #name \"ab\" lies beneath the share panel";
    const Case cases[] = {
        {"tap name", "error: line 2: tap: TextField #name \"ab\" lies beneath the share panel"},
        {"type c", "error: line 2: type: " + field},
        {"return", "error: line 2: return: " + field},
        {"keyboard hide", "error: line 2: keyboard: " + field},
        {"tap-at 100 200", "-> hit View; nothing responded: the share panel lies there"},
        {"drag 100 200 100 100", "-> dragged View; nothing beneath took it: the share panel lies there"},
        // The keyboard lies over the lower screen, but its keys do not reach the field beneath the panel.
        {"tap-at 192 437", "-> the keyboard took the touch, but no key reaches the field: " + field},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        log.clear();
        ::testing::internal::CaptureStderr();
        run("tap name; type ab; advance 1\n" + c.command);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(hostSaid(c.line)) << hostLog();
        EXPECT_EQ(screen.field->text(), "ab");
        EXPECT_EQ(screen.taps, 0);
    }
}

// ---- content that glides ----

// A list of buttons (each counting its taps) in a scroll view "list" that scrolls up and down.
struct ListScreen {
    std::shared_ptr<ScrollView> list;
    std::vector<int> taps = std::vector<int>(40);

    std::shared_ptr<View> build() {
        auto root = View::make(Screen::main().bounds());
        list = ScrollView::make({0, 100, 320, 400});
        list->setAccessibilityIdentifier("list");
        list->setContentSize({320, 4000});
        for (int i = 0; i < 40; ++i) {
            auto row = Button::make(ButtonType::Custom, {0, 100.0 * i, 320, 100});
            row->setTitle(format("row %d", i));
            row->addAction(ControlEventTouchUpInside, [this, i](Control&) { ++taps[std::size_t(i)]; });
            list->addSubview(row);
        }
        root->addSubview(list);
        return root;
    }
    int allTaps() const { return std::accumulate(taps.begin(), taps.end(), 0); }
};

// Content a finger throws glides on over the clock: a touch on it while it moves stops it there and reaches nothing
// in it, and a clock moved on past the glide finds it at rest.
TEST_F(HostTest, ATouchOnGlidingContentStopsItThereAndReachesNothingElse) {
    ListScreen screen;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return screen.build(); }); };
    // The swipe's finger travels 133.3 points up in 0.133 s; a quarter second at 1000 points a second runs on.
    EXPECT_EQ(run("swipe up list; tap-at 160 300; advance 1; dump defaults"), kHostExitSuccess) << hostLog();
    EXPECT_TRUE(hostSaid("-> swiped up ScrollView #list; the content moves from (0, 0) to (0, 133.333) and glides on "
                         "to (0, 383.33"))
        << hostLog();
    EXPECT_TRUE(hostSaid("-> the touch stopped the gliding ScrollView #list at (0, 133.333); nothing beneath took it"))
        << hostLog();
    EXPECT_EQ(screen.allTaps(), 0);
    EXPECT_NEAR(screen.list->contentOffset().y, 133.333, 1e-3);
    EXPECT_FALSE(screen.list->isDecelerating());

    // Left alone, it comes to rest; a tap then reaches the row under the finger.
    log.clear();
    EXPECT_EQ(run("swipe up list; advance 1; tap-at 160 300"), kHostExitSuccess) << hostLog();
    EXPECT_NEAR(screen.list->contentOffset().y, 383.333, 1e-3);
    EXPECT_EQ(screen.allTaps(), 1);
    EXPECT_EQ(screen.taps[5], 1);  // (300 - 100 + 383.3) / 100

    // A second swipe while it glides carries on from where the finger caught it.
    log.clear();
    EXPECT_EQ(run("swipe up list; advance 0.1; swipe up list; advance 1"), kHostExitSuccess) << hostLog();
    EXPECT_TRUE(hostSaid("-> swiped up the gliding ScrollView #list; the content moves from (0, ")) << hostLog();
    EXPECT_GT(screen.list->contentOffset().y, 383.333 + 133.333);
}

// The speed at the lift is the finger's last movement, however quick: a finger that moves and lifts within one step
// of the clock throws the content furthest.
TEST_F(HostTest, AFlickThatLiftsWithinOneStepOfTheClockThrowsTheContent) {
    ListScreen screen;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return screen.build(); }); };
    EXPECT_EQ(run("drag 160 400 160 300 0; advance 1"), kHostExitSuccess) << hostLog();
    const double instant = screen.list->contentOffset().y;
    EXPECT_TRUE(hostSaid("it dragged ScrollView #list: the content moves from (0, 0) to (0, 100) and glides on to")) << hostLog();
    EXPECT_GT(instant, 100);
    EXPECT_EQ(run("drag 160 400 160 300 0.1; advance 1"), kHostExitSuccess) << hostLog();
    const double quick = screen.list->contentOffset().y;
    EXPECT_GT(quick, 100);
    EXPECT_GT(instant, quick);
}

}  // namespace
