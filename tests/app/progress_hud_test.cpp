// The status HUD on the virtual clock: the shared instance, the box's size by the status text, the zoom in and out,
// the timed hide of the success and error forms, and the turn with the status bar.

#include "app/progress_hud.h"

#include "platform/core/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/font.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_core_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

using namespace platform;

namespace {

// Fixture for all tests here. The HUD is one shared instance that outlives a test, so each test
// drops it before and after. The instance made next then takes up this test's window, as the first
// test checks.
class ProgressHUDTest : public uitest::UiCoreTest {
protected:
    // The base fixture comes first, then any leftover HUD is dropped before the new window is
    // made, so no HUD holding an earlier window is met again.
    void SetUp() override {
        UiCoreTest::SetUp();
        ProgressHUD::discardShared();
        window = makeWindow();
    }
    // Undoes SetUp in reverse: the HUD goes while its window still exists, then the window, then
    // the base fixture.
    void TearDown() override {
        ProgressHUD::discardShared();
        window.reset();
        UiCoreTest::TearDown();
    }

    // Moves the clock and lets a timed hide that fell due reach the main thread.
    void advance(double seconds) {
        clock->advance(seconds);
        // Waits on the hide queue with an empty block. Without it a due hide could still be on its
        // way when the turn below runs, and the test would look too early.
        ProgressHUD::timedHideQueue()->sync([] {});
        runTurn();
    }

    // Asks for the shared instance on each call instead of keeping it, so a test that discards the
    // HUD midway gets the new one.
    static std::shared_ptr<ProgressHUD> hud() { return ProgressHUD::shared(); }
    // The alpha tested is the HUD's own, which stays 1 while the box zooms out, so this does not
    // tell a steady box from a leaving one.
    bool boxOnScreen() const {
        auto box = hud()->hud();
        return box && box->superview() == window.get() && hud()->alpha() == 1;
    }
    // Compares the four matrix terms with a pure rotation, so it also demands full scale: a box
    // left at 0.7 would give a = 0.7 at angle 0 and fail. The translation is not looked at.
    static void expectTransform(const AffineTransform& t, double angle) {
        EXPECT_NEAR(t.a, std::cos(angle), 1e-9);
        EXPECT_NEAR(t.b, std::sin(angle), 1e-9);
        EXPECT_NEAR(t.c, -std::sin(angle), 1e-9);
        EXPECT_NEAR(t.d, std::cos(angle), 1e-9);
    }

