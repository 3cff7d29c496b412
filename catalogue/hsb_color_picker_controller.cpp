/*
 * Keeps one colour in two forms, a result colour and its hue, saturation and brightness, and keeps
 * the controls and colour views in step with both. A colour set from outside goes through
 * setResultColor, which converts it and moves the controls; a moved control goes through
 * takeBarValue or takeSquareValue, which rebuild the colour in updateResultColor. Both paths
 * announce the change under the result colour's key and then tell the delegate. Values set before
 * the view loads are stored and shown by viewDidLoad.
 */
#include "catalogue/hsb_color_picker_controller.h"

#include "catalogue/hsb_color.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/device.h"

namespace catalogue {

namespace {

// Each orientation is one bit: 2 and 4 for the two portraits, 8 and 16 for the two landscapes.
// Hence 2 + 4 = 6, and all four make 30.
constexpr unsigned kOrientationMaskPortraitBoth = 6;  // portrait and portrait upside down
constexpr unsigned kOrientationMaskAll = 30;

bool isPortrait(platform::InterfaceOrientation orientation) {
    return orientation == platform::InterfaceOrientation::Portrait ||
           orientation == platform::InterfaceOrientation::PortraitUpsideDown;
}

}  // namespace

// ---- navigation controller ----

bool HsbColorPickerNavigationController::shouldAutorotate() const {
    // The picker keeps the platform's answer to this question: yes.
    return true;
}

bool HsbColorPickerNavigationController::shouldAutorotateToInterfaceOrientation(
    platform::InterfaceOrientation orientation) const {
    // The picker on top decides. The cast gives null for an empty stack or another kind of
    // controller, and then only the portrait orientations are accepted.
    auto top = std::dynamic_pointer_cast<HsbColorPickerController>(topViewController());
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation) : isPortrait(orientation);
}

unsigned HsbColorPickerNavigationController::supportedInterfaceOrientations() const {
    auto top = std::dynamic_pointer_cast<HsbColorPickerController>(topViewController());
    return top ? top->supportedInterfaceOrientations() : kOrientationMaskPortraitBoth;
}

// ---- picker ----

std::shared_ptr<HsbColorPickerController> HsbColorPickerController::colorPickerViewController() {
    return std::make_shared<HsbColorPickerController>(kNibName);
}

HsbColorPickerController::HsbColorPickerController(std::string nibName) : ViewController(std::move(nibName)) {
    // Set at construction, so the title is ready for the navigation bar before the picker's view
    // loads.
    navigationItem().title = platform::Bundle::main().localizedString(kTitleKey, "", "");
}

void HsbColorPickerController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Setters called before loading find no outlets and only store their values, so the stored
    // state is passed on here. Each outlet is checked because a missing one is simply skipped.
    if (auto bar = barPicker()) bar->setValue(hue_);
    if (auto square = squareView()) square->setHue(hue_);
    if (auto picker = squarePicker()) {
        picker->setHue(hue_);
        picker->setValue({saturation_, brightness_});
    }
    if (sourceColor_) {
        if (auto view = sourceColorView()) view->setBackgroundColor(*sourceColor_);
    }
    if (resultColor_) {
        if (auto view = resultColorView()) view->setBackgroundColor(*resultColor_);
    }
}

void HsbColorPickerController::presentModallyOverViewController(platform::ViewController& controller) {
    auto self = std::static_pointer_cast<HsbColorPickerController>(shared_from_this());
    // The button is kept by this picker's own navigation item, so a strong pointer in its action
    // would make the picker keep itself alive.
    std::weak_ptr<HsbColorPickerController> weak = self;
    auto doneItem = platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::Done,
                                                            [weak](platform::BarButtonItem&) {
                                                                if (auto picker = weak.lock()) picker->done();
                                                            });
    doneItem->target = this;
    doneItem->selector = "done:";
    navigationItem().rightBarButtonItem = doneItem;
    auto navigation = std::make_shared<HsbColorPickerNavigationController>(self);
    navigation->setNavigationBarStyle(1);
    // What lies beneath it is named by it (platform/ui/screen_hold.h).
    navigation->view()->setCoverName("the colour picker");
    controller.presentViewController(navigation, true);
}

