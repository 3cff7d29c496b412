#pragma once
// View controllers: one screen (or part of one) with its root view and lifecycle.
//
// Lazy loading: view() loads the root view on first use through loadView(), then calls viewDidLoad(). The base
// loadView() builds the nib named nibName() through the NibRegistry when a name is set (a nib that is not registered
// is a programming error: std::logic_error naming it), and makes a plain view with the main screen's bounds
// otherwise. A subclass may override loadView() to build its view in code (call setView()). A subclass that picks its
// own nib (by screen height, pixel mode or system version) does so in its constructor with setNibName().
//
// Appearance: viewWillAppear/viewDidAppear/viewWillDisappear/viewDidDisappear are called by the platform for the
// window's root controller (window.h), for presented controllers, and for child controllers whose views enter or
// leave a visible window with their parent's; a controller whose view is merely added by hand to another view gets no
// appearance calls. Layout callbacks: see view.h.
//
// Ownership: make controllers with std::make_shared. A window owns its root controller; a presenting controller
// owns the controller it presents; a parent owns its children; a controller owns its view. Back links (presenting,
// parent) are weak. A controller that is replaced or dismissed is released at the end of the current run-loop turn,
// so the code that replaced it (often its own action) can finish safely.

#include "platform/ui/bar_button_item.h"
#include "platform/ui/responder.h"
#include "platform/ui/view.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NavigationController;
class ViewController;

// ---- nibs ----
// A nib is a function that builds a view tree for its owner controller and wires the outlets (by storing views in the
// controller's fields) and actions (by adding targets that call the controller). Owners are handed as the base class;
// a nib casts to the class it was made for.
using NibBuilder = std::function<std::shared_ptr<View>(ViewController& owner)>;

class NibRegistry {
public:
    // Registers (or replaces) the nib `name`.
    static void add(const std::string& name, NibBuilder builder);
    static bool contains(const std::string& name);
    static void remove(const std::string& name);
    static void clear();
    static std::vector<std::string> names();
    // Builds the nib for `owner`; throws std::logic_error when `name` is not registered or the builder made no view.
    static std::shared_ptr<View> instantiate(const std::string& name, ViewController& owner);
};

// ---- storyboards ----
// A storyboard is a set of scenes, each a factory that makes a controller, found by (storyboard name, identifier).
using StoryboardFactory = std::function<std::shared_ptr<ViewController>()>;

class StoryboardRegistry {
public:
    static void add(const std::string& storyboard, const std::string& identifier, StoryboardFactory factory);
    static bool contains(const std::string& storyboard, const std::string& identifier);
    static void clear();
    // Makes the scene's controller (its storyboardName() and storyboardIdentifier() are set); throws
    // std::logic_error for an unknown storyboard or identifier.
    static std::shared_ptr<ViewController> instantiate(const std::string& storyboard, const std::string& identifier);
};

// ---- navigation item ----
// What a controller shows in a navigation bar when it is on top of a navigation stack.
class NavigationItem {
public:
    std::string title;
    std::shared_ptr<BarButtonItem> leftBarButtonItem;
    std::shared_ptr<BarButtonItem> rightBarButtonItem;
    bool hidesBackButton = false;
    // Shown centred on the bar in place of the title when set.
    std::shared_ptr<View> titleView;
};

