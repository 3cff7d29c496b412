/*
 * Shows one shared HUD with a spinner, a progress ring or a picture, over an overlay that can
 * block touches and dim the screen. Show calls reach presentProgress() on the shared view, which
 * attaches overlay and box, lays them out and fades them in; showImage() adds a picture and a
 * timer that leads to dismissHUD(). Subviews are made lazily by their accessors, which also put
 * them back into a new box after a dismissal has dropped the old one. A show serial keeps an old
 * dismissal from tearing down a newer show, and an activity count lets nested shows be closed one
 * by one.
 */
#include "app/rg_progress_hud.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/context.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace platform;

namespace {

constexpr double kAnimationDuration = 0.15;
constexpr double kAppearScale = 1.3;
constexpr double kDisappearScale = 0.8;
// The stroke is centred on the radius, so the ring covers 11 to 17 points from its centre and
// reaches 3 points past the layer's 28-point square.
constexpr double kRingRadius = 14;
constexpr double kRingLineWidth = 6;
constexpr int kRingSamples = 72;

// Returns a reference so that sharedView() can fill the slot and discardSharedView() can empty it.
// No lock guards it, so both belong on one thread.
std::shared_ptr<RGProgressHUD>& sharedSlot() {
    static std::shared_ptr<RGProgressHUD> instance;
    return instance;
}

// Gives null when the picture cannot be loaded; updatePosition() then leaves out the picture row
// if the image view is visible.
ImagePtr bundleImage(const char* name) {
    auto image = imageNamed(Bundle::main().path(), name, Screen::main().scale());
    return image.ok() ? image.value() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Shape layer

void RGShapeLayer::drawInContext(BitmapContext& context) {
    // A single point has no segment to stroke, and the code below reads path[0].
    if (path.size() < 2) return;
    // Length of every segment, to cut the stroke at strokeStart..strokeEnd of the whole length.
    std::vector<double> lengths;
    double total = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        double len = std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
        lengths.push_back(len);
        total += len;
    }
    if (fillColor.alpha > 0) {
        context.beginPath();
        context.moveTo(path[0]);
        for (std::size_t i = 1; i < path.size(); ++i) context.lineTo(path[i]);
        context.closePath();
        context.setFillColor(fillColor);
        context.fillPath();
    }
    // For the path (0,0), (10,0), (10,10) the total is 20. With strokeStart 0 and strokeEnd 0.75
    // the cut runs from 0 to 15: all of the first segment, then 5 points of the second, ending at
    // (10,5).
    double from = std::clamp(strokeStart, 0.0, 1.0) * total;
    double to = std::clamp(strokeEnd, 0.0, 1.0) * total;
    // The fill is already done here, so a shape with an empty stroke range still shows its fill.
    if (lineWidth <= 0 || strokeColor.alpha <= 0 || to <= from) return;
    auto pointAt = [&](std::size_t segment, double along) {
        // Repeated points make a segment of length zero; the check avoids dividing by it.
        double f = lengths[segment] > 0 ? along / lengths[segment] : 0;
        const Point& a = path[segment];
        const Point& b = path[segment + 1];
        return Point{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
    };
    context.beginPath();
    bool started = false;
    double walked = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        double segStart = walked, segEnd = walked + lengths[i];
        walked = segEnd;
        // Segments wholly outside the cut are skipped, but `walked` has already moved on, so later
        // segments keep their true distance from the start.
        if (segEnd < from || segStart > to) continue;
        if (!started) {
            context.moveTo(pointAt(i, std::max(0.0, from - segStart)));
            started = true;
        }
        context.lineTo(pointAt(i, std::min(lengths[i], to - segStart)));
    }
    context.setStrokeColor(strokeColor);
    context.setLineWidth(lineWidth);
    context.strokePath();
}

// ---------------------------------------------------------------------------------------------------------------------
// Shared instance and class operations

RGProgressHUD::RGProgressHUD(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    setAlpha(0);
}

// The observer is registered under this raw address, so it has to go before the object does.
RGProgressHUD::~RGProgressHUD() {
    if (fadeOutTimer_) fadeOutTimer_->invalidate();
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<RGProgressHUD> RGProgressHUD::sharedView() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<RGProgressHUD>(Screen::main().bounds());
    return slot;
}

void RGProgressHUD::discardSharedView() {
    auto& slot = sharedSlot();
    if (!slot) return;
    // The slot is emptied first, so a sharedView() call made during the teardown gets a new
    // instance and not this one.
    auto hud = std::move(slot);
    hud->setFadeOutTimer(nullptr);
    NotificationCenter::defaultCenter().removeObserver(hud.get());
    if (hud->hudView_) hud->hudView_->removeFromSuperview();
    if (hud->overlayView_) hud->overlayView_->removeFromSuperview();
    hud->removeFromSuperview();
}

RGProgressHUDAppearance& RGProgressHUD::appearance() {
    static RGProgressHUDAppearance proxy;
    return proxy;
}

// A progress of -1 stands for no known progress. Pass exactly that value: updatePosition()
// compares with -1 to decide whether ring layers are needed, while presentProgress() starts the
// spinner for any negative number.
void RGProgressHUD::show() { showProgress(-1, std::string(), RGProgressHUDMaskTypeNone); }
void RGProgressHUD::showWithStatus(const std::string& status) { showProgress(-1, status, RGProgressHUDMaskTypeNone); }
void RGProgressHUD::showWithMaskType(RGProgressHUDMaskType maskType) { showProgress(-1, std::string(), maskType); }
void RGProgressHUD::showWithStatus(const std::string& status, RGProgressHUDMaskType maskType) {
    showProgress(-1, status, maskType);
}
void RGProgressHUD::showProgress(double progress) { showProgress(progress, std::string(), RGProgressHUDMaskTypeNone); }
void RGProgressHUD::showProgress(double progress, const std::string& status) {
    showProgress(progress, status, RGProgressHUDMaskTypeNone);
}
void RGProgressHUD::showProgress(double progress, const std::string& status, RGProgressHUDMaskType maskType) {
    sharedView()->presentProgress(progress, status, maskType);
}
void RGProgressHUD::showSuccessWithStatus(const std::string& status) {
    showImage(sharedView()->hudSuccessImage(), status);
}
void RGProgressHUD::showErrorWithStatus(const std::string& status) { showImage(sharedView()->hudErrorImage(), status); }
// Picks the display time from the text, then hands over to the three-argument method of the shared
// view.
void RGProgressHUD::showImage(ImagePtr image, const std::string& status) {
    sharedView()->showImage(std::move(image), status, displayDurationForString(status));
}
void RGProgressHUD::setStatus(const std::string& status) { sharedView()->updateStatus(status); }

// Two show() calls bring the count to 2, so the first pop leaves the HUD up and the second
// dismisses it. A dismissal by any other route sets the count back to 0.
void RGProgressHUD::popActivity() {
    auto hud = sharedView();
    // With no activity open there is nothing to close (and the count must not wrap around).
    if (hud->activityCount_ == 0) return;
    if (--hud->activityCount_ == 0) hud->dismissHUD();
}

void RGProgressHUD::dismiss() {
    if (isVisible()) sharedView()->dismissHUD();
}

// Only stores the offset. A box already on screen moves when moveToPoint() next runs, on a new
// show or an observed notification.
void RGProgressHUD::setOffsetFromCenter(RGOffset offset) { sharedView()->offsetFromCenter_ = offset; }
void RGProgressHUD::resetOffsetFromCenter() { setOffsetFromCenter(RGOffset{}); }
// Calling this makes the shared view if there is none yet. Alpha is compared with exactly 1, so a
// view with any lower alpha counts as not visible.
bool RGProgressHUD::isVisible() { return sharedView()->alpha() == 1; }

// ---------------------------------------------------------------------------------------------------------------------
// Look

namespace {

// The instance's own value wins, then the appearance proxy's. A proxy value is copied into the
// field, so later changes to the proxy do not reach this instance. The fallback is not stored, so
// a proxy value set afterwards is still picked up.
template <typename T, typename Default>
T lookValue(std::optional<T>& field, const std::optional<T>& proxy, Default fallback) {
    if (field) return *field;
    if (proxy) {
        field = proxy;
        return *field;
    }
    return fallback();
}

}  // namespace

Color RGProgressHUD::hudBackgroundColor() {
    return lookValue(hudBackgroundColor_, appearance().hudBackgroundColor, [] { return Color::white(0, 0.8); });
}
Color RGProgressHUD::hudForegroundColor() {
    return lookValue(hudForegroundColor_, appearance().hudForegroundColor, [] { return Color::whiteColor(); });
}
Color RGProgressHUD::hudStatusShadowColor() {
    return lookValue(hudStatusShadowColor_, appearance().hudStatusShadowColor, [] { return Color::black(); });
}
Color RGProgressHUD::hudRingBackgroundColor() {
    return lookValue(hudRingBackgroundColor_, appearance().hudRingBackgroundColor, [] { return Color::white(0, 0.8); });
}
Color RGProgressHUD::hudRingForegroundColor() {
    return lookValue(hudRingForegroundColor_, appearance().hudRingForegroundColor, [] { return Color::whiteColor(); });
}
Font RGProgressHUD::hudFont() {
    return lookValue(hudFont_, appearance().hudFont, [] { return Font::boldSystemFont(16); });
}
// Follows the same order as lookValue(). The bundled picture is not kept, so it is requested again
// on each call until another one is set.
ImagePtr RGProgressHUD::hudSuccessImage() {
    if (hudSuccessImage_) return hudSuccessImage_;
    if (appearance().hudSuccessImage) return hudSuccessImage_ = appearance().hudSuccessImage;
    return bundleImage("RGProgressHUD.bundle/success.png");
}
ImagePtr RGProgressHUD::hudErrorImage() {
    if (hudErrorImage_) return hudErrorImage_;
    if (appearance().hudErrorImage) return hudErrorImage_ = appearance().hudErrorImage;
    return bundleImage("RGProgressHUD.bundle/error.png");
}

// These two masks paint nothing in draw(), so only the box needs to fade. The others fade the
// whole view, which takes the painted mask along with the box.
bool RGProgressHUD::isClear() const {
    return maskType_ == RGProgressHUDMaskTypeNone || maskType_ == RGProgressHUDMaskTypeClear;
}

double RGProgressHUD::visibleKeyboardHeight() const { return Keyboard::visibleHeight(); }

// ---------------------------------------------------------------------------------------------------------------------
// Subviews and layers

std::shared_ptr<Control> RGProgressHUD::overlayView() {
    if (!overlayView_) {
        overlayView_ = std::make_shared<Control>(Screen::main().bounds());
        overlayView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        overlayView_->setBackgroundColor(Color::clear());
        overlayView_->setOpaque(false);
        std::weak_ptr<RGProgressHUD> weak = std::static_pointer_cast<RGProgressHUD>(shared_from_this());
        overlayView_->addTarget(this, "overlayViewDidReceiveTouchEvent:forEvent:", ControlEventTouchDown,
                                [weak](Control& sender) {
                                    if (auto hud = weak.lock()) hud->overlayViewDidReceiveTouchEvent(sender);
                                });
    }
    return overlayView_;
}

// dismissHUD() drops the box, so each appearance after a finished dismissal builds a new one and
// reads the background colour again.
std::shared_ptr<View> RGProgressHUD::hudView() {
    if (!hudView_) {
        hudView_ = View::make();
        hudView_->setBackgroundColor(hudBackgroundColor());
        hudView_->layer().cornerRadius = 10;
        hudView_->setClipsToBounds(true);
        hudView_->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                                      AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
        addSubview(hudView_);
    }
    return hudView_;
}

std::shared_ptr<Label> RGProgressHUD::stringLabel() {
    if (!stringLabel_) {
        stringLabel_ = Label::make();
        stringLabel_->setBackgroundColor(Color::clear());
        stringLabel_->setAdjustsFontSizeToFitWidth(true);
        stringLabel_->setTextAlignment(TextAlignment::Center);
        stringLabel_->setBaselineAdjustment(BaselineAdjustment::AlignCenters);
        // The colours and the font are read once, when the label is made. dismissHUD() keeps the
        // label while it drops the box.
        stringLabel_->setTextColor(hudForegroundColor());
        stringLabel_->setFont(hudFont());
        stringLabel_->setShadowColor(hudStatusShadowColor());
        stringLabel_->setShadowOffset({0, -1});
        stringLabel_->setNumberOfLines(0);
    }
    // Checked on every call, not just at creation, so that a label without a parent goes into the
    // current box.
    if (!stringLabel_->superview()) hudView()->addSubview(stringLabel_);
    return stringLabel_;
}

std::shared_ptr<ImageView> RGProgressHUD::imageView() {
    if (!imageView_) imageView_ = ImageView::make({0, 0, 28, 28});
    if (!imageView_->superview()) hudView()->addSubview(imageView_);
    return imageView_;
}

std::shared_ptr<ActivityIndicatorView> RGProgressHUD::spinnerView() {
    if (!spinnerView_) {
        spinnerView_ = ActivityIndicatorView::make(ActivityIndicatorViewStyle::WhiteLarge);
        spinnerView_->setHidesWhenStopped(true);
        // updatePosition() relies on this odd size: a centre at half a point puts the edges on
        // whole points.
        spinnerView_->setBounds({0, 0, 37, 37});
        spinnerView_->setColor(hudForegroundColor());
    }
    if (!spinnerView_->superview()) hudView()->addSubview(spinnerView_);
    return spinnerView_;
}

// The track behind the ring, stroked all the way round. Where it is created matters little, since
// updatePosition() moves both layers to the same centre.
std::shared_ptr<RGShapeLayer> RGProgressHUD::backgroundRingLayer() {
    if (!backgroundRingLayer_) {
        auto box = hudView();
        backgroundRingLayer_ =
            createRingLayerWithCenter(box->frame().center(), kRingRadius, kRingLineWidth, hudRingBackgroundColor());
        backgroundRingLayer_->strokeEnd = 1;
        box->layer().addSublayer(backgroundRingLayer_);
    }
    return backgroundRingLayer_;
}

std::shared_ptr<RGShapeLayer> RGProgressHUD::ringLayer() {
    if (!ringLayer_) {
        // The track goes in first so that the ring is drawn over it.
        (void)backgroundRingLayer();
        auto box = hudView();
        ringLayer_ =
            createRingLayerWithCenter(box->frame().center(), kRingRadius, kRingLineWidth, hudRingForegroundColor());
        box->layer().addSublayer(ringLayer_);
    }
    return ringLayer_;
}

// ---------------------------------------------------------------------------------------------------------------------
// Instance operations

void RGProgressHUD::updateStatus(const std::string& status) {
    stringLabel()->setText(status);
    updatePosition();
}

// Invalidates the old timer before letting go of it, so at most one timed dismissal is pending.
// Passing null just cancels.
void RGProgressHUD::setFadeOutTimer(TimerPtr timer) {
    if (fadeOutTimer_) fadeOutTimer_->invalidate();
    fadeOutTimer_ = std::move(timer);
}

void RGProgressHUD::registerNotifications() {
    auto& center = NotificationCenter::defaultCenter();
    // A HUD shown again during its dismissal is still registered; never observe twice.
    center.removeObserver(this);
    std::weak_ptr<RGProgressHUD> weak = std::static_pointer_cast<RGProgressHUD>(shared_from_this());
    for (const char* name : {kApplicationDidChangeStatusBarOrientationNotification, kKeyboardWillHideNotification,
                             kKeyboardDidHideNotification, kKeyboardWillShowNotification,
                             kKeyboardDidShowNotification}) {
        center.addObserver(this, name, nullptr, [weak](const Notification& note) {
            if (auto hud = weak.lock()) hud->positionHUD(&note);
        });
    }
}

// Leaves the key out when there is no status, so receivers must cope with an empty dictionary.
Dictionary RGProgressHUD::notificationUserInfo() const {
    Dictionary info;
    if (stringLabel_ && !stringLabel_->text().empty()) info.set(kRGProgressHUDStatusUserInfoKey, stringLabel_->text());
    return info;
}

// Sizes the box round the text and places the contents in it; where the box sits on screen is up
// to positionHUD(). It reads the image view's picture and hidden flag, so callers set those first.
void RGProgressHUD::updatePosition() {
    auto label = stringLabel();
    auto image = imageView();
    auto box = hudView();
    const std::string& status = label->text();
    const bool hasText = !status.empty();
    // A hidden image view still counts as a row, because the spinner or ring then takes its place.
    // Only a visible view without a picture gives the row up, which moves the text from y 66 to y
    // 9.
    const bool imageRow = image->image() != nullptr || image->isHidden();

    double boxWidth = 100, boxHeight = 100;
    Rect labelRect;
    if (hasText) {
        Size measured = measureText(status, label->font(), Size{200, 300}, LineBreakMode::WordWrap);
        double w = measured.width, h = measured.height;
        boxHeight = h + (imageRow ? 80 : 20);
        // Rounding up to an even width keeps the box's middle on a whole point. Text 150.3 wide
        // becomes 152, the box 176 and its middle 88.
        double textWidth = w <= 100 ? 100 : 2 * std::ceil(w / 2);
        double labelY = imageRow ? 66 : 9;
        boxWidth = textWidth + 24;
        // With the picture row, text 20 high gives a box of exactly 100 and a label across the
        // full width. Text 40 high gives 120, and the label is inset by 12 on each side.
        if (boxHeight > 100) {
            labelRect = Rect{12, labelY, textWidth, h};
        } else {
            labelRect = Rect{0, labelY, boxWidth, h};
        }
    }
    box->setBounds({0, 0, boxWidth, boxHeight});
    image->setCenter(hasText ? Point{boxWidth / 2, 36} : Point{boxWidth / 2, boxHeight / 2});
    label->setHidden(false);
    label->setFrame(labelRect);
    // The spinner is 37 points wide, so in a box 176 wide its centre at 88.5 puts its edges at 70
    // and 107.
    spinnerView()->setCenter(hasText ? Point{std::ceil(boxWidth / 2) + 0.5, 40.5}
                                     : Point{std::ceil(boxWidth / 2) + 0.5, std::ceil(boxHeight / 2) + 0.5});
    if (progress_ != -1) {
        Point ringCenter = hasText ? Point{boxWidth / 2, 36} : Point{boxWidth / 2, boxHeight / 2};
        // The track is fetched before the ring here too, and both get the same centre so that they
        // overlap.
        backgroundRingLayer()->setPosition(ringCenter);
        ringLayer()->setPosition(ringCenter);
    }
}

// Finds the point and turn for the box from the orientation and the keyboard. Without a
// notification it applies them at once, as a new show needs; with one it moves the box over the
// duration the notification carries, or 0 if it has none.
void RGProgressHUD::positionHUD(const Notification* notification) {
    auto& app = Application::shared();
    const InterfaceOrientation orientation = app.statusBarOrientation();
    const bool portrait =
        orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::PortraitUpsideDown;
    const bool landscape =
        orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;

    double keyboardHeight = 0;
    double animationDuration = 0;
    if (notification) {
        std::optional<Rect> keyboardFrame = rectFromValue(notification->userInfo.get(kKeyboardFrameBeginUserInfoKey));
        animationDuration = notification->userInfo.get(kKeyboardAnimationDurationUserInfoKey).toDouble(0);
        // Only the two show notifications give a keyboard height. For hiding and for orientation
        // changes it stays 0, so the box is placed as if no keyboard were up.
        if (notification->name == kKeyboardWillShowNotification ||
            notification->name == kKeyboardDidShowNotification) {
            Rect frame = keyboardFrame.value_or(Rect{});
            // The keyboard frame is read as unturned, so in landscape its width is the height the
            // keyboard takes up.
            keyboardHeight = portrait ? frame.height() : frame.width();
        }
    } else {
        keyboardHeight = visibleKeyboardHeight();
    }

    Rect orientationFrame = Screen::main().bounds();
    Rect statusBarFrame = app.statusBarFrame();
    // Swaps the sides so that the sums below can treat width and height as the user sees them; the
    // switch turns the result back into unturned coordinates.
    if (landscape) {
        orientationFrame.size = {orientationFrame.height(), orientationFrame.width()};
        statusBarFrame.size = {statusBarFrame.height(), statusBarFrame.width()};
    }
    double activeHeight = orientationFrame.height();
    if (keyboardHeight > 0) activeHeight += statusBarFrame.height() * 2;

    // On a 320 by 480 portrait screen without a keyboard this gives floor(216) = 216. With a
    // keyboard of 216 and a status bar of 20 the active height is 520, and floor(304 * 0.45) =
    // 136.
    const double posY = std::floor((activeHeight - keyboardHeight) * 0.45);
    const double posX = orientationFrame.width() / 2;
    Point target;
    double angle = 0;
    switch (orientation) {
        // For a 320 by 480 screen turned on its side, posY is floor(320 * 0.45) = 144 and posX is
        // 240. LandscapeLeft then uses (144, 240) and LandscapeRight (176, 240).
        case InterfaceOrientation::LandscapeLeft:
            target = {posY, posX};
            angle = -std::numbers::pi / 2;
            break;
        case InterfaceOrientation::LandscapeRight:
            target = {orientationFrame.height() - posY, posX};
            angle = std::numbers::pi / 2;
            break;
        case InterfaceOrientation::PortraitUpsideDown:
            target = {posX, orientationFrame.height() - posY};
            angle = std::numbers::pi;
            break;
        default:
            target = {posX, posY};
            angle = 0;
            break;
    }

    if (notification) {
        std::weak_ptr<RGProgressHUD> weak = std::static_pointer_cast<RGProgressHUD>(shared_from_this());
        // The block captures the finished point and angle, not the notification, so it does not
        // depend on the notification's lifetime.
        View::animate(animationDuration, 0, AnimationOptionAllowUserInteraction, [weak, target, angle] {
            if (auto hud = weak.lock()) hud->moveToPoint(target, angle);
        });
    } else {
        moveToPoint(target, angle);
    }
}

// Replaces the whole transform, which also removes any zoom, so presentProgress() positions the
// box before it scales it. The offset is added in screen axes and does not turn with the angle.
void RGProgressHUD::moveToPoint(Point point, double angle) {
    auto box = hudView();
    box->setTransform(AffineTransform::rotation(angle));
    box->setCenter({point.x + offsetFromCenter_.horizontal, point.y + offsetFromCenter_.vertical});
}

void RGProgressHUD::overlayViewDidReceiveTouchEvent(Control& sender) {
    // The platform's control actions carry no event object; the overlay that caught the touch stands in for it.
    NotificationCenter::defaultCenter().post(kRGProgressHUDDidReceiveTouchEventNotification, &sender);
}

// Without a mask only the box is the accessible element; with one, the whole view is. It reads
// maskType_, so the mask must be set first.
void RGProgressHUD::setAccessibility(const std::string& status) {
    accessibilityElement_ = maskType_ == RGProgressHUDMaskTypeNone ? static_cast<const View*>(hudView().get())
                                                                   : static_cast<const View*>(this);
    accessibilityLabel_ = status;
}

void RGProgressHUD::postAccessibilityScreenChanged() { logEvent("accessibility", "screen changed"); }

void RGProgressHUD::postAccessibilityAnnouncement(const std::string& text) {
    logEvent("accessibility", "announcement \"" + text + "\"");
}

void RGProgressHUD::presentProgress(double progress, const std::string& status, RGProgressHUDMaskType maskType) {
    // Tells a dismissal still fading out that a newer show has begun; its completion compares this
    // number and then leaves the HUD alone.
    ++showSerial_;
    auto overlay = overlayView();
    if (!overlay->superview()) {
        auto windows = Application::shared().windows();
        // Searches from the end of the window list, so the last window at the normal level gets
        // the overlay and windows at other levels are passed over.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if ((*it)->windowLevel() == kWindowLevelNormal) {
                (*it)->addSubview(overlay);
                break;
            }
        }
    }
    if (!superview()) overlay->addSubview(shared_from_this());

    // A timed dismissal left over from showImage() must not close this new show.
    setFadeOutTimer(nullptr);
    // Hidden before updatePosition() so that the layout keeps the row free for the spinner or
    // ring.
    imageView()->setHidden(true);
    maskType_ = maskType;
    progress_ = progress;
    stringLabel()->setText(status);
    updatePosition();

    if (progress >= 0) {
        imageView()->setImage(nullptr);
        imageView()->setHidden(false);
        spinnerView()->stopAnimating();
        ringLayer()->strokeEnd = progress;
        // Only a progress of 0 opens an activity, so a run of 0, 0.3, 0.6 and 1 counts once and
        // needs one popActivity().
        if (progress == 0) ++activityCount_;
    } else {
        ++activityCount_;
        // Removes the ring and track of an earlier progress show so that the spinner stands alone.
        // It also clears the box's animations, so it has to come before the fade-in below starts.
        cancelRingLayerAnimation();
        spinnerView()->startAnimating();
    }

    overlay->setUserInteractionEnabled(maskType_ != RGProgressHUDMaskTypeNone);
    // A mask that takes the touches is named by what lies beneath it (platform/ui/screen_hold.h); without one the
    // touches go through.
    overlay->setCoverName(maskType_ != RGProgressHUDMaskTypeNone ? "the progress box" : "");
    setAccessibility(status);

    overlay->setHidden(false);
    positionHUD(nullptr);

    // Not fully shown: hidden, or on its way out (a dismissal fades the box for the clear masks, the whole view for
    // the others).
    auto box = hudView();
    if (alpha() != 1 || box->alpha() != 1) {
        Dictionary info = notificationUserInfo();
        NotificationCenter::defaultCenter().post(kRGProgressHUDWillAppearNotification, nullptr, info);
        registerNotifications();

        // Scales on top of the turn that positionHUD() has just set; the animation multiplies by
        // 1/1.3 and so ends at that turn alone.
        box->setTransform(box->transform().scaled(kAppearScale, kAppearScale));
        // With nothing painted behind the box, the view becomes visible at once and only the box
        // fades in.
        if (isClear()) {
            setAlpha(1);
            box->setAlpha(0);
        }
        std::weak_ptr<RGProgressHUD> weak = std::static_pointer_cast<RGProgressHUD>(shared_from_this());
        View::animate(
            kAnimationDuration, 0, AnimationOptionAllowUserInteraction | AnimationOptionBeginFromCurrentState,
            [weak] {
                auto hud = weak.lock();
                if (!hud) return;
                auto hudBox = hud->hudView();
                hudBox->setTransform(hudBox->transform().scaled(1 / kAppearScale, 1 / kAppearScale));
                if (hud->isClear()) {
                    hudBox->setAlpha(1);
                } else {
                    hud->setAlpha(1);
                    // The box needs its alpha here as well: a show with a painted mask may
                    // interrupt the fade-out of a clear one, which had taken the box to 0.
                    hudBox->setAlpha(1);
                }
            },
            [info, status](bool) {
                NotificationCenter::defaultCenter().post(kRGProgressHUDDidAppearNotification, nullptr, info);
                postAccessibilityScreenChanged();
                postAccessibilityAnnouncement(status);
            });
        // The mask is drawn from draw() whenever the screen is rendered; nothing to invalidate here.
    }
}

