/*
 * Runs the single on-screen keyboard from one shared state record: whether it is shown, its last
 * move, the pending timer and shift. show() and hide() go through move(), which updates that
 * record, posts the first notifications and leaves the closing ones to a run-loop timer. The
 * position is not stepped by the timer; drawnFrame() computes it from the clock, and drawing,
 * touch handling and the dump all start from it. layout() is the one source of key positions, so
 * what is drawn, what is pressed and what is dumped agree. Taps act on the text field being
 * edited, looked up at the moment of the tap.
 */
#include "platform/ui/keyboard.h"

#include "platform/core/format.h"
#include "platform/core/text.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/render.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <vector>

namespace platform {

namespace {

struct KeyboardState {
    // Changes when a move starts, not when its animation ends.
    bool visible = false;
    TimerPtr pendingDid;  // the did-notifications of the last show or hide, until the animation ends
    // The last show or hide moves the keyboard from `from` to `to`, starting at the clock time `startedAt`.
    std::optional<Rect> from, to;
    double startedAt = 0;
    bool shift = false;
};

// The record is built on first use and shared by all the functions here; nothing locks it, so
// callers must stay on one thread.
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

// Starts a move to the shown or hidden position. The order matters: an unfinished earlier move is
// closed, the state is written, the will-notifications go out, and the timer for the
// did-notifications is set last.
void move(bool show) {
    auto& s = state();
    if (s.visible == show) return;
    // A show or hide that is still animating ends first, so observers always hear will/did in pairs.
    if (s.pendingDid && s.pendingDid->isValid()) s.pendingDid->fire();
    s.pendingDid.reset();

    // The begin frame is the opposite resting place, even when the earlier move was cut short on
    // its way.
    Rect begin = show ? Keyboard::hiddenFrame() : Keyboard::shownFrame();
    Rect end = show ? Keyboard::shownFrame() : Keyboard::hiddenFrame();
    // The state is complete before anything is posted, so an observer that asks for isVisible() or
    // frame() gets the new answer.
    s.visible = show;
    s.from = begin;
    s.to = end;
    s.startedAt = Clock::current();
    if (show) s.shift = false;
    Dictionary info = userInfo(begin, end);
    auto& center = NotificationCenter::defaultCenter();
    center.post(kKeyboardWillChangeFrameNotification, nullptr, info);
    center.post(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, nullptr, info);
    // The lambda holds its own copies of show and info, so the did-notifications carry the same
    // frames as the will-notifications although this call has long returned.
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
    // The whole text must be used up: "12" passes, while "12px" stops at the p and is refused.
    // Empty text fails through the error code.
    if (ec != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
    return value;
}

// ---- the keys ----

// Rows of caps 38 points high, 54 apart, the first 12 below the top edge; ten letter keys fill a row's width, each
// with 3 points of space on either side.
constexpr double kRowTop = 12, kRowPitch = 54, kKeyHeight = 38, kKeySpace = 3;
// A key also takes the touches on half the gap around its cap.
constexpr double kTouchMarginX = kKeySpace, kTouchMarginY = (kRowPitch - kKeyHeight) / 2;

const char* returnTitle(ReturnKeyType type) {
    switch (type) {
        case ReturnKeyType::Default: return "return";
        case ReturnKeyType::Go: return "Go";
        case ReturnKeyType::Google: return "Google";
        case ReturnKeyType::Join: return "Join";
        case ReturnKeyType::Next: return "Next";
        case ReturnKeyType::Route: return "Route";
        case ReturnKeyType::Search: return "Search";
        case ReturnKeyType::Send: return "Send";
        case ReturnKeyType::Yahoo: return "Yahoo";
        case ReturnKeyType::Done: return "Done";
        case ReturnKeyType::EmergencyCall: return "Emergency Call";
    }
    return "return";
}

// Without a field being edited the return key falls back to its plain title and colour.
ReturnKeyType editingReturnKeyType() {
    TextField* field = TextField::editingField();
    return field ? field->returnKeyType() : ReturnKeyType::Default;
}

// The keyboard's look: a light grey tray, white letter caps, darker grey caps for the other keys, each cap with a
// darker edge below it; a return key with an action title is blue.
const Color kTrayColor = Color::rgba(209 / 255.0, 213 / 255.0, 219 / 255.0);
const Color kTopLineColor = Color::rgba(160 / 255.0, 163 / 255.0, 168 / 255.0);
const Color kLetterCapColor = Color::whiteColor();
const Color kFunctionCapColor = Color::rgba(172 / 255.0, 179 / 255.0, 188 / 255.0);
const Color kCapEdgeColor = Color::rgba(137 / 255.0, 138 / 255.0, 141 / 255.0);
constexpr double kCapRadius = 5;

void drawCap(BitmapContext& context, const Rect& cap, const Color& color) {
    // The edge is the same shape one point lower and has to be painted first; the cap then covers
    // all but a thin line at the bottom.
    context.setFillColor(kCapEdgeColor);
    context.beginPath();
    context.addRoundedRect(cap.offsetBy(0, 1), kCapRadius);
    context.fillPath();
    context.setFillColor(color);
    context.beginPath();
    context.addRoundedRect(cap, kCapRadius);
    context.fillPath();
}

void drawLabel(BitmapContext& context, const std::string& label, const Rect& cap, const Font& font,
               const Color& color) {
    context.setFillColor(color);
    // The text box is one line high and centred on the cap: a line height of 20 on a cap 38 high
    // starts 9 points below the cap's top.
    const double height = font.lineHeight();
    context.drawText(label, Rect(cap.minX(), cap.midY() - height / 2, cap.width(), height), font,
                     TextAlignment::Center, LineBreakMode::Clip, 0, 1);
}

// An upward arrow, outlined when shift is off and filled when it is on.
void drawShiftGlyph(BitmapContext& context, const Rect& cap, bool on) {
    // The arrow reaches 9 points above cy and 7 below it, so moving cy down by 1 leaves 8 points
    // on either side of the cap's middle.
    const double cx = cap.midX(), cy = cap.midY() + 1;
    context.beginPath();
    context.moveTo({cx, cy - 9});
    context.lineTo({cx + 9, cy});
    context.lineTo({cx + 4.5, cy});
    context.lineTo({cx + 4.5, cy + 7});
    context.lineTo({cx - 4.5, cy + 7});
    context.lineTo({cx - 4.5, cy});
    context.lineTo({cx - 9, cy});
    context.closePath();
    context.setFillColor(Color::black());
    context.setStrokeColor(Color::black());
    context.setLineWidth(1.25);
    if (on) context.fillPath();
    else context.strokePath();
}

// A tag pointing left with a cross in it.
void drawDeleteGlyph(BitmapContext& context, const Rect& cap) {
    const double cx = cap.midX(), cy = cap.midY();
    context.setStrokeColor(Color::black());
    context.setLineWidth(1.25);
    context.beginPath();
    context.moveTo({cx - 11, cy});
    context.lineTo({cx - 5, cy - 7});
    context.lineTo({cx + 11, cy - 7});
    context.lineTo({cx + 11, cy + 7});
    context.lineTo({cx - 5, cy + 7});
    context.closePath();
    context.strokePath();
    context.beginPath();
    context.moveTo({cx - 1, cy - 3.5});
    context.lineTo({cx + 6, cy + 3.5});
    context.moveTo({cx - 1, cy + 3.5});
    context.lineTo({cx + 6, cy - 3.5});
    context.strokePath();
}

// Paints in the keyboard's own coordinates, with the origin at the tray's top left; drawOnScreen()
// has to move the origin first.
void drawKeyboard(BitmapContext& context, double width) {
    context.setFillColor(kTrayColor);
    context.fillRect(Rect(0, 0, width, Keyboard::kHeight));
    context.setFillColor(kTopLineColor);
    context.fillRect(Rect(0, 0, width, 0.5));
    const bool shift = Keyboard::isShiftOn();
    const ReturnKeyType returnType = editingReturnKeyType();
    const Font letterFont = Font::systemFont(22), wordFont = Font::systemFont(16);
    for (const KeyboardKey& key : Keyboard::layout(width)) {
        const std::string label = Keyboard::labelOf(key);
        switch (key.kind) {
            case KeyboardKey::Kind::Letter:
                drawCap(context, key.frame, kLetterCapColor);
                drawLabel(context, label, key.frame, letterFont, Color::black());
                break;
            case KeyboardKey::Kind::Shift:
                drawCap(context, key.frame, shift ? kLetterCapColor : kFunctionCapColor);
                drawShiftGlyph(context, key.frame, shift);
                break;
            case KeyboardKey::Kind::Delete:
                drawCap(context, key.frame, kFunctionCapColor);
                drawDeleteGlyph(context, key.frame);
                break;
            case KeyboardKey::Kind::Space:
                drawCap(context, key.frame, kLetterCapColor);
                drawLabel(context, label, key.frame, wordFont, Color::black());
                break;
            case KeyboardKey::Kind::Return: {
                // Next has a title of its own but keeps the grey cap, like the default return key.
                const bool action = returnType != ReturnKeyType::Default && returnType != ReturnKeyType::Next;
                drawCap(context, key.frame, action ? Color::systemBlue() : kFunctionCapColor);
                drawLabel(context, label, key.frame, wordFont, action ? Color::whiteColor() : Color::black());
                break;
            }
        }
    }
}

// Eased at both ends.
double eased(double t) { return t * t * (3 - 2 * t); }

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
    // The text is split into its punctuation and its numbers, with brackets turned into commas.
    // "{{0, 264}, {320, 216}}" gives the shape "{{,},{,}}" and the numbers ",,0,264,,,320,216,,".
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
        // Neighbouring commas that came from brackets leave empty parts, which carry no number.
        if (part.empty()) continue;
        auto v = number(part);
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    // A missing number passes the shape test and is caught here: "{{1, }, {2, 3}}" yields three
    // values.
    if (values.size() != 4) return std::nullopt;
    return Rect(values[0], values[1], values[2], values[3]);
}

void Keyboard::show() { move(true); }
void Keyboard::hide() { move(false); }
bool Keyboard::isVisible() { return state().visible; }
double Keyboard::visibleHeight() { return state().visible ? kHeight : 0; }

// Worked out from the main screen on each call. On a 320 x 568 screen the top edge is at 352, and
// hiddenFrame() puts it at 568.
Rect Keyboard::shownFrame() {
    Rect screen = Screen::main().bounds();
    return Rect(0, screen.height() - kHeight, screen.width(), kHeight);
}

Rect Keyboard::hiddenFrame() {
    Rect screen = Screen::main().bounds();
    return Rect(0, screen.height(), screen.width(), kHeight);
}

Rect Keyboard::frame() { return state().visible ? shownFrame() : hiddenFrame(); }

Rect Keyboard::drawnFrame() {
    const auto& s = state();
    // Both are empty until the first move and again after reset().
    if (!s.from || !s.to) return hiddenFrame();
    const double t = std::clamp((Clock::current() - s.startedAt) / kAnimationDuration, 0.0, 1.0);
    // Once the time is up the stored end frame is returned as it is, with no rounding from the
    // mix.
    if (t >= 1) return *s.to;
    // Rising from y 568 to 352, after 0.0625 s t is 0.25 and e is 0.15625, so y is 534.25.
    const double e = eased(t);
    auto mix = [e](double a, double b) { return a + (b - a) * e; };
    return Rect(mix(s.from->x(), s.to->x()), mix(s.from->y(), s.to->y()), mix(s.from->width(), s.to->width()),
                mix(s.from->height(), s.to->height()));
}

bool Keyboard::isOnScreen() { return drawnFrame().intersects(Screen::main().bounds()); }

// The comparison is strict: a window exactly at the status-bar level lies over the keyboard.
bool Keyboard::liesAbove(double windowLevel) { return windowLevel < kWindowLevelStatusBar; }

// All widths derive from the given width, while the rows stay fixed at y 12, 66, 120 and 174, so
// the last caps end at 212 of the 216 points. The order of the list counts too, since keyAt()
// returns the first match.
std::vector<KeyboardKey> Keyboard::layout(double width) {
    using Kind = KeyboardKey::Kind;
    // At width 320 the pitch is 32 and a letter cap is 26 wide, which leaves 6 points between
    // caps.
    const double pitch = width / 10;
    const double letterWidth = pitch - 2 * kKeySpace;
    std::vector<KeyboardKey> keys;
    auto row = [](int r) { return kRowTop + r * kRowPitch; };
    auto letters = [&](std::string_view names, double left, int r) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            keys.push_back({Kind::Letter, std::string(1, names[i]),
                            Rect(left + pitch * double(i) + kKeySpace, row(r), letterWidth, kKeyHeight)});
        }
    };
    letters("qwertyuiop", 0, 0);
    // Nine keys are one short of a full row, so half a pitch on the left centres them.
    letters("asdfghjkl", pitch / 2, 1);
    // Shift and delete flank the last letter row, each as wide as one and a half letters' room less a gap.
    const double sideWidth = pitch * 1.5 - 4 * kKeySpace;
    keys.push_back({Kind::Shift, "shift", Rect(kKeySpace, row(2), sideWidth, kKeyHeight)});
    letters("zxcvbnm", pitch * 1.5, 2);
    keys.push_back({Kind::Delete, "delete", Rect(width - kKeySpace - sideWidth, row(2), sideWidth, kKeyHeight)});
    // Space takes the bottom row up to the return key, which has two and a half letters' room.
    const double returnWidth = pitch * 2.5 - 2 * kKeySpace;
    const double returnX = width - kKeySpace - returnWidth;
    // Of the three spaces taken off, one is the left margin and two form the gap before return. At
    // width 320 space covers x 3 to 237 and return starts at 243.
    keys.push_back({Kind::Space, "space", Rect(kKeySpace, row(3), returnX - 3 * kKeySpace, kKeyHeight)});
    keys.push_back({Kind::Return, "return", Rect(returnX, row(3), returnWidth, kKeyHeight)});
    return keys;
}

