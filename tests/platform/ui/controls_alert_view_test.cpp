/*
 * Checks alert views from creation to dismissal: button indexes, delegate calls, log lines, and
 * the windows that hold alerts on screen. Clicks come from the host through clickTopAlertButton,
 * from code, or from a simulated tap, and a click leads on to the dismissal. Shown alerts form a
 * shared stack with the newest on top. The animated end of a dismissal depends on the clock, so
 * tests advance it before they expect didDismiss.
 */
#include "controls_fixture.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"

using namespace platform;
using namespace controlstest;

namespace {

class AlertViewTest : public ControlsTest {};

// Records the delegate calls as "<call> <index>" with the clock time.
class RecordingAlertDelegate : public AlertViewDelegate {
public:
    void alertViewClickedButtonAtIndex(AlertView& alert, int index) override { note("clicked", alert, index); }
    void alertViewWillDismissWithButtonIndex(AlertView& alert, int index) override { note("willDismiss", alert, index); }
    void alertViewDidDismissWithButtonIndex(AlertView& alert, int index) override { note("didDismiss", alert, index); }

    // The time is in whole tenths of a second, cut off rather than rounded: 0.6 s gives t=6 and
    // 0.25 s would give t=2. The tag shows which alert made the call.
    void note(const std::string& call, AlertView& alert, int index) {
        calls.push_back(call + " " + std::to_string(index) + " tag=" + std::to_string(alert.tag()) + " t=" +
                        std::to_string(int(Clock::current() * 10)));
    }
    std::vector<std::string> calls;
};

TEST_F(AlertViewTest, ShownAlertIsLoggedWithTitleMessageAndButtons) {
    auto delegate = std::make_shared<RecordingAlertDelegate>();
    // The cancel button takes index 0 and the others follow in order, so "Share" is 1 and "Again"
    // is 2.
    auto alert = AlertView::make("Save_Success", "Saved to the album", delegate, "OK", {"Share", "Again"});
    alert->setTag(2);
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Again");
    // An index past the end gives an empty title instead of failing.
    EXPECT_EQ(alert->buttonTitleAtIndex(3), "");
    EXPECT_FALSE(alert->isVisible());

    alert->show();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(log.messages("alert"),
              (std::vector<std::string>{R"(show "Save_Success" "Saved to the album" buttons: "OK", "Share", "Again")"}));
    EXPECT_EQ(AlertView::topAlert(), alert);
    EXPECT_EQ(alert->describeExtra(), R"("Save_Success" "Saved to the album" ["OK", "Share", "Again"])");

    alert->show();  // already shown: nothing more
    EXPECT_EQ(log.messages("alert").size(), 1u);
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
}

TEST_F(AlertViewTest, HostButtonZeroCallsTheDelegateWithZeroThenDismisses) {
    auto delegate = std::make_shared<RecordingAlertDelegate>();
    {
        auto alert = AlertView::make("Title", "", delegate, "OK", {});
        alert->setTag(2);
        alert->show();
    }  // the owner lets go: the screen keeps the alert alive

    // Clicking needs no reference to the alert, as it goes to whichever is on top.
    ASSERT_TRUE(AlertView::clickTopAlertButton(0).ok());
    // Both calls are made before the click returns, and the alert has already left the visible
    // list by then. Only didDismiss waits for the animation.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"clicked 0 tag=2 t=0", "willDismiss 0 tag=2 t=0"}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    clock->advance(AlertView::kDismissDuration);
    // A time of t=2 means the dismissal took at least 0.2 s and less than 0.3 s.
    EXPECT_EQ(delegate->calls.back(), "didDismiss 0 tag=2 t=2");
    EXPECT_EQ(log.messages("alert"), (std::vector<std::string>{R"(show "Title" "" buttons: "OK")",
                                                                R"(click 0 "OK" on "Title")",
                                                                R"(dismiss "Title" with button 0)"}));
}

TEST_F(AlertViewTest, HostButtonErrors) {
    auto noAlert = AlertView::clickTopAlertButton(0);
    ASSERT_FALSE(noAlert.ok());
    EXPECT_EQ(noAlert.error().domain, kAlertErrorDomain);
    EXPECT_EQ(noAlert.error().code, int(AlertError::NoAlert));

    auto alert = AlertView::make("One button", "m", nullptr, "OK");
    alert->show();
    // With a single button, 0 is the one valid index; 1 is just past the end and -1 just before
    // the start.
    for (int bad : {1, -1}) {
        auto status = AlertView::clickTopAlertButton(bad);
        ASSERT_FALSE(status.ok()) << bad;
        EXPECT_EQ(status.error().code, int(AlertError::NoSuchButton));
    }
    EXPECT_TRUE(alert->isVisible());  // a bad index changes nothing
}

TEST_F(AlertViewTest, AlertsWithoutButtonsOrDelegate) {
    auto alert = AlertView::make("", "Loading...");
    alert->show();
    EXPECT_EQ(log.messages("alert").back(), R"(show "" "Loading..." buttons: none)");
    // A click needs an existing button, but the dismissal below takes index 0 even though the
    // alert has none.
    EXPECT_FALSE(alert->clickButtonAtIndex(0));
    alert->dismissWithClickedButtonIndex(0, true);  // no delegate: nothing to tell
    EXPECT_FALSE(alert->isVisible());
    // Lets the animated dismissal run to its end, the point where a delegate would hear
    // didDismiss.
    clock->advance(1);
}

TEST_F(AlertViewTest, DismissByCodeSkipsTheClickAndTellsAtOnceWithoutAnimation) {
    auto delegate = std::make_shared<RecordingAlertDelegate>();
    auto alert = AlertView::make("", "numberOfWords", delegate, "Ok");
    alert->show();
    // The limit alert closes itself from a one-shot timer, without animation.
    RunLoop::main().addTimer(0.6, [alert](Timer&) { alert->dismissWithClickedButtonIndex(0, false); });
    clock->advance(0.6);
    // No "clicked" entry appears, since dismissing by code is not a click. Both calls carry t=6,
    // because without animation nothing separates them.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willDismiss 0 tag=0 t=6", "didDismiss 0 tag=0 t=6"}));
    // Closing it again has no effect.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(delegate->calls.size(), 2u);
    EXPECT_FALSE(alert->clickButtonAtIndex(0));
}

TEST_F(AlertViewTest, NewestAlertIsOnTopAndTheOlderComesBack) {
    auto older = AlertView::make("older", "", nullptr, "A");
    auto newer = AlertView::make("newer", "", nullptr, "B", {"C"});
    older->show();
    newer->show();
    // The list runs from oldest to newest, so the top alert is the last one.
    EXPECT_EQ(AlertView::visibleAlerts(), (std::vector<AlertView::Ptr>{older, newer}));
    // Index 1 is "C", as the cancel button "B" holds 0.
    ASSERT_TRUE(AlertView::clickTopAlertButton(1).ok());
    EXPECT_EQ(AlertView::topAlert(), older);
    // Entries 0 and 1 are the two show lines, which puts the click at 2.
    EXPECT_EQ(log.messages("alert")[2], R"(click 1 "C" on "newer")");
}

// On screen an alert lies in a window of its own, above the normal windows, covering the screen; only the top alert's
// window shows, and the one beneath comes back when the top one goes.
TEST_F(AlertViewTest, EachAlertHoldsTheScreenInAWindowOfItsOwn) {
    auto window = Window::make(Screen::main().bounds());
    window->makeKeyAndVisible();
    auto older = AlertView::make("older", "", nullptr, "A");
    auto newer = AlertView::make("newer", "", nullptr, "B", {"C", "D"});
    older->show();
    newer->show();
    // Lists the visible windows by class name, adding the text of the first subview where there is
    // one. The plain window has no subviews and so appears as "Window" alone.
    auto shown = [] {
        std::vector<std::string> out;
        for (auto& w : Application::shared().windows()) {
            if (!w->isVisible()) continue;
            out.push_back(w->className() + (w->subviews().empty() ? "" : " " + w->subviews()[0]->visibleText()));
        }
        return out;
    };
    // The older alert is still shown as far as the stack goes, but its window is hidden while the
    // newer one covers it.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Window", "AlertWindow newer"}));
    EXPECT_EQ(Application::shared().keyWindow(), window);  // an alert does not take the key window
    ASSERT_TRUE(newer->window());
    EXPECT_EQ(newer->window()->windowLevel(), kWindowLevelAlert);
    // Described as the phone's system describes its alert window, the application's window as a plain one.
    EXPECT_EQ(newer->window()->systemClassName(), "_UIAlertOverlayWindow");
    EXPECT_EQ(newer->window()->description(), "<_UIAlertOverlayWindow: frame = (0 0; 320 568)>");
    EXPECT_EQ(window->description(), "<UIWindow: frame = (0 0; 320 568)>");
    EXPECT_EQ(newer->frame(), Screen::main().bounds());

    // A tap anywhere but on a button lands on the dimmed alert; a tap on a button (three buttons: one column) clicks it.
    const Rect box = newer->boxFrame();
    // The point (10, 10) lies outside the box, so the hit falls on the alert itself, whose frame
    // fills the screen.
    EXPECT_EQ(tapAt(*newer->window(), {10, 10}).hitView, newer);
    // Skips the bottom row of 44 and goes half a row, 22, into the next: 66 above the lower edge
    // of the box, in the middle of the three rows.
    const TapResult onC = tapAt(*newer->window(), {box.midX(), box.maxY() - 44 - 22});
    ASSERT_TRUE(onC.control);
    EXPECT_EQ(onC.control->visibleText(), "C");
    EXPECT_EQ(log.messages("alert").back(), R"(dismiss "newer" with button 1)");
    // The window goes with the dismissal, without the clock being advanced, and the older alert's
    // window shows again at once.
    EXPECT_FALSE(newer->window());
    EXPECT_EQ(shown(), (std::vector<std::string>{"Window", "AlertWindow older"}));
    older->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Window"}));
}

// A message longer than the screen is cut so that the buttons stay where a finger reaches them.
TEST_F(AlertViewTest, ALongMessageLeavesTheButtonsOnTheScreen) {
    auto alert = AlertView::make("Long", std::string(4000, 'x'), nullptr, "OK", {"Again"});
    alert->show();
    const Rect box = alert->boxFrame();
    // The box keeps 20 free at the top and bottom: on a screen 568 high it has to lie between 20
    // and 548.
    EXPECT_GE(box.y(), 20);
    EXPECT_LE(box.maxY(), Screen::main().bounds().height() - 20);
    // Two buttons share one row, unlike the column of three above, so a point 30 in from the right
    // edge and 22 up from the bottom finds the second button.
    const TapResult again = tapAt(*alert->window(), {box.maxX() - 30, box.maxY() - 22});
    ASSERT_TRUE(again.control);
    EXPECT_EQ(again.control->visibleText(), "Again");
}

TEST_F(AlertViewTest, AddedButtonsFollowTheCancelButton) {
    auto alert = AlertView::make("t", "m", nullptr, "Cancel");
    // The return value is the index of the new button, which continues after the cancel button at
    // 0.
    EXPECT_EQ(alert->addButtonWithTitle("First"), 1);
    EXPECT_EQ(alert->addButtonWithTitle("Second"), 2);
    auto plain = AlertView::make("t", "m");
    // Without a cancel button its index is -1, and so is the first other index until a button is
    // added; that button then starts at 0.
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), -1);
    EXPECT_EQ(plain->addButtonWithTitle("Only"), 0);
    EXPECT_EQ(plain->firstOtherButtonIndex(), 0);
}

TEST_F(AlertViewTest, DelegateIsNotRetained) {
    auto delegate = std::make_shared<RecordingAlertDelegate>();
    auto alert = AlertView::make("t", "m", delegate, "OK");
    // This was the only owning reference, so the alert's delegate reads as null from here on.
    delegate.reset();
    EXPECT_EQ(alert->delegate(), nullptr);
    alert->show();
    // The result tells whether the button exists, not whether a delegate heard the click.
    EXPECT_TRUE(alert->clickButtonAtIndex(0));  // nobody to tell; no crash
    clock->advance(1);
}

}  // namespace
