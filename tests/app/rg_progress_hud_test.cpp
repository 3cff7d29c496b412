// The progress HUD on the virtual clock: activity counting, timed dismissal, layout by the text metrics, masks, the
// keyboard and orientation, notifications and drawing.

#include "app/rg_progress_hud.h"

#include "platform/core/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/font.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace platform;

namespace {

// One notification as the observer received it; `posted` keeps them in order of arrival.
struct Posted {
    std::string name;
    std::string status;  // the user info's status text, "-" when there is none
};

// Fixture that starts each test at virtual time 0 with a reset application, a hidden keyboard, a
// new HUD and default appearance. It records the HUD's five notifications, so tests can check
// their order, number and status text.
class RGProgressHUDTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the rest, so that what follows runs on virtual time and a fire date
        // equals the seconds since the start.
        clock = VirtualClock::installNew(0);
        (void)RunLoop::main();
        Application::shared().reset();
        Keyboard::reset();
        // Fixes the screen at 320 x 568, on which the hand-worked positions in this file rest.
        ASSERT_TRUE(Device::select("iphone5-ios7").ok());
        RGProgressHUD::discardSharedView();
        // The appearance is shared by all HUDs and is not part of the view, so discarding the view
        // does not reset it.
        RGProgressHUD::appearance() = RGProgressHUDAppearance{};
        // Made after the device is chosen, as its size comes from the screen.
        window = Window::make(Screen::main().bounds());
        window->makeKeyAndVisible();
        for (const char* name : {kRGProgressHUDWillAppearNotification, kRGProgressHUDDidAppearNotification,
                                 kRGProgressHUDWillDisappearNotification, kRGProgressHUDDidDisappearNotification,
                                 kRGProgressHUDDidReceiveTouchEventNotification}) {
            // Registered under `this`, so that the one removeObserver(this) in TearDown drops all
            // five. The block captures the fixture and must not outlive it.
            NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification& note) {
                const Value& status = note.userInfo.get(kRGProgressHUDStatusUserInfoKey);
                // A missing status, or one that is not a string, is kept as "-", which sets it
                // apart from an empty text.
                posted.push_back({note.name, status.isString() ? status.toString() : "-"});
            });
        }
    }
    void TearDown() override {
        // First, so that nothing the clean-up below may post is recorded any more.
        NotificationCenter::defaultCenter().removeObserver(this);
        RGProgressHUD::discardSharedView();
        RGProgressHUD::appearance() = RGProgressHUDAppearance{};
        Keyboard::reset();
        // The loop is drained here while the window still exists, and once more after the
        // application's reset, so queued work does not run into the next test.
        RunLoop::main().runUntilIdle();
        window.reset();
        Application::shared().reset();
        RunLoop::main().runUntilIdle();
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& p : posted) out.push_back(p.name);
        return out;
    }
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        // The comparison is a bool and adds 0 or 1.
        for (auto& p : posted) n += p.name == name;
        return n;
    }
    static std::shared_ptr<RGProgressHUD> hud() { return RGProgressHUD::sharedView(); }
    // On screen: visible, in the window, with a box a person can see.
    bool onScreen() const {
        // Checks the box's alpha because the None and Clear masks fade the box alone. With Black
        // or Gradient the whole view fades and the box stays at 1, so the result then rests on
        // isVisible().
        auto h = hud();
        return RGProgressHUD::isVisible() && h->window() == window.get() && h->currentHudView() &&
               h->currentHudView()->alpha() == 1;
    }

    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<Window> window;
    std::vector<Posted> posted;
    // A member, so it captures the log through the whole test; the accessibility test reads it.
    LogCapture log;
};

TEST_F(RGProgressHUDTest, DisplayDurationGrowsWithTheTextAndIsCappedFrom79Characters) {
    struct Case {
        std::string text;
        double seconds;
    };
    // The expected times follow 0.3 s plus 0.06 s for each UTF-16 unit, at most 5 s: 78 units give
    // 0.3 + 4.68 = 4.98, and 79 would give 5.04.
    const std::vector<Case> cases = {
        {"", 0.3},
        {"0123456789", 0.9},
        {std::string(77, 'x'), 0.3 + 0.06 * 77},
        {std::string(78, 'x'), 4.98},  // still under the cap
        {std::string(79, 'x'), 5.0},   // 5.04 capped
        {std::string(500, 'x'), 5.0},
        {"确定", 0.42},                // characters, not bytes
        {"\xF0\x9F\x98\x80", 0.42},    // one emoji is two UTF-16 units
    };
    for (const auto& c : cases) {
        // A failure names the length in bytes, not the text, as some texts are hundreds of
        // characters long.
        EXPECT_NEAR(RGProgressHUD::displayDurationForString(c.text), c.seconds, 1e-9) << c.text.size() << " bytes";
    }
    EXPECT_LT(RGProgressHUD::displayDurationForString(std::string(78, 'x')), 5.0);
}

