/*
 * Lays out, draws and times a modal box over a parent view. A layout pass measures the indicator
 * and the two texts, places them and stores the box's size, which the drawing reads afterwards.
 * Showing and hiding either act at once or leave a run-loop timer to do it later, and a completed
 * hide ends in done, which tells the delegate and may take the view out of its parent. Timer and
 * animation callbacks hold the view weakly, while a background task holds it strongly until its
 * clean-up on main.
 */
#include "share/platforms/progress_hud.h"

#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"

#include <algorithm>
#include <cmath>

// The frame is provisional: once there is a parent, layoutSubviews replaces it with the parent's
// bounds.
std::shared_ptr<RAVazivuBXProgressHUD> RAVazivuBXProgressHUD::initWithView(const std::shared_ptr<platform::View>& view) {
    return std::make_shared<RAVazivuBXProgressHUD>(view ? view->bounds() : platform::Rect{});
}

std::shared_ptr<RAVazivuBXProgressHUD> RAVazivuBXProgressHUD::initWithWindow(
    const std::shared_ptr<platform::Window>& window) {
    return initWithView(window);
}

RAVazivuBXProgressHUD::RAVazivuBXProgressHUD(const platform::Rect& frame) {
    setFrame(frame);
    setOpaque(false);
    setBackgroundColor(platform::Color::clear());
    // Invisible until shown, so adding the HUD to a view does not yet display it.
    setAlpha(0);
    setAutoresizingMask(kAutoresizingMask);
    setCoverName("the progress box");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
    // Label set-up: the main line first, then the details.
    for (auto* slot : {&label_, &detailsLabel_}) {
        *slot = std::make_shared<platform::Label>();
        (*slot)->setFrame(bounds());
        (*slot)->setTextAlignment(platform::TextAlignment::Center);
        (*slot)->setOpaque(false);
        (*slot)->setBackgroundColor(platform::Color::clear());
        (*slot)->setTextColor(platform::Color::whiteColor());
    }
    label_->setFont(labelFont_);
    detailsLabel_->setFont(detailsLabelFont_);
    detailsLabel_->setNumberOfLines(0);
    addSubview(label_);
    addSubview(detailsLabel_);
    updateIndicators();
}