void HsbColorPickerController::setSourceColor(const platform::Color& color) {
    // Setting the same source again does nothing, so a result picked since then is kept. A new
    // source also replaces the result, through setResultColor.
    if (sourceColor_ && *sourceColor_ == color) return;
    sourceColor_ = color;
    if (auto view = sourceColorView()) view->setBackgroundColor(color);
    setResultColor(color);
}

void HsbColorPickerController::setResultColor(const platform::Color& color) {
    // An unchanged colour sends no notices and moves no control.
    if (resultColor_ && *resultColor_ == color) return;
    willChangeValueForKey(kResultColorKey);
    resultColor_ = color;
    didChangeValueForKey(kResultColorKey);

    // The hue goes through a copy so that it can be compared with the old one, while saturation
    // and brightness are written in place. The final `true` keeps the hue for greys: with hue 0.6,
    // setting a mid grey leaves 0.6 and only drops the saturation to 0.
    float hue = hue_;
    RGBToHueSatBright(float(color.red), float(color.green), float(color.blue), hue, saturation_, brightness_, true);
    // Hue 0 and hue 1 are the same red at opposite ends of the range, so the bar must not jump
    // from one end to the other.
    const bool sameRed = (hue == 0 && hue_ == 1) || (hue == 1 && hue_ == 0);
    if (hue != hue_ && !sameRed) {
        // Saturation and brightness already hold the new values here, so an event sent by the
        // moving bar rebuilds the result from the new colour and not from a mix with the old one.
        hue_ = hue;
        if (auto bar = barPicker()) bar->setValue(hue);
        if (auto square = squareView()) square->setHue(hue_);
        if (auto picker = squarePicker()) picker->setHue(hue_);
    }
    // Moving the controls sends their value-changed events, which remake the result from hue, saturation and
    // brightness.
    if (auto picker = squarePicker()) picker->setValue({saturation_, brightness_});
    // Reads the member and not the parameter, because the events from the controls may have
    // replaced the result with the rebuilt colour.
    if (auto view = resultColorView()) view->setBackgroundColor(*resultColor_);
    informDelegateDidChangeColor();
}

void HsbColorPickerController::takeBarValue(HsbColorBarPicker& sender) {
    hue_ = sender.value();
    // The square is drawn for one hue, so it and its picker need the new one. Saturation and
    // brightness stay as they are.
    if (auto square = squareView()) square->setHue(hue_);
    if (auto picker = squarePicker()) picker->setHue(hue_);
    updateResultColor();
}

void HsbColorPickerController::takeSquareValue(HsbColorSquarePicker& sender) {
    // The axes match the pair given to setValue: x is saturation and y is brightness.
    saturation_ = float(sender.value().x);
    brightness_ = float(sender.value().y);
    updateResultColor();
}

// Goes through setResultColor, so the bar and the square follow the colour taken from the view.
void HsbColorPickerController::takeBackgroundColor(platform::View& sender) { setResultColor(sender.backgroundColor()); }

void HsbColorPickerController::done() {
    // Only reports to the delegate and does not dismiss the picker itself; without a delegate
    // nothing happens.
    if (auto d = delegate()) d->colorPickerControllerDidFinish(*this);
}

void HsbColorPickerController::updateResultColor() {
    willChangeValueForKey(kResultColorKey);
    // Rebuilds the colour from the three stored components. It leaves the controls alone because
    // they are the source of the change, and it has no equality check, so every call notifies the
    // observers and the delegate.
    resultColor_ = colorFromHsb(hue_, saturation_, brightness_, 1);
    didChangeValueForKey(kResultColorKey);
    if (auto view = resultColorView()) view->setBackgroundColor(*resultColor_);
    informDelegateDidChangeColor();
}

void HsbColorPickerController::informDelegateDidChangeColor() {
    if (auto d = delegate()) d->colorPickerControllerDidChangeColor(*this);
}

bool HsbColorPickerController::shouldAutorotateToInterfaceOrientation(
    platform::InterfaceOrientation orientation) const {
    return isPortrait(orientation);
}

unsigned HsbColorPickerController::supportedInterfaceOrientations() const {
    // A Pad allows all four orientations, other devices only the two portraits.
    return platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad
               ? kOrientationMaskAll
               : kOrientationMaskPortraitBoth;
}

}  // namespace catalogue
