/*
 * Keeps a stack of controllers and shows the last one's view in a content view under a navigation
 * bar. Changes to the stack go through showTop once the view is loaded: it takes the outgoing view
 * off, sizes and adds the new top view, then refreshes the bar from the top controller's
 * navigation item. Before loading, only the stack and parent links change, and loadView shows
 * whatever is on top by then. The bar holds its buttons as subviews but paints their titles
 * itself, so their frames are set before it draws.
 */
#include "platform/ui/navigation_controller.h"

#include "platform/core/log.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

namespace {

constexpr double kButtonHeight = 30;
constexpr double kButtonMargin = 5;
constexpr double kButtonMinWidth = 50;

}  // namespace

// ---- bar button view ----

BarButton::BarButton(std::shared_ptr<BarButtonItem> item) : item_(std::move(item)) {
    // Triggering the item can pop a controller, which rebuilds the bar and drops this very button.
    // The local copy of the pointer means the item does not depend on the button surviving its own
    // action.
    addAction(ControlEventTouchUpInside, [](Control& sender) {
        auto item = static_cast<BarButton&>(sender).item_;  // keeps the item while its action runs
        if (item) item->trigger();
    });
}

std::string BarButton::visibleText() const { return item_ ? item_->displayTitle() : std::string(); }

// ---- bar ----

std::string NavigationBar::describeExtra() const { return title_.empty() ? std::string() : "\"" + title_ + "\""; }

// The image is shown through the layer's contents, while the stored pointer tells draw() to leave
// out its fill and bottom line, which would otherwise be painted as well.
void NavigationBar::setBackgroundImage(ImagePtr image) {
    background_ = std::move(image);
    layer().setContents(background_);
}

std::vector<std::shared_ptr<View>> NavigationBar::buttonViews() const {
    std::vector<std::shared_ptr<View>> views;
    if (left_) views.push_back(left_);
    if (right_) views.push_back(right_);
    return views;
}

// A tint wins over the style here, but draw() picks its text colours from the style alone. A
// default-style bar with a dark tint therefore still gets a black title unless the title
// attributes set another colour.
Color NavigationBar::barColor() const {
    if (tint_) return *tint_;
    return barStyle_ == BarStyle::Default ? Color::white(0.97) : Color::black();
}

bool NavigationBar::defaultTranslucency() { return Device::current().systemVersionFloat() >= 7.0f; }

void NavigationBar::draw(BitmapContext& context) {
    const Rect b = bounds();
    const bool dark = barStyle_ != BarStyle::Default;
    context.saveState();
    if (!background_) {
        context.setFillColor(barColor());
        context.fillRect(b);
        context.setFillColor(dark ? Color::white(0.3) : Color::white(0.7));
        context.fillRect({b.minX(), b.maxY() - 0.5, b.width(), 0.5});
    }
    const Color text = titleAttributes_.textColor.value_or(dark ? Color::whiteColor() : Color::black());
    const Color tint = dark ? Color::whiteColor() : Color::systemBlue();
    Font titleFont = titleAttributes_.font.value_or(Font::boldSystemFont(17));
    // With no button on a side, the limit is the bar's own edge; otherwise 4 points are kept clear
    // beside the button.
    double left = left_ ? left_->frame().maxX() + 4 : 0, right = right_ ? right_->frame().minX() - 4 : b.width();
    // The title stays centred on the bar, so the narrower side sets the room for both halves. On a
    // 320 wide bar with a left button ending at 55 and none on the right, left is 59, the halves
    // are 101 and 160, and the room is 202, from 59 to 261. Overlapping buttons give 0, not a
    // negative width.
    double room = std::max(0.0, std::min(b.midX() - left, right - b.midX()) * 2);
    if (!title_.empty()) {
        context.setFillColor(text);
        context.drawText(title_, Rect(b.midX() - room / 2, b.midY() - titleFont.lineHeight() / 2, room, titleFont.lineHeight()),
                         titleFont, TextAlignment::Center, LineBreakMode::TruncateTail, 0, 1);
    }
    Font itemFont = Font::systemFont(17);
    for (const auto& view : {left_, right_}) {
        // The cast gives null both for an empty slot and for a custom view of another class, so
        // such a view gets no title from the bar.
        auto* button = dynamic_cast<BarButton*>(view.get());
        if (!button) continue;
        std::string title = button->visibleText();
        if (title.empty()) continue;
        Rect f = view->frame();
        context.setFillColor(button->isEnabled() ? tint : tint.withAlpha(0.35));
        context.drawText(title, Rect(f.minX(), f.midY() - itemFont.lineHeight() / 2, f.width(), itemFont.lineHeight()),
                         itemFont, TextAlignment::Center, LineBreakMode::TruncateTail, 0, 1);
    }
    context.restoreState();
}