void RGProgressHUD::showImage(ImagePtr image, const std::string& status, double duration) {
    // Set before the layout below so that updatePosition() makes no ring layers.
    progress_ = -1;
    cancelRingLayerAnimation();
    // show() hides the image view and starts the spinner, so the picture goes in and the spinner
    // stops only after it. When the HUD is already visible its current mask stays.
    if (!isVisible()) show();

    auto picture = imageView();
    picture->setImage(std::move(image));
    picture->setHidden(false);
    stringLabel()->setText(status);
    updatePosition();
    spinnerView()->stopAnimating();

    setAccessibility(status);
    postAccessibilityScreenChanged();
    postAccessibilityAnnouncement(status);

    std::weak_ptr<RGProgressHUD> weak = std::static_pointer_cast<RGProgressHUD>(shared_from_this());
    // Set last, because presentProgress(), reached through show(), cancels any timer. A second
    // picture replaces the first one's timer and so gets its full time.
    setFadeOutTimer(RunLoop::main().addTimer(duration, [weak](Timer&) {
        if (auto hud = weak.lock()) hud->dismissHUD();
    }));
}

// Fades out with a shrink to 0.8 and takes the views down in the completion. The dictionary is
// built at the start, so both disappearance notifications carry the same status.
void RGProgressHUD::dismissHUD() {
    Dictionary info = notificationUserInfo();
    NotificationCenter::defaultCenter().post(kRGProgressHUDWillDisappearNotification, nullptr, info);
    activityCount_ = 0;
    const std::uint64_t serial = showSerial_;

    std::weak_ptr<RGProgressHUD> weak = std::static_pointer_cast<RGProgressHUD>(shared_from_this());
    View::animate(
        kAnimationDuration, 0, AnimationOptionLayoutSubviews | AnimationOptionAllowUserInteraction,
        [weak] {
            auto hud = weak.lock();
            if (!hud) return;
            auto box = hud->hudView();
            box->setTransform(box->transform().scaled(kDisappearScale, kDisappearScale));
            if (hud->isClear()) {
                box->setAlpha(0);
            } else {
                hud->setAlpha(0);
            }
        },
        [weak, info, serial](bool) {
            auto hud = weak.lock();
            if (!hud) return;
            // A show after this dismissal began wins: leave the HUD on screen.
            if (hud->showSerial_ != serial) return;
            // Either alpha may be the one that reached 0, depending on whether the mask was clear
            // when the fade ran.
            const bool faded = hud->alpha() == 0 || (hud->hudView_ && hud->hudView_->alpha() == 0);
            if (!faded) return;
            // Both alphas end at 0 whichever was faded, so the next show sees a hidden HUD and
            // runs its full appearance.
            if (hud->hudView_) hud->hudView_->setAlpha(0);
            hud->setAlpha(0);
            NotificationCenter::defaultCenter().removeObserver(hud.get());
            hud->cancelRingLayerAnimation();
            if (hud->hudView_) hud->hudView_->removeFromSuperview();
            // The label, image view and spinner stay in their fields; their accessors put them
            // into the next box.
            hud->hudView_.reset();
            if (hud->overlayView_) hud->overlayView_->removeFromSuperview();
            hud->overlayView_.reset();
            postAccessibilityScreenChanged();
            NotificationCenter::defaultCenter().post(kRGProgressHUDDidDisappearNotification, nullptr, info);
        });
}

