/*
 * Holds the process-wide application state and tells the delegate, then the notification
 * observers, about each transition. Lifecycle methods check the current state first, so repeating
 * a transition to active or background does nothing. Windows are held weakly and filtered for live
 * ones when listed. The background task table has its own mutex, and expiration handlers are run
 * and released outside it, because they may call back into the same methods.
 */
#include "platform/ui/application.h"

#include "platform/core/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace platform {

Application& Application::shared() {
    static Application app;
    return app;
}

// The identifier counter is left alone, so an identifier handed out before a reset does not match
// one of the first tasks begun after it.
void Application::reset() {
    delegate_.reset();
    urlOpener_.reset();
    windows_.clear();
    keyWindow_ = nullptr;
    state_ = ApplicationState::Inactive;
    orientation_ = InterfaceOrientation::Portrait;
    statusBarHidden_ = false;
    networkActivity_ = false;
    shakeToEdit_ = true;
    std::map<BackgroundTaskIdentifier, std::function<void()>> forgotten;  // released after the lock
    // Declared after the map so that it is destroyed first: the handlers then die with the mutex
    // free, and a captured object may end a task in its destructor without locking the mutex
    // twice.
    std::lock_guard lock(backgroundTasksMutex_);
    forgotten.swap(backgroundTasks_);
}

void Application::post(const char* name, Dictionary userInfo) {
    NotificationCenter::defaultCenter().post(name, this, std::move(userInfo));
}

// ---- background tasks ----

BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler) {
    std::lock_guard lock(backgroundTasksMutex_);
    // The counter wraps from 4294967295 to 0, which is the invalid identifier, so the second
    // increment moves on to 1.
    if (++lastBackgroundTask_ == kBackgroundTaskInvalid) ++lastBackgroundTask_;
    backgroundTasks_[lastBackgroundTask_] = std::move(expirationHandler);
    return lastBackgroundTask_;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    std::function<void()> handler;  // released outside the lock: it may hold what ends another task
    // Must stay below the handler's declaration, since locals are destroyed in reverse order and
    // the lock has to go first.
    std::lock_guard lock(backgroundTasksMutex_);
    if (auto found = backgroundTasks_.find(identifier); found != backgroundTasks_.end()) {
        handler = std::move(found->second);
        backgroundTasks_.erase(found);
    }
}

// Works from a snapshot of identifiers and looks each one up again just before its turn. With
// tasks 1, 2 and 3, if the handler of 1 ends 2, then 2 is skipped and 3 still runs. Tasks begun by
// a handler wait for the next call.
void Application::expireBackgroundTasks() {
    std::vector<BackgroundTaskIdentifier> running;
    {
        std::lock_guard lock(backgroundTasksMutex_);
        for (const auto& entry : backgroundTasks_) running.push_back(entry.first);
    }
    for (BackgroundTaskIdentifier identifier : running) {
        std::function<void()> handler;
        {
            std::lock_guard lock(backgroundTasksMutex_);
            auto found = backgroundTasks_.find(identifier);
            if (found == backgroundTasks_.end()) continue;  // ended by an earlier handler
            // Copied, not moved: the task stays in the table until it is ended, and a handler that
            // ends its own task destroys the stored function while this copy is still running. A
            // task that is not ended is counted as running and its handler runs again at the next
            // expiry.
            handler = found->second;
        }
        if (handler) handler();
    }
}

std::size_t Application::runningBackgroundTaskCount() const {
    std::lock_guard lock(backgroundTasksMutex_);
    return backgroundTasks_.size();
}

// ---- lifecycle ----

bool Application::launch(const Dictionary& options) {
    // The local pointer keeps the delegate alive through the call even if the delegate replaces
    // itself on the application.
    auto delegate = delegate_;
    bool result = true;
    if (delegate) {
        if (auto answer = delegate->didFinishLaunching(*this, options)) result = *answer;
    }
    post(kApplicationDidFinishLaunchingNotification);
    becomeActive();
    return result;
}

