/*
 * Builds a short text box over the application's window, fades it in and takes it away after a
 * time or a touch. The setters write to the toast's own settings, which theSettings() copies from
 * the shared ones on first need; show() checks the hidden flag there and passes on to show(int),
 * which does the building with the static geometry functions. view_ links the later steps:
 * show(int) sets it last, hideToast() fades what it holds and removeToast() clears it. A toast
 * must be owned by a shared_ptr before it is shown.
 */
#include "share/platforms/toaster.h"

#include "platform/core/log.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/button.h"
#include "platform/ui/window.h"
#include "platform/runloop/run_loop.h"
#include "platform/graphics/font.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kImageAbove = 0;
constexpr int kImageLeft = 1;
constexpr double kImageInset = 8;

// The settings' picture for the toast type, keyed by the type written "%i".
platform::ImagePtr imageForType(const RAVazivuToasterSettings& settings, int type) {
    // The default type looks up the key "-99996"; a missing key gives nullptr, which show(int)
    // takes as a toast of text alone.
    auto found = settings.images.find(std::to_string(type));
    return found == settings.images.end() ? nullptr : found->second;
}

}  // namespace

RAVazivuToasterSettings& RAVazivuToasterSettings::getSharedSettings() {
    static RAVazivuToasterSettings* settings = new RAVazivuToasterSettings;
    return *settings;
}

RAVazivuToasterSettings RAVazivuToasterSettings::copy() const {
    // The images and their location keep their defaults here, so once a toast has its own
    // settings, pictures put into the shared ones no longer reach it.
    RAVazivuToasterSettings out;
    out.duration = duration;
    out.gravity = gravity;
    out.postition = postition;
    out.isHidden = isHidden;
    return out;
}

RAVazivuToasterSettings& RAVazivuToaster::theSettings() {
    if (!settings_) settings_ = std::make_unique<RAVazivuToasterSettings>(RAVazivuToasterSettings::getSharedSettings().copy());
    return *settings_;
}

RAVazivuToaster& RAVazivuToaster::setDuration(int milliseconds) {
    theSettings().duration = milliseconds;
    return *this;
}

RAVazivuToaster& RAVazivuToaster::setGravity(int gravity) {
    theSettings().gravity = gravity;
    return *this;
}

void RAVazivuToaster::show() {
    // Calling theSettings() gives the toast its own settings, so show(int) and frameForImage()
    // read those and not the shared ones.
    if (theSettings().isHidden) return;
    show(kRAVazivuToastTypeDefault);
}

platform::Point RAVazivuToaster::centerFor(int gravity, platform::Size window, int orientation, platform::Point position,
                                           int offsetLeft, int offsetTop) {
    const double w = window.width, h = window.height, e = kRAVazivuToastEdgeDistance;
    platform::Point p;
    // Picks between an orientation's two edge points; any gravity other than the three constants
    // means the set position.
    auto pick = [&](platform::Point top, platform::Point bottom) {
        if (gravity == kRAVazivuToastGravityTop) return top;
        if (gravity == kRAVazivuToastGravityBottom) return bottom;
        if (gravity == kRAVazivuToastGravityCenter) return platform::Point{w / 2, h / 2};
        return position;
    };
    // Top and bottom follow the turned screen, so each orientation maps them to other window edges
    // and turns the offsets too. In a 320 × 480 window, top gravity with offsets left 10 and top
    // 20 gives (160 + 10, 45 + 20) = (170, 65) for 1, and (275 - 20, 240 - 10) = (255, 230) for 3.
    switch (orientation) {
        case 1: p = pick({w / 2, e}, {w / 2, h - e}); return {p.x + offsetLeft, p.y + offsetTop};
        case 2: p = pick({w / 2, h - e}, {w / 2, e}); return {p.x - offsetLeft, p.y - offsetTop};
        case 3: p = pick({w - e, h / 2}, {e, h / 2}); return {p.x - offsetTop, p.y - offsetLeft};
        case 4: p = pick({e, h / 2}, {w - e, h / 2}); return {p.x + offsetTop, p.y + offsetLeft};
        default: return {0, 0};
    }
}

