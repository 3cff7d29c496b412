/*
 * Keeps a tree of layers with their geometry, and a table of timed animations for each layer.
 * Geometry setters store the new values and then tell the view, if the layer backs one.
 * addAnimation() files a copy under a slot and sets a timer that leads to finishAnimation(), while
 * an early removal goes through stopAnimation(); both call the delegate after the layer's own
 * records are updated. animations_ holds the entries and animationOrder_ the order they were added
 * in, so the two must change together.
 */
#include "platform/ui/layer.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

std::string seconds(double s) { return format("%gs", s); }

std::string numberText(double v) { return format("%g", v); }

}  // namespace

const char* timingFunctionName(TimingFunction function) {
    switch (function) {
        case TimingFunction::Linear: return "linear";
        case TimingFunction::EaseIn: return "easeIn";
        case TimingFunction::EaseOut: return "easeOut";
        case TimingFunction::EaseInEaseOut: return "easeInEaseOut";
        case TimingFunction::Default: return "default";
    }
    return "linear";
}

const char* fillModeName(FillMode mode) {
    switch (mode) {
        case FillMode::Removed: return "removed";
        case FillMode::Forwards: return "forwards";
        case FillMode::Backwards: return "backwards";
        case FillMode::Both: return "both";
    }
    return "removed";
}

// ---- animations ----

double Animation::activeDuration() const {
    // An endless animation has no end time; addAnimation() sees the infinity and sets no timer.
    if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
    double repeats = repeatCount > 1 ? repeatCount : 1;
    // The offset counts once, outside the repeats: offset 0.5, duration 0.25, three repeats and
    // autoreverse give 0.5 + 0.25 * 3 * 2 = 2 seconds. Repeat counts below 1 count as 1.
    return beginTimeOffset + effectiveDuration() * repeats * (autoreverses ? 2 : 1);
}

std::string Animation::describe() const {
    std::string text = seconds(effectiveDuration());
    if (beginTimeOffset != 0) text += " delay=" + seconds(beginTimeOffset);
    if (repeatCount > 1 || std::isinf(repeatCount)) text += " repeat=" + numberText(repeatCount);
    if (autoreverses) text += " autoreverses";
    text += std::string(" fill=") + fillModeName(fillMode);
    text += std::string(" removedOnCompletion=") + (removedOnCompletion ? "yes" : "no");
    text += std::string(" timing=") + (timingFunction ? timingFunctionName(*timingFunction) : "none");
    return text;
}

std::string Transition::describe() const {
    std::string text = type;
    if (!subtype.empty()) text += " " + subtype;
    if (startProgress != 0 || endProgress != 1) {
        text += " progress=" + numberText(startProgress) + "-" + numberText(endProgress);
    }
    return text + " " + Animation::describe();
}

std::string BasicAnimation::describe() const {
    std::string text = "basic " + keyPath;
    if (fromValue) text += " from=" + numberText(*fromValue);
    if (toValue) text += " to=" + numberText(*toValue);
    if (byValue) text += " by=" + numberText(*byValue);
    return text + " " + Animation::describe();
}

// ---- layer ----

Layer::Layer() = default;

// Sublayers may outlive this layer through other owners, so their raw back pointers are cleared
// here. Pending timers are cancelled without telling the delegates.
Layer::~Layer() {
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
    for (auto& [key, running] : animations_) {
        if (running.timer) running.timer->invalidate();
    }
}

Rect Layer::frame() const {
    double w = bounds_.size.width, h = bounds_.size.height;
    if (transform_.isIdentity()) return {position_.x - w / 2, position_.y - h / 2, w, h};
    // Corners are taken relative to the centre, so the transform turns about it. A 100 by 40 layer
    // turned a quarter gives a box 40 wide and 100 high around the same position.
    Point corners[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, h / 2}};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Point c : corners) {
        Point p = transform_.apply(c);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {position_.x + x0, position_.y + y0, x1 - x0, y1 - y0};
}

