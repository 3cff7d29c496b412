#pragma once
// Windows: the top views of the screen. A window is hidden until it is made visible; the application lists the
// windows that were ever made visible (and are still alive), ordered by level.
//
// The root view controller: setRootViewController(next) loads next's view, sizes it to the window (the full window on
// system 7 and later; below the status bar before, when the status bar shows) with flexible width and height, puts it
// at the bottom of the window's views in place of the previous root view, and logs a "screen" event
// "root <ClassName> nib=<nib>" (nib=- when the controller has none). When the window is visible, the previous
// controller hears viewWillDisappear(false) and viewDidDisappear(false) and the next one viewWillAppear(false), a
// layout pass and viewDidAppear(false), in the order: old will-disappear, new will-appear, swap, layout, old
// did-disappear, new did-appear. The window lets go of the previous controller at the END of the current run-loop turn
// (a posted task), so a callback of the old screen that replaces the root finishes safely.

#include "platform/ui/view.h"

#include <memory>

namespace platform {

class ViewController;

// Window levels.
inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelStatusBar = 1000;
inline constexpr double kWindowLevelAlert = 2000;

class Window : public View {
public:
    static std::shared_ptr<Window> make(const Rect& frame) { return std::make_shared<Window>(frame); }
    // A window starts hidden.
    explicit Window(const Rect& frame);
    ~Window() override;

    std::string className() const override { return "Window"; }

    // The class of the window as the phone's system names it: "UIWindow" for the application's windows; the system's
    // own windows over the application answer theirs (the window an alert or the open-in menu lies in answers
    // "_UIAlertOverlayWindow"). The keyboard is no window here: it is drawn above the windows (keyboard.h).
    virtual std::string systemClassName() const { return "UIWindow"; }
    // The window as the phone describes it, beginning with "<" and its system class name:
    // "<UIWindow: frame = (0 0; 320 568)>".
    std::string description() const;

    double windowLevel() const { return level_; }
    void setWindowLevel(double level);

    // Shows the window and makes it the key window.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    // Shows or hides the window (View::setHidden). Showing a window registers it with the application and runs the
    // root controller's appearance; hiding it runs the disappearance.
    bool isVisible() const { return !isHidden(); }

    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // The frame a root (or presented) controller's view gets in this window.
    Rect rootViewFrame() const;

private:
    friend class View;
    void didChangeHidden(bool hidden);
    double level_ = kWindowLevelNormal;
    std::shared_ptr<ViewController> root_;
};

}  // namespace platform
