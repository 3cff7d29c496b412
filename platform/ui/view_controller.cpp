/*
 * Keeps the tables of nib builders and storyboard factories, and runs a controller through view
 * loading, appearance, modal presentation and containment. A first call to view() goes through
 * loadView(), which may call a registered builder, and ends in viewDidLoad(). Presenting and
 * dismissing work in two halves: the begin calls and the change of links happen at once, the end
 * calls and the completion come later from a main run loop timer. Both halves go through
 * beginAppearance() and endAppearance(), whose per-controller state drops repeated calls and which
 * pass the change on to children. The callbacks may change the tree, so objects and lists in use
 * are held by local copies.
 */
#include "platform/ui/view_controller.h"

#include "platform/core/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

// ---- nibs ----

namespace {

// A local static is built on first use, so a nib can be registered from another file's static
// initialiser whatever the initialisation order.
std::map<std::string, NibBuilder>& nibs() {
    static std::map<std::string, NibBuilder> table;
    return table;
}

// The key is the pair, so two storyboards can use the same scene identifier without clashing.
std::map<std::pair<std::string, std::string>, StoryboardFactory>& scenes() {
    static std::map<std::pair<std::string, std::string>, StoryboardFactory> table;
    return table;
}

std::string nibText(const ViewController& c) { return c.nibName().empty() ? std::string("-") : c.nibName(); }

}  // namespace

void NibRegistry::add(const std::string& name, NibBuilder builder) { nibs()[name] = std::move(builder); }
bool NibRegistry::contains(const std::string& name) { return nibs().count(name) != 0; }
void NibRegistry::remove(const std::string& name) { nibs().erase(name); }
void NibRegistry::clear() { nibs().clear(); }

// The names come out sorted, because the table is an ordered map.
std::vector<std::string> NibRegistry::names() {
    std::vector<std::string> all;
    for (auto& [name, builder] : nibs()) all.push_back(name);
    return all;
}

std::shared_ptr<View> NibRegistry::instantiate(const std::string& name, ViewController& owner) {
    auto it = nibs().find(name);
    if (it == nibs().end()) throw std::logic_error("Could not load the nib named \"" + name + "\": it is not registered");
    NibBuilder builder = it->second;  // the builder may register nibs itself
    auto view = builder(owner);
    if (!view) throw std::logic_error("The nib named \"" + name + "\" made no view");
    return view;
}

// ---- storyboards ----

void StoryboardRegistry::add(const std::string& storyboard, const std::string& identifier, StoryboardFactory factory) {
    scenes()[{storyboard, identifier}] = std::move(factory);
}

bool StoryboardRegistry::contains(const std::string& storyboard, const std::string& identifier) {
    return scenes().count({storyboard, identifier}) != 0;
}

void StoryboardRegistry::clear() { scenes().clear(); }

std::shared_ptr<ViewController> StoryboardRegistry::instantiate(const std::string& storyboard,
                                                                const std::string& identifier) {
    auto it = scenes().find({storyboard, identifier});
    if (it == scenes().end()) {
        throw std::logic_error("Storyboard \"" + storyboard + "\" has no scene with the identifier \"" + identifier +
                               "\"");
    }
    // The copy keeps the running function alive if the factory replaces its own scene or clears
    // the table.
    StoryboardFactory factory = it->second;
    auto controller = factory();
    if (!controller) {
        throw std::logic_error("The scene \"" + identifier + "\" of storyboard \"" + storyboard + "\" made no controller");
    }
    // The names are set after the factory returns, so the controller's constructor still sees them
    // empty.
    controller->storyboardName_ = storyboard;
    controller->storyboardIdentifier_ = identifier;
    return controller;
}

// ---- the controller ----

ViewController::~ViewController() {
    // The view can outlive its controller, for instance while a superview holds it, so its back
    // pointer must be cleared. The comparison leaves the pointer alone when another controller has
    // since taken the view.
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    for (auto& child : children_) {
        if (child->parent_ == this) child->parent_ = nullptr;
    }
}

