/*
 * Keeps a tree of views in step with the tree of their backing layers, and carries geometry,
 * window membership, layout and hit-testing through it. Frame, bounds, transform, opacity and
 * visibility live in the layer; a changed bounds size makes layerGeometryChanged autoresize the
 * subviews and mark the view for layout. Entering or changing a parent goes through attachSubview
 * and leaving goes through removeFromSuperview; both run the "will" hooks before the tree changes
 * and the "did" hooks after. Parents own subviews by shared pointer, while superview_, window_ and
 * view_ are plain back pointers that must be cleared whenever the link ends.
 */
#include "platform/ui/view.h"

#include "platform/runloop/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace platform {

namespace {

// With a = d = 2 and tx = 10, the determinant is 4, so r.a is 0.5 and r.tx is -5: 14 maps back to
// 2. A transform that flattens everything (determinant 0) has no inverse; identity stands in and
// avoids dividing by zero.
AffineTransform inverted(const AffineTransform& m) {
    double det = m.a * m.d - m.b * m.c;
    if (det == 0) return AffineTransform::identity();
    AffineTransform r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    r.tx = -(r.a * m.tx + r.c * m.ty);
    r.ty = -(r.b * m.tx + r.d * m.ty);
    return r;
}

// All four corners are mapped because a rotation or flip can make any of them the extreme one. A
// 10 by 4 rectangle turned a quarter gives a box of 4 by 10.
Rect boundingBox(const AffineTransform& m, const Rect& r) {
    Point corners[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Point c : corners) {
        Point p = m.apply(c);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The posted layout pass for all visible windows; the weak token tells whether one is already queued (a queue that is
// dropped, e.g. when a test installs a new clock, expires it).
std::weak_ptr<int> gPendingLayoutPass;

// After this returns, only the queued closure holds the token, so many requests before the pass
// runs share a single post.
void postLayoutPass() {
    if (!gPendingLayoutPass.expired()) return;
    auto token = std::make_shared<int>(0);
    gPendingLayoutPass = token;
    RunLoop::main().post([token] {
        for (auto& window : Application::shared().windows()) {
            if (window->isVisible()) window->layoutIfNeeded();
        }
    });
}

}  // namespace

// The layer stores a centre, not an origin: a frame of (10, 20, 100, 40) becomes bounds (0, 0,
// 100, 40) and position (60, 40).
View::View(const Rect& frame) : layer_(std::make_shared<Layer>()) {
    layer_->view_ = this;
    layer_->bounds_ = {0, 0, frame.size.width, frame.size.height};
    layer_->position_ = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

// Layers, subviews and recognisers are shared and may outlive this view, so each pointer back to
// it is cleared here.
View::~View() {
    layer_->view_ = nullptr;
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
        sub->layer_->removeFromSuperlayer();
        // The subtree leaves any window without hooks: this object is half destroyed.
        std::vector<View*> stack{sub.get()};
        while (!stack.empty()) {
            View* v = stack.back();
            stack.pop_back();
            // A Window is its own window (see notifyDidMoveToWindow), so its pointer stays.
            if (!dynamic_cast<Window*>(v)) v->window_ = nullptr;
            for (auto& s : v->subviews_) stack.push_back(s.get());
        }
    }
    for (auto& recognizer : recognizers_) recognizer->view_ = nullptr;
    if (ownGesture_) ownGesture_->view_ = nullptr;
}

std::string View::describeExtra() const {
    std::string text = visibleText();
    return text.empty() ? std::string() : "\"" + text + "\"";
}

// ---- geometry ----

Rect View::frame() const { return layer_->frame(); }
void View::setFrame(const Rect& frame) { layer_->setFrame(frame); }
Rect View::bounds() const { return layer_->bounds(); }
void View::setBounds(const Rect& bounds) { layer_->setBounds(bounds); }
Point View::center() const { return layer_->position(); }
void View::setCenter(Point center) { layer_->setPosition(center); }
AffineTransform View::transform() const { return layer_->affineTransform(); }
void View::setTransform(const AffineTransform& transform) {
    // Reported before the layer is overwritten, while the old transform can still be read from it.
    ViewAnimation::noteTransformChange(*this, layer_->affineTransform(), transform);
    layer_->setAffineTransform(transform);
}

// Only a change of size matters here; moving the bounds origin alone neither resizes subviews nor
// asks for layout. Subviews are autoresized before the hook runs, so the hook finds them already
// adjusted.
void View::layerGeometryChanged(const Rect& oldBounds) {
    Size newSize = layer_->bounds().size;
    if (newSize == oldBounds.size) return;
    if (autoresizesSubviews_) autoresizeSubviews(oldBounds.size);
    boundsSizeDidChange(oldBounds.size);
}

void View::boundsSizeDidChange(Size) { setNeedsLayout(); }

namespace {

// Shares `delta` among the flexible parts in proportion to their sizes (equally when they are all zero).
void distribute(double delta, bool flexA, double& a, bool flexB, double& b, bool flexC, double& c) {
    // With delta 30 and flexible parts of 10 and 20, the shares are 10 and 20, giving 20 and 40.
    // Fixed parts are left out of the total and stay as they are.
    int count = int(flexA) + int(flexB) + int(flexC);
    if (count == 0 || delta == 0) return;
    double total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
    auto share = [&](bool flex, double size) {
        if (!flex) return 0.0;
        return total > 0 ? delta * size / total : delta / count;
    };
    double da = share(flexA, a), db = share(flexB, b), dc = share(flexC, c);
    a += da, b += db, c += dc;
}

}  // namespace

// Each axis is split into margin, size and margin, measured against the old size. When a width of
// 100 grows to 150, a subview at x 20 and 60 wide with both side margins flexible gets 25 on each
// side and lands at x 45, still centred. The far margin serves only as a weight, since the new
// frame follows from the other two parts.
void View::autoresizeSubviews(Size oldSize) {
    Size newSize = layer_->bounds().size;
    // The copy keeps the subviews alive and the loop valid should a resize alter the list.
    auto subs = subviews_;
    for (auto& sub : subs) {
        std::uint32_t mask = sub->autoresizingMask_;
        if (mask == AutoresizingNone) continue;
        Rect f = sub->frame();
        double left = f.x(), width = f.width(), right = oldSize.width - f.x() - f.width();
        distribute(newSize.width - oldSize.width, mask & AutoresizingFlexibleLeftMargin, left,
                   mask & AutoresizingFlexibleWidth, width, mask & AutoresizingFlexibleRightMargin, right);
        double top = f.y(), height = f.height(), bottom = oldSize.height - f.y() - f.height();
        distribute(newSize.height - oldSize.height, mask & AutoresizingFlexibleTopMargin, top,
                   mask & AutoresizingFlexibleHeight, height, mask & AutoresizingFlexibleBottomMargin, bottom);
        Rect next{left, top, width, height};
        if (next == f) continue;
        if (sub->transform().isIdentity()) {
            sub->setFrame(next);
        } else {
            // Under a transform the frame's size need not equal the bounds' size, so only the
            // difference is added to the bounds and the view is placed by its centre.
            Rect b = sub->bounds();
            b.size.width += next.width() - f.width();
            b.size.height += next.height() - f.height();
            sub->setCenter(next.center());
            sub->setBounds(b);
        }
    }
}

// ---- look ----

double View::alpha() const { return layer_->opacity; }
void View::setAlpha(double alpha) {
    // Clamped first, so the animation is told the value that is really stored: 1.5 is noted and
    // kept as 1.
    const double to = std::clamp(alpha, 0.0, 1.0);
    ViewAnimation::noteAlphaChange(*this, layer_->opacity, to);
    layer_->opacity = to;
}
bool View::isHidden() const { return layer_->hidden; }

void View::setHidden(bool hidden) {
    // Setting the same value again stops here, so a window hears didChangeHidden only for a real
    // change, and after the flag is updated.
    if (layer_->hidden == hidden) return;
    layer_->hidden = hidden;
    if (auto* window = dynamic_cast<Window*>(this)) window->didChangeHidden(hidden);
}

Color View::backgroundColor() const { return layer_->backgroundColor; }
void View::setBackgroundColor(const Color& color) { layer_->backgroundColor = color; }
bool View::clipsToBounds() const { return layer_->masksToBounds; }
void View::setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }

// Searches depth first, starting with this view, so an ancestor wins over a descendant with the
// same tag.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& sub : subviews_) {
        if (View* found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// ---- tree ----

Window* View::window() const { return window_; }

// A view counts as its own descendant, which is how attachSubview also rejects adding a view to
// itself. A null argument gives false.
bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) return true;
    }
    return false;
}

