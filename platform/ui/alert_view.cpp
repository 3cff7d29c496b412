#include "platform/ui/alert_view.h"

#include "platform/core/log.h"
#include "platform/graphics/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace platform {

namespace {

// The alerts on screen, oldest first, each with its window: the list keeps both alive (the window holds the alert as
// its view; the alert knows its window only weakly, so that nothing holds itself). The list lives as long as the
// process and is never torn down at exit, when the application its windows tell may be gone already.
struct OnScreen {
    AlertView::Ptr alert;
    std::shared_ptr<Window> window;
};
std::vector<OnScreen>& shown() {
    static auto* alerts = new std::vector<OnScreen>;
    return *alerts;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// How an alert looks: a box 270 points wide in the middle of the dimmed screen, the title and the message centred in
// it, and a row of buttons 44 points high (a column when there are more than two).
constexpr double kBoxWidth = 270;
constexpr double kPadding = 16;
constexpr double kTitleGap = 4;
constexpr double kButtonHeight = 44;
constexpr double kCorner = 12;
constexpr double kScreenMargin = 20;  // the least room left above and below the box
constexpr double kRuleWidth = 0.5;
const Color kDimming{0, 0, 0, 0.4};
const Color kBoxColor{0.97, 0.97, 0.97, 1};
const Color kRuleColor{0.8, 0.8, 0.8, 1};
const Color kButtonColor{0, 0.48, 1, 1};

Font titleFont() { return Font::boldSystemFont(17); }
Font messageFont() { return Font::systemFont(13); }
Font buttonFont() { return Font::systemFont(17); }

// The window an alert lies in: its own, at the alert level, over the whole screen; the system's alert overlay window.
class AlertWindow : public Window {
public:
    explicit AlertWindow(const Rect& frame) : Window(frame) {}
    std::string className() const override { return "AlertWindow"; }
    std::string systemClassName() const override { return "_UIAlertOverlayWindow"; }
};

// The sizes of an alert's parts: the title's and the message's heights and the box's frame on the screen.
struct AlertLayout {
    double titleHeight = 0;
    double messageHeight = 0;
    double textHeight = 0;  // the box above the buttons
    int rows = 0;           // rows of buttons
    Rect box;
};

AlertLayout layOut(const std::string& title, const std::string& message, int buttons) {
    const Size screen = Screen::main().bounds().size;
    const double textWidth = kBoxWidth - 2 * kPadding;
    AlertLayout layout;
    layout.titleHeight = measureText(title, titleFont(), Size{textWidth, screen.height}).height;
    layout.messageHeight = measureText(message, messageFont(), Size{textWidth, screen.height}).height;
    layout.rows = buttons > 2 ? buttons : (buttons > 0 ? 1 : 0);
    auto textHeight = [&] {
        return kPadding + layout.titleHeight + (layout.messageHeight > 0 ? kTitleGap + layout.messageHeight : 0) +
               kPadding;
    };
    // A message too long for the screen is cut, so that the buttons always stay where a finger reaches them.
    const double room = screen.height - 2 * kScreenMargin - layout.rows * kButtonHeight;
    if (textHeight() > room) layout.messageHeight = std::max(0.0, layout.messageHeight - (textHeight() - room));
    layout.textHeight = textHeight();
    const double height = layout.textHeight + layout.rows * kButtonHeight;
    layout.box = Rect((screen.width - kBoxWidth) / 2, (screen.height - height) / 2, kBoxWidth, height);
    return layout;
}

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

View::ScreenHold AlertView::screenHold() const {
    if (!visible_) return {};
    return {"the alert " + inQuotes(title_.empty() ? message_ : title_), "until one of its buttons is pressed"};
}

Rect AlertView::boxFrame() const { return layOut(title_, message_, numberOfButtons()).box; }

void AlertView::build() {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    setFrame(Screen::main().bounds());
    setBackgroundColor(kDimming);

    const AlertLayout layout = layOut(title_, message_, numberOfButtons());
    auto box = View::make(layout.box);
    box->setBackgroundColor(kBoxColor);
    box->layer().cornerRadius = kCorner;
    box->layer().masksToBounds = true;
    addSubview(box);

    const double textWidth = kBoxWidth - 2 * kPadding;
    auto text = [&](const std::string& string, const Font& font, double top, double height) {
        auto label = Label::make(Rect(kPadding, top, textWidth, height));
        label->setText(string);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        box->addSubview(label);
    };
    text(title_, titleFont(), kPadding, layout.titleHeight);
    if (layout.messageHeight > 0)
        text(message_, messageFont(), kPadding + layout.titleHeight + kTitleGap, layout.messageHeight);

    const int buttons = numberOfButtons();
    const double columnWidth = buttons == 2 ? kBoxWidth / 2 : kBoxWidth;
    std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
    for (int i = 0; i < buttons; ++i) {
        const double x = buttons == 2 ? i * columnWidth : 0;
        const double top = layout.textHeight + (buttons > 2 ? i * kButtonHeight : 0);
        auto button = Button::make(ButtonType::System, Rect(x, top, columnWidth, kButtonHeight));
        button->setTitle(buttons_[std::size_t(i)]);
        button->setTitleColor(kButtonColor);
        button->setTitleFont(i == cancelIndex_ && buttons > 1 ? titleFont() : buttonFont());
        button->addAction(ControlEventTouchUpInside, [weak, i](Control&) {
            if (auto alert = weak.lock()) alert->clickButtonAtIndex(i);
        });
        box->addSubview(button);
        // The hairlines above each row and between the two buttons of a row take no touches.
        auto rule = [&](const Rect& frame) {
            auto line = View::make(frame);
            line->setBackgroundColor(kRuleColor);
            line->setUserInteractionEnabled(false);
            box->addSubview(line);
        };
        rule(Rect(x, top, columnWidth, kRuleWidth));
        if (buttons == 2 && i == 1) rule(Rect(x, top, kRuleWidth, kButtonHeight));
    }
}

void AlertView::setOnScreen(bool onScreen) {
    if (auto window = alertWindow_.lock()) window->setHidden(!onScreen);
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
    build();
    auto window = std::make_shared<AlertWindow>(Screen::main().bounds());
    window->setWindowLevel(kWindowLevelAlert);
    window->addSubview(self);
    alertWindow_ = window;
    // The alert on top goes behind the new one until that one is gone.
    if (auto top = topAlert()) top->setOnScreen(false);
    visible_ = true;
    shown().push_back({self, window});
    setOnScreen(true);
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
    const bool wasOnTop = topAlert() == self;
    visible_ = false;
    auto window = alertWindow_.lock();  // kept until the alert is out of it
    std::erase_if(shown(), [&](const OnScreen& entry) { return entry.alert == self; });
    setOnScreen(false);
    removeFromSuperview();
    alertWindow_.reset();
    // The alert it covered comes back.
    if (auto top = topAlert(); top && wasOnTop) top->setOnScreen(true);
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

std::vector<AlertView::Ptr> AlertView::visibleAlerts() {
    std::vector<Ptr> alerts;
    for (const auto& entry : shown()) alerts.push_back(entry.alert);
    return alerts;
}

AlertView::Ptr AlertView::topAlert() { return shown().empty() ? nullptr : shown().back().alert; }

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
    auto alerts = std::move(shown());
    shown().clear();
    for (auto& entry : alerts) {
        entry.alert->visible_ = false;
        entry.window->setHidden(true);
        entry.alert->removeFromSuperview();
        entry.alert->alertWindow_.reset();
    }
}

AlertView::Ptr AlertView::enclosingAlert(const View* view) {
    for (const View* v = view; v; v = v->superview()) {
        if (auto* alert = dynamic_cast<const AlertView*>(v); alert && alert->visible_)
            return std::static_pointer_cast<AlertView>(const_cast<AlertView*>(alert)->shared_from_this());
    }
    return nullptr;
}

}  // namespace platform