void Layer::setFrame(const Rect& frame) {
    Rect old = bounds_;
    // A frame at (10, 20) sized 100 by 40 puts the centre at (60, 40). The origin of the bounds is
    // left alone.
    position_ = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    if (transform_.isIdentity()) bounds_.size = frame.size;
    geometryChanged(old);
}

void Layer::setBounds(const Rect& bounds) {
    Rect old = bounds_;
    bounds_ = bounds;
    geometryChanged(old);
}

void Layer::setPosition(Point position) {
    Rect old = bounds_;
    position_ = position;
    geometryChanged(old);
}

void Layer::setAffineTransform(const AffineTransform& transform) {
    Rect old = bounds_;
    transform_ = transform;
    geometryChanged(old);
}

void Layer::geometryChanged(const Rect& oldBounds) {
    if (view_) view_->layerGeometryChanged(oldBounds);
}

// An index past the end means append; insertSublayer() clamps it.
void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size() + 1); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // Detaching comes before clamping because the layer may already be in this list. The index
    // therefore counts places in the list without it: moving A to index 2 in A, B, C gives B, C,
    // A.
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
    if (!layer || layer.get() == this) return;
    // Detached before the search, so that taking the layer out cannot shift the index found for
    // the sibling. A sibling that is null or not in the list gives the end, and the layer is
    // appended.
    layer->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    insertSublayer(std::move(layer), static_cast<std::size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
    if (!layer || layer.get() == this) return;
    layer->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    // One past the sibling, since later sublayers are drawn on top.
    std::size_t index = it == sublayers_.end() ? sublayers_.size() : static_cast<std::size_t>(it - sublayers_.begin()) + 1;
    insertSublayer(std::move(layer), index);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    auto it = std::find_if(parent->sublayers_.begin(), parent->sublayers_.end(), [&](auto& l) { return l.get() == this; });
    superlayer_ = nullptr;
    if (it != parent->sublayers_.end()) {
        auto keep = std::move(*it);  // released when this function returns, after the list is consistent
        parent->sublayers_.erase(it);
    }
}

void Layer::drawInContext(BitmapContext& context) {
    if (!view_) return;
    // Cleared before drawing, so a flag set again during draw() is not lost.
    view_->needsDisplay_ = false;
    view_->draw(context);
}

std::string Layer::ownerName() const {
    if (!view_) return className();
    std::string name = view_->className();
    if (!view_->accessibilityIdentifier().empty()) name += "#" + view_->accessibilityIdentifier();
    if (auto* controller = view_->viewController()) name += " of " + controller->className();
    return name;
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
    // Animations added without a key take a slot named after the serial counter, such as "#3", so
    // they run side by side instead of replacing one another.
    std::string slot = key.empty() ? format("#%llu", static_cast<unsigned long long>(nextSerial_)) : key;
    removeAnimation(slot);

    Running running;
    running.serial = nextSerial_++;
    running.animation = animation.clone();
    ++addedCount_;

    const auto* transition = dynamic_cast<const Transition*>(&animation);
    const bool isTransition = transition != nullptr;
    // The copied list shares ownership of the sublayers, so one removed during the transition
    // stays alive until the list is dropped.
    if (transition && transition->holdsTheOldLook()) running.heldSublayers = sublayers_;
    logEvent(isTransition ? "transition" : "animation",
             running.animation->describe() + " key=" + (key.empty() ? std::string("-") : key) + " layer=" + ownerName());

    double end = running.animation->activeDuration();
    // The callbacks hold the layer weakly and so do not prolong its life. This needs a layer owned
    // by a shared_ptr; otherwise the pointer is empty and the callbacks do nothing.
    std::weak_ptr<Layer> weak = weak_from_this();
    std::uint64_t serial = running.serial;
    if (std::isfinite(end)) {
        running.timer = RunLoop::main().addTimer(end, [weak, slot, serial](Timer&) {
            if (auto self = weak.lock()) self->finishAnimation(slot, serial);
        });
    }
    if (!running.animation->delegate.expired()) {
        RunLoop::main().post([weak, slot, serial] {
            auto self = weak.lock();
            if (!self) return;
            auto it = self->animations_.find(slot);
            // The slot may have been emptied or reused before this runs. The serial tells a
            // replacement from the original, so an animation removed that early gets its stop call
            // but no start call.
            if (it == self->animations_.end() || it->second.serial != serial) return;
            if (auto delegate = it->second.animation->delegate.lock()) {
                // The delegate gets a copy because it may remove the animation during the call,
                // which would destroy the original.
                auto copy = it->second.animation->clone();
                delegate->animationDidStart(*copy);
            }
        });
    }
    animations_.emplace(slot, std::move(running));
    // The map sorts by key, so the order of adding is kept separately.
    animationOrder_.push_back(slot);
}