void Application::becomeActive() {
    if (state_ == ApplicationState::Active) return;
    // Set before the callbacks, so the delegate and observers already read the new state.
    state_ = ApplicationState::Active;
    if (auto delegate = delegate_) delegate->didBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    if (auto delegate = delegate_) delegate->willResignActive(*this);
    post(kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Background) return;
    // An active application passes through Inactive and sends the resign callbacks before the
    // background ones; from Inactive this call returns at once.
    resignActive();
    state_ = ApplicationState::Background;
    if (auto delegate = delegate_) delegate->didEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    // The foreground callbacks see Inactive; Active follows only in the becomeActive call below.
    state_ = ApplicationState::Inactive;
    if (auto delegate = delegate_) delegate->willEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
    becomeActive();
}

void Application::terminate() {
    if (auto delegate = delegate_) delegate->willTerminate(*this);
    post(kApplicationWillTerminateNotification);
}

namespace {

// Visits a controller, then its children depth first, then the controller it presents. The
// controller must be owned by a shared_ptr, and that extra reference keeps it alive if its own
// warning handler lets go of it.
void warnTree(ViewController& controller) {
    auto keep = controller.shared_from_this();
    controller.didReceiveMemoryWarning();
    // Iterates over a copy, so a handler may add or remove children during the walk.
    auto children = controller.childViewControllers();
    for (auto& child : children) warnTree(*child);
    if (auto presented = controller.presentedViewController()) warnTree(*presented);
}

}  // namespace

void Application::receiveMemoryWarning() {
    if (auto delegate = delegate_) delegate->didReceiveMemoryWarning(*this);
    post(kApplicationDidReceiveMemoryWarningNotification);
    for (auto& window : windows()) {
        if (auto root = window->rootViewController()) warnTree(*root);
    }
}

// ---- windows ----

void Application::registerWindow(const std::shared_ptr<Window>& window) {
    std::erase_if(windows_, [](const std::weak_ptr<Window>& w) { return w.expired(); });
    for (auto& w : windows_) {
        // A window shown again keeps its first place in the list, which windows() relies on for
        // its order within a level.
        if (w.lock() == window) return;
    }
    windows_.push_back(window);
}

void Application::setKeyWindow(Window* window) { keyWindow_ = window; }

std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> live;
    for (auto& w : windows_) {
        if (auto window = w.lock()) live.push_back(window);
    }
    // Stability keeps registration order among equals: A at level 0, B at 1000 and C at 0 come out
    // as A, C, B.
    std::stable_sort(live.begin(), live.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return live;
}

std::shared_ptr<Window> Application::keyWindow() const {
    if (!keyWindow_) return nullptr;
    // The raw key pointer is only compared, not dereferenced, and the result comes from the weak
    // list. A key window that was destroyed or was not registered therefore gives null.
    for (auto& w : windows_) {
        auto window = w.lock();
        if (window.get() == keyWindow_) return window;
    }
    return nullptr;
}

// ---- status bar ----

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return {};
    return {0, 0, Screen::main().bounds().width(), kStatusBarHeight};
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
    if (orientation_ == orientation) return;
    // Observers get the old value in the dictionary and can read the new one from the application:
    // going from Portrait to LandscapeRight posts 1 while statusBarOrientation() already answers
    // 3.
    InterfaceOrientation previous = orientation_;
    orientation_ = orientation;
    Dictionary info;
    info.set("UIApplicationStatusBarOrientationUserInfoKey", Value(static_cast<std::int64_t>(previous)));
    post(kApplicationDidChangeStatusBarOrientationNotification, std::move(info));
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    if (networkActivity_ == visible) return;
    networkActivity_ = visible;
    logEvent("screen", visible ? "network activity on" : "network activity off");
}

// ---- URLs ----

bool Application::canOpenURL(const std::string& url) {
    auto opener = urlOpener_;
    return opener && opener->canOpenURL(url);
}

bool Application::openURL(const std::string& url) {
    auto opener = urlOpener_;
    return opener && opener->openURL(url);
}

bool Application::handleIncomingURL(const std::string& url, const std::string& sourceApplication,
                                    const Value& annotation) {
    auto delegate = delegate_;
    std::optional<bool> handled;
    if (delegate) {
        handled = delegate->openURL(*this, url, sourceApplication, annotation);
        // Only a missing answer leads to the second entry point; an explicit false from openURL is
        // final.
        if (!handled) handled = delegate->handleOpenURL(*this, url);
    }
    bool result = handled.value_or(false);
    logEvent("url", "incoming " + url + (result ? " handled" : " not handled"));
    return result;
}

}  // namespace platform