TEST_F(RGProgressHUDTest, TwoShowsAndOnePopKeepItShownTheSecondPopDismisses) {
    // Each show opens one activity and each popActivity() closes one. Only the pop that brings the
    // count to 0 dismisses.
    RGProgressHUD::show();
    RGProgressHUD::show();
    EXPECT_EQ(hud()->activityCount(), 2u);
    EXPECT_EQ(count(kRGProgressHUDWillAppearNotification), 1u);  // the second show only updates
    // Will-appear is posted at the show itself, did-appear when the 0.15 s animation has ended.
    clock->advance(0.15);
    EXPECT_EQ(count(kRGProgressHUDDidAppearNotification), 1u);

    RGProgressHUD::popActivity();
    EXPECT_EQ(hud()->activityCount(), 1u);
    EXPECT_EQ(count(kRGProgressHUDWillDisappearNotification), 0u);
    // Well past any fade, to show that the first pop set nothing going.
    clock->advance(1);
    EXPECT_TRUE(onScreen());

    RGProgressHUD::popActivity();
    EXPECT_EQ(hud()->activityCount(), 0u);
    EXPECT_EQ(count(kRGProgressHUDWillDisappearNotification), 1u);
    EXPECT_EQ(count(kRGProgressHUDDidDisappearNotification), 0u);
    // This step and the next enclose the end of the fade: nothing at 0.149 s, the notification at
    // 0.150 s.
    clock->advance(0.149);
    EXPECT_EQ(count(kRGProgressHUDDidDisappearNotification), 0u);
    clock->advance(0.001);
    EXPECT_EQ(count(kRGProgressHUDDidDisappearNotification), 1u);
    EXPECT_FALSE(RGProgressHUD::isVisible());
    // When the fade ends, the overlay and the box are released and the view leaves its window.
    // They are null from then until the next show.
    EXPECT_EQ(hud()->currentOverlayView(), nullptr);
    EXPECT_EQ(hud()->currentHudView(), nullptr);
    EXPECT_EQ(hud()->window(), nullptr);
    EXPECT_TRUE(window->subviews().empty());

    // Nothing open: a further pop neither wraps the count nor posts anything.
    posted.clear();
    RGProgressHUD::popActivity();
    EXPECT_EQ(hud()->activityCount(), 0u);
    EXPECT_TRUE(posted.empty());
}

TEST_F(RGProgressHUDTest, SuccessWithTenCharactersIsGoneAtTheFormulasTime) {
    RGProgressHUD::showSuccessWithStatus("Saved all!");  // 10 characters: 0.3 + 0.6 = 0.9 s
    // An ASSERT, because the next line goes through the pointer.
    ASSERT_NE(hud()->fadeOutTimer(), nullptr);
    // The fire date is a time on the clock, not a wait; the two are equal here only because the
    // clock still stands at 0.
    EXPECT_NEAR(hud()->fadeOutTimer()->fireDate(), 0.9, 1e-9);
    // Shown while hidden: the spinner form first (no status), then the picture.
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].name, kRGProgressHUDWillAppearNotification);
    EXPECT_EQ(posted[0].status, "-");
    EXPECT_FALSE(hud()->spinnerView()->isAnimating());
    EXPECT_FALSE(hud()->imageView()->isHidden());
    EXPECT_EQ(hud()->stringLabel()->text(), "Saved all!");

    // The timer starts the hide at 0.9 s, so the HUD must still be whole a millisecond before.
    clock->advance(0.899);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(count(kRGProgressHUDWillDisappearNotification), 0u);
    clock->advance(0.001);
    ASSERT_EQ(count(kRGProgressHUDWillDisappearNotification), 1u);
    EXPECT_EQ(posted.back().status, "Saved all!");
    clock->advance(0.15);
    EXPECT_EQ(count(kRGProgressHUDDidDisappearNotification), 1u);
    EXPECT_EQ(posted.back().name, kRGProgressHUDDidDisappearNotification);
    // The status is still sent when the fade has ended, so the clean-up must not lose the text
    // before this notification is built.
    EXPECT_EQ(posted.back().status, "Saved all!");
    EXPECT_FALSE(RGProgressHUD::isVisible());
    EXPECT_TRUE(window->subviews().empty());
}