std::optional<KeyboardKey> Keyboard::keyAt(Point point, double width) {
    // The touch areas of the bottom row reach down to 220, so this test cuts them off at the
    // keyboard's edge.
    if (!Rect(0, 0, width, kHeight).contains(point)) return std::nullopt;
    for (KeyboardKey& key : layout(width)) {
        // The margins make neighbouring letters' areas meet: at width 320 q takes x 0 to 32 and y
        // 4 to 58. Some gaps remain, such as x 45 in the third row, between shift's area ending at
        // 42 and z's starting at 48.
        if (key.frame.insetBy(-kTouchMarginX, -kTouchMarginY).contains(point)) return std::move(key);
    }
    return std::nullopt;
}

// The answer depends on shift and on the edited field at the time of the call; key.name itself
// stays unchanged.
std::string Keyboard::labelOf(const KeyboardKey& key) {
    switch (key.kind) {
        case KeyboardKey::Kind::Letter: {
            std::string label = key.name;
            if (state().shift) {
                // toupper() is undefined for negative values other than EOF, hence the cast to
                // unsigned char.
                for (char& c : label) c = char(std::toupper(static_cast<unsigned char>(c)));
            }
            return label;
        }
        case KeyboardKey::Kind::Return: return returnTitle(editingReturnKeyType());
        case KeyboardKey::Kind::Shift:
        case KeyboardKey::Kind::Delete:
        case KeyboardKey::Kind::Space: return key.name;
    }
    return key.name;
}

