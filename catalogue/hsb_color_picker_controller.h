#pragma once
// The colour picker: a hue bar, a saturation-brightness square, the colour the picker was opened with (the source
// colour, a tappable swatch) and the colour chosen so far (the result colour). An editor opens it modally in a
// navigation controller; a Done button hands the result back through the delegate, and the delegate dismisses it.
//
// The screen's views come from the nib "HsbColorPickerView" (catalogue_resources.h registers it): it sets the six
// outlets and wires the bar picker's value-changed event to takeBarValue, the square picker's to takeSquareValue and
// the source swatch's touch-up-inside to takeBackgroundColor.
//
// Colours are always RGBA on this platform, so a grey source colour reaches the conversions as r = g = b. A picker
// that was never given a colour has none (no source, no result) and hue, saturation and brightness 0; its result is
// made by the first move of a control.

#include "catalogue/hsb_color_views.h"
#include "platform/foundation/key_value_observing.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <optional>
#include <string>

namespace catalogue {

class HsbColorPickerController;

// The picker's delegate. Both operations are optional; the picker sends DidFinish when Done is tapped and
// DidChangeColor after every change of the result colour.
class HsbColorPickerControllerDelegate {
public:
    virtual ~HsbColorPickerControllerDelegate() = default;
    virtual void colorPickerControllerDidFinish(HsbColorPickerController& picker) { (void)picker; }
    virtual void colorPickerControllerDidChangeColor(HsbColorPickerController& picker) { (void)picker; }
};

// The navigation controller the picker is presented in; its rotation answers are those of its top controller.
class HsbColorPickerNavigationController : public platform::NavigationController {
public:
    using platform::NavigationController::NavigationController;
    std::string className() const override { return "HsbColorPickerNavigationController"; }

    // The bar style the picker asks for (1: black).
    int navigationBarStyle() const { return barStyle_; }
    void setNavigationBarStyle(int style) {
        barStyle_ = style;
        platform::NavigationController::setNavigationBarStyle(platform::BarStyle(style));
    }

    bool shouldAutorotate() const;
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;
    unsigned supportedInterfaceOrientations() const;

private:
    int barStyle_ = 0;
};

// The result colour is an observable property: every change of it is announced to key-value observers of
// "resultColor" (kResultColorKey), before and after.
class HsbColorPickerController : public platform::ViewController, public platform::KeyValueObservable {
public:
    static constexpr const char* kNibName = "HsbColorPickerView";
    static constexpr const char* kResultColorKey = "resultColor";
    // The title's localization key (the key itself shows when there is no translation).
    static constexpr const char* kTitleKey = "請選取一種顏色";

    // A new picker from the nib "HsbColorPickerView".
    static std::shared_ptr<HsbColorPickerController> colorPickerViewController();
    explicit HsbColorPickerController(std::string nibName = kNibName);

    std::string className() const override { return "HsbColorPickerController"; }
    void viewDidLoad() override;

    // Wraps the picker in a new HsbColorPickerNavigationController (black bar, a Done item on the right that calls
    // done) and presents it modally over `controller`, animated.
    void presentModallyOverViewController(platform::ViewController& controller);

    // ---- colours ----
    // Nothing until a source colour is set.
    const std::optional<platform::Color>& sourceColor() const { return sourceColor_; }
    // A colour different from the current source becomes the source: the source swatch shows it and the result is
    // set to it.
    void setSourceColor(const platform::Color& color);
    // Nothing until a colour is set or a control moves.
    const std::optional<platform::Color>& resultColor() const { return resultColor_; }
    // A colour different from the current result becomes the result; hue, saturation and brightness follow it (the
    // hue kept where the colour does not decide it) and the controls move to them.
    void setResultColor(const platform::Color& color);
    float hue() const { return hue_; }
    float saturation() const { return saturation_; }
    float brightness() const { return brightness_; }

    // ---- delegate (not retained) ----
    std::shared_ptr<HsbColorPickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<HsbColorPickerControllerDelegate>& delegate) { delegate_ = delegate; }

    // ---- outlets (set by the nib) ----
    std::shared_ptr<HsbColorBarView> barView() const { return barView_.lock(); }
    std::shared_ptr<HsbColorSquareView> squareView() const { return squareView_.lock(); }
    std::shared_ptr<HsbColorBarPicker> barPicker() const { return barPicker_.lock(); }
    std::shared_ptr<HsbColorSquarePicker> squarePicker() const { return squarePicker_.lock(); }
    std::shared_ptr<platform::View> sourceColorView() const { return sourceColorView_.lock(); }
    std::shared_ptr<platform::View> resultColorView() const { return resultColorView_.lock(); }
    void setBarView(const std::shared_ptr<HsbColorBarView>& view) { barView_ = view; }
    void setSquareView(const std::shared_ptr<HsbColorSquareView>& view) { squareView_ = view; }
    void setBarPicker(const std::shared_ptr<HsbColorBarPicker>& view) { barPicker_ = view; }
    void setSquarePicker(const std::shared_ptr<HsbColorSquarePicker>& view) { squarePicker_ = view; }
    void setSourceColorView(const std::shared_ptr<platform::View>& view) { sourceColorView_ = view; }
    void setResultColorView(const std::shared_ptr<platform::View>& view) { resultColorView_ = view; }

    // ---- actions ----
    void takeBarValue(HsbColorBarPicker& sender);
    void takeSquareValue(HsbColorSquarePicker& sender);
    // Makes the sender's background colour the result (a tap on the source swatch goes back to the source colour).
    void takeBackgroundColor(platform::View& sender);
    // Tells the delegate that the user is done; the picker does not dismiss itself.
    void done();

    // ---- rotation and size ----
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;
    // Portrait and portrait upside down (mask 6); all four orientations (30) on a pad.
    unsigned supportedInterfaceOrientations() const;
    // No edge is extended under the bars (0).
    unsigned edgesForExtendedLayout() const { return 0; }
    static platform::Size idealSizeForViewInPopover() { return {298, 420}; }
    platform::Size contentSizeForViewInPopover() const { return idealSizeForViewInPopover(); }

private:
    void updateResultColor();
    void informDelegateDidChangeColor();

    float hue_ = 0;
    float saturation_ = 0;
    float brightness_ = 0;
    std::optional<platform::Color> sourceColor_;
    std::optional<platform::Color> resultColor_;
    std::weak_ptr<HsbColorPickerControllerDelegate> delegate_;
    std::weak_ptr<HsbColorBarView> barView_;
    std::weak_ptr<HsbColorSquareView> squareView_;
    std::weak_ptr<HsbColorBarPicker> barPicker_;
    std::weak_ptr<HsbColorSquarePicker> squarePicker_;
    std::weak_ptr<platform::View> sourceColorView_;
    std::weak_ptr<platform::View> resultColorView_;
};

}  // namespace catalogue