TEST_F(RGProgressHUDTest, ATimedHideNeverHidesAHudShownAgainAfterIt) {
    // Shown again before the timer fires: the show cancels the timer.
    RGProgressHUD::showErrorWithStatus("Failed");
    // "Failed" has 6 characters, so its hide is due at 0.3 + 0.36 = 0.66 s; 0.5 s is still before
    // it.
    clock->advance(0.5);
    RGProgressHUD::showWithStatus("Retrying");
    EXPECT_EQ(hud()->fadeOutTimer(), nullptr);
    // Far beyond 0.66 s: a timer left running would have hidden the HUD by now.
    clock->advance(5);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(count(kRGProgressHUDWillDisappearNotification), 0u);

    // Shown again while the timed hide is animating out: the HUD comes back and stays.
    RGProgressHUD::showSuccessWithStatus("Done");  // 0.54 s
    clock->advance(0.54);
    ASSERT_EQ(count(kRGProgressHUDWillDisappearNotification), 1u);
    // The alpha reads as its end value as soon as the fade starts, though the fade still has 0.15
    // s to run.
    EXPECT_EQ(hud()->currentHudView()->alpha(), 0);  // fading out
    clock->advance(0.05);
    std::size_t appearsBefore = count(kRGProgressHUDWillAppearNotification);
    RGProgressHUD::showWithStatus("Again");
    // A show during the fade counts as a new appearance and posts again, unlike a show on a HUD
    // that is fully up.
    EXPECT_EQ(count(kRGProgressHUDWillAppearNotification), appearsBefore + 1);
    clock->advance(0.5);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(hud()->stringLabel()->text(), "Again");
    // The end of the interrupted fade has passed by now. Had its clean-up run, it would have
    // posted this and taken the box away.
    EXPECT_EQ(count(kRGProgressHUDDidDisappearNotification), 0u);
    EXPECT_TRUE(hud()->spinnerView()->isAnimating());
    // And it still reacts to the keyboard (observers kept, registered once).
    Keyboard::show();
    EXPECT_EQ(hud()->currentHudView()->center().y, 176);
    // A later dismissal works normally.
    RGProgressHUD::dismiss();
    clock->advance(0.15);
    EXPECT_EQ(count(kRGProgressHUDDidDisappearNotification), 1u);
    EXPECT_FALSE(RGProgressHUD::isVisible());
}

TEST_F(RGProgressHUDTest, AShowDuringAnyDismissalSkipsItsCleanUp) {
    RGProgressHUD::showWithMaskType(RGProgressHUDMaskTypeBlack);
    clock->advance(0.15);
    RGProgressHUD::dismiss();
    // That differs from the test above, where only the box fades, so here the show must bring back
    // the view's own alpha.
    EXPECT_EQ(hud()->alpha(), 0);  // the black mask fades the whole view
    clock->advance(0.1);
    RGProgressHUD::show();
    // 0.2 s after the dismissal, past the 0.15 s at which its clean-up would have run.
    clock->advance(0.1);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(count(kRGProgressHUDDidDisappearNotification), 0u);
}

TEST_F(RGProgressHUDTest, ClassDismissWhileHiddenDoesNothingInstanceDismissAlwaysPosts) {
    RGProgressHUD::dismiss();
    EXPECT_TRUE(posted.empty());
    // The class method asks first whether the HUD is visible; the instance method does not, and
    // goes through the whole dismissal.
    hud()->dismissHUD();
    // Compares the whole list, so exactly one notification may have been posted so far.
    EXPECT_EQ(names(), (std::vector<std::string>{kRGProgressHUDWillDisappearNotification}));
    clock->advance(0.15);
    EXPECT_EQ(count(kRGProgressHUDDidDisappearNotification), 1u);
}