// Returns the number of subviews when the view is absent; callers compare against that before
// erasing.
std::size_t View::indexOfSubview(const View* view) const {
    for (std::size_t i = 0; i < subviews_.size(); ++i) {
        if (subviews_[i].get() == view) return i;
    }
    return subviews_.size();
}

void View::addSubview(Ptr view) { attachSubview(view, SIZE_MAX); }
void View::insertSubview(Ptr view, std::size_t index) { attachSubview(view, index); }

void View::insertSubviewAbove(Ptr view, const View* sibling) {
    // If the view already sits before the sibling, taking it out shifts the sibling down by one.
    // In [A, B, C], putting A above C gives i = 2, then 1, and inserting at 2 in [B, C] yields [B,
    // C, A]. An unknown sibling puts the view on top.
    std::size_t i = indexOfSubview(sibling);
    if (view && view->superview_ == this && indexOfSubview(view.get()) < i) --i;
    attachSubview(view, i == subviews_.size() ? SIZE_MAX : i + 1);
}

void View::insertSubviewBelow(Ptr view, const View* sibling) {
    // Same shift as in insertSubviewAbove: in [A, B, C], A below C goes in at 1 of [B, C], giving
    // [B, A, C].
    std::size_t i = indexOfSubview(sibling);
    if (view && view->superview_ == this && indexOfSubview(view.get()) < i) --i;
    attachSubview(view, i);
}

