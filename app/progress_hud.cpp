/*
 * Puts one status box on screen and takes it down again. The static show calls funnel through
 * make() into hudMake() on the shared instance, which builds the views, fills them, then orients,
 * sizes and animates the box in that order. The instance's own alpha gates both ends: hudShow()
 * acts only at 0 and hudHide() only at 1. Taking the box down drops its views, so the next show
 * builds them afresh.
 */
#include "app/progress_hud.h"

#include "app/app_resources.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

using namespace platform;

namespace {

// Guards only the pointer below, not the views, so it does not make the HUD usable off the main
// thread.
std::mutex gSharedMutex;
std::shared_ptr<ProgressHUD> gShared;

constexpr double kZoom = 1.4;
constexpr double kAnimationSeconds = 0.15;

}  // namespace

// ---- class operations ----

std::shared_ptr<ProgressHUD> ProgressHUD::shared() {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    if (!gShared) gShared = std::make_shared<ProgressHUD>();
    return gShared;
}

// When no instance exists yet, shared() makes one first; its alpha of 0 then lets hudHide() return
// at once.
void ProgressHUD::dismiss() { shared()->hudHide(); }

void ProgressHUD::show(const std::optional<std::string>& status) { make(status, nullptr, true, false); }

void ProgressHUD::showSuccess(const std::optional<std::string>& status) { make(status, kSuccessImage, false, true); }

void ProgressHUD::showError(const std::optional<std::string>& status) { make(status, kErrorImage, false, true); }

void ProgressHUD::make(const std::optional<std::string>& status, const char* imageName, bool spin, bool hide) {
    ImagePtr picture = imageName ? app_resources::image(imageName) : nullptr;
    shared()->hudMake(status, picture, spin, hide);
}

void ProgressHUD::discardShared() {
    std::shared_ptr<ProgressHUD> old;
    {
        // The mutex is not recursive, so the teardown waits until the lock is released: code
        // reached from it may then call shared() without deadlock. `old` keeps the instance alive
        // meanwhile.
        std::lock_guard<std::mutex> lock(gSharedMutex);
        old.swap(gShared);
    }
    if (old) {
        old->hudDestroy();
        old->setAlpha(0);
    }
}

const std::shared_ptr<DispatchQueue>& ProgressHUD::timedHideQueue() {
    static const std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("ProgressHUD.timedHide");
    return queue;
}

// A status of 4 units waits 0.5 + 0.16 = 0.66 s, and an empty one still waits 0.5 s.
double ProgressHUD::readingTime(const std::string& status) {
    return 0.5 + 0.04 * static_cast<double>(utf16Length(status));
}

// ---- the instance ----

ProgressHUD::ProgressHUD() : View(Screen::main().bounds()) {
    Application& app = Application::shared();
    // The delegate may give no answer or an answer holding a null window; both fall through to the
    // key window.
    if (app.delegate()) {
        if (auto answer = app.delegate()->window(); answer && *answer) window_ = *answer;
    }
    if (!window_) window_ = app.keyWindow();
    setAlpha(0);
}

// The observer is registered under this object's raw address, so the registration must not outlive
// it.
ProgressHUD::~ProgressHUD() { NotificationCenter::defaultCenter().removeObserver(this); }

// Contents go in before hudSize(), which measures the label's text, and hudOrient() runs before
// hudShow(), which multiplies its zoom onto the current transform. In the reverse order the
// rotation would overwrite the zoom. With alpha already at 1 these steps only change the contents.
void ProgressHUD::hudMake(const std::optional<std::string>& status, ImagePtr picture, bool spin, bool hide) {
    hudCreate();

    // A missing status and an empty one both store empty text, so hudSize() gives both the plain
    // 100 by 100 box.
    label_->setText(status.value_or(""));
    label_->setHidden(!status.has_value());
    image_->setImage(picture);
    image_->setHidden(picture == nullptr);
    if (spin) {
        spinner_->startAnimating();
    } else {
        spinner_->stopAnimating();
    }

    hudOrient();
    hudSize();
    hudShow();

    if (hide) timedHide();
}

void ProgressHUD::hudCreate() {
    if (!hud_) {
        hud_ = Toolbar::make(Rect{});
        hud_->setCoverName("the status box");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
        hud_->setBarTintColor(Color::white(0, 0.2));
        hud_->setTranslucent(true);
        hud_->layer().cornerRadius = 10;
        hud_->layer().masksToBounds = true;
        // The observer block holds a weak pointer so that the registration does not keep the
        // instance alive. shared_from_this() needs an instance already owned by a shared_ptr.
        std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
        NotificationCenter::defaultCenter().addObserver(this, kDeviceOrientationDidChangeNotification, nullptr,
                                                        [weak](const Notification&) {
                                                            if (auto self = weak.lock()) self->rotate();
                                                        });
    }
    // Without a window the box is still built and kept, and the next hudCreate() tries to place it
    // again.
    if (!hud_->superview()) {
        if (window_) {
            window_->addSubview(hud_);
        } else {
            logEvent("console", "ProgressHUD: no window to show the HUD in");
        }
    }
    if (!spinner_) {
        spinner_ = ActivityIndicatorView::make(ActivityIndicatorViewStyle::WhiteLarge);
        spinner_->setColor(Color::black());
        // Hiding when stopped lets the spinner share its spot with the picture: hudSize() centres
        // both on one point.
        spinner_->setHidesWhenStopped(true);
    }
    if (!spinner_->superview()) hud_->addSubview(spinner_);
    if (!image_) image_ = ImageView::make({0, 0, 28, 28});
    if (!image_->superview()) hud_->addSubview(image_);
    if (!label_) {
        label_ = Label::make(Rect{});
        label_->setFont(Font::boldSystemFont(16));
        label_->setTextColor(Color::black());
        label_->setBackgroundColor(Color::clear());
        label_->setTextAlignment(TextAlignment::Center);
        label_->setBaselineAdjustment(BaselineAdjustment::AlignCenters);
        label_->setNumberOfLines(0);
    }
    if (!label_->superview()) hud_->addSubview(label_);
}