// Drops both ring layers, so the next ringLayer() call makes new ones with the colours of that
// moment. Works whether or not box and layers exist.
void RGProgressHUD::cancelRingLayerAnimation() {
    if (hudView_) hudView_->layer().removeAllAnimations();
    if (ringLayer_) {
        ringLayer_->strokeEnd = 0;
        ringLayer_->removeFromSuperlayer();
        ringLayer_.reset();
    }
    if (backgroundRingLayer_) {
        backgroundRingLayer_->removeFromSuperlayer();
        backgroundRingLayer_.reset();
    }
}

// A text of 10 units stays for 0.9 s. The cap applies from 79 units on, where the sum would be
// 5.04 s.
double RGProgressHUD::displayDurationForString(const std::string& text) {
    return std::min(0.3 + 0.06 * static_cast<double>(utf16Length(text)), 5.0);
}

// ---------------------------------------------------------------------------------------------------------------------
// Ring geometry

Point RGProgressHUD::pointOnCircleWithCenter(Point center, double radius, double angleInDegrees) {
    (void)center;  // the circle is drawn around (r, r) of the ring layer's own bounds
    const double radians = angleInDegrees * std::numbers::pi / 180;
    // With y pointing down, angles grow clockwise: for radius 14, -90 degrees is the top (14, 0)
    // and 0 degrees the right side (28, 14).
    return {radius + radius * std::cos(radians), radius + radius * std::sin(radians)};
}

