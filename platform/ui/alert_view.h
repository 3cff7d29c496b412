#pragma once
// Alert views: a modal message with a title, a message and buttons, answered through a delegate.
//
// Buttons: the cancel button (when given) is index 0, the other buttons follow in order; addButtonWithTitle appends
// one and returns its index.
//
// show() puts the alert on screen (on top of any alert already shown) and logs one "alert" event:
//     show "<title>" "<message>" buttons: "<cancel>", "<other>", ...      (buttons: none   when there are none)
// A person's click on a button (clickButtonAtIndex; the host's "alert-button INDEX" clicks the top alert) logs
//     click <index> "<button title>" on "<title>"
// and tells the delegate clickedButtonAtIndex, then dismisses the alert with that index, animated.
// dismissWithClickedButtonIndex(index, animated) takes the alert off the screen without a click: it logs
//     dismiss "<title>" with button <index>
// and tells the delegate willDismissWithButtonIndex at once and didDismissWithButtonIndex at once (not animated) or
// 0.2 s later on the platform clock (animated). Dismissing an alert that is not shown does nothing.
//
// An alert on screen is kept alive by the list of visible alerts (visibleAlerts()), so its owner need not keep it.
// The delegate is not retained. Alerts are views but live in no window; dumps list them through visibleAlerts().

#include "platform/core/result.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class AlertView;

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

private:
    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    bool visible_ = false;
};

}  // namespace platform