namespace {

// Turns an item into a view with its bounds set but no position; show() places it. A custom view
// is returned as it is, with its own size. Otherwise an explicit positive width is used, or the
// measured title plus 20 with a floor of 50: a title 60 wide gives 80, one 20 wide gives 50.
std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item) {
    if (!item) return nullptr;
    if (item->customView) return item->customView;
    auto button = std::make_shared<BarButton>(item);
    double width = item->width > 0 ? item->width
                                   : std::max(kButtonMinWidth, measureText(item->displayTitle(), Font::boldSystemFont(12)).width + 20);
    button->setBounds({0, 0, width, kButtonHeight});
    return button;
}

}  // namespace

// Replaces both button views, even when the items are the same as before, so a pointer to an
// earlier button must not be expected to stay on the bar. Null items leave their side empty.
void NavigationBar::show(const std::string& title, std::shared_ptr<BarButtonItem> left,
                         std::shared_ptr<BarButtonItem> right) {
    title_ = title;
    // The old views come off before the members are overwritten, since afterwards the bar would
    // have no pointer left with which to remove them.
    if (left_) left_->removeFromSuperview();
    if (right_) right_->removeFromSuperview();
    left_ = viewForItem(left);
    right_ = viewForItem(right);
    double w = bounds().width(), h = bounds().height();
    if (left_) {
        Rect b = left_->bounds();
        left_->setFrame({kButtonMargin, (h - b.height()) / 2, b.width(), b.height()});
        left_->setAutoresizingMask(AutoresizingFlexibleRightMargin);
        addSubview(left_);
    }
    if (right_) {
        Rect b = right_->bounds();
        // Placed from the right edge and centred vertically: on a 320 by 44 bar a 50 by 30 button
        // lands at x 265, y 7. The flexible left margin keeps it at that edge when the bar's width
        // changes.
        right_->setFrame({w - kButtonMargin - b.width(), (h - b.height()) / 2, b.width(), b.height()});
        right_->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
        addSubview(right_);
    }
}

// ---- controller ----

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        addChildViewController(root);
        stack_.push_back(root);
        root->didMoveToParentViewController(this);
    }
}

void NavigationController::loadView() {
    auto root = View::make(Screen::main().bounds());
    content_ = View::make({});
    bar_ = std::make_shared<NavigationBar>(Rect{0, 0, root->bounds().width(), kBarHeight});
    bar_->setAutoresizingMask(AutoresizingFlexibleWidth);
    root->setBackgroundColor(bar_->barColor());
    root->addSubview(content_);
    root->addSubview(bar_);
    // The root has to be installed before the next call, because layoutBarAndContent() fetches it
    // through view().
    setView(root);
    layoutBarAndContent();
    showTop(nullptr, false);
}

void NavigationController::viewDidLayoutSubviews() { layoutBarAndContent(); }

void NavigationController::setNavigationBarStyle(BarStyle style) {
    navigationBar().setBarStyle(style);
    view()->setBackgroundColor(navigationBar().barColor());
}

// Asking for view() first makes loadView() run if it has not yet, as bar_ is null until then.
// Calling this therefore loads the view as a side effect.
NavigationBar& NavigationController::navigationBar() {
    view();
    return *bar_;
}

View& NavigationController::contentView() {
    view();
    return *content_;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

// Recomputes both frames from the root's current bounds, so it can be repeated after a resize, a
// change of the hidden flag or a status bar change. It does nothing before loadView() has made the
// bar.
void NavigationController::layoutBarAndContent() {
    if (!bar_) return;
    auto root = view();
    double w = root->bounds().width(), h = root->bounds().height();
    // From system 7 on, a bar at the top of the screen sits below the status bar.
    double top = 0;
    if (Device::current().systemVersionFloat() >= 7.0f && !Application::shared().isStatusBarHidden()) {
        // The root's origin is converted out of its own coordinates, so a controller whose view
        // starts lower down gets no status bar gap.
        Point origin = root->convertPointTo({0, 0}, nullptr);
        if (origin.y == 0) top = Application::kStatusBarHeight;
    }
    bar_->setFrame({0, top, w, kBarHeight});
    bar_->setHidden(barHidden_);
    if (barHidden_) {
        content_->setFrame({0, 0, w, h});
    } else {
        // The content takes what is left under the bar. In a 480 high view with a 20 point gap the
        // bar covers 20 to 64 and the content gets 416. A view shorter than the bar gives a height
        // of 0.
        content_->setFrame({0, top + kBarHeight, w, std::max(0.0, h - top - kBarHeight)});
    }
}

void NavigationController::updateNavigationBar() {
    if (!bar_) return;
    auto top = topViewController();
    if (!top) {
        bar_->show({}, nullptr, nullptr);
        return;
    }
    NavigationItem& item = top->navigationItem();
    std::string title = item.title.empty() ? top->title() : item.title;
    auto left = item.leftBarButtonItem;
    // An explicit left item takes precedence, and an item can also refuse the back button. The
    // button is made from the controller just below the top, so the stack must already be in its
    // new state when this runs.
    if (!left && stack_.size() > 1 && !item.hidesBackButton) {
        auto& previous = stack_[stack_.size() - 2];
        std::string back = previous->navigationItem().title.empty() ? previous->title() : previous->navigationItem().title;
        // The bar's button holds the item and the item holds this action, while the controller
        // owns the bar. A strong pointer here would close that circle and keep the controller
        // alive.
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        left = BarButtonItem::withTitle(back.empty() ? "Back" : back, BarButtonItemStyle::Bordered,
                                        [weakSelf](BarButtonItem&) {
                                            if (auto self = weakSelf.lock()) {
                                                static_cast<NavigationController&>(*self).popViewController(true);
                                            }
                                        });
    }
    // A title view stands in for the drawn title, centred on the bar.
    if (titleView_ && titleView_ != item.titleView) titleView_->removeFromSuperview();
    titleView_ = item.titleView;
    if (titleView_) {
        // An empty title makes draw() skip the text that would otherwise be painted behind the
        // title view.
        title.clear();
        titleView_->setCenter({bar_->bounds().width() / 2, bar_->bounds().height() / 2});
        titleView_->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin);
        bar_->addSubview(titleView_);
    }
    bar_->show(title, left, item.rightBarButtonItem);
}