bool Keyboard::isShiftOn() { return state().shift; }

bool Keyboard::takesTouchAt(Point point) {
    if (state().visible && shownFrame().contains(point)) return true;
    // While the keyboard slides out this is the test that counts, and the area it accepts shrinks
    // with the part still on the screen.
    return drawnFrame().intersection(Screen::main().bounds()).contains(point);
}

// Finds the key under the point, records what the tap saw, then lets the key act. The label and
// the field are taken before the action, because a letter clears shift and a field may stop being
// edited in response.
KeyboardTap Keyboard::tapAt(Point point) {
    KeyboardTap tap;
    if (!takesTouchAt(point)) return tap;
    tap.taken = true;
    const Rect drawn = drawnFrame();
    // Keys are found where they are drawn now, not where they will rest. With the keyboard drawn
    // at y 460 on its way to 352, a touch at y 400 becomes -60: it is taken, but presses no key.
    tap.key = keyAt({point.x - drawn.x(), point.y - drawn.y()}, drawn.width());
    if (!tap.key) return tap;
    tap.label = labelOf(*tap.key);
    auto& s = state();
    if (TextField* field = TextField::editingField()) {
        // The shared pointer keeps the field alive through the key's action and for as long as the
        // caller holds the result.
        tap.field = std::static_pointer_cast<TextField>(field->shared_from_this());
    }
    switch (tap.key->kind) {
        case KeyboardKey::Kind::Shift: s.shift = !s.shift; return tap;
        case KeyboardKey::Kind::Letter:
            // The label already has the case that shift gave it, so it is typed as it stands.
            tap.typed = tap.label;
            // Shift is used up before the field is asked, so it goes off even when the letter is
            // refused or no field is being edited.
            s.shift = false;
            if (tap.field) tap.accepted = tap.field->typeText(tap.typed) == 1;
            return tap;
        case KeyboardKey::Kind::Space:
            // Unlike a letter, space leaves shift as it is.
            tap.typed = " ";
            if (tap.field) tap.accepted = tap.field->typeText(tap.typed) == 1;
            return tap;
        case KeyboardKey::Kind::Delete:
            if (tap.field) tap.accepted = tap.field->deleteBackward();
            return tap;
        case KeyboardKey::Kind::Return:
            if (tap.field) tap.accepted = tap.field->pressReturn();
            return tap;
    }
    return tap;
}

