// The colour picker screen: source and result colours, the controls, and the report to the delegate.

#include "catalogue/hsb_color.h"
#include "catalogue/hsb_color_picker_controller.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"
#include "tests/catalogue/screens_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string_view>

namespace cataloguetest {
namespace {

using catalogue::HsbColorBarPicker;
using catalogue::HsbColorPickerController;
using catalogue::HsbColorPickerControllerDelegate;
using catalogue::HsbColorSquarePicker;
using catalogue::HsbSourceColorView;
using platform::Color;
using platform::Point;

// Stores the result colour read from the picker at each callback, in call order, so a test can
// count the reports as well as compare their colours. It also plays the editors' part after Done
// by closing the screen.
class RecordingDelegate : public HsbColorPickerControllerDelegate {
public:
    // The colour is copied before the dismissal starts, so the record does not depend on what
    // dismissing does to the picker. Without a navigation controller the finish is still recorded
    // and nothing is dismissed.
    void colorPickerControllerDidFinish(HsbColorPickerController& picker) override {
        finished.push_back(picker.resultColor());
        // The editors dismiss the presented navigation controller themselves.
        if (auto* navigation = picker.navigationController()) navigation->dismissViewController(true);
    }
    void colorPickerControllerDidChangeColor(HsbColorPickerController& picker) override {
        changes.push_back(picker.resultColor());
    }
    // An entry without a value means that Done was reported while the picker had no colour; an
    // empty vector means that no report came at all.
    std::vector<std::optional<Color>> finished;
    std::vector<std::optional<Color>> changes;
};

// The channels get a tolerance of 1e-5 because the colour may have gone through float hue,
// saturation and brightness and back; alpha must be exactly 1. ASSERT_TRUE guards the dereference
// below, but a fatal gtest check leaves just the function it stands in, so the calling test
// carries on after a missing colour.
void expectColor(const std::optional<Color>& color, double r, double g, double b) {
    ASSERT_TRUE(color);
    const Color& actual = *color;
    EXPECT_NEAR(actual.red, r, 1e-5);
    EXPECT_NEAR(actual.green, g, 1e-5);
    EXPECT_NEAR(actual.blue, b, 1e-5);
    EXPECT_EQ(actual.alpha, 1.0);
}

class ColorPickerTest : public CatalogueScreenTest {
protected:
    // Opens a picker over a RecordingRoot as the editors do: source colour, delegate, modal presentation.
    std::shared_ptr<HsbColorPickerController> openPicker(const Color& source) {
        // Source colour and delegate are both set before the presentation, so the controls can
        // take the colour as the screen loads and the delegate is in place for whatever the load
        // reports.
        root = showRoot();
        delegate = std::make_shared<RecordingDelegate>();
        auto picker = HsbColorPickerController::colorPickerViewController();
        picker->setSourceColor(source);
        picker->setDelegate(delegate);
        picker->presentModallyOverViewController(*root);
        // Moving the test clock on by the transition time and running one turn lets the
        // presentation settle before a test touches the screen.
        clock->advance(HsbColorPickerController::kModalTransitionDuration);
        runTurn();
        return picker;
    }
    // Looks the button up by name in the window, so the picker must already be presented. The
    // helper checks just that the tap was delivered; what Done caused is read from the delegate
    // afterwards.
    void tapDone() {
        auto done = platform::findViewNamed(*window, "Done");
        ASSERT_TRUE(done);
        EXPECT_TRUE(platform::tap(*done).delivered());
    }
    // Calls the tracking methods directly instead of sending touches through the window, so the
    // points are in the control's own coordinates and may lie far outside its bounds. Tracking is
    // not ended here: the value already follows the begin and continue calls, and since either can
    // change it, one drag may cause two reports.
    static void drag(HsbColorBarPicker& picker, Point from, Point to) {
        picker.beginTrackingWithTouch(from);
        picker.continueTrackingWithTouch(to);
    }
    static void drag(HsbColorSquarePicker& picker, Point from, Point to) {
        picker.beginTrackingWithTouch(from);
        picker.continueTrackingWithTouch(to);
    }