std::shared_ptr<View> ViewController::view() {
    if (view_) return view_;
    // A loadView() or nib builder that asks for view() would otherwise recurse without end.
    if (loadingView_) throw std::logic_error(className() + ": the view was asked for while it was being loaded");
    loadingView_ = true;
    try {
        loadView();
    } catch (...) {
        // Resetting the flag lets a later view() try again after a failed load.
        loadingView_ = false;
        throw;
    }
    loadingView_ = false;
    // Covers a loadView() override that returns without setting a view.
    if (!view_) setView(View::make(Screen::main().bounds()));
    // The view is already stored here, so view() called inside viewDidLoad() returns at once
    // instead of loading again.
    viewDidLoad();
    return view_;
}

// Only the links between controller and view change: the old view stays in its superview, and the
// new one is not added anywhere.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ == view) return;
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->controller_ = this;
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        setView(NibRegistry::instantiate(nibName_, *this));
    } else {
        setView(View::make(Screen::main().bounds()));
    }
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    if (auto* nav = navigationController()) nav->updateNavigationBar();
}

// The search starts at the parent, so a navigation controller gets the one that encloses it, not
// itself.
NavigationController* ViewController::navigationController() {
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    }
    return nullptr;
}

// ---- appearance ----

void ViewController::beginAppearance(bool appearing, bool animated) {
    // Keeps the controller alive if a callback drops its last owner. Unlike shared_from_this(),
    // this gives null instead of throwing when no shared pointer owns the controller.
    auto keep = weak_from_this().lock();
    if (appearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        // The state changes before the callback, so the same call made from inside the callback is
        // dropped.
        appearance_ = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    // A callback may add or remove children, which would invalidate iteration over the member
    // list.
    auto children = children_;
    for (auto& child : children) {
        // The child's view_ is read directly, so an unloaded child is skipped rather than made to
        // load its view.
        if (child->isViewLoaded() && view_ && child->view_->isDescendantOf(view_.get())) {
            child->beginAppearance(appearing, animated);
        }
    }
}

void ViewController::endAppearance(bool appearing, bool animated) {
    auto keep = weak_from_this().lock();
    if (appearing) {
        if (appearance_ == Appearance::Appeared) return;
        // Supplies the missing first half, so the "will" callback precedes the "did" one: a
        // Disappeared controller goes to Appearing with viewWillAppear, then to Appeared with
        // viewDidAppear.
        if (appearance_ != Appearance::Appearing) beginAppearance(true, animated);
        appearance_ = Appearance::Appeared;
        viewDidAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared) return;
        if (appearance_ != Appearance::Disappearing) beginAppearance(false, animated);
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(animated);
    }
    auto children = children_;
    for (auto& child : children) {
        if (child->isViewLoaded() && view_ && child->view_->isDescendantOf(view_.get())) {
            child->endAppearance(appearing, animated);
        }
    }
}