void View::bringSubviewToFront(const View* view) {
    std::size_t i = indexOfSubview(view);
    if (i == subviews_.size()) return;
    // Holds the view while it is out of the list. No hooks run, because neither its superview nor
    // its window changes.
    Ptr keep = subviews_[i];
    subviews_.erase(subviews_.begin() + static_cast<std::ptrdiff_t>(i));
    subviews_.push_back(keep);
    layer_->addSublayer(keep->layer_);
}

void View::sendSubviewToBack(const View* view) {
    std::size_t i = indexOfSubview(view);
    if (i == subviews_.size()) return;
    Ptr keep = subviews_[i];
    subviews_.erase(subviews_.begin() + static_cast<std::ptrdiff_t>(i));
    subviews_.insert(subviews_.begin(), keep);
    layer_->insertSublayer(keep->layer_, 0);
}

// Both checks throw before anything is touched. The cycle check protects the recursive walks over
// the tree, which would otherwise not end.
void View::attachSubview(const Ptr& view, std::size_t index) {
    if (!view) throw std::invalid_argument("addSubview: no view");
    if (isDescendantOf(view.get())) throw std::invalid_argument("addSubview: a view cannot contain itself or an ancestor");
    Ptr keep = view;

    auto place = [&](std::size_t at) {
        // Clamping turns SIZE_MAX into "at the end" and also covers an index made too large by a
        // removal.
        at = std::min(at, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(at), keep);
        // The backing layer goes just below the next subview's layer, or on top of all sublayers.
        if (at + 1 < subviews_.size()) {
            // Placed relative to a neighbour's layer rather than by number, so sublayers that
            // belong to no subview cannot skew the order.
            layer_->insertSublayerBelow(keep->layer_, subviews_[at + 1]->layer_.get());
        } else {
            layer_->addSublayer(keep->layer_);
        }
    };

    if (keep->superview_ == this) {  // a move within this view
        // The view is taken out first, so the index refers to the list without it. A reorder runs
        // no hooks.
        subviews_.erase(subviews_.begin() + static_cast<std::ptrdiff_t>(indexOfSubview(keep.get())));
        place(index);
        return;
    }

    Window* oldWindow = keep->window_;
    // Hooks run before the view moves; they may change this view's subviews (the index is taken afterwards).
    keep->willMoveToSuperview(this);
    // Moving between two parents in the same window sends superview hooks but no window hooks.
    if (window_ != oldWindow) keep->notifyWillMoveToWindow(window_);
    if (View* old = keep->superview_) {
        old->willRemoveSubview(keep.get());
        // Looked up only after willRemoveSubview, which may have changed the old parent's list.
        std::size_t i = old->indexOfSubview(keep.get());
        if (i < old->subviews_.size()) old->subviews_.erase(old->subviews_.begin() + static_cast<std::ptrdiff_t>(i));
        keep->superview_ = nullptr;
    }
    place(index);
    // Must be set before notifyDidMoveToWindow, which reads the new window from the superview.
    keep->superview_ = this;
    if (window_ != oldWindow) keep->notifyDidMoveToWindow(oldWindow);
    keep->didMoveToSuperview();
    didAddSubview(keep.get());
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    std::size_t i = parent->indexOfSubview(this);
    // The parent's pointer may be the last one; this copy keeps the view alive through the erase
    // and the hooks after it.
    Ptr keep = i < parent->subviews_.size() ? parent->subviews_[i] : weak_from_this().lock();
    Window* oldWindow = window_;

    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMoveToWindow(nullptr);
    parent->willRemoveSubview(this);
    // Looked up again because the hooks above may have reordered the list or already removed the
    // view.
    i = parent->indexOfSubview(this);
    if (i < parent->subviews_.size()) parent->subviews_.erase(parent->subviews_.begin() + static_cast<std::ptrdiff_t>(i));
    layer_->removeFromSuperlayer();
    // Cleared before the window notification, so that the subtree resolves its new window to null.
    superview_ = nullptr;
    if (oldWindow) notifyDidMoveToWindow(oldWindow);
    didMoveToSuperview();
}