    std::shared_ptr<Window> window;
};

TEST_F(ProgressHUDTest, DismissBeforeAnythingWasShownChangesNothing) {
    // The count is only ever compared with a later reading, so animations started earlier do not
    // matter.
    auto started = ViewAnimation::startedCount();
    ProgressHUD::dismiss();
    auto instance = hud();
    EXPECT_EQ(instance, ProgressHUD::shared());
    EXPECT_EQ(instance->alpha(), 0);
    EXPECT_EQ(instance->hud(), nullptr);
    EXPECT_EQ(instance->label(), nullptr);
    EXPECT_EQ(instance->superview(), nullptr);
    // The HUD knows its window before it is put into it: the superview above is still null.
    EXPECT_EQ(instance->window(), window);
    EXPECT_EQ(instance->frame(), Screen::main().bounds());
    EXPECT_TRUE(window->subviews().empty());
    EXPECT_EQ(ViewAnimation::startedCount(), started);
}

TEST_F(ProgressHUDTest, ShowWithoutStatusIsTheSpinnerAloneInASquareBox) {
    ProgressHUD::show(std::nullopt);
    ASSERT_TRUE(boxOnScreen());
    auto box = hud()->hud();
    EXPECT_EQ(box->bounds(), Rect(0, 0, 100, 100));
    // The middle of the 320 x 568 screen.
    EXPECT_EQ(box->center(), (Point{160, 284}));
    // With no text the spinner takes the middle of the 100 x 100 box; with text it moves up to y =
    // 36.
    EXPECT_EQ(hud()->spinner()->center(), (Point{50, 50}));
    EXPECT_TRUE(hud()->spinner()->isAnimating());
    EXPECT_FALSE(hud()->spinner()->isHidden());
    EXPECT_TRUE(hud()->label()->isHidden());
    EXPECT_TRUE(hud()->image()->isHidden());
    EXPECT_EQ(hud()->label()->frame(), Rect());
    EXPECT_EQ(box->layer().cornerRadius, 10);
    EXPECT_TRUE(box->layer().masksToBounds);
    EXPECT_TRUE(box->isTranslucent());
    EXPECT_EQ(box->barTintColor(), Color::white(0, 0.2));
    EXPECT_EQ(hud()->spinner()->style(), ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(hud()->spinner()->color(), Color::black());
    EXPECT_EQ(hud()->image()->bounds(), Rect(0, 0, 28, 28));

    // The zoom-in: 0.15 s, letting touches through, ending at full size and fully opaque.
    auto flying = ViewAnimation::inFlight();
    // The clock has not moved since the show, so the zoom-in must still be in flight.
    ASSERT_EQ(flying.size(), 1u);
    EXPECT_DOUBLE_EQ(flying[0].duration, 0.15);
    EXPECT_EQ(flying[0].options, AnimationOptionAllowUserInteraction);
    // The properties read as their end values as soon as the animation starts, so full alpha and
    // scale are seen here at time 0.
    EXPECT_EQ(box->alpha(), 1);
    expectTransform(box->transform(), 0);
    EXPECT_NEAR(box->transform().a, 1, 1e-9);
}

struct SizeCase {
    const char* name;
    std::string status;
};
// GoogleTest finds this overload by argument type and prints the short name for a case instead of
// the raw object, which matters for the text of over 2000 characters.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

// Joins the HUD fixture with a test parameter, so each text gets its own set-up and a fresh HUD.
class ProgressHUDSize : public ProgressHUDTest, public testing::WithParamInterface<SizeCase> {};

// The box is the measured text plus margins, at least 100 wide; the label spans the box while the text is narrower
// than 76 points and sits 12 points in from either side otherwise.
TEST_P(ProgressHUDSize, BoxFollowsTheMeasuredText) {
    const std::string& status = GetParam().status;
    ProgressHUD::show(status);
    // Must use the font, the 200 x 300 limit and the line break mode that the HUD lays out with.
    // The expected sizes come from this measurement, not from fixed numbers.
    Size measured = measureText(status, Font::boldSystemFont(16), Size{200, 300}, LineBreakMode::TruncateTail);
    const double w = measured.width, h = measured.height;
    auto box = hud()->hud();
    // The same rule as a text narrower than 76: 75 + 24 = 99 is raised to a box of 100, while 76 +
    // 24 = 100 already takes the other branch with the label at x = 12.
    if (w + 24 < 100) {
        // The 80 points are the 66 above the label, which hold the spinner, and 14 below it.
        EXPECT_EQ(box->bounds(), Rect(0, 0, 100, h + 80));
        EXPECT_EQ(hud()->label()->frame(), Rect(0, 66, 100, h));
    } else {
        EXPECT_EQ(box->bounds(), Rect(0, 0, w + 24, h + 80));
        EXPECT_EQ(hud()->label()->frame(), Rect(12, 66, w, h));
    }
    // The text limit plus margins: 200 + 24 = 224 wide, and 300 + 80 = 380 high on the next line.
    EXPECT_LE(box->bounds().width(), 224);
    EXPECT_LE(box->bounds().height(), 380);
    EXPECT_EQ(box->center(), (Point{160, 284}));
    EXPECT_EQ(hud()->spinner()->center(), (Point{box->bounds().width() / 2, 36}));
    EXPECT_FALSE(hud()->label()->isHidden());
    EXPECT_EQ(hud()->label()->text(), status);
    EXPECT_EQ(hud()->label()->font(), Font::boldSystemFont(16));
    EXPECT_EQ(hud()->label()->numberOfLines(), 0);
}

// The texts cover a narrow one, an ordinary one, multi-byte UTF-8 and one long enough to press
// against the measuring limit.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProgressHUDSize,
    testing::Values(SizeCase{"short", "OK"}, SizeCase{"medium", "Loading the page"},
                    SizeCase{"chinese", "\xE6\xAD\xA3\xE5\x9C\xA8\xE4\xBF\x9D\xE5\xAD\x98"},
                    SizeCase{"very long", std::string(2000, 'W') + " and more words to wrap over many lines"}));

// The first loop looks one letter ahead and stops at the last text still under 76 points; the
// second stops at the first text that reaches 76. The second show updates the box already up.
TEST_F(ProgressHUDTest, NarrowAndWideTextsAroundTheThreshold) {
    // Find a text just under and one at or over 76 points, so both sides of the rule are checked for sure.
    std::string narrow = "i", wide = "i";
    while (measureText(narrow + "i", Font::boldSystemFont(16)).width < 76) narrow += "i";
    while (measureText(wide, Font::boldSystemFont(16)).width < 76) wide += "i";
    ProgressHUD::show(narrow);
    EXPECT_EQ(hud()->hud()->bounds().width(), 100);
    EXPECT_EQ(hud()->label()->frame().x(), 0);
    ProgressHUD::show(wide);
    // Not strictly greater: a text of exactly 76 points gives a box of exactly 100.
    EXPECT_GE(hud()->hud()->bounds().width(), 100);
    EXPECT_EQ(hud()->label()->frame().x(), 12);
}

TEST_F(ProgressHUDTest, SuccessHidesItselfAfterTheReadingTime) {
    ProgressHUD::showSuccess(std::string("0123456789"));
    ASSERT_TRUE(boxOnScreen());
    EXPECT_FALSE(hud()->spinner()->isAnimating());
    EXPECT_TRUE(hud()->spinner()->isHidden());
    EXPECT_NE(hud()->image()->image(), nullptr);
    EXPECT_FALSE(hud()->image()->isHidden());
    EXPECT_EQ(hud()->image()->center(), (Point{hud()->hud()->bounds().width() / 2, 36}));
    // The waits in this file fit 0.5 s plus 0.04 s a character: 10 characters give 0.9, "abc"
    // gives 0.62 and no status gives 0.5.
    EXPECT_DOUBLE_EQ(ProgressHUD::readingTime("0123456789"), 0.9);

    // Stops just short of 0.9 s, yet long after the 0.15 s zoom-in, so nothing may be in flight
    // here.
    advance(0.89);
    EXPECT_TRUE(boxOnScreen());
    EXPECT_TRUE(ViewAnimation::inFlight().empty());
    advance(0.01);  // 0.9 s: the hide starts
    auto flying = ViewAnimation::inFlight();
    ASSERT_EQ(flying.size(), 1u);
    EXPECT_EQ(flying[0].options, AnimationOptionLayoutSubviews | AnimationOptionAllowUserInteraction);
    EXPECT_EQ(hud()->alpha(), 1);  // still shown while it zooms out
    EXPECT_EQ(hud()->hud()->alpha(), 0);
    EXPECT_NEAR(hud()->hud()->transform().a, 0.7, 1e-9);
    // When the zoom-out ends, the HUD turns transparent, lets go of its box and spinner, and
    // leaves the window empty.
    advance(0.15);
    EXPECT_EQ(hud()->alpha(), 0);
    EXPECT_EQ(hud()->hud(), nullptr);
    EXPECT_EQ(hud()->spinner(), nullptr);
    EXPECT_TRUE(window->subviews().empty());
}

TEST_F(ProgressHUDTest, ErrorShowsItsPictureAndHidesToo) {
    ProgressHUD::showError(std::nullopt);
    ASSERT_TRUE(boxOnScreen());
    EXPECT_NE(hud()->image()->image(), nullptr);
    EXPECT_EQ(hud()->image()->center(), (Point{50, 50}));
    // Two steps are needed: the zoom-out starts only when the hide reaches the main thread, after
    // the clock has moved, and then takes its own 0.15 s.
    advance(0.5);
    advance(0.15);
    EXPECT_EQ(hud()->alpha(), 0);
    EXPECT_TRUE(window->subviews().empty());
}

// The timed hide is not cancelled: it also hides a HUD that a later call put up before the wait ended.
TEST_F(ProgressHUDTest, TimedHideAlsoHidesALaterShow) {
    ProgressHUD::showSuccess(std::string("abc"));  // hides at 0.62 s
    advance(0.1);
    ProgressHUD::show(std::string("working"));
    EXPECT_TRUE(hud()->spinner()->isAnimating());
    EXPECT_EQ(hud()->label()->text(), "working");
    // 0.1 + 0.52 reaches the 0.62 s of the first call, not a time counted from the second.
    advance(0.52);
    advance(0.15);
    EXPECT_EQ(hud()->alpha(), 0);
    EXPECT_EQ(hud()->hud(), nullptr);
}

TEST_F(ProgressHUDTest, ShowWhileShownUpdatesWithoutAnimation) {
    ProgressHUD::show(std::string("one"));
    // Lets the zoom-in finish first, so the show below meets a HUD that is fully up.
    advance(0.15);
    auto started = ViewAnimation::startedCount();
    auto box = hud()->hud();
    ProgressHUD::show(std::string("a much longer status text"));
    EXPECT_EQ(ViewAnimation::startedCount(), started);
    EXPECT_EQ(hud()->hud(), box);  // the same box, resized
    EXPECT_EQ(hud()->label()->text(), "a much longer status text");
    EXPECT_GT(box->bounds().width(), 100);
}

TEST_F(ProgressHUDTest, DismissHidesAndASecondDismissDoesNothing) {
    ProgressHUD::show(std::nullopt);
    advance(0.15);
    ProgressHUD::dismiss();
    advance(0.15);
    EXPECT_EQ(hud()->alpha(), 0);
    EXPECT_TRUE(window->subviews().empty());
    // Read after the first hide has ended, so any further start would come from the second
    // dismiss.
    auto started = ViewAnimation::startedCount();
    ProgressHUD::dismiss();
    EXPECT_EQ(ViewAnimation::startedCount(), started);
    // Shown again after the hide: a new box.
    ProgressHUD::show(std::string("again"));
    EXPECT_TRUE(boxOnScreen());
}

TEST_F(ProgressHUDTest, TurnsWithTheStatusBarWhenTheDeviceTurns) {
    ProgressHUD::show(std::nullopt);
    advance(0.15);
    auto box = hud()->hud();
    // Portrait comes last, so the loop also checks the way back from a turned box to angle 0.
    const std::pair<InterfaceOrientation, double> turns[] = {
        {InterfaceOrientation::PortraitUpsideDown, std::numbers::pi},
        {InterfaceOrientation::LandscapeRight, std::numbers::pi / 2},
        {InterfaceOrientation::LandscapeLeft, -std::numbers::pi / 2},
        {InterfaceOrientation::Portrait, 0},
    };
    for (auto [orientation, angle] : turns) {
        Application::shared().setStatusBarOrientation(orientation);
        // Passing through FaceUp makes the step to Portrait a change on each round. The device
        // ends in Portrait every time while the angles differ, so the angle follows the status
        // bar.
        Device::current().setOrientation(DeviceOrientation::FaceUp);
        Device::current().setOrientation(DeviceOrientation::Portrait);
        expectTransform(box->transform(), angle);
    }
    // A box put up while the status bar is turned starts turned.
    Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    ProgressHUD::dismiss();
    // The old box must be gone before the next show, or that show would only update it and not
    // test the starting angle.
    advance(0.15);
    ProgressHUD::show(std::nullopt);
    advance(0.15);
    expectTransform(hud()->hud()->transform(), std::numbers::pi / 2);
}

TEST_F(ProgressHUDTest, ObservesTheOrientationOnlyWhileTheBoxExists) {
    auto& center = NotificationCenter::defaultCenter();
    // Taken as a base because the centre may hold observers that are not the HUD's.
    const auto base = center.observerCount();
    ProgressHUD::show(std::nullopt);
    EXPECT_EQ(center.observerCount(), base + 1);
    ProgressHUD::show(std::string("again"));
    // The second show reuses the box and must not register again, or a turn would be handled
    // twice.
    EXPECT_EQ(center.observerCount(), base + 1);
    ProgressHUD::dismiss();
    advance(0.15);
    EXPECT_EQ(center.observerCount(), base);
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);  // nothing to turn, nothing breaks
}

TEST_F(ProgressHUDTest, UsesTheApplicationDelegatesWindow) {
    // Offers a window of its own, different from the fixture's, so the checks below can tell which
    // of the two the HUD chose.
    class Delegate : public ApplicationDelegate {
    public:
        std::shared_ptr<Window> own = Window::make(Screen::main().bounds());
        std::optional<std::shared_ptr<Window>> window() override { return own; }
    };
    auto delegate = std::make_shared<Delegate>();
    Application::shared().setDelegate(delegate);
    // Dropped after the delegate is set, so the instance made by the next show finds this delegate
    // in place.
    ProgressHUD::discardShared();
    ProgressHUD::show(std::nullopt);
    EXPECT_EQ(hud()->window(), delegate->own);
    EXPECT_EQ(hud()->hud()->superview(), delegate->own.get());
    // Drops the HUD while the local delegate and its window are still held here.
    ProgressHUD::discardShared();
}

}  // namespace