// Starts at the top and goes clockwise, so a growing strokeEnd fills the ring like a clock. 72
// samples are 5 degrees apart, and repeating the first point closes the circle with 73 points. A
// strokeEnd of 0.25 covers 18 segments and stops at the right side.
std::vector<Point> RGProgressHUD::createCirclePathWithCenter(Point center, double radius, int sampleCount) {
    std::vector<Point> path;
    if (sampleCount <= 0) return path;
    const double step = 360.0 / sampleCount;
    double angle = -90;
    for (int i = 0; i < sampleCount; ++i, angle += step) path.push_back(pointOnCircleWithCenter(center, radius, angle));
    path.push_back(path.front());
    return path;
}

std::shared_ptr<RGShapeLayer> RGProgressHUD::createRingLayerWithCenter(Point center, double radius, double lineWidth,
                                                                       const Color& color) {
    auto layer = std::make_shared<RGShapeLayer>();
    layer->contentsScale = Screen::main().scale();
    // The frame is the square round the circle, which matches path points running from 0 to twice
    // the radius. The clear fill makes drawInContext() skip filling.
    layer->setFrame({center.x - radius, center.y - radius, radius * 2, radius * 2});
    layer->fillColor = Color::clear();
    layer->strokeColor = color;
    layer->lineWidth = lineWidth;
    layer->lineJoin = "bevel";
    layer->path = createCirclePathWithCenter(center, radius, kRingSamples);
    return layer;
}