void Keyboard::drawOnScreen(BitmapContext& context) {
    if (!isOnScreen()) return;
    const Rect drawn = drawnFrame();
    // Saving and restoring keeps the shifted origin and the clip from affecting what is drawn into
    // the context afterwards.
    context.saveState();
    context.translate(drawn.x(), drawn.y());
    // The clip comes after the translation, so it is given in the keyboard's coordinates.
    context.clipToRect(Rect(0, 0, drawn.width(), drawn.height()));
    drawKeyboard(context, drawn.width());
    context.restoreState();
}

std::string Keyboard::dump() {
    // The second test covers the moment right after show(), when the keyboard is already visible
    // but is still drawn below the screen.
    if (!isOnScreen() && !isVisible()) return {};
    const Rect drawn = drawnFrame();
    std::string out = "Keyboard " + dumpRect(drawn);
    if (drawn != frame()) out += " moving to " + dumpRect(frame());
    if (isShiftOn()) out += " shift";
    out += "\n";
    for (const KeyboardKey& key : layout(drawn.width())) {
        out += "  Key \"" + labelOf(key) + "\" " + dumpRect(key.frame) + "\n";
    }
    return out;
}

void Keyboard::reset() {
    auto& s = state();
    // The timer is invalidated rather than fired, unlike in move(), so the did-notifications it
    // held are dropped.
    if (s.pendingDid) s.pendingDid->invalidate();
    s.pendingDid.reset();
    s.visible = false;
    // With no frames stored, drawnFrame() returns the hidden frame without reading startedAt,
    // which can therefore keep its old value.
    s.from.reset();
    s.to.reset();
    s.shift = false;
}

}  // namespace platform