TEST_F(RGProgressHUDTest, BoxAndLabelFollowTheTextMeasurement) {
    const Font font = Font::boldSystemFont(16);
    struct Case {
        std::string status;
        double boxWidth, boxHeight;
        Rect label;
    };
    // Hand-worked with the advance table (bold is 1.1 times wider, a line is 19.2 points, rounded up to 20):
    //   "Loading..." 4559 thousandths of an em -> 80.24 points -> 81 wide: text width 100, box 124 x 100.
    //   "Please wait..." 6281 -> 110.55 -> 111 wide: text width 2 * ceil(111 / 2) = 112, box 136 x 100.
    //   a text that wraps within 200 points: two lines, 39 high, box taller than 100: label at x 12.
    const std::string twoLines = "Uploading your avatar picture now";
    Size wrapped = measureText(twoLines, font, {200, 300});
    // Two lines of 19.2 make 38.4, rounded up to 39. If the text stopped wrapping, the third case
    // would no longer test the tall box, so the test ends here.
    ASSERT_EQ(wrapped.height, 39);
    // The layout's rule for the text width: at least 100, otherwise rounded up to an even number,
    // as 111 becomes 112.
    const double wrappedText = wrapped.width <= 100 ? 100 : 2 * std::ceil(wrapped.width / 2);
    // The box is the text width plus 24 and the text height plus 80: 100 + 24 = 124 by 20 + 80 =
    // 100, and 39 + 80 = 119 for two lines. An empty status gives a plain 100 x 100 box.
    const std::vector<Case> cases = {
        {"Loading...", 124, 100, {0, 66, 124, 20}},
        {"Please wait...", 136, 100, {0, 66, 136, 20}},
        {twoLines, wrappedText + 24, 119, {12, 66, wrappedText, 39}},
        {"", 100, 100, {0, 0, 0, 0}},
    };
    // Checks the measuring on its own, so that a wrong font width shows up here and not only as a
    // wrong box.
    EXPECT_EQ(measureText("Loading...", font, {200, 300}), (Size{81, 20}));
    EXPECT_EQ(measureText("Please wait...", font, {200, 300}), (Size{111, 20}));
    for (const auto& c : cases) {
        // The HUD is not dismissed between cases, so each layout must replace all of the one
        // before, down to the empty label frame of the last case.
        RGProgressHUD::showWithStatus(c.status);
        auto box = hud()->currentHudView();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->bounds(), (Rect{0, 0, c.boxWidth, c.boxHeight})) << c.status;
        EXPECT_EQ(hud()->stringLabel()->frame(), c.label) << c.status;
        const bool text = !c.status.empty();
        // The spinner's centre lies half a point past the rounded middle: 124 / 2 + 0.5 = 62.5.
        // The picture below sits on the middle itself, at 62.
        EXPECT_EQ(hud()->spinnerView()->center(),
                  text ? (Point{std::ceil(c.boxWidth / 2) + 0.5, 40.5})
                       : (Point{std::ceil(c.boxWidth / 2) + 0.5, std::ceil(c.boxHeight / 2) + 0.5}))
            << c.status;
        EXPECT_EQ(hud()->imageView()->center(),
                  text ? (Point{c.boxWidth / 2, 36}) : (Point{c.boxWidth / 2, c.boxHeight / 2}));
        EXPECT_EQ(hud()->accessibilityLabel(), c.status);
    }
    // The box stands at x = half the screen width, y = floor(568 * 0.45).
    EXPECT_EQ(hud()->currentHudView()->center(), (Point{160, 255}));
}

