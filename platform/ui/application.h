#pragma once
// The application object: one per process, with its delegate, its windows, the status bar and the doors to other
// apps.
//
// Lifecycle: launch() calls the delegate's didFinishLaunching and posts the lifecycle notifications; the host and tests
// drive the later transitions (resignActive, enterBackground, enterForeground, becomeActive, terminate), each of
// which calls the delegate and posts its notification through NotificationCenter::defaultCenter(), with the
// application as object.
//
// URLs: openURL/canOpenURL ask the installed UrlOpener (the system module installs one that knows the simulated apps);
// with none installed, nothing can be opened. Incoming URLs (another app opening ours) go through
// handleIncomingURL, which calls the delegate's openURL entry point (with the source application and annotation) when
// it implements it, else its handleOpenURL entry point.
//
// Optional delegate operations that return something return std::optional: std::nullopt means "not implemented", and
// the application tests for it before relying on the answer.
//
// Background tasks: work that asks to go on while the application is in the background begins a task with an
// expiration handler and ends it by its identifier when done. When the system's time for such work runs out
// (expireBackgroundTasks(), called by the host or a test; nothing here measures that time), every running task's
// handler runs, on the calling thread; a handler is expected to end its task. Identifiers count up from 1; 0 is
// kBackgroundTaskInvalid. Beginning and ending may happen on any thread.

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Window;

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
// Posted with userInfo "UIApplicationStatusBarOrientationUserInfoKey" = the previous orientation (integer).
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

using BackgroundTaskIdentifier = std::uint32_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

class Application;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Optional operations with an answer (std::nullopt: not implemented).
    virtual std::optional<bool> didFinishLaunching(Application& app, const Dictionary& options) {
        (void)app, (void)options;
        return std::nullopt;
    }
    virtual std::optional<bool> handleOpenURL(Application& app, const std::string& url) {
        (void)app, (void)url;
        return std::nullopt;
    }
    virtual std::optional<bool> openURL(Application& app, const std::string& url, const std::string& sourceApplication,
                                        const Value& annotation) {
        (void)app, (void)url, (void)sourceApplication, (void)annotation;
        return std::nullopt;
    }
    // The delegate's window, when it answers that operation (std::nullopt: not implemented).
    virtual std::optional<std::shared_ptr<Window>> window() { return std::nullopt; }
    // Lifecycle (no answer; the base does nothing).
    virtual void didBecomeActive(Application&) {}
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void willTerminate(Application&) {}
    virtual void didReceiveMemoryWarning(Application&) {}
};

// The door to other apps; the system module installs the real one.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool canOpenURL(const std::string& url) = 0;
    // Opens the URL in the app that handles it; false when none does.
    virtual bool openURL(const std::string& url) = 0;
};

class Application {
public:
    static Application& shared();

    // Forgets the delegate, windows, URL opener and all state (programs never call it; tests and the host do between
    // runs).
    void reset();

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

    // ---- lifecycle ----
    // Calls the delegate's didFinishLaunching (when implemented), posts DidFinishLaunching, then becomes active.
    // Returns the delegate's answer (true when not implemented).
    bool launch(const Dictionary& options = {});
    void resignActive();
    void enterBackground();   // resigns active first when active
    void enterForeground();   // then becomes active
    void becomeActive();
    void terminate();
    void receiveMemoryWarning();  // also tells every controller of every window (root, presented, children)
    ApplicationState state() const { return state_; }

    // ---- background tasks ----
    // Begins a task; answers its identifier (never kBackgroundTaskInvalid).
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    // Ends a running task; an identifier that is not running (0 included) changes nothing.
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    // The background time has run out: runs the expiration handler of every task running now, oldest first.
    void expireBackgroundTasks();
    std::size_t runningBackgroundTaskCount() const;

    // ---- windows ----
    // Windows that were made visible at least once and are still alive, from the lowest level up (windows of the
    // same level in the order they were first shown).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;

    // ---- status bar ----
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    // (0, 0, screen width, 20), or an empty rect when hidden.
    Rect statusBarFrame() const;
    static constexpr double kStatusBarHeight = 20;
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    void setStatusBarOrientation(InterfaceOrientation orientation);
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    // Logged in the "screen" category ("network activity on" / "off") when it changes.
    void setNetworkActivityIndicatorVisible(bool visible);
    bool applicationSupportsShakeToEdit() const { return shakeToEdit_; }
    void setApplicationSupportsShakeToEdit(bool on) { shakeToEdit_ = on; }
    // The device supports multitasking (always true on the phones we model).
    bool isMultitaskingSupported() const { return true; }

    // ---- URLs ----
    void setUrlOpener(std::shared_ptr<UrlOpener> opener) { urlOpener_ = std::move(opener); }
    const std::shared_ptr<UrlOpener>& urlOpener() const { return urlOpener_; }
    bool canOpenURL(const std::string& url);
    bool openURL(const std::string& url);
    // Another app opens `url` in ours: asks the delegate (see above); false when it implements neither entry point.
    bool handleIncomingURL(const std::string& url, const std::string& sourceApplication = {},
                           const Value& annotation = {});

private:
    friend class Window;
    Application() = default;
    void registerWindow(const std::shared_ptr<Window>& window);
    void setKeyWindow(Window* window);
    void post(const char* name, Dictionary userInfo = {});

    std::shared_ptr<ApplicationDelegate> delegate_;
    std::shared_ptr<UrlOpener> urlOpener_;
    std::vector<std::weak_ptr<Window>> windows_;
    Window* keyWindow_ = nullptr;
    ApplicationState state_ = ApplicationState::Inactive;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    bool statusBarHidden_ = false;
    bool networkActivity_ = false;
    bool shakeToEdit_ = true;
    mutable std::mutex backgroundTasksMutex_;
    std::map<BackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
    BackgroundTaskIdentifier lastBackgroundTask_ = kBackgroundTaskInvalid;
};

}  // namespace platform
