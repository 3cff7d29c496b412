/*
 * Runs the window side of screen changes: showing and hiding, becoming key, and swapping the root
 * view controller. Showing and hiding arrive through didChangeHidden, which sends the appearance
 * callbacks to the root and to the controllers presented over it. A root swap sends the same
 * callbacks itself, and only while the window is visible. Since callbacks can run arbitrary code,
 * both paths work on strong references taken beforehand. The key window is a raw pointer held by
 * the shared Application, so it has to be cleared when a window dies.
 */
#include "platform/ui/window.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"

namespace platform {

namespace {

void markForLayout(View& view) {
    view.setNeedsLayout();
    for (auto& sub : view.subviews()) markForLayout(*sub);
}

// The chain of controllers presented over `controller` (nearest first).
std::vector<std::shared_ptr<ViewController>> presentedChain(const std::shared_ptr<ViewController>& controller) {
    // Strong references make this a snapshot: its controllers stay alive even if a callback
    // dismisses them. A null controller gives an empty chain.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = controller ? controller->presentedViewController() : nullptr; c; c = c->presentedViewController()) {
        chain.push_back(c);
    }
    return chain;
}

}  // namespace

Window::Window(const Rect& frame) : View(frame) {
    window_ = this;
    // Set on the layer directly, because didChangeHidden needs shared_from_this, which cannot be
    // used during construction.
    layer().hidden = true;
}

Window::~Window() {
    auto& app = Application::shared();
    if (app.keyWindow_ == this) app.keyWindow_ = nullptr;
}

void Window::setWindowLevel(double level) { level_ = level; }

std::string Window::description() const {
    const Rect f = frame();
    return "<" + systemClassName() + ": frame = (" + format("%g %g; %g %g", f.x(), f.y(), f.width(), f.height()) + ")>";
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    // A window made key while still hidden is registered here too, not only when it is shown.
    Application::shared().registerWindow(std::static_pointer_cast<Window>(shared_from_this()));
    Application::shared().setKeyWindow(this);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow_ == this; }

Rect Window::rootViewFrame() const {
    Rect b = bounds();
    bool fullScreen = Device::current().systemVersionFloat() >= 7.0f || Application::shared().isStatusBarHidden();
    if (fullScreen) return b;
    double bar = Application::kStatusBarHeight;
    // The origin moves down by the bar and the height shrinks by as much, so the bottom edge stays
    // put: with a bar of 20, 320 x 480 at (0, 0) becomes 320 x 460 at (0, 20).
    return {b.x(), b.y() + bar, b.width(), b.height() - bar};
}

void Window::didChangeHidden(bool hidden) {
    // Keeps the window alive if a callback drops its last outside reference.
    auto keep = std::static_pointer_cast<Window>(shared_from_this());
    auto root = root_;
    auto chain = presentedChain(root);
    if (!hidden) {
        Application::shared().registerWindow(keep);
        markForLayout(*this);
        if (root) root->beginAppearance(true, false);
        for (auto& c : chain) c->beginAppearance(true, false);
        // Layout runs between the two halves, so views have their final frames by the time
        // did-appear is heard.
        layoutIfNeeded();
        if (root) root->endAppearance(true, false);
        for (auto& c : chain) c->endAppearance(true, false);
    } else {
        if (root) root->beginAppearance(false, false);
        for (auto& c : chain) c->beginAppearance(false, false);
        if (root) root->endAppearance(false, false);
        for (auto& c : chain) c->endAppearance(false, false);
    }
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == root_) return;
    auto keep = std::static_pointer_cast<Window>(shared_from_this());
    auto previous = root_;
    auto previousChain = presentedChain(previous);
    std::shared_ptr<View> nextView = controller ? controller->view() : nullptr;  // loads it
    if (controller == root_) return;  // viewDidLoad set this very controller as root already
    // Read once, so that a callback which shows or hides the window cannot leave a begin without
    // its end.
    const bool visible = isVisible();

    if (visible && previous) {
        for (auto& c : previousChain) c->beginAppearance(false, false);
        previous->beginAppearance(false, false);
    }
    if (visible && controller) controller->beginAppearance(true, false);

    root_ = controller;
    for (auto& c : previousChain) {
        // Checking isViewLoaded first avoids loading a view merely to remove it; a view that now
        // sits under another parent is left there.
        if (c->isViewLoaded() && c->view()->superview() == this) c->view()->removeFromSuperview();
    }
    if (previous && previous->isViewLoaded() && previous->view()->superview() == this) {
        previous->view()->removeFromSuperview();
    }
    if (nextView) {
        nextView->setFrame(rootViewFrame());
        nextView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        insertSubview(nextView, 0);
    }
    if (controller) {
        logEvent("screen", "root " + controller->className() + " nib=" +
                               (controller->nibName().empty() ? std::string("-") : controller->nibName()));
    } else {
        logEvent("screen", "root none");
    }

    if (visible) {
        layoutIfNeeded();
        if (previous) {
            previous->endAppearance(false, false);
            for (auto& c : previousChain) c->endAppearance(false, false);
        }
        // Layout or a did-disappear callback may have set yet another root; this controller is
        // then no longer current and must not hear did-appear.
        if (controller && root_ == controller) controller->endAppearance(true, false);
    }
    // The previous screen (and what it presented) goes at the end of this run-loop turn, not now: the code that
    // replaced it may be one of its own callbacks.
    if (previous) {
        RunLoop::main().post([previous = std::move(previous), chain = std::move(previousChain)]() mutable {
            chain.clear();
            previous.reset();
        });
    }
}

}  // namespace platform