// The result refers to a list owned by this layer, so it must not be kept across changes to the
// sublayers or animations.
const std::vector<std::shared_ptr<Layer>>& Layer::presentedSublayers() const {
    // The latest transition that holds the old look, of those still running.
    for (auto key = animationOrder_.rbegin(); key != animationOrder_.rend(); ++key) {
        auto it = animations_.find(*key);
        if (it != animations_.end() && !it->second.completed && it->second.heldSublayers) {
            return *it->second.heldSublayers;
        }
    }
    return sublayers_;
}

const Animation* Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second.animation.get();
}

std::vector<std::string> Layer::animationKeys() const { return animationOrder_; }

void Layer::finishAnimation(const std::string& key, std::uint64_t serial) {
    auto self = shared_from_this();  // a delegate may release the layer's view
    auto it = animations_.find(key);
    // A timer call for an entry that was replaced under the same key stops here, as the serials
    // differ.
    if (it == animations_.end() || it->second.serial != serial) return;
    it->second.timer.reset();
    // Marked before the delegate is called: removing a kept animation later then makes no second
    // stop call.
    it->second.completed = true;
    it->second.heldSublayers.reset();
    std::unique_ptr<Animation> stopped;
    if (it->second.animation->removedOnCompletion) {
        // Moved out first, since erasing the entry would destroy the animation the delegate is
        // about to be shown.
        stopped = std::move(it->second.animation);
        animations_.erase(it);
        std::erase(animationOrder_, key);
    } else {
        stopped = it->second.animation->clone();  // the layer keeps its own copy; the delegate sees a snapshot
    }
    if (auto delegate = stopped->delegate.lock()) delegate->animationDidStop(*stopped, true);
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    // Taken out of both records before the delegate is told, so it can add a new animation under
    // the same key during the call.
    Running running = std::move(it->second);
    animations_.erase(it);
    std::erase(animationOrder_, key);
    stopAnimation(running, false);
}

void Layer::removeAllAnimations() {
    // All entries are collected in order of adding and the records emptied before the first
    // delegate call. An animation added by a delegate in that call is therefore not swept away
    // with the old ones.
    std::vector<Running> all;
    for (auto& key : animationOrder_) {
        auto it = animations_.find(key);
        if (it != animations_.end()) all.push_back(std::move(it->second));
    }
    animations_.clear();
    animationOrder_.clear();
    for (auto& running : all) stopAnimation(running, false);
}

void Layer::stopAnimation(Running& running, bool finished) {
    // A completed animation that was kept on the layer has already reported its end, so it goes
    // quietly.
    if (running.completed) return;
    running.completed = true;
    // Endless animations have no timer to cancel.
    if (running.timer) {
        running.timer->invalidate();
        running.timer.reset();
    }
    if (auto delegate = running.animation->delegate.lock()) delegate->animationDidStop(*running.animation, finished);
}

}  // namespace platform