// Every view is checked before use, so this may run on a partly built HUD or twice in a row.
void ProgressHUD::hudDestroy() {
    NotificationCenter::defaultCenter().removeObserver(this, kDeviceOrientationDidChangeNotification);
    if (label_) label_->removeFromSuperview();
    if (image_) image_->removeFromSuperview();
    if (spinner_) spinner_->removeFromSuperview();
    if (hud_) hud_->removeFromSuperview();
    label_.reset();
    image_.reset();
    spinner_.reset();
    hud_.reset();
}

void ProgressHUD::rotate() { hudOrient(); }

// Sets the whole transform instead of turning the current one, so repeated calls do not add up.
void ProgressHUD::hudOrient() {
    if (!hud_) return;
    double angle = 0;
    switch (Application::shared().statusBarOrientation()) {
        case InterfaceOrientation::PortraitUpsideDown: angle = std::numbers::pi; break;
        case InterfaceOrientation::LandscapeRight: angle = std::numbers::pi / 2; break;
        case InterfaceOrientation::LandscapeLeft: angle = -std::numbers::pi / 2; break;
        default: angle = 0; break;
    }
    hud_->setTransform(AffineTransform::rotation(angle));
}

// Text measuring 150 by 20 gives a box of 174 by 100 with the label at x 12. Text 50 wide needs
// only 74, so the box stays 100 wide and the label spans all of it, its centred alignment placing
// the text.
void ProgressHUD::hudSize() {
    if (!hud_ || !label_) return;
    Rect labelFrame;
    double boxWidth = 100, boxHeight = 100;
    const bool hasText = !label_->text().empty();
    if (hasText) {
        Size measured = measureText(label_->text(), label_->font(), Size{200, 300}, LineBreakMode::TruncateTail);
        const double w = measured.width, h = measured.height;
        boxWidth = std::max(w + 24, 100.0);
        boxHeight = h + 80;
        labelFrame = (w + 24 < 100) ? Rect(0, 66, 100, h) : Rect(12, 66, w, h);
    }
    hud_->setCenter(Screen::main().bounds().center());
    hud_->setBounds(Rect(0, 0, boxWidth, boxHeight));
    const Point middle = hasText ? Point{boxWidth / 2, 36} : Point{boxWidth / 2, boxHeight / 2};
    if (spinner_) spinner_->setCenter(middle);
    if (image_) image_->setCenter(middle);
    label_->setFrame(labelFrame);
}

// The alpha flips to 1 before the animation starts, so a second call during the zoom does nothing.
// The box starts at 1.4 times its size and is scaled by 1/1.4, which returns it to the transform
// hudOrient() set.
void ProgressHUD::hudShow() {
    if (alpha() != 0 || !hud_) return;
    setAlpha(1);
    hud_->setAlpha(0);
    hud_->setTransform(hud_->transform().scaled(kZoom, kZoom));
    auto box = hud_;
    View::animate(kAnimationSeconds, 0, AnimationOptionAllowUserInteraction, [box] {
        box->setTransform(box->transform().scaled(1 / kZoom, 1 / kZoom));
        box->setAlpha(1);
    });
}

void ProgressHUD::hudHide() {
    if (alpha() != 1) return;
    std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    // The animation block owns the box itself, so it does not depend on hud_ still being set.
    auto box = hud_;
    View::animate(
        kAnimationSeconds, 0, AnimationOptionLayoutSubviews | AnimationOptionAllowUserInteraction,
        [box] {
            if (!box) return;
            // The shrink is never undone, because the completion drops this box and the next show
            // makes a new one.
            box->setTransform(box->transform().scaled(0.7, 0.7));
            box->setAlpha(0);
        },
        [weak](bool) {
            if (auto self = weak.lock()) {
                self->hudDestroy();
                self->setAlpha(0);
            }
        });
}

void ProgressHUD::timedHide() {
    // The text is read here, before the switch to the waiting queue, so that queue never touches a
    // view.
    const double wait = readingTime(label_ ? label_->text() : std::string());
    std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    timedHideQueue()->after(wait, [weak] {
        DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) self->hudHide();
        });
    });
}
