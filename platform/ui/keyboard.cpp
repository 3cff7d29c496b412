#include "platform/ui/keyboard.h"

#include "platform/core/format.h"
#include "platform/core/text.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"

#include <charconv>
#include <vector>

namespace platform {

namespace {

struct KeyboardState {
    bool visible = false;
    TimerPtr pendingDid;  // the did-notifications of the last show or hide, until the animation ends
};

KeyboardState& state() {
    static KeyboardState s;
    return s;
}

Dictionary userInfo(const Rect& begin, const Rect& end) {
    Dictionary info;
    info.set(kKeyboardFrameBeginUserInfoKey, valueWithRect(begin));
    info.set(kKeyboardFrameEndUserInfoKey, valueWithRect(end));
    info.set(kKeyboardAnimationDurationUserInfoKey, Keyboard::kAnimationDuration);
    info.set(kKeyboardAnimationCurveUserInfoKey, Keyboard::kAnimationCurve);
    return info;
}

void move(bool show) {
    auto& s = state();
    if (s.visible == show) return;
    // A show or hide that is still animating ends first, so observers always hear will/did in pairs.
    if (s.pendingDid && s.pendingDid->isValid()) s.pendingDid->fire();
    s.pendingDid.reset();

    Rect begin = show ? Keyboard::hiddenFrame() : Keyboard::shownFrame();
    Rect end = show ? Keyboard::shownFrame() : Keyboard::hiddenFrame();
    s.visible = show;
    Dictionary info = userInfo(begin, end);
    auto& center = NotificationCenter::defaultCenter();
    center.post(kKeyboardWillChangeFrameNotification, nullptr, info);
    center.post(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr, info);
    s.pendingDid = RunLoop::main().addTimer(Keyboard::kAnimationDuration, [show, info](Timer&) {
        auto& c = NotificationCenter::defaultCenter();
        c.post(kKeyboardDidChangeFrameNotification, nullptr, info);
        c.post(show ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, nullptr, info);
    });
}

std::optional<double> number(std::string_view text) {
    std::string trimmed = trimWhitespace(text);
    double value = 0;
    auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (ec != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
    return value;
}

}  // namespace

Value valueWithRect(const Rect& rect) {
    auto n = [](double d) { return describe(Value(d)); };
    return Value("{{" + n(rect.origin.x) + ", " + n(rect.origin.y) + "}, {" + n(rect.size.width) + ", " +
                 n(rect.size.height) + "}}");
}

std::optional<Rect> rectFromValue(const Value& value) {
    const std::string* text = value.stringIf();
    if (!text) return std::nullopt;
    // The shape must be exactly {{a, b}, {c, d}}.
    std::string t = trimWhitespace(*text);
    std::string shape;
    std::string numbers;
    for (char ch : t) {
        if (ch == '{' || ch == '}') {
            shape += ch;
            numbers += ',';
        } else if (ch == ',') {
            shape += ch;
            numbers += ',';
        } else if (!isAsciiSpace(ch)) {
            numbers += ch;
        }
    }
    if (shape != "{{,},{,}}") return std::nullopt;
    std::vector<double> values;
    for (const auto& part : split(numbers, ",")) {
        if (part.empty()) continue;
        auto v = number(part);
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    if (values.size() != 4) return std::nullopt;
    return Rect(values[0], values[1], values[2], values[3]);
}

void Keyboard::show() { move(true); }
void Keyboard::hide() { move(false); }
bool Keyboard::isVisible() { return state().visible; }
double Keyboard::visibleHeight() { return state().visible ? kHeight : 0; }

Rect Keyboard::shownFrame() {
    Rect screen = Screen::main().bounds();
    return Rect(0, screen.height() - kHeight, screen.width(), kHeight);
}

Rect Keyboard::hiddenFrame() {
    Rect screen = Screen::main().bounds();
    return Rect(0, screen.height(), screen.width(), kHeight);
}

Rect Keyboard::frame() { return state().visible ? shownFrame() : hiddenFrame(); }

void Keyboard::reset() {
    auto& s = state();
    if (s.pendingDid) s.pendingDid->invalidate();
    s.pendingDid.reset();
    s.visible = false;
}

}  // namespace platform
