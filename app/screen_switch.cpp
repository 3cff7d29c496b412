/*
 * Replaces the window's root view controller with another screen, behind an optional push
 * transition. openScreen looks a class name up, finds the window through the current screen's
 * view, has the registry run the factory and passes the result to finishSwitch;
 * switchRootViewController takes a screen its caller has already made. Both leave the current root
 * in place when a check fails. The factories sit in one process-wide map, and every access to it
 * holds the map's mutex.
 */
#include "app/screen_switch.h"

#include "platform/core/log.h"
#include "platform/ui/window.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, ScreenFactory> factories;
};

// Allocated on first use and never freed, so a registration from another file's static initializer
// or a lookup during program exit still finds a live map.
Registry& registry() {
    static Registry* state = new Registry;
    return *state;
}

bool addsToCurrentLayer(ScreenTransition kind) { return kind == ScreenTransition::Forward; }

}  // namespace

platform::Transition screenTransition(ScreenTransition kind) {
    platform::Transition transition;
    transition.type = "push";
    transition.subtype = kind == ScreenTransition::Forward ? "fromRight" : "fromLeft";
    transition.duration = kScreenTransitionDuration;
    transition.timingFunction = std::nullopt;  // linear pacing
    // Back and None keep the values set above; BackFromHistory differs from Back only in pacing,
    // BackFromEditor in fill mode and removal.
    switch (kind) {
        case ScreenTransition::Forward:
            transition.fillMode = platform::FillMode::Forwards;
            break;
        case ScreenTransition::BackFromEditor:
            transition.fillMode = platform::FillMode::Forwards;
            transition.removedOnCompletion = true;
            break;
        case ScreenTransition::BackFromHistory:
            transition.timingFunction = platform::TimingFunction::Default;
            break;
        case ScreenTransition::Back:
        case ScreenTransition::None:
            break;
    }
    return transition;
}

void ScreenRegistry::add(const std::string& className, ScreenFactory factory) {
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    state.factories[className] = std::move(factory);
}

bool ScreenRegistry::contains(const std::string& className) {
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    return state.factories.count(className) != 0;
}

void ScreenRegistry::remove(const std::string& className) {
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    state.factories.erase(className);
}

std::vector<std::string> ScreenRegistry::names() {
    auto& state = registry();
    std::lock_guard lock(state.mutex);
    std::vector<std::string> out;
    for (const auto& entry : state.factories) out.push_back(entry.first);
    return out;
}

std::shared_ptr<platform::ViewController> ScreenRegistry::make(const std::string& className,
                                                               const std::string& nibName,
                                                               const ScreenProperties& properties) {
    // The factory is copied under the lock but called after its release: std::mutex is not
    // recursive, so a factory that itself used the registry would deadlock. A missing name and an
    // empty registered function both end in the log line and nullptr.
    ScreenFactory factory;
    {
        auto& state = registry();
        std::lock_guard lock(state.mutex);
        auto found = state.factories.find(className);
        if (found != state.factories.end()) factory = found->second;
    }
    if (!factory) {
        platform::logEvent("screen", "screen not available yet: " + className);
        return nullptr;
    }
    return factory(nibName, properties);
}

namespace {

platform::Window* windowOf(platform::ViewController& current, const std::string& what) {
    // isViewLoaded is asked first because view() would load a missing view just to learn that it
    // has no window.
    platform::Window* window = current.isViewLoaded() ? current.view()->window() : nullptr;
    if (!window) platform::logEvent("screen", what + " from " + current.className() + ": its view is in no window");
    return window;
}

// Adds the transition to the next view's layer (asking for the view loads it) and makes it the window's root.
void finishSwitch(platform::Window& window, const std::shared_ptr<platform::ViewController>& next,
                  ScreenTransition kind) {
    // The animation is on the layer before the view becomes root. None skips the view() call too,
    // so this line does not load the view.
    if (kind != ScreenTransition::None) next->view()->layer().addAnimation(screenTransition(kind), kScreenTransitionKey);
    // Keeps the window alive while it lets go of the current screen.
    auto keep = std::static_pointer_cast<platform::Window>(window.shared_from_this());
    keep->setRootViewController(next);
}

}  // namespace

bool switchRootViewController(platform::ViewController& current, const std::shared_ptr<platform::ViewController>& next,
                              ScreenTransition kind) {
    // `next` must not be null: its class name is read before any check.
    platform::Window* window = windowOf(current, "cannot switch to " + next->className());
    if (!window) return false;
    if (addsToCurrentLayer(kind)) current.view()->layer().addAnimation(screenTransition(kind), kScreenTransitionKey);
    finishSwitch(*window, next, kind);
    return true;
}

std::shared_ptr<platform::ViewController> openScreen(platform::ViewController& current, const std::string& className,
                                                     const std::string& nibName, ScreenTransition kind,
                                                     const ScreenProperties& properties) {
    // Checked ahead of the Forward animation, so an unregistered class leaves the current view's
    // layer untouched.
    if (!ScreenRegistry::contains(className)) {
        platform::logEvent("screen", "screen not available yet: " + className);
        return nullptr;
    }
    platform::Window* window = windowOf(current, "cannot open " + className);
    if (!window) return nullptr;
    if (addsToCurrentLayer(kind)) current.view()->layer().addAnimation(screenTransition(kind), kScreenTransitionKey);
    auto next = ScreenRegistry::make(className, nibName, properties);
    if (!next) return nullptr;
    // After this call `current` may be gone, since the window has let go of it; only `next` is
    // used.
    finishSwitch(*window, next, kind);
    return next;
}