void View::notifyWillMoveToWindow(Window* newWindow) {
    Window* oldWindow = window_;
    bool leavingVisible = oldWindow && oldWindow->isVisible();
    bool enteringVisible = newWindow && newWindow->isVisible();
    if (leavingVisible && !enteringVisible) {
        // A first responder inside the subtree gives the focus up as it leaves the screen.
        if (auto* responder = dynamic_cast<View*>(Responder::firstResponder()); responder && responder->isDescendantOf(this)) {
            responder->resignFirstResponder();
        }
    }
    willMoveToWindow(newWindow);
    // A controller's appearance follows its view only while its parent controller is visible.
    // Moving between two visible windows begins neither change; each one begun here is ended in
    // notifyDidMoveToWindow.
    if (controller_ && controller_->parent_ && controller_->parent_->isVisible()) {
        if (enteringVisible && !leavingVisible) controller_->beginAppearance(true, false);
        if (leavingVisible && !enteringVisible) controller_->beginAppearance(false, false);
    }
    auto subs = subviews_;
    for (auto& sub : subs) sub->notifyWillMoveToWindow(newWindow);
}

void View::notifyDidMoveToWindow(Window* oldWindow) {
    // The window comes from the superview, whose own pointer is set before the walk reaches its
    // subviews, so the new value passes down level by level.
    Window* newWindow = superview_ ? superview_->window_ : nullptr;
    if (auto* self = dynamic_cast<Window*>(this)) newWindow = self;
    window_ = newWindow;
    bool leftVisible = oldWindow && oldWindow->isVisible();
    bool nowVisible = newWindow && newWindow->isVisible();
    if (nowVisible) {
        setNeedsLayout();  // first shown
    }
    didMoveToWindow();
    auto subs = subviews_;
    for (auto& sub : subs) {
        // A hook may have moved a subview elsewhere in the meantime; it is skipped, as it no
        // longer belongs to this walk.
        if (sub->superview_ == this) sub->notifyDidMoveToWindow(oldWindow);
    }
    if (controller_ && controller_->parent_ && controller_->parent_->isVisible()) {
        if (nowVisible && !leftVisible) controller_->endAppearance(true, false);
        if (leftVisible && !nowVisible) controller_->endAppearance(false, false);
    }
}

// ---- layout ----

void View::setNeedsLayout() {
    // The flag is kept even when the view is in no visible window and nothing is posted;
    // notifyDidMoveToWindow asks again once it enters one.
    needsLayout_ = true;
    scheduleLayout();
}

void View::scheduleLayout() {
    if (window_ && window_->isVisible()) postLayoutPass();
}

void View::layoutIfNeeded() { layoutPass(); }

void View::layoutPass() {
    // Keeps the view alive if its layout code removes it from its parent.
    Ptr keep = weak_from_this().lock();
    if (needsLayout_) {
        // Cleared before layoutSubviews, so a request made during layout is remembered for a later
        // pass instead of being wiped.
        needsLayout_ = false;
        if (controller_) controller_->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    // The walk goes on even when this view needed nothing, since a descendant may. Parents go
    // first, so subviews they resize and mark are laid out in the same pass.
    auto subs = subviews_;
    for (auto& sub : subs) {
        if (sub->superview_ == this) sub->layoutPass();
    }
}

// By default the current size fits, so sizeToFit changes nothing unless a subclass answers
// otherwise.
Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
    Size size = sizeThatFits(bounds().size);
    // Without a transform the frame's origin stays put; with one, only the bounds size is changed.
    if (transform().isIdentity()) {
        Rect f = frame();
        setFrame({f.origin, size});
    } else {
        Rect b = bounds();
        b.size = size;
        setBounds(b);
    }
}