// Expects the stack to be updated already, with the former top passed as previous. When previous
// is still the top, its view stays in place and is only resized.
void NavigationController::showTop(std::shared_ptr<ViewController> previous, bool animated) {
    (void)animated;
    if (!content_) return;
    auto top = topViewController();
    // The superview check leaves alone a view that has since been moved into another parent.
    if (previous && previous != top && previous->isViewLoaded() && previous->view()->superview() == content_.get()) {
        previous->view()->removeFromSuperview();
    }
    if (top) {
        auto topView = top->view();
        topView->setFrame(content_->bounds());
        topView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        if (topView->superview() != content_.get()) content_->addSubview(topView);
    }
    updateNavigationBar();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller) return;
    // A controller already on the stack is refused before anything changes, so the stack and
    // parent links are intact after the throw.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        throw std::invalid_argument("pushViewController: " + controller->className() + " is already on the stack");
    }
    auto previous = topViewController();
    addChildViewController(controller);
    stack_.push_back(controller);
    logEvent("screen", "push " + controller->className() + (animated ? " animated" : ""));
    if (isViewLoaded()) showTop(previous, animated);
    controller->didMoveToParentViewController(this);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // With one controller or none there is nothing to go back to, so null is returned and nothing
    // is logged.
    if (stack_.size() <= 1) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    logEvent("screen", "pop " + popped->className() + (animated ? " animated" : ""));
    popped->willMoveToParentViewController(nullptr);
    // The stack is already shorter here, so showTop() finds the uncovered controller as the top
    // and rebuilds the back button to match. The parent link is cut only after the view has been
    // switched.
    if (isViewLoaded()) showTop(popped, animated);
    popped->removeFromParentViewController();
    // Released at the end of this run-loop turn (the pop may come from the popped screen's own action).
    RunLoop::main().post([keep = popped]() mutable { keep.reset(); });
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    std::vector<std::shared_ptr<ViewController>> popped;
    if (stack_.size() <= 1) return popped;
    auto previous = stack_.back();
    // Popped controllers are listed from the bottom up: a stack of A, B, C returns B, C. Only C's
    // view can be in the content view, so C alone is passed to showTop() as previous.
    popped.assign(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    for (auto& c : popped) {
        logEvent("screen", "pop " + c->className() + (animated ? " animated" : ""));
        c->willMoveToParentViewController(nullptr);
    }
    if (isViewLoaded()) showTop(previous, animated);
    for (auto& c : popped) c->removeFromParentViewController();
    RunLoop::main().post([keep = popped]() mutable { keep.clear(); });
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    auto previous = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    // Controllers missing from the new list are collected before the stack is cleared, as they
    // still need their parent calls and must stay alive until then. Those in both lists keep their
    // parent link.
    for (auto& c : stack_) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) removed.push_back(c);
    }
    for (auto& c : removed) c->willMoveToParentViewController(nullptr);
    for (auto& c : controllers) {
        if (c && c->parentViewController() != this) addChildViewController(c);
    }
    stack_.clear();
    // Null entries are skipped, so the new stack can be shorter than the list passed in, or empty.
    for (auto& c : controllers) {
        if (c) stack_.push_back(c);
    }
    if (isViewLoaded()) showTop(previous, animated);
    for (auto& c : removed) {
        if (c->isViewLoaded() && c->view()->superview() == content_.get()) c->view()->removeFromSuperview();
        c->removeFromParentViewController();
    }
    for (auto& c : stack_) c->didMoveToParentViewController(this);
    if (!removed.empty()) RunLoop::main().post([keep = removed]() mutable { keep.clear(); });
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (barHidden_ == hidden) return;
    // The flag is stored even before the view is loaded; loadView() then applies it through its
    // own layout call.
    barHidden_ = hidden;
    if (!bar_) return;
    if (animated) {
        View::animate(kBarHideShowDuration, [this] { layoutBarAndContent(); });
    } else {
        layoutBarAndContent();
    }
}

void NavigationController::setNavigationBarBackgroundImage(ImagePtr image) { navigationBar().setBackgroundImage(std::move(image)); }

}  // namespace platform