TEST_F(RGProgressHUDTest, ProgressRingAndALayoutWithoutPictureRow) {
    RGProgressHUD::showProgress(0.25, "Uploading");
    EXPECT_EQ(hud()->activityCount(), 0u);  // only progress 0 counts as an activity
    // Holding the layers here keeps them alive after the HUD drops them, so the end of the test
    // can still look at them.
    auto ring = hud()->currentRingLayer();
    auto track = hud()->currentBackgroundRingLayer();
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(track, nullptr);
    EXPECT_DOUBLE_EQ(ring->strokeEnd, 0.25);
    EXPECT_DOUBLE_EQ(track->strokeEnd, 1);
    EXPECT_EQ(ring->lineWidth, 6);
    EXPECT_EQ(ring->lineJoin, "bevel");
    EXPECT_EQ(ring->strokeColor, Color::whiteColor());
    EXPECT_EQ(track->strokeColor, Color::white(0, 0.8));
    // Twice the ring's radius of 14.
    EXPECT_EQ(ring->bounds(), (Rect{0, 0, 28, 28}));
    // "Uploading" is narrower than 100 points: the box is 124 wide; the ring stands at (62, 36).
    EXPECT_EQ(ring->position(), (Point{62, 36}));
    EXPECT_EQ(track->position(), (Point{62, 36}));
    // The track lies under the ring in the box's layer.
    auto& sublayers = hud()->currentHudView()->layer().sublayers();
    // Gives the place in drawing order, back to front, or -1 when the layer is not there.
    auto indexOf = [&](const Layer* l) {
        for (std::size_t i = 0; i < sublayers.size(); ++i)
            if (sublayers[i].get() == l) return static_cast<int>(i);
        return -1;
    };
    // Needed before the comparison below, which a missing track at -1 would also pass.
    EXPECT_GE(indexOf(track.get()), 0);
    EXPECT_LT(indexOf(track.get()), indexOf(ring.get()));
    EXPECT_FALSE(hud()->spinnerView()->isAnimating());
    EXPECT_FALSE(hud()->imageView()->isHidden());

    // The empty picture is now shown, so a new status is laid out without the picture row.
    RGProgressHUD::setStatus("Uploading");
    // One line of 20 points plus 20 of margin; the label starts at y = 9, which leaves 11 below
    // it.
    EXPECT_EQ(hud()->currentHudView()->bounds().height(), 40);
    EXPECT_EQ(hud()->stringLabel()->frame().y(), 9);

    RGProgressHUD::showProgress(0);
    // Progress 0 opens an activity as show() does, so the show below brings the count to 2.
    EXPECT_EQ(hud()->activityCount(), 1u);
    // A spinner show drops the ring.
    RGProgressHUD::show();
    EXPECT_EQ(hud()->currentRingLayer(), nullptr);
    EXPECT_EQ(hud()->currentBackgroundRingLayer(), nullptr);
    // Clearing the HUD's pointers is not enough: the ring must also leave the box's layer, or it
    // would still be drawn under the spinner.
    EXPECT_EQ(ring->superlayer(), nullptr);
    EXPECT_EQ(ring->strokeEnd, 0);
    EXPECT_EQ(hud()->activityCount(), 2u);
}

TEST_F(RGProgressHUDTest, CirclePathStartsAtTheTopAndRunsClockwiseAroundItsOwnCorner) {
    // The centre passed in does not move the points. They run around (14, 14), the radius from the
    // corner, and the layer's frame puts the circle in place.
    auto path = RGProgressHUD::createCirclePathWithCenter({500, 500}, 14, 72);
    // 72 samples and one more that returns to the start and closes the circle.
    ASSERT_EQ(path.size(), 73u);
    EXPECT_NEAR(path[0].x, 14, 1e-9);
    EXPECT_NEAR(path[0].y, 0, 1e-9);
    // Compared exactly, unlike the other points: the last must be the very same point as the
    // first.
    EXPECT_EQ(path.back(), path.front());
    // 90 degrees on (18 samples of 5 degrees): the right-hand side.
    EXPECT_NEAR(path[18].x, 28, 1e-9);
    EXPECT_NEAR(path[18].y, 14, 1e-9);
    auto layer = RGProgressHUD::createRingLayerWithCenter({50, 40}, 14, 6, Color::whiteColor());
    // The frame is the centre less the radius, 50 - 14 = 36 and 40 - 14 = 26, with sides of 2 * 14
    // = 28.
    EXPECT_EQ(layer->frame(), (Rect{36, 26, 28, 28}));
    EXPECT_EQ(layer->fillColor, Color::clear());
}