// ---------------------------------------------------------------------------------------------------------------------
// Mask drawing

void RGProgressHUD::draw(BitmapContext& context) {
    const Rect b = bounds();
    if (maskType_ == RGProgressHUDMaskTypeBlack) {
        context.setFillColor(Color::white(0, 0.5));
        context.fillRect({0, 0, b.width(), b.height()});
    } else if (maskType_ == RGProgressHUDMaskTypeGradient) {
        // A radial gradient from transparent black at the centre to black at alpha 0.75 at the rim, and 0.75 beyond.
        const double scale = context.scale();
        const int pw = static_cast<int>(std::ceil(b.width() * scale));
        const int ph = static_cast<int>(std::ceil(b.height() * scale));
        // An empty view has no pixels, and the buffer size below needs positive sides.
        if (pw <= 0 || ph <= 0) return;
        // Half the keyboard height is taken off the middle, so the bright centre sits in the part
        // of the view left uncovered.
        const double cx = b.width() / 2, cy = (b.height() - visibleKeyboardHeight()) / 2;
        const double radius = std::min(b.width(), b.height());
        // Starts as all zeros, so colour stays black and the loop writes only the fourth byte of
        // each pixel, the alpha. The sides are widened before multiplying so that the product is
        // not computed as int.
        PixelMemory pixels(static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph) * 4, 0);
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
                // Samples the middle of each pixel, converted back to points.
                double px = (x + 0.5) / scale, py = (y + 0.5) / scale;
                double t = radius > 0 ? std::min(1.0, std::hypot(px - cx, py - cy) / radius) : 1.0;
                // In a 320 by 480 view without a keyboard the radius is 320 and a corner lies
                // about 288 from the centre, so t is about 0.9 and the alpha byte 172. At t = 1 it
                // is 191.
                pixels[(static_cast<std::size_t>(y) * pw + x) * 4 + 3] =
                    static_cast<std::uint8_t>(std::lround(0.75 * t * 255));
            }
        }
        auto image = Image::fromRgba(pw, ph, std::move(pixels), scale);
        if (image.ok()) context.drawImage(image.value(), {0, 0, b.width(), b.height()});
    }
}