void RAVazivuBXProgressHUD::updateIndicators() {
    // A dynamic_cast of null gives null, so a missing indicator counts as "not a spinner" and gets
    // one. This is the path the constructor takes.
    if (mode_ != 0 || dynamic_cast<platform::ActivityIndicatorView*>(indicator_.get())) return;
    if (indicator_) indicator_->removeFromSuperview();
    auto spinner = platform::ActivityIndicatorView::make(platform::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->startAnimating();
    indicator_ = spinner;
    addSubview(spinner);
}

RAVazivuBXProgressHUD::~RAVazivuBXProgressHUD() {
    // The callbacks already cope with a dead HUD through their weak pointers; invalidating also
    // spares the run loop a firing with nothing to do.
    if (graceTimer_) graceTimer_->invalidate();
    if (minShowTimer_) minShowTimer_->invalidate();
}

void RAVazivuBXProgressHUD::setLabelText(std::optional<std::string> text) {
    labelText_ = std::move(text);
    label_->setText(labelText_.value_or(""));
    // The new text changes the box's size, which only layout computes, and the box itself, which
    // only draw paints; so both are requested.
    setNeedsLayout();
    setNeedsDisplay();
}

// Worked example: bounds 320 by 480, margin 20, indicator 37 by 37, label 100 by 20, no details.
// The content is 100 by 61 (37 + 4 + 20) and the box 140 by 101 with its margins. The indicator
// then starts at y = 190 + 20 = 210 and the label at 210 + 37 + 4 = 251.
void RAVazivuBXProgressHUD::layoutSubviews() {
    if (platform::View* parent = superview()) setFrame(parent->bounds());
    const platform::Rect b = bounds();
    const double m = margin_;
    // Four margins: on each side one outside the box and one inside it. A view 320 wide with
    // margin 20 leaves 240 for the content.
    const double maxWidth = b.width() - 4 * m;

    platform::Size indicator = indicator_ ? indicator_->bounds().size : platform::Size{0, 0};
    indicator.width = std::min(indicator.width, maxWidth);
    platform::Size total{std::max(indicator.width, 0.0), indicator.height};

    platform::Size label{0, 0};
    if (labelText_ && !labelText_->empty()) label = platform::measureText(*labelText_, label_->font());
    label.width = std::min(label.width, maxWidth);
    total.height += label.height;
    if (label.height > 0 && indicator.height > 0) total.height += kPadding;
    total.width = std::max(total.width, label.width);

    platform::Size details{0, 0};
    if (detailsLabelText_ && !detailsLabelText_->empty()) {
        // The details may use only the height the lines above leave over. With 61 already taken in
        // a view 480 high, that is 480 - 61 - 4 - 80 = 335.
        details = platform::measureText(*detailsLabelText_, detailsLabel_->font(),
                                        {maxWidth, b.height() - total.height - kPadding - 4 * m});
    }
    total.width = std::max(total.width, details.width);
    total.height += details.height;
    if (details.height > 0 && (indicator.height > 0 || label.height > 0)) total.height += kPadding;

    total.width += 2 * m;
    total.height += 2 * m;

    // Uses the size before the square and least-size steps. Those enlarge the box around the same
    // centre, so the content stays in its middle.
    double y = std::round((b.height() - total.height) / 2) + m + yOffset_;
    if (indicator_) indicator_->setFrame({std::round((b.width() - indicator.width) / 2) + xOffset_, y, indicator.width, indicator.height});
    y += indicator.height + (label.height > 0 && indicator.height > 0 ? kPadding : 0);
    label_->setFrame({std::round((b.width() - label.width) / 2) + xOffset_, y, label.width, label.height});
    y += label.height + (details.height > 0 && (indicator.height > 0 || label.height > 0) ? kPadding : 0);
    // The details setter requests no layout, so a changed text waits here for the next pass.
    detailsLabel_->setText(detailsLabelText_.value_or(""));
    detailsLabel_->setFrame({std::round((b.width() - details.width) / 2) + xOffset_, y, details.width, details.height});

    // Each side grows to the longer one only if a margin stays free at both ends of the view: 140
    // by 101 becomes 140 by 140. The two checks are separate, so a tight view can leave the box
    // oblong.
    if (square_) {
        double side = std::max(total.width, total.height);
        if (side <= b.width() - 2 * m) total.width = side;
        if (side <= b.height() - 2 * m) total.height = side;
    }
    // Applied last and not limited by the view, so the least size wins over the square shape.
    total.width = std::max(total.width, minSize_.width);
    total.height = std::max(total.height, minSize_.height);
    size_ = total;
}

void RAVazivuBXProgressHUD::draw(platform::BitmapContext& context) {
    const platform::Rect b = bounds();
    // Must centre and offset the box just as layoutSubviews does, or the content would slip out of
    // it.
    const double minX = std::round((b.width() - size_.width) / 2) + xOffset_;
    const double minY = std::round((b.height() - size_.height) / 2) + yOffset_;
    const double maxX = minX + size_.width, maxY = minY + size_.height, r = 10;
    // Each corner turns a quarter clockwise on the screen (increasing angles), so the path goes once round the box.
    // No fill colour is set: the box takes the drawing's default, opaque black.
    context.beginPath();
    context.moveTo({minX + r, minY});
    context.addArc({maxX - r, minY + r}, r, 3 * M_PI / 2, 2 * M_PI, true);
    context.addArc({maxX - r, maxY - r}, r, 0, M_PI / 2, true);
    context.addArc({minX + r, maxY - r}, r, M_PI / 2, M_PI, true);
    context.addArc({minX + r, minY + r}, r, M_PI, 3 * M_PI / 2, true);
    context.closePath();
    context.fillPath();
}

void RAVazivuBXProgressHUD::show(bool animated) {
    useAnimation_ = animated;
    // The start time is not set yet, so the grace time does not count towards the least show time.
    if (graceTime_ > 0) {
        std::weak_ptr<View> weak = weak_from_this();
        graceTimer_ = platform::RunLoop::main().addTimer(graceTime_, [weak](platform::Timer&) {
            if (auto self = std::static_pointer_cast<RAVazivuBXProgressHUD>(weak.lock())) {
                self->setNeedsDisplay();
                self->showUsingAnimation(self->useAnimation_);
            }
        });
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(animated);
}

void RAVazivuBXProgressHUD::showUsingAnimation(bool animated) {
    setAlpha(0);
    showStarted_ = platform::Clock::current();
    if (!animated) {
        setAlpha(1);
        return;
    }
    if (animationType_ == 1) setTransform(platform::AffineTransform::scale(1.5, 1.5));
    if (animationType_ == 2) setTransform(platform::AffineTransform::scale(0.5, 0.5));
    std::weak_ptr<View> weak = weak_from_this();
    // Copied so that the zoom's start and end agree even if the property changes before the block
    // runs.
    int type = animationType_;
    platform::View::animate(kAnimationDuration, [weak, type] {
        if (auto self = weak.lock()) {
            self->setAlpha(1);
            if (type == 1 || type == 2) self->setTransform(platform::AffineTransform::identity());
        }
    });
}

void RAVazivuBXProgressHUD::hide(bool animated) {
    useAnimation_ = animated;
    // With a least time of 1 second and 0.25 shown, the timer waits 0.75. Without a start time
    // there is nothing to wait for.
    if (minShowTime_ > 0 && showStarted_) {
        double shown = platform::Clock::current() - *showStarted_;
        if (shown < minShowTime_) {
            std::weak_ptr<View> weak = weak_from_this();
            minShowTimer_ = platform::RunLoop::main().addTimer(minShowTime_ - shown, [weak](platform::Timer&) {
                if (auto self = std::static_pointer_cast<RAVazivuBXProgressHUD>(weak.lock()))
                    self->hideUsingAnimation(self->useAnimation_);
            });
            return;
        }
    }
    hideUsingAnimation(animated);
}

void RAVazivuBXProgressHUD::hideUsingAnimation(bool animated) {
    if (animated && showStarted_) {
        showStarted_.reset();
        std::weak_ptr<View> weak = weak_from_this();
        int type = animationType_;
        platform::View::animate(
            kAnimationDuration,
            [weak, type] {
                if (auto self = weak.lock()) {
                    if (type == 1) self->setTransform(platform::AffineTransform::scale(0.5, 0.5));
                    if (type == 2) self->setTransform(platform::AffineTransform::scale(1.5, 1.5));
                    self->setAlpha(0.02);  // still blocking touches while it fades
                }
            },
            [weak](bool) {
                if (auto self = std::static_pointer_cast<RAVazivuBXProgressHUD>(weak.lock())) self->done();
            });
        return;
    }
    showStarted_.reset();
    setAlpha(0);
    done();
}

// The state is final before the delegate hears of it, yet the HUD is still in its parent during
// that call. Removal comes last because it may drop one of the last references.
void RAVazivuBXProgressHUD::done() {
    isFinished_ = true;
    setAlpha(0);
    if (auto delegate = delegate_.lock(); delegate && delegate->respondsToHudWasHidden()) delegate->hudWasHidden(*this);
    if (removeFromSuperViewOnHide_) removeFromSuperview();
}

void RAVazivuBXProgressHUD::showWhileExecuting(std::function<void()> task, bool animated) {
    taskInProgress_ = true;
    // The task holds the HUD until cleanUp has run on main.
    auto self = std::static_pointer_cast<RAVazivuBXProgressHUD>(shared_from_this());
    // A null task still leads to cleanUp, so the HUD hides either way. The hop to main keeps view
    // work off the worker thread.
    platform::DispatchQueue::global()->async([self, task = std::move(task)] {
        if (task) task();
        platform::DispatchQueue::main()->async([self] { self->cleanUp(); });
    });
    show(animated);
}

void RAVazivuBXProgressHUD::cleanUp() {
    taskInProgress_ = false;
    indicator_.reset();  // the spinner view stays where it is
    // Goes through hide, so a very quick task still respects the least show time.
    hide(useAnimation_);
}