TEST_F(RGProgressHUDTest, MasksDecideTouchesAndWhatFades) {
    // `clear` says that nothing is painted behind the box, and with it whether the box or the
    // whole view fades.
    struct Case {
        RGProgressHUDMaskType mask;
        bool catchesTouches;
        bool clear;
    };
    for (const Case& c : {Case{RGProgressHUDMaskTypeNone, false, true}, Case{RGProgressHUDMaskTypeClear, true, true},
                          Case{RGProgressHUDMaskTypeBlack, true, false},
                          Case{RGProgressHUDMaskTypeGradient, true, false}}) {
        SCOPED_TRACE(c.mask);
        // Each round counts its own notifications only.
        posted.clear();
        RGProgressHUD::showWithMaskType(c.mask);
        auto overlay = hud()->currentOverlayView();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->superview(), window.get());
        EXPECT_EQ(overlay->isUserInteractionEnabled(), c.catchesTouches);
        EXPECT_EQ(hud()->isClear(), c.clear);
        // Without a mask only the box is the accessibility element; with any mask it is the whole
        // view. The cast gives both arms of the choice one type.
        EXPECT_EQ(hud()->accessibilityElement(),
                  c.mask == RGProgressHUDMaskTypeNone ? hud()->currentHudView().get()
                                                      : static_cast<const View*>(hud().get()));
        // Appearing: the clear masks fade the box in, the others the whole view.
        EXPECT_EQ(hud()->alpha(), 1);
        EXPECT_EQ(hud()->currentHudView()->alpha(), 1);
        // A point outside the box, so the tap meets only the overlay. With no mask the overlay
        // takes no touches and nothing is posted.
        tapAt(*window, {10, 10});
        EXPECT_EQ(count(kRGProgressHUDDidReceiveTouchEventNotification), c.catchesTouches ? 1u : 0u);

        RGProgressHUD::dismiss();
        // Exactly one of the two alphas goes to 0: the box's for None and Clear, the whole view's
        // for Black and Gradient. The other stays at 1.
        EXPECT_EQ(hud()->alpha(), c.clear ? 1 : 0);
        EXPECT_EQ(hud()->currentHudView()->alpha(), c.clear ? 0 : 1);
        // Lets the clean-up finish, so the next mask starts from a hidden HUD.
        clock->advance(0.15);
        EXPECT_FALSE(RGProgressHUD::isVisible());
    }
}

TEST_F(RGProgressHUDTest, OverlayGoesToTheTopmostNormalLevelWindow) {
    auto second = Window::make(Screen::main().bounds());
    second->makeKeyAndVisible();
    auto alert = Window::make(Screen::main().bounds());
    // The alert window is the last one shown but has a higher level, so the overlay must pass over
    // it and choose `second`, which stands above the fixture's window.
    alert->setWindowLevel(kWindowLevelAlert);
    alert->makeKeyAndVisible();
    RGProgressHUD::show();
    EXPECT_EQ(hud()->currentOverlayView()->superview(), second.get());
}

TEST_F(RGProgressHUDTest, BoxKeepsClearOfTheKeyboardAndTurnsWithTheOrientation) {
    RGProgressHUD::showWithStatus("Wait");
    auto box = hud()->currentHudView();
    EXPECT_EQ(box->center(), (Point{160, 255}));

    // Will-show: floor((568 + 2 * 20 - 216) * 0.45) = 176, animated over the keyboard's 0.25 s.
    Keyboard::show();
    EXPECT_EQ(box->center(), (Point{160, 176}));
    bool keyboardAnimation = false;
    // Looks through all animations because the HUD's own appearance is still in flight beside the
    // keyboard's.
    for (auto& r : ViewAnimation::inFlight()) keyboardAnimation |= r.duration == Keyboard::kAnimationDuration;
    EXPECT_TRUE(keyboardAnimation);
    clock->advance(0.25);
    EXPECT_EQ(box->center(), (Point{160, 176}));
    Keyboard::hide();
    EXPECT_EQ(box->center(), (Point{160, 255}));

    // A show while the keyboard is up asks the keyboard height query.
    Keyboard::show();
    clock->advance(0.25);
    // The offset takes effect with the show below: 160 + 10 = 170 and 176 - 5 = 171.
    RGProgressHUD::setOffsetFromCenter({10, -5});
    RGProgressHUD::showWithStatus("Wait more");
    EXPECT_EQ(box->center(), (Point{170, 171}));
    // Taken back here so that the positions further down are again those without an offset.
    RGProgressHUD::resetOffsetFromCenter();
    Keyboard::hide();
    clock->advance(0.25);

    // Upside down: the box turns by pi and stands mirrored.
    Application::shared().setStatusBarOrientation(InterfaceOrientation::PortraitUpsideDown);
    // Mirrored about the screen's height: 568 - 255 = 313. The transform's a is cos(pi) = -1.
    EXPECT_EQ(box->center(), (Point{160, 568 - 255}));
    EXPECT_NEAR(box->transform().a, -1, 1e-12);
    // Landscape left: width and height swap; (y, x) and -pi/2.
    Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    // On its side the screen counts as 568 wide and 320 high: the usual y is floor(144) = 144 and
    // x is 568 / 2 = 284, and the two change places in the window. The transform's b is sin(-pi /
    // 2) = -1.
    EXPECT_EQ(box->center(), (Point{std::floor(320 * 0.45), 284}));
    EXPECT_NEAR(box->transform().b, -1, 1e-12);
    Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
    EXPECT_EQ(box->center(), (Point{160, 255}));

    // After the dismissal nothing is observed any more.
    RGProgressHUD::dismiss();
    clock->advance(0.15);
    std::size_t observers = NotificationCenter::defaultCenter().observerCount();
    Keyboard::show();
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), observers);
    EXPECT_EQ(hud()->currentHudView(), nullptr);
}