// ---- the controller ----
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController() = default;
    explicit ViewController(std::string nibName) : nibName_(std::move(nibName)) {}
    ~ViewController() override;

    // The class name shown in logs and dumps ("root <className> nib=<nib>").
    virtual std::string className() const { return "ViewController"; }

    const std::string& nibName() const { return nibName_; }
    void setNibName(std::string name) { nibName_ = std::move(name); }
    const std::string& storyboardName() const { return storyboardName_; }
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }

    // ---- the view ----
    // The root view, loaded on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Replaces the root view (nullptr unloads it: the next view() loads it again and reruns viewDidLoad).
    void setView(std::shared_ptr<View> view);
    virtual void loadView();
    virtual void viewDidLoad() {}

    // ---- appearance and layout ----
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    // Whether the view is in a visible window between viewDidAppear and viewWillDisappear.
    bool isVisible() const { return appearance_ == Appearance::Appeared; }

    // ---- title and navigation ----
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    // The nearest navigation controller among this controller and its ancestors, or nullptr.
    NavigationController* navigationController();

    // ---- modal presentation ----
    // Presents `controller` over this screen: its view is sized to the window (like a root view) and added on top of
    // the window's views. viewWillAppear runs now; viewDidAppear and `completion` run from the run loop (after 0.3 s
    // when animated, on the next turn otherwise). Refused, with a "screen" log line and no completion, when this
    // controller's view is in no window or something is already presented here.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses the controller presented by this one, or, when this one was presented, this one. The presented view
    // leaves the window and the controller is released from the run loop, when viewDidDisappear and `completion`
    // run (after 0.3 s when animated, on the next turn otherwise).
    void dismissViewController(bool animated, std::function<void()> completion = {});
    const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    static constexpr double kModalTransitionDuration = 0.3;
    // How a presented controller is shown: full screen (0, the default) or, on a device of the pad idiom, as a form
    // sheet (2): its view inside a 540 by 620 sheet view centred in the window (the view's superview, which the
    // controller may resize). On the phone idiom every style shows full screen. The transition style is kept only.
    enum ModalPresentationStyle { ModalPresentationFullScreen = 0, ModalPresentationFormSheet = 2 };
    static constexpr Size kFormSheetSize{540, 620};
    int modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(int style) { modalPresentationStyle_ = style; }
    int modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(int style) { modalTransitionStyle_ = style; }

    // ---- children ----
    // Adds a child (removing it from a previous parent first); calls the child's willMoveToParentViewController.
    // The caller adds the child's view where it wants it and then calls child->didMoveToParentViewController(this).
    void addChildViewController(std::shared_ptr<ViewController> child);
    // Removes this controller from its parent (call willMoveToParentViewController(nullptr) first); calls
    // didMoveToParentViewController(nullptr). The view stays where it is.
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    ViewController* parentViewController() const { return parent_; }
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

    // ---- associated objects ----
    // Objects attached to the controller under a key and kept (retained) as long as the controller lives; attaching
    // another object under the same key replaces the first, nullptr removes it. An object is found only as the type
    // it was attached as (nullptr otherwise, and for a key with nothing attached).
    template <class T>
    std::shared_ptr<T> associatedObject(const std::string& key) const {
        auto it = associated_.find(key);
        if (it == associated_.end()) return nullptr;
        const auto* object = std::any_cast<std::shared_ptr<T>>(&it->second);
        return object ? *object : nullptr;
    }
    template <class T>
    void setAssociatedObject(const std::string& key, std::shared_ptr<T> object) {
        if (object) associated_[key] = std::move(object);
        else associated_.erase(key);
    }

    // ---- platform side (windows, navigation and presentation call these) ----
    // Appearance calls with the state guard: a controller never hears viewWillAppear twice without a disappear in
    // between. Each forwards to the children whose views lie inside this controller's view.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool appearing, bool animated);

private:
    friend class Window;
    friend class View;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };


    std::string nibName_;
    std::string storyboardName_;
    std::string storyboardIdentifier_;
    std::string title_;
    NavigationItem navigationItem_;
    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::vector<std::shared_ptr<ViewController>> children_;
    ViewController* parent_ = nullptr;
    int modalPresentationStyle_ = ModalPresentationFullScreen;
    int modalTransitionStyle_ = 0;
    std::shared_ptr<View> formSheet_;  // the sheet view while presented as a form sheet
    std::map<std::string, std::any> associated_;
    friend class StoryboardRegistry;
};

}  // namespace platform