    // Both pointers stay null until openPicker or the test itself fills them, so a test that
    // builds its picker by hand must set them before it uses the root or reads the records.
    std::shared_ptr<RecordingRoot> root;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(ColorPickerTest, WhiteSourceAndDoneReportsWhite) {
    auto picker = openPicker(Color::whiteColor());
    ASSERT_TRUE(root->presentedViewController());
    EXPECT_EQ(root->presentedViewController()->className(), "HsbColorPickerNavigationController");
    tapDone();
    ASSERT_EQ(delegate->finished.size(), 1u);
    expectColor(delegate->finished.front(), 1, 1, 1);
    // The delegate has asked for the dismissal during the tap; the presented controller is checked
    // after the clock has passed the transition time and a turn has run.
    clock->advance(HsbColorPickerController::kModalTransitionDuration);
    runTurn();
    EXPECT_FALSE(root->presentedViewController());
}

// A picker nobody gave a colour has none, and hue, saturation and brightness 0: its swatches keep their own look, and
// the first move of a control makes the result.
TEST_F(ColorPickerTest, APickerNobodyGaveAColourHasNoneUntilAControlMoves) {
    // Built by hand because openPicker would set a source colour, and this test needs a picker
    // without one.
    auto picker = HsbColorPickerController::colorPickerViewController();
    EXPECT_FALSE(picker->sourceColor());
    EXPECT_FALSE(picker->resultColor());
    EXPECT_EQ(picker->hue(), 0);
    EXPECT_EQ(picker->saturation(), 0);
    EXPECT_EQ(picker->brightness(), 0);
    root = showRoot();
    delegate = std::make_shared<RecordingDelegate>();
    picker->setDelegate(delegate);
    picker->presentModallyOverViewController(*root);
    runTurn();
    // Loading the screen moves no control (all at 0), so there is still no colour.
    EXPECT_FALSE(picker->resultColor());
    // Had loading sent a value change from a control, the picker would already have reported a
    // colour here, made from three zeros.
    EXPECT_TRUE(delegate->changes.empty());
    EXPECT_EQ(picker->barPicker()->value(), 0);
    EXPECT_EQ(picker->squarePicker()->value(), (Point{0, 0}));
    // Done works without a colour: one finish is reported, and its entry is an empty optional
    // rather than black.
    tapDone();
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_FALSE(delegate->finished.front());

    // The square's top right: red at full saturation and brightness (the hue still 0).
    drag(*picker->squarePicker(), {100, 100}, {1000, -1000});
    // The drag ends beyond the right and upper edges, so the square clamps to (1, 1). With hue 0
    // that gives pure red.
    expectColor(picker->resultColor(), 1, 0, 0);
    // Moving a control makes a result but leaves the source unset; the two are separate states.
    EXPECT_FALSE(picker->sourceColor());
    // A source colour set now is the source and the result.
    picker->setSourceColor(Color::rgba(0, 0, 1));
    EXPECT_EQ(picker->sourceColor(), Color::rgba(0, 0, 1));
    expectColor(picker->resultColor(), 0, 0, 1);
    EXPECT_EQ(picker->sourceColorView()->backgroundColor(), Color::rgba(0, 0, 1));
}

TEST_F(ColorPickerTest, PickingAColourReportsItOnDone) {
    auto picker = openPicker(Color::whiteColor());
    auto bar = picker->barPicker();
    auto square = picker->squarePicker();
    // The bar keeps a margin of 20 points at either end, so its value is (x - 20) / span. The drag
    // below ends at x = 20 + span / 3, which gives 1/3, or 120 degrees on the hue circle: green.
    const double span = bar->bounds().width() - 40;
    // A third of the bar is green; the top right of the square is full saturation and brightness.
    drag(*bar, {0, 20}, {20 + span / 3, 20});
    EXPECT_NEAR(picker->hue(), 1 / 3.0, 1e-6);
    // With a white source the saturation is 0 and the hue cannot be seen in the result, so the
    // square has to move as well before green appears.
    drag(*square, {100, 100}, {1000, -1000});
    EXPECT_EQ(square->value(), (Point{1, 1}));
    expectColor(picker->resultColor(), 0, 1, 0);
    EXPECT_EQ(picker->resultColorView()->backgroundColor(), picker->resultColor());
    // The bar and the square both moved before Done, so change reports must have come ahead of the
    // finish report.
    EXPECT_FALSE(delegate->changes.empty());
    tapDone();
    ASSERT_EQ(delegate->finished.size(), 1u);
    expectColor(delegate->finished.front(), 0, 1, 0);
    // The source swatch still shows the colour the picker was opened with.
    EXPECT_EQ(picker->sourceColorView()->backgroundColor(), Color::whiteColor());
}

// Every change of the result colour is announced to observers of "resultColor": before it (the old colour still
// readable) and after it (the new one), whichever road it takes; a colour set again is no change.
TEST_F(ColorPickerTest, ResultColourChangesAreAnnouncedBeforeAndAfter) {
    // The cases below run on this one picker in sequence, each starting from the colour its
    // predecessor left. The red source matters for the last: the third case leaves blue, so going
    // back to the source is a real change.
    auto picker = openPicker(Color::rgba(1, 0, 0, 1));
    std::vector<std::pair<platform::KeyValueChange, std::optional<Color>>> heard;
    auto token = picker->addObserver(HsbColorPickerController::kResultColorKey,
                                     [&](std::string_view key, platform::KeyValueChange change) {
                                         EXPECT_EQ(key, HsbColorPickerController::kResultColorKey);
                                         // Reads the colour inside the callback, not afterwards,
                                         // because the point is which colour an observer sees at
                                         // that moment: the old one at Prior, the new one at
                                         // After.
                                         heard.emplace_back(change, picker->resultColor());
                                     });
    EXPECT_EQ(picker->observerCount("resultColor"), 1u);
    struct Case {
        const char* road;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the bar", [&] { drag(*picker->barPicker(), {0, 20}, {100, 20}); }},
        {"the square", [&] { drag(*picker->squarePicker(), {100, 100}, {60, 90}); }},
        {"setResultColor", [&] { picker->setResultColor(Color::rgba(0, 0, 1, 1)); }},
        {"the source swatch", [&] { picker->takeBackgroundColor(*picker->sourceColorView()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        heard.clear();
        // Copied before the road is taken, as the comparison with the first Prior entry needs the
        // colour that is about to be replaced.
        const std::optional<Color> before = picker->resultColor();
        c.change();
        // At least one pair is needed. A drag makes two tracking calls and may announce two pairs,
        // so the exact number is left open and the first and last entries are compared with the
        // colours before and after the whole road.
        ASSERT_GE(heard.size(), 2u);
        EXPECT_EQ(heard.front().first, platform::KeyValueChange::Prior);
        EXPECT_EQ(heard.front().second, before);
        EXPECT_EQ(heard.back().first, platform::KeyValueChange::After);
        EXPECT_EQ(heard.back().second, picker->resultColor());
        EXPECT_NE(picker->resultColor(), before);
        // Prior and After alternate: every announcement is a pair.
        for (std::size_t i = 0; i < heard.size(); ++i) {
            // Even positions must be Prior and odd ones After. With two changes the list reads
            // Prior, After, Prior, After; a nested or missing announcement would break the
            // pattern.
            EXPECT_EQ(heard[i].first, i % 2 == 0 ? platform::KeyValueChange::Prior : platform::KeyValueChange::After);
        }
    }
    heard.clear();
    // Setting the colour the picker already has must not announce even a Prior, so the comparison
    // has to come before the first announcement.
    picker->setResultColor(*picker->resultColor());
    EXPECT_TRUE(heard.empty());
    // The drag that follows still changes the hue; silence there shows that the token took the
    // observer off.
    picker->removeObserver(token);
    drag(*picker->barPicker(), {0, 20}, {200, 20});
    EXPECT_TRUE(heard.empty());
}

TEST_F(ColorPickerTest, DragsBeyondTheEdgesClampAndTheIndicatorStaysTwentyPointsInside) {
    auto picker = openPicker(Color::rgba(0.2, 0.4, 0.6));
    auto bar = picker->barPicker();
    const double width = bar->bounds().width();
    // Starting in the middle makes the value leave its old place first, so reaching 0 is the work
    // of the clamp and not a leftover.
    drag(*bar, {width / 2, 10}, {-300, 10});
    EXPECT_EQ(bar->value(), 0);
    // The indicator's place is read after a forced layout; a changed value alone need not have
    // moved the view yet.
    bar->layoutIfNeeded();
    // Value 0 puts the centre at x = 20 and value 1 at width - 20, so the indicator, 24 points
    // wide, stays wholly inside the bar.
    EXPECT_EQ(bar->indicator()->center(), (Point{20, bar->bounds().midY()}));
    EXPECT_EQ(bar->indicator()->bounds().size, (platform::Size{24, 24}));
    drag(*bar, {width / 2, 10}, {width + 300, 10});
    EXPECT_EQ(bar->value(), 1);
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->indicator()->center().x, width - 20);
    // Hue 1 is a full turn, so the indicator at the right end has the same red as at the left.
    EXPECT_EQ(bar->indicator()->color(), catalogue::colorFromHsb(1, 1, 1));

    auto square = picker->squarePicker();
    const platform::Size size = square->bounds().size;
    // The vertical axis runs against the view's coordinates: a finger below the bottom edge gives
    // brightness 0, one above the top gives 1. Hence value (0, 0) stands at the bottom left, at
    // (20, height - 20).
    drag(*square, {50, 50}, {-80, size.height + 80});
    EXPECT_EQ(square->value(), (Point{0, 0}));
    square->layoutIfNeeded();
    EXPECT_EQ(square->indicator()->center(), (Point{20, size.height - 20}));
    drag(*square, {50, 50}, {size.width + 80, -80});
    EXPECT_EQ(square->value(), (Point{1, 1}));
    square->layoutIfNeeded();
    EXPECT_EQ(square->indicator()->center(), (Point{size.width - 20, 20}));
    // A point inside maps linearly between the margins.
    drag(*square, {50, 50}, {20 + (size.width - 40) / 4, 20 + (size.height - 40) / 4});
    // The point lies a quarter of the way across and a quarter of the way down between the
    // margins: x is 0.25, and y, counted from the bottom, is 1 - 0.25 = 0.75.
    EXPECT_NEAR(square->value().x, 0.25, 1e-6);
    EXPECT_NEAR(square->value().y, 0.75, 1e-6);
}

TEST_F(ColorPickerTest, SourceColourSetsTheControlsOnLoad) {
    auto picker = openPicker(Color::rgba(1, 0.75, 0.5));
    // For (1, 0.75, 0.5) the largest channel is 1 and the spread is 0.5. Brightness is 1,
    // saturation 0.5 / 1 = 0.5, and hue ((0.75 - 0.5) / 0.5) / 6 = 1/12 of a turn.
    EXPECT_NEAR(picker->hue(), 1 / 12.0, 1e-6);
    EXPECT_FLOAT_EQ(picker->saturation(), 0.5f);
    EXPECT_FLOAT_EQ(picker->brightness(), 1);
    EXPECT_NEAR(picker->barPicker()->value(), 1 / 12.0, 1e-6);
    // The square's picture and its picker each hold a copy of the hue, so both must be brought up
    // to date whenever the controller's hue changes.
    EXPECT_EQ(picker->squareView()->hue(), picker->hue());
    EXPECT_EQ(picker->squarePicker()->hue(), picker->hue());
    // The x value is the saturation and the y value the brightness. Both 0.5 and 1 are exact in
    // floating point, so no tolerance is needed.
    EXPECT_EQ(picker->squarePicker()->value(), (Point{0.5, 1}));
    ASSERT_TRUE(picker->squareView()->image());
    EXPECT_EQ(picker->sourceColorView()->backgroundColor(), Color::rgba(1, 0.75, 0.5));
    expectColor(picker->resultColor(), 1, 0.75, 0.5);
    EXPECT_EQ(picker->resultColorView()->backgroundColor(), picker->resultColor());
}

TEST_F(ColorPickerTest, BlackSourceChangesNoControl) {
    auto picker = std::make_shared<HsbColorPickerController>();
    const Color black = Color::white(0, 1);  // a grey colour: the platform keeps it as RGBA
    // Black has brightness 0 and settles neither hue nor saturation. All three stay at 0, where
    // the controls already stand.
    picker->setSourceColor(black);
    EXPECT_EQ(picker->hue(), 0);
    EXPECT_EQ(picker->saturation(), 0);
    EXPECT_EQ(picker->brightness(), 0);
    root = showRoot();
    picker->presentModallyOverViewController(*root);
    runTurn();
    // No control has moved, yet the result is black and not empty: it comes from setting the
    // source and does not wait for a value change.
    EXPECT_EQ(picker->resultColor(), black);
    EXPECT_EQ(picker->squarePicker()->value(), (Point{0, 0}));
    EXPECT_EQ(picker->barPicker()->value(), 0);
}

TEST_F(ColorPickerTest, TappingTheSourceSwatchGoesBackToTheSourceColour) {
    auto picker = openPicker(Color::rgba(0.2, 0.4, 0.6));
    drag(*picker->barPicker(), {0, 0}, {40, 0});
    // Ends beyond the right and lower edges, so saturation is 1 and brightness 0. That is black
    // whatever hue the bar has just given.
    drag(*picker->squarePicker(), {0, 0}, {1000, 1000});
    expectColor(picker->resultColor(), 0, 0, 0);
    auto source = picker->sourceColorView();
    EXPECT_TRUE(platform::tap(*source).delivered());
    expectColor(picker->resultColor(), 0.2, 0.4, 0.6);
    // For (0.2, 0.4, 0.6) blue is largest and the spread is 0.4, so the hue is (4 + (0.2 - 0.4) /
    // 0.4) / 6 = 3.5 / 6 = 7/12. Saturation is 0.4 / 0.6 = 2/3 and brightness 0.6; the tap must
    // bring back the controls as well as the colour.
    EXPECT_NEAR(picker->hue(), 7 / 12.0, 1e-6);
    EXPECT_EQ(picker->barPicker()->value(), picker->hue());
    EXPECT_NEAR(picker->squarePicker()->value().x, 2 / 3.0, 1e-6);
    EXPECT_NEAR(picker->squarePicker()->value().y, 0.6, 1e-6);
}

TEST_F(ColorPickerTest, SettingTheSameColourChangesNothing) {
    auto picker = openPicker(Color::rgba(0.2, 0.4, 0.6));
    // Counted after opening, since loading may already have reported changes; the check is that
    // the number does not grow.
    const auto changes = delegate->changes.size();
    picker->setSourceColor(Color::rgba(0.2, 0.4, 0.6));
    picker->setResultColor(*picker->resultColor());
    EXPECT_EQ(delegate->changes.size(), changes);
    // A different source updates both swatches and the controls.
    picker->setSourceColor(Color::rgba(0, 0, 1));
    EXPECT_EQ(picker->sourceColorView()->backgroundColor(), Color::rgba(0, 0, 1));
    expectColor(picker->resultColorView()->backgroundColor(), 0, 0, 1);
    // Blue lies at 240 of 360 degrees, which is 2/3 of the bar.
    EXPECT_NEAR(picker->barPicker()->value(), 2 / 3.0, 1e-6);
    EXPECT_GT(delegate->changes.size(), changes);
}

TEST_F(ColorPickerTest, RedAgainstAFullTurnKeepsTheHue) {
    auto picker = openPicker(Color::whiteColor());
    drag(*picker->barPicker(), {0, 0}, {10000, 0});
    // A fatal check, because the rest of the test means something only when the bar really stands
    // at the full turn.
    ASSERT_EQ(picker->hue(), 1);
    picker->setResultColor(Color::rgba(1, 0, 0));
    // Red converts to hue 0, the same colour as hue 1. Taking the 0 would make the bar's indicator
    // jump from the right end to the left although the colour on show is the same, so the old 1 is
    // kept.
    EXPECT_EQ(picker->hue(), 1);
    EXPECT_EQ(picker->barPicker()->value(), 1);
    EXPECT_EQ(picker->squarePicker()->value(), (Point{1, 1}));
    expectColor(picker->resultColor(), 1, 0, 0);
}

TEST_F(ColorPickerTest, ValueChangedOnlyOnARealChange) {
    HsbColorBarPicker bar({0, 0, 300, 40});
    int sent = 0;
    bar.addAction(platform::ControlEventValueChanged, [&](platform::Control&) { ++sent; });
    bar.setValue(0.5f);
    bar.setValue(0.5f);
    // One counter serves both controls. The bar adds 1 for its first set and nothing for the
    // repeat.
    EXPECT_EQ(sent, 1);
    HsbColorSquarePicker square({0, 0, 300, 300});
    square.addAction(platform::ControlEventValueChanged, [&](platform::Control&) { ++sent; });
    square.setValue({0.2, 0.3});
    square.setValue({0.2, 0.3});
    square.setValue({0.2, 0.4});
    // The square adds 2 to the bar's 1: the first point and the change of y alone from 0.3 to 0.4
    // count, the repeated point does not.
    EXPECT_EQ(sent, 3);
}

TEST_F(ColorPickerTest, BarPickerAccessibilityWrapsAroundTheCircle) {
    HsbColorBarPicker bar({0, 0, 300, 40});
    EXPECT_EQ(bar.accessibilityTraits() & catalogue::kAccessibilityTraitAdjustable,
              catalogue::kAccessibilityTraitAdjustable);
    bar.setValue(0.98f);
    bar.accessibilityIncrement();
    // One step is 0.05 of the circle: 0.98 + 0.05 = 1.03 wraps to 0.03. Clamping at 1 would leave
    // a user stuck at the end of a scale that has none.
    EXPECT_NEAR(bar.value(), 0.03, 1e-5);
    bar.setValue(0.5f);
    bar.accessibilityIncrement();
    EXPECT_NEAR(bar.value(), 0.55, 1e-6);
    bar.setValue(0.02f);
    bar.accessibilityDecrement();
    // The same step downwards passes zero: 0.02 - 0.05 = -0.03 becomes 0.97.
    EXPECT_NEAR(bar.value(), 0.97, 1e-5);
    bar.setValue(0.5f);
    EXPECT_EQ(bar.accessibilityValue(), "180 degrees hue");
}

TEST_F(ColorPickerTest, SquarePickerSpeaksItsValueInWholePercents) {
    HsbColorSquarePicker square({0, 0, 300, 300});
    EXPECT_EQ(square.spokenValue(), "0% saturation, 0% brightness");
    square.setValue({0.5, 1});
    EXPECT_EQ(square.spokenValue(), "50% saturation, 100% brightness");
    square.setValue({0.999, 0.126});  // truncated, not rounded
    EXPECT_EQ(square.spokenValue(), "99% saturation, 12% brightness");
    // The square is 300 points wide with margins of 20, which leaves 260. So x = 20 + 65 gives
    // 0.25, and y = 20, the upper margin, gives brightness 1.
    square.trackIndicatorWithTouch({20 + 260 * 0.25, 20});  // a quarter across, at the top
    EXPECT_EQ(square.spokenValue(), "25% saturation, 100% brightness");
}

TEST_F(ColorPickerTest, SourceSwatchFramesWhileTheFingerIsInside) {
    HsbSourceColorView swatch({0, 0, 120, 44});
    swatch.setBackgroundColor(Color::rgba(0, 0, 1));
    EXPECT_TRUE(swatch.beginTrackingWithTouch({10, 10}));
    EXPECT_TRUE(swatch.trackingInside());
    auto framed = platform::renderView(swatch, 1);
    // The white frame shows at the left edge, while the middle keeps the swatch's own blue.
    EXPECT_EQ(framed->pixel(0, 20), (platform::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(framed->pixel(60, 20), (platform::Rgba{0, 0, 255, 255}));
    // The x of 200 lies outside the 120 point width. Tracking still answers true, so the finger
    // can come back in and the frame can return.
    EXPECT_TRUE(swatch.continueTrackingWithTouch({200, 10}));
    EXPECT_FALSE(swatch.trackingInside());
    auto plain = platform::renderView(swatch, 1);
    EXPECT_EQ(plain->pixel(0, 20), (platform::Rgba{0, 0, 255, 255}));
    swatch.continueTrackingWithTouch({20, 10});
    EXPECT_TRUE(swatch.trackingInside());
    swatch.endTrackingWithTouch({20, 10});
    EXPECT_FALSE(swatch.trackingInside());
    swatch.beginTrackingWithTouch({20, 10});
    swatch.cancelTrackingWithEvent();
    EXPECT_FALSE(swatch.trackingInside());
    // One redraw for each change of the inside state: begin, out, in again, end, second begin,
    // cancel.
    EXPECT_EQ(swatch.redrawRequests(), 6);
    swatch.setEnabled(false);
    // A disabled swatch refuses the touch and must not turn its frame on either.
    EXPECT_FALSE(swatch.beginTrackingWithTouch({10, 10}));
    EXPECT_FALSE(swatch.trackingInside());
}

TEST_F(ColorPickerTest, SquareImageIsRebuiltOnlyForANewHue) {
    catalogue::HsbColorSquareView square({0, 0, 256, 256});
    square.setHue(0);  // no image yet: built
    // Holding this pointer keeps the first image alive, so the comparisons below tell a kept image
    // from a newly built one.
    auto first = square.image();
    ASSERT_TRUE(first);
    square.setHue(0);
    EXPECT_EQ(square.image(), first);
    square.setHue(0.5f);
    EXPECT_NE(square.image(), first);
    // The view takes the hue as a fraction: 0.5 is 180 degrees, cyan. Its full channels come out
    // as 254, since the image scales them by 255 x 255 >> 8.
    EXPECT_EQ(square.image()->pixel(255, 0), (platform::Rgba{0, 254, 254, 255}));
}

TEST_F(ColorPickerTest, ViewsDraw) {
    catalogue::HsbColorBarView bar({0, 0, 256, 10});
    auto barImage = platform::renderView(bar, 1);
    EXPECT_EQ(barImage->pixel(0, 5), (platform::Rgba{255, 0, 0, 255}));
    // At scale 1 the view has one pixel column for each of its 256 points, and column 170 is 170 /
    // 255 = 2/3 of the way round: blue.
    EXPECT_EQ(barImage->pixel(170, 5), (platform::Rgba{0, 0, 255, 255}));

    catalogue::HsbColorIndicatorView indicator({0, 0, 24, 24});
    EXPECT_FALSE(indicator.isOpaque());
    EXPECT_FALSE(indicator.isUserInteractionEnabled());
    indicator.setColor(Color::rgba(0, 1, 0));
    indicator.setColor(Color::rgba(0, 1, 0));
    // The second setColor brings the same colour and must not ask for another redraw.
    EXPECT_EQ(indicator.redrawRequests(), 1);
    auto dot = platform::renderView(indicator, 1);
    EXPECT_EQ(dot->pixel(12, 12), (platform::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(dot->pixel(0, 0).a, 0);  // outside the circle
}

TEST_F(ColorPickerTest, TitleBarAndOrientations) {
    auto picker = openPicker(Color::whiteColor());
    // The localized text of the key, or the key itself when the table has no translation.
    EXPECT_EQ(picker->navigationItem().title, platform::Bundle::main().localizedString("請選取一種顏色"));
    EXPECT_FALSE(picker->navigationItem().title.empty());
    ASSERT_TRUE(picker->navigationItem().rightBarButtonItem);
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem->systemItem, platform::BarButtonSystemItem::Done);
    auto navigation =
        std::dynamic_pointer_cast<catalogue::HsbColorPickerNavigationController>(root->presentedViewController());
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->navigationBarStyle(), 1);
    EXPECT_EQ(navigation->topViewController(), picker);
    EXPECT_EQ(navigation->supportedInterfaceOrientations(), 6u);
    EXPECT_TRUE(navigation->shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation::PortraitUpsideDown));
    EXPECT_FALSE(navigation->shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(navigation->shouldAutorotate());
    EXPECT_EQ(picker->edgesForExtendedLayout(), 0u);
    EXPECT_EQ(HsbColorPickerController::idealSizeForViewInPopover(), (platform::Size{298, 420}));
    EXPECT_EQ(picker->contentSizeForViewInPopover(), (platform::Size{298, 420}));
}

}  // namespace
}  // namespace cataloguetest