TEST_F(RGProgressHUDTest, AppearanceProxyIsKeptDefaultsAreNot) {
    auto h = hud();
    // Both defaults are read before the appearance is changed. That the red below still takes
    // effect shows that reading a default stores nothing in the view.
    EXPECT_EQ(h->hudForegroundColor(), Color::whiteColor());
    EXPECT_EQ(h->hudFont(), Font::boldSystemFont(16));
    RGProgressHUD::appearance().hudForegroundColor = Color::rgba(1, 0, 0);
    // This read stores red in the view itself, so later changes of the appearance no longer reach
    // it.
    EXPECT_EQ(h->hudForegroundColor(), Color::rgba(1, 0, 0));
    RGProgressHUD::appearance().hudForegroundColor = Color::rgba(0, 1, 0);
    EXPECT_EQ(h->hudForegroundColor(), Color::rgba(1, 0, 0));  // the first answer was kept
    h->setHudFont(Font::named("Heiti KS", 12));
    EXPECT_EQ(h->hudFont(), Font::named("Heiti KS", 12));
    EXPECT_EQ(h->hudBackgroundColor(), Color::white(0, 0.8));
    RGProgressHUD::appearance().hudBackgroundColor = Color::rgba(0, 0, 1);
    EXPECT_EQ(h->hudBackgroundColor(), Color::rgba(0, 0, 1));  // the default was not kept
}

TEST_F(RGProgressHUDTest, NotificationsCarryTheStatusAndAccessibilityIsAnnounced) {
    RGProgressHUD::showWithStatus("Hello");
    // The did-appear notification must wait for the animation, so only one has been posted at this
    // point.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kRGProgressHUDWillAppearNotification);
    EXPECT_EQ(posted[0].status, "Hello");
    clock->advance(0.15);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].name, kRGProgressHUDDidAppearNotification);
    EXPECT_EQ(posted[1].status, "Hello");
    // The whole list is compared, so neither message may be repeated and the screen change must
    // come before the announcement.
    EXPECT_EQ(log.messages("accessibility"),
              (std::vector<std::string>{"screen changed", "announcement \"Hello\""}));
    EXPECT_TRUE(hud()->notificationUserInfo().contains(kRGProgressHUDStatusUserInfoKey));
    // An empty status counts as no status: the user info then has no entry at all, not an entry
    // with an empty text.
    RGProgressHUD::setStatus("");
    EXPECT_TRUE(hud()->notificationUserInfo().empty());
}

TEST_F(RGProgressHUDTest, BlackAndGradientMasksAreDrawnOverTheScreen) {
    RGProgressHUD::showWithMaskType(RGProgressHUDMaskTypeBlack);
    // Draws the HUD view alone at one pixel per point, so alpha at a pixel outside the box is that
    // of the mask.
    auto image = renderView(*hud(), 1);
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(image->pixel(5, 5).a, 128, 1);  // black at alpha 0.5

    // Changes the mask of the HUD that is already up; the drawing must follow without a dismissal
    // in between.
    RGProgressHUD::showWithMaskType(RGProgressHUDMaskTypeGradient);
    image = renderView(*hud(), 1);
    // 100 points left of the gradient's centre (160, 284), clear of the box: 0.75 * 99.5 / 320 of full black.
    EXPECT_NEAR(image->pixel(60, 284).a, 59, 1);
    // The corner is about 325 points from the centre, outside the radius of 320, so it has the
    // full 0.75 * 255 = 191.
    EXPECT_EQ(image->pixel(0, 0).a, 191);    // 0.75 at and beyond the rim
    EXPECT_EQ(image->pixel(0, 0).r, 0);

    RGProgressHUD::showWithMaskType(RGProgressHUDMaskTypeClear);
    image = renderView(*hud(), 1);
    // The Clear mask takes touches but paints nothing, so the corner is fully transparent.
    EXPECT_EQ(image->pixel(5, 5).a, 0);
}

}  // namespace