// ---- coordinates ----

AffineTransform View::transformToSuperview() const {
    // The bounds' centre is moved to zero, the transform applied there, and the result moved to
    // the layer's position. With bounds (0, 0, 100, 40) and position (60, 40), the point (0, 0)
    // goes to (-50, -20) and then to (10, 20). A bounds origin of y 30 makes (0, 30) land there
    // instead, which is how content scrolls.
    Rect b = layer_->bounds();
    Point p = layer_->position();
    return AffineTransform::translation(-(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2))
        .concat(layer_->affineTransform())
        .concat(AffineTransform::translation(p.x, p.y));
}

// Goes up to the root and down again to the other view; null means the root's coordinates. The
// answer is meaningful only when both views share a root.
Point View::convertPointTo(Point point, const View* other) const {
    AffineTransform otherUp = other ? other->transformToRoot() : AffineTransform{};
    return inverted(otherUp).apply(transformToRoot().apply(point));
}

Point View::convertPointFrom(Point point, const View* other) const {
    AffineTransform otherUp = other ? other->transformToRoot() : AffineTransform{};
    return inverted(transformToRoot()).apply(otherUp.apply(point));
}

// The result is the box around the mapped rectangle, so under a rotation it can be larger than the
// rectangle itself.
Rect View::convertRectTo(const Rect& rect, const View* other) const {
    AffineTransform otherUp = other ? other->transformToRoot() : AffineTransform{};
    return boundingBox(transformToRoot().concat(inverted(otherUp)), rect);
}

Rect View::convertRectFrom(const Rect& rect, const View* other) const {
    AffineTransform otherUp = other ? other->transformToRoot() : AffineTransform{};
    return boundingBox(otherUp.concat(inverted(transformToRoot())), rect);
}

AffineTransform View::transformToRoot() const {
    AffineTransform up;
    // Stops at the view without a superview, so the root's own position and transform are not
    // included.
    for (const View* v = this; v->superview_; v = v->superview_) up = up.concat(v->transformToSuperview());
    return up;
}

// ---- touches ----

bool View::pointInside(Point point) const { return bounds().contains(point); }

// An alpha of exactly 0.01 still takes touches; anything lower does not.
bool View::acceptsTouches() const { return !isHidden() && alpha() >= 0.01 && userInteractionEnabled_; }

View::Ptr View::hitTest(Point point) {
    // The point is in this view's own coordinates. A failed check rules out the whole subtree, so
    // a subview's part outside its parent's bounds cannot be hit.
    if (!acceptsTouches() || !pointInside(point)) return nullptr;
    // Each subview's point comes from this view's through that subview's own transform alone (what
    // convertPointFrom(point, this) computes through the root), so a hit test costs one step per view it visits.
    // Hit-testing only reads the tree, so the subviews are walked in place (from the top down).
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        Point local = inverted((*it)->transformToSuperview()).apply(point);
        if (auto hit = (*it)->hitTest(local)) return hit;
    }
    return weak_from_this().lock();
}

// ---- gesture recognisers ----

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // Adding a recogniser again to the same view keeps its place in the list.
    if (recognizer->view_ == this) return;
    // A recogniser belongs to one view at a time; the parameter keeps it alive while the former
    // view lets go.
    if (recognizer->view_) recognizer->view_->removeGestureRecognizer(recognizer.get());
    recognizer->view_ = this;
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    // Comes after view_ is cleared, because erasing may free the recogniser.
    recognizers_.erase(it);
}

void View::setOwnGesture(std::shared_ptr<GestureRecognizer> gesture) {
    // The old gesture is detached before the new one is attached, so setting the same object again
    // leaves it attached. It is kept apart from recognizers_.
    if (ownGesture_) ownGesture_->view_ = nullptr;
    ownGesture_ = std::move(gesture);
    if (ownGesture_) ownGesture_->view_ = this;
}

}  // namespace platform