// ---- modal presentation ----

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    if (!controller) return;
    // Presentation belongs to the topmost parent, so a child deep in a container presents over the
    // whole container, and presented_ is set on that root.
    ViewController* host = this;
    while (host->parent_) host = host->parent_;
    Window* window = host->isViewLoaded() ? host->view_->window() : nullptr;
    if (!window) {
        logEvent("screen", "present " + controller->className() + " refused: " + host->className() +
                               " is not in a window");
        return;
    }
    if (host->presented_) {
        logEvent("screen", "present " + controller->className() + " refused: " + host->className() +
                               " already presents " + host->presented_->className());
        return;
    }
    auto keepHost = host->shared_from_this();
    // Holds the window to the end of this call, since the appearance callbacks below run other
    // code that may release it.
    auto keepWindow = std::static_pointer_cast<Window>(window->shared_from_this());
    // Both links are set before the view loads, so viewDidLoad() can already ask who presents it.
    host->presented_ = controller;
    controller->presenting_ = keepHost;
    auto presentedView = controller->view();
    const Rect full = window->rootViewFrame();
    const bool formSheet = controller->modalPresentationStyle_ == ModalPresentationFormSheet &&
                           Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    if (formSheet) {
        // Centres the sheet: in a 768 by 1024 frame at the origin, x is (768 - 540) / 2 = 114 and
        // y is (1024 - 620) / 2 = 202.
        controller->formSheet_ = std::make_shared<View>(Rect(full.x() + (full.width() - kFormSheetSize.width) / 2,
                                                             full.y() + (full.height() - kFormSheetSize.height) / 2,
                                                             kFormSheetSize.width, kFormSheetSize.height));
        // The view sits inside the sheet, so it takes the sheet's bounds and not its position in
        // the window.
        presentedView->setFrame(controller->formSheet_->bounds());
        controller->formSheet_->addSubview(presentedView);
    } else {
        presentedView->setFrame(full);
    }
    presentedView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    logEvent("screen", "present " + controller->className() + " nib=" + nibText(*controller) + " over " +
                           host->className() + (formSheet ? " as a form sheet" : "") + (animated ? " animated" : ""));

    // Read once and captured by the timer, so the end calls match the begin calls even if the
    // window is shown or hidden in between.
    const bool visible = window->isVisible();
    if (visible) {
        host->beginAppearance(false, animated);
        controller->beginAppearance(true, animated);
    }
    window->addSubview(formSheet ? controller->formSheet_ : presentedView);
    if (visible) window->layoutIfNeeded();

    // Weak pointers, so a pending timer does not keep either controller alive.
    std::weak_ptr<ViewController> weakHost = keepHost, weakPresented = controller;
    RunLoop::main().addTimer(animated ? kModalTransitionDuration : 0,
                             [weakHost, weakPresented, visible, animated, completion = std::move(completion)](Timer&) {
                                 auto presented = weakPresented.lock();
                                 auto host = weakHost.lock();
                                 if (visible) {
                                     if (host) host->endAppearance(false, animated);
                                     // Skips viewDidAppear when an unanimated dismissal has
                                     // finished before an animated presentation's timer, as that
                                     // dismissal resets presenting_.
                                     if (presented && presented->presenting_.lock() == host) {
                                         presented->endAppearance(true, animated);
                                     }
                                 }
                                 if (completion) completion();
                             });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    std::shared_ptr<ViewController> host;
    // Walks up from this controller, and at each level something presented there wins over having
    // been presented. If A presents B and B's child C calls this, C has neither link, B has no
    // presented_, and B's presenting_ gives A as host.
    for (ViewController* c = this; c && !host; c = c->parent_) {
        if (c->presented_) {
            host = c->shared_from_this();
        } else if (auto presenting = c->presenting_.lock()) {
            host = presenting;
        }
    }
    // During a dismissal presenting_ is still set but the host's presented_ is already null, so a
    // second call ends here.
    if (!host || !host->presented_) return;
    auto presented = host->presented_;
    // Cleared at once, so the host can present again before the transition ends; the local pointer
    // and the chain keep the controller alive.
    host->presented_ = nullptr;
    logEvent("screen", "dismiss " + presented->className() + (animated ? " animated" : ""));

    // Everything presented over the dismissed controller goes with it.
    std::vector<std::shared_ptr<ViewController>> chain{presented};
    // The chain runs from the lowest controller to the topmost. The loops below go backwards, so
    // with B, C and D stacked, D hears its callbacks first.
    for (auto c = presented->presented_; c; c = c->presented_) chain.push_back(c);

    Window* window = presented->isViewLoaded() ? presented->view_->window() : nullptr;
    const bool visible = window && window->isVisible();
    if (visible) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearance(false, animated);
        host->beginAppearance(true, animated);
    }
    // The closure holds strong references, so the host and the whole chain live until the timer
    // fires. It is mutable because it empties its own captures.
    auto finish = [host, chain, visible, animated, completion = std::move(completion)](Timer&) mutable {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if ((*it)->isViewLoaded()) (*it)->view_->removeFromSuperview();
            if ((*it)->formSheet_) {
                (*it)->formSheet_->removeFromSuperview();
                (*it)->formSheet_.reset();
            }
        }
        if (visible) {
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearance(false, animated);
            host->endAppearance(true, animated);
        }
        // Reset only after the last callbacks, so viewDidDisappear() can still find the presenting
        // controller.
        for (auto& c : chain) c->presenting_.reset();
        // Moved to a local so the completion runs after the closure has let go of the chain and
        // the host.
        auto done = std::move(completion);
        // The dismissed controllers are released here, after their last callback.
        chain.clear();
        host.reset();
        if (done) done();
    };
    RunLoop::main().addTimer(animated ? kModalTransitionDuration : 0, std::move(finish));
}

// ---- children ----

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    // The hook runs before the link is set, so parentViewController() is still null inside it.
    child->willMoveToParentViewController(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    // The parent's list may hold the last reference, and this object is still used after the
    // erase.
    auto keep = shared_from_this();
    std::erase_if(parent->children_, [this](const auto& c) { return c.get() == this; });
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

}  // namespace platform