double RAVazivuToaster::rotationFor(int orientation) {
    switch (orientation) {
        case 2: return M_PI;
        case 3: return M_PI / 2;
        case 4: return -M_PI / 2;
        default: return 0;
    }
}

platform::Rect RAVazivuToaster::toastFrameForImageSize(platform::Size image, int location, platform::Size text) {
    // A 50 × 40 picture with a 100 × 20 text gives 116 × 84 for location 0 and 174 × 56 for
    // location 1.
    switch (location) {
        case kImageAbove:
            return {0, 0, std::max(image.width, text.width) + 16, image.height + text.height + 24};
        case kImageLeft:
            return {0, 0, image.width + text.width + 24, std::max(image.height, text.height) + 16};
        default: return {};
    }
}

platform::Rect RAVazivuToaster::frameForImage(int type, platform::Rect box) const {
    const platform::ImagePtr image = settings_ ? imageForType(*settings_, type) : nullptr;
    if (!image) return {};
    const platform::Size size = image->size();
    // A picture was found, so settings_ is set here. A 50 × 40 picture in a 116 × 84 box lands at
    // ((116 - 50) / 2, 8) = (33, 8).
    switch (settings_->imageLocation) {
        case kImageAbove: return {(box.width() - size.width) / 2, kImageInset, size.width, size.height};
        case kImageLeft: return {kImageInset, (box.height() - size.height) / 2, size.width, size.height};
        default: return {};
    }
}

