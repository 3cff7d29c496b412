#pragma once
// Alert views: a modal message with a title, a message and buttons, answered through a delegate.
//
// Buttons: the cancel button (when given) is index 0, the other buttons follow in order; addButtonWithTitle appends
// one and returns its index.
//
// show() puts the alert on screen and logs one "alert" event:
//     show "<title>" "<message>" buttons: "<cancel>", "<other>", ...      (buttons: none   when there are none)
// A person's click on a button (a finger on the button where it is drawn, clickButtonAtIndex, or the host's
// "alert-button INDEX", which clicks the top alert) logs
//     click <index> "<button title>" on "<title>"
// and tells the delegate clickedButtonAtIndex, then dismisses the alert with that index, animated.
// dismissWithClickedButtonIndex(index, animated) takes the alert off the screen without a click: it logs
//     dismiss "<title>" with button <index>
// and tells the delegate willDismissWithButtonIndex at once and didDismissWithButtonIndex at once (not animated) or
// 0.2 s later on the platform clock (animated). Dismissing an alert that is not shown does nothing.
//
// On screen an alert holds the screen, as on the phone: it lies in a window of its own ("AlertWindow" in dumps; its
// system class name is the phone's "_UIAlertOverlayWindow", window.h) at the alert level, above every normal window
// and the keyboard. The alert view covers that whole window, dimmed, with a box in
// its middle holding the title, the message and the buttons (side by side when there are two, else one under the
// other); each button is a real button (its title is its visible text), so a tap where it is drawn clicks it, and a
// tap anywhere else lands on the dimmed alert view, which does nothing with it. Nothing beneath takes a touch or a key
// until the alert is gone (screen_hold.h). A second alert shown while one is up goes on top and the first is hidden
// behind it; when the top one goes, the one beneath comes back. The view tree is built at the first show(), so an alert that is only made
// costs nothing on screen.
//
// An alert on screen is kept alive by the list of visible alerts (visibleAlerts()), so its owner need not keep it.
// The delegate is not retained.
#include "platform/core/result.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class AlertView;
class Window;

// The delegate's operations (all optional; the base does nothing).
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& alert, int buttonIndex) { (void)alert, (void)buttonIndex; }
    virtual void alertViewWillDismissWithButtonIndex(AlertView& alert, int buttonIndex) {
        (void)alert, (void)buttonIndex;
    }
    virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, int buttonIndex) {
        (void)alert, (void)buttonIndex;
    }
};

// Errors of the host's alert commands.
inline constexpr const char* kAlertErrorDomain = "Alert";
enum class AlertError { NoAlert = 1, NoSuchButton = 2 };

class AlertView : public View {
public:
    using Ptr = std::shared_ptr<AlertView>;
    static constexpr double kDismissDuration = 0.2;

    static Ptr make(std::string title, std::string message, const std::shared_ptr<AlertViewDelegate>& delegate = {},
                    std::string cancelButtonTitle = {}, std::vector<std::string> otherButtonTitles = {});
    AlertView() = default;
    AlertView(std::string title, std::string message, const std::shared_ptr<AlertViewDelegate>& delegate,
              std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);

    std::string className() const override { return "AlertView"; }
    std::string visibleText() const override { return title_; }
    // "title" "message" ["button", ...]
    std::string describeExtra() const override;
    // While shown: "the alert "<title>"" (its message when it has no title), "until one of its buttons is pressed".
    ScreenHold screenHold() const override;
    // The box with the title, the message and the buttons, in the alert's coordinates (the alert covers the screen).
    Rect boxFrame() const;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AlertViewDelegate>& delegate) { delegate_ = delegate; }

    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return int(buttons_.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    // The first button that is not the cancel button, or -1.
    int firstOtherButtonIndex() const;

    void show();
    bool isVisible() const { return visible_; }
    // A person's click; false (and nothing happens) when the alert is not shown or has no such button.
    bool clickButtonAtIndex(int index);
    void dismissWithClickedButtonIndex(int index, bool animated);

    // The alerts on screen, oldest first (the last one is on top).
    static std::vector<Ptr> visibleAlerts();
    static Ptr topAlert();
    // The host's "alert-button INDEX": clicks a button of the top alert. NoAlert or NoSuchButton errors.
    static Status clickTopAlertButton(int index);
    // Takes every alert off the screen without telling anybody (tests and the host between runs).
    static void reset();

    // The alert (shown) whose view `view` is or lies in, or nullptr.
    static Ptr enclosingAlert(const View* view);

private:
    // Builds the box and its contents over the whole screen (at the first show).
    void build();
    // Puts the alert's window on screen, or takes it off.
    void setOnScreen(bool onScreen);

    std::weak_ptr<Window> alertWindow_;  // the list of alerts on screen holds it
    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    bool visible_ = false;
};

}  // namespace platform
