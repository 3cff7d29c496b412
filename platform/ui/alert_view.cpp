#include "platform/ui/alert_view.h"

#include "platform/core/log.h"
#include "platform/runloop/run_loop.h"

#include <algorithm>

namespace platform {

namespace {

std::vector<AlertView::Ptr>& shown() {
    static std::vector<AlertView::Ptr> alerts;
    return alerts;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

AlertView::Ptr AlertView::make(std::string title, std::string message,
                               const std::shared_ptr<AlertViewDelegate>& delegate, std::string cancelButtonTitle,
                               std::vector<std::string> otherButtonTitles) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), delegate, std::move(cancelButtonTitle),
                                       std::move(otherButtonTitles));
}

AlertView::AlertView(std::string title, std::string message, const std::shared_ptr<AlertViewDelegate>& delegate,
                     std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    if (!cancelButtonTitle.empty()) {
        buttons_.push_back(std::move(cancelButtonTitle));
        cancelIndex_ = 0;
    }
    for (auto& other : otherButtonTitles) buttons_.push_back(std::move(other));
}

std::string AlertView::describeExtra() const {
    std::string out = inQuotes(title_) + " " + inQuotes(message_) + " [";
    for (std::size_t i = 0; i < buttons_.size(); ++i) out += (i ? ", " : "") + inQuotes(buttons_[i]);
    return out + "]";
}

int AlertView::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return int(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= int(buttons_.size())) return {};
    return buttons_[std::size_t(index)];
}

int AlertView::firstOtherButtonIndex() const {
    for (int i = 0; i < int(buttons_.size()); ++i) {
        if (i != cancelIndex_) return i;
    }
    return -1;
}

void AlertView::show() {
    if (visible_) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    std::string line = "show " + inQuotes(title_) + " " + inQuotes(message_) + " buttons: ";
    if (buttons_.empty()) line += "none";
    for (std::size_t i = 0; i < buttons_.size(); ++i) line += (i ? ", " : "") + inQuotes(buttons_[i]);
    logEvent("alert", line);
    visible_ = true;
    shown().push_back(self);
}

bool AlertView::clickButtonAtIndex(int index) {
    if (!visible_ || index < 0 || index >= int(buttons_.size())) return false;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    logEvent("alert", "click " + std::to_string(index) + " " + inQuotes(buttons_[std::size_t(index)]) + " on " +
                          inQuotes(title_));
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
    return true;
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    visible_ = false;
    std::erase(shown(), self);
    logEvent("alert", "dismiss " + inQuotes(title_) + " with button " + std::to_string(index));
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
    if (!animated) {
        if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, index);
        return;
    }
    RunLoop::main().addTimer(kDismissDuration, [self, index](Timer&) {
        if (auto d = self->delegate()) d->alertViewDidDismissWithButtonIndex(*self, index);
    });
}

std::vector<AlertView::Ptr> AlertView::visibleAlerts() { return shown(); }

AlertView::Ptr AlertView::topAlert() { return shown().empty() ? nullptr : shown().back(); }

Status AlertView::clickTopAlertButton(int index) {
    auto top = topAlert();
    if (!top) return Error{kAlertErrorDomain, int(AlertError::NoAlert), "no alert is shown"};
    if (!top->clickButtonAtIndex(index)) {
        return Error{kAlertErrorDomain, int(AlertError::NoSuchButton),
                     "the alert \"" + top->title() + "\" has no button " + std::to_string(index) + " (it has " +
                         std::to_string(top->numberOfButtons()) + ")"};
    }
    return Status::success();
}

void AlertView::reset() {
    for (auto& alert : shown()) alert->visible_ = false;
    shown().clear();
}

}  // namespace platform