void RAVazivuToaster::show(int type) {
    const RAVazivuToasterSettings& settings = settings_ ? *settings_ : RAVazivuToasterSettings::getSharedSettings();
    const platform::ImagePtr image = imageForType(settings, type);
    platform::logEvent("share", "toast: " + text_);
    platform::logEvent("toast", text_);
    auto& app = platform::Application::shared();
    auto windows = app.windows();
    auto window = windows.empty() ? app.keyWindow() : windows.front();
    // Without a window the toast has been logged but nothing is built, and view_ keeps its earlier
    // value.
    if (!window) return;

    const platform::Font font = platform::Font::systemFont(16);
    const platform::Size text = platform::measureText(text_, font, {280, 60});
    auto label = std::make_shared<platform::Label>();
    label->setFrame({0, 0, text.width + 20, text.height + 8});
    label->setBackgroundColor(platform::Color::clear());
    label->setTextColor(platform::Color::whiteColor());
    label->setFont(font);
    label->setText(text_);
    label->setNumberOfLines(0);
    label->setShadowColor(platform::Color::rgba(1.0 / 3, 1.0 / 3, 1.0 / 3));
    label->setShadowOffset({1, 1});
    label->setTextAlignment(platform::TextAlignment::Center);

    std::shared_ptr<platform::Button> box;
    if (!image) {
        // The label is 20 wider and 8 taller than the text, so this box leaves 10 points at its
        // sides and 4 above and below.
        box = platform::Button::make(platform::ButtonType::Custom, {0, 0, text.width + 40, text.height + 16});
        label->setCenter({box->frame().width() / 2, box->frame().height() / 2});
    } else {
        const platform::Size picture = image->size();
        box = platform::Button::make(platform::ButtonType::Custom,
                                     toastFrameForImageSize(picture, settings.imageLocation, text));
        const platform::Rect b = box->frame();
        if (settings.imageLocation == kImageAbove) {
            label->setTextAlignment(platform::TextAlignment::Left);
            // Centres the label in the strip under the picture: with a 40-high picture in an
            // 84-high box the strip runs from 56 to 84, which is the label's height for a 20-high
            // text.
            label->setCenter({b.width() / 2, picture.height + 16 + (b.height() - picture.height - 16) / 2});
        } else if (settings.imageLocation == kImageLeft) {
            label->setTextAlignment(platform::TextAlignment::Left);
            label->setCenter({picture.width + 16 + (b.width() - picture.width - 16) / 2, b.height() / 2});
        }
    }
    // Centring can leave half points: a 60-wide label in a 67-wide box starts at 3.5 and is moved
    // to 4. The size stays as it was.
    label->setFrame({std::ceil(label->frame().x()), std::ceil(label->frame().y()), label->frame().width(),
                     label->frame().height()});
    box->addSubview(label);
    if (image) {
        auto picture = platform::ImageView::make(frameForImage(type, box->frame()));
        picture->setImage(image);
        box->addSubview(picture);
    }
    box->setBackgroundColor(platform::Color::black().withAlpha(0.6));
    box->layer().cornerRadius = 8;

    const int orientation = static_cast<int>(app.statusBarOrientation());
    box->setCenter(centerFor(settings.gravity, window->frame().size, orientation, settings.postition, offsetLeft_,
                             offsetTop_));
    if (double angle = rotationFor(orientation); angle != 0) box->setTransform(platform::AffineTransform::rotation(angle));

    std::weak_ptr<RAVazivuToaster> weak = weak_from_this();
    auto self = shared_from_this();  // the timer keeps the toast until it hides
    // The delay counts from here, so the fade-in is part of the duration; 1000 ms gives 1.0
    // second.
    platform::RunLoop::main().addTimer(settings.duration / 1000.0, [self](platform::Timer&) { self->hideToast(); });

    // Looked up before the new box joins the window, so the tag can only find an earlier toast's
    // box.
    if (platform::View* old = window->viewWithTag(kRAVazivuToastTag)) old->removeFromSuperview();
    box->setTag(kRAVazivuToastTag);
    box->setAlpha(0);
    window->addSubview(box);
    std::weak_ptr<platform::View> weakBox = box;
    platform::View::animate(kRAVazivuToastFadeDuration, [weakBox] {
        if (auto b = weakBox.lock()) b->setAlpha(1);
    });
    // The toast owns the box through view_ and the box owns this handler, so a strong capture
    // would form a cycle that keeps both alive.
    box->addTarget(this, "hideToast:", platform::ControlEventTouchDown, [weak](platform::Control&) {
        if (auto toast = weak.lock()) toast->hideToast();
    });
    view_ = box;
}

void RAVazivuToaster::hideToast() {
    std::weak_ptr<platform::View> weakBox = view_;
    // Nothing to hide before the first show or after removeToast(), so a timer that fires late
    // ends here.
    if (!view_) return;
    // Faded out, the box leaves the window (docs/DIFFERENCES.md).
    platform::View::animate(
        kRAVazivuToastFadeDuration,
        [weakBox] {
            if (auto b = weakBox.lock()) b->setAlpha(0);
        },
        [weakBox](bool) {
            // The alpha test keeps a box that was made visible again during the fade. view_ still
            // holds the box afterwards.
            if (auto b = weakBox.lock(); b && b->alpha() == 0) b->removeFromSuperview();
        });
}

RAVazivuToaster& RAVazivuToaster::setGravity(int gravity, int offsetLeft, int offsetTop) {
    theSettings().gravity = gravity;
    // The offsets belong to the toast and not to its settings; the one-argument overload leaves
    // them unchanged.
    offsetLeft_ = offsetLeft;
    offsetTop_ = offsetTop;
    return *this;
}

RAVazivuToaster& RAVazivuToaster::setPostion(platform::Point position) {
    // Takes effect only with a gravity other than the top, bottom and centre constants; the
    // default gravity is the centre.
    theSettings().postition = position;
    return *this;
}

void RAVazivuToaster::removeToast() {
    if (view_) view_->removeFromSuperview();
    view_.reset();
}
