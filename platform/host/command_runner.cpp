#include "platform/host/command_runner.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/system/apps.h"
#include "platform/system/compose.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/render.h"
#include "platform/ui/screen_hold.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace platform {

namespace {

Error fail(std::string message) { return Error{"Host", 1, std::move(message)}; }
void note(const std::string& message) { logEvent("host", message); }

void logLines(std::string_view category, const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        logEvent(category, summarizeForLog(std::string_view(text).substr(pos, end - pos)));  // a long value is cut
        pos = end + 1;
    }
}

// ---- what is on screen ----

std::vector<std::shared_ptr<Window>> visibleWindows() {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& window : Application::shared().windows()) {
        if (window->isVisible()) out.push_back(window);
    }
    return out;  // lowest level first
}

std::string describeView(const View& view) {
    std::string text = view.className();
    if (!view.accessibilityIdentifier().empty()) text += " #" + view.accessibilityIdentifier();
    if (std::string visible = view.visibleText(); !visible.empty()) text += " \"" + visible + "\"";
    return text;
}

std::string describePoint(Point p) { return format("(%g, %g)", p.x, p.y); }

struct Hit {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> view;
    Point inWindow;
    bool keyboard = false;  // the keyboard took the touch (no window nor view)
};

// What a finger at `point` (screen coordinates) touches: the topmost visible window that takes the touch, or the
// keyboard where it lies above the windows beneath (platform/ui/keyboard.h).
Hit hitAt(Point point) {
    Hit onKeyboard;
    onKeyboard.keyboard = true;
    auto windows = visibleWindows();
    bool keyboardAsked = false;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!keyboardAsked && Keyboard::liesAbove((*it)->windowLevel())) {
            keyboardAsked = true;
            if (Keyboard::takesTouchAt(point)) return onKeyboard;
        }
        Rect frame = (*it)->frame();
        Point local{point.x - frame.x(), point.y - frame.y()};
        if (auto view = (*it)->hitTest(local)) return {*it, view, local};
    }
    if (!keyboardAsked && Keyboard::takesTouchAt(point)) return onKeyboard;
    return {};
}

std::shared_ptr<TextField> editingField() {
    TextField* field = TextField::editingField();
    if (!field) return nullptr;
    return std::static_pointer_cast<TextField>(field->shared_from_this());
}

// The cover the field being edited lies beneath (so that no key reaches it), or nullptr.
std::shared_ptr<View> coverOverField(const TextField& field) { return coverOver(field); }

// ---- what the log says ----

// What a tap the keyboard took did (the host's line, after "-> ").
std::string describeKeyTap(const KeyboardTap& tap) {
    if (!tap.key) return "the keyboard took the tap; no key is there";
    const std::string key = "key \"" + tap.label + "\"";
    if (tap.key->kind == KeyboardKey::Kind::Shift)
        return key + ": " + (Keyboard::isShiftOn() ? "the next letter is a capital" : "shift is off");
    if (!tap.field) return key + ": no text field is being edited";
    const std::string field = describeView(*tap.field);
    switch (tap.key->kind) {
        case KeyboardKey::Kind::Return:
            return key + ": return " + (tap.accepted ? "accepted by " : "refused by ") + field +
                   (tap.field->isEditing() ? "" : "; editing ended");
        case KeyboardKey::Kind::Delete:
            return key + (tap.accepted ? " deleted a character of " : " deleted nothing of ") + field +
                   "; the text is now \"" + tap.field->text() + "\"";
        default:
            return key + (tap.accepted ? " typed into " : " refused by ") + field + "; the text is now \"" +
                   tap.field->text() + "\"";
    }
}

// A finger lifting from the keyboard at `point` presses the key there, unless the field being edited lies beneath a
// cover: then the keys reach nothing. What it did (the host's line, after "-> ").
std::string pressKeyAt(Point point) {
    if (!Keyboard::takesTouchAt(point)) return "the finger left the keyboard; no key was pressed";
    if (auto field = editingField()) {
        if (auto cover = coverOverField(*field))
            return "the keyboard took the touch, but no key reaches the field: " +
                   describeBeneathCover(describeView(*field), *cover);
    }
    return describeKeyTap(Keyboard::tapAt(point));
}

// What a touch that landed on a cover (and reached nothing beneath it) met: "<hold> holds the screen ...", or "<the
// cover's name> lies there".
std::string coverThatTook(const View& cover) {
    return cover.screenHold().holds() ? describeScreenHold(cover) : nameOfCover(cover) + " lies there";
}

// Where the content of a scroll view a finger let go is going ("" when it rests).
std::string glideNote(const ScrollView& scroll) {
    return scroll.isDecelerating() ? " and glides on to " + describePoint(scroll.restingContentOffset()) : "";
}

// A touch that stopped gliding content (TapResult::caught): what it held, and where the content goes.
std::string caughtOutcome(const TapResult& result) {
    const ScrollView& scroll = *result.scrolled;
    std::string text = "the touch stopped the gliding " + describeView(scroll) + " at " +
                       describePoint(result.scrolledFrom) + "; nothing beneath took it";
    if (scroll.contentOffset() != result.scrolledFrom)
        text += "; the content moves to " + describePoint(scroll.contentOffset());
    if (scroll.isDecelerating()) text += "; it glides on to " + describePoint(scroll.restingContentOffset());
    return text;
}

std::string describeTap(const TapResult& result) {
    if (result.caught) return "-> " + caughtOutcome(result);
    std::vector<std::string> parts;
    if (result.control != result.hitView && result.follower != result.hitView)
        parts.push_back("hit " + describeView(*result.hitView));
    if (!result.recognizers.empty())
        parts.push_back(format("%zu tap recogniser%s ran", result.recognizers.size(),
                               result.recognizers.size() == 1 ? "" : "s"));
    if (result.follower) parts.push_back("the touch went to " + describeView(*result.follower));
    if (result.control) parts.push_back("touch-up-inside sent to " + describeView(*result.control));
    if (!result.delivered()) {
        auto cover = enclosingCover(result.hitView.get());
        parts.push_back(cover ? "nothing responded: " + coverThatTook(*cover) : std::string("nothing responded"));
    }
    std::string text = "-> ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
    return text;
}

// How the content of a scroll view a finger moved has moved since it was at `before`, and where it glides on to.
std::string scrollOutcome(const ScrollView& scroll, Point before) {
    Point after = scroll.contentOffset();
    std::string outcome = "the content moves from " + describePoint(before) + " to " + describePoint(after);
    if (before == after)
        outcome = scroll.isDecelerating() ? "the content is at " + describePoint(after)
                                          : "the content stays at " + describePoint(after);
    if (!scroll.isScrollEnabled()) outcome = "scrolling is off, " + outcome;
    return outcome + glideNote(scroll);
}

// What took a finger that moved further than a tap (after "-> dragged <what it went down on>; ").
std::string movedOutcome(const TapResult& result) {
    std::string text;
    if (result.control)
        text = describeView(*result.control) + " tracked it, " +
               (result.upInside ? "touch-up-inside" : "touch-up-outside");
    else if (result.follower)
        text = "the touch went to " + describeView(*result.follower);
    else if (result.scrolled)
        text = std::string(result.caught ? "it stopped the gliding " : "it dragged ") + describeView(*result.scrolled) +
               ": " + scrollOutcome(*result.scrolled, result.scrolledFrom);
    else if (auto cover = enclosingCover(result.hitView.get()))
        text = "nothing beneath took it: " + coverThatTook(*cover);
    else
        text = "no control took it";
    if (auto* web = dynamic_cast<WebView*>(result.follower.get()))
        text += "; its page is scrolled to " + describePoint(web->scrollView()->contentOffset());
    return text;
}

// The last visible web view in drawing order (the one on top) in `view`'s tree.
void findTopWebView(View& view, std::shared_ptr<WebView>& found) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    if (auto* web = dynamic_cast<WebView*>(&view)) found = std::static_pointer_cast<WebView>(web->shared_from_this());
    for (auto& sub : view.subviews()) findTopWebView(*sub, found);
}

// The nearest scroll view at or above `view`.
std::shared_ptr<ScrollView> enclosingScrollView(View& view) {
    for (View* v = &view; v; v = v->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(v))
            return std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
    }
    return nullptr;
}

const char* directionName(SwipeDirection direction) {
    switch (direction) {
        case SwipeDirection::Left: return "left";
        case SwipeDirection::Right: return "right";
        case SwipeDirection::Up: return "up";
        case SwipeDirection::Down: return "down";
    }
    return "?";
}

// ---- fingers ----

// Whether a finger touches `target` (in `window`) when it goes down at its centre; the hit when it does. Refused, with
// what takes the touch there instead: a view in any window, the keyboard, or a cover that holds the screen.
Status reach(const std::string& command, View& target, const std::shared_ptr<Window>& window, std::optional<Hit>& reached) {
    Rect bounds = target.bounds();
    Point centre = target.convertPointTo({bounds.midX(), bounds.midY()}, nullptr);
    centre = {centre.x + window->frame().x(), centre.y + window->frame().y()};
    std::string what = describeView(target);
    if (!Screen::main().bounds().contains(centre))
        return fail(command + ": " + what + " has its centre " + describePoint(centre) + " off the screen");
    Hit hit = hitAt(centre);
    if (hit.keyboard) return fail(command + ": " + what + " is covered by the keyboard at " + describePoint(centre));
    if (!hit.view)
        return fail(command + ": nothing takes touches at the centre " + describePoint(centre) + " of " + what);
    // The touch reaches the target when it hits the target or something inside it, or passes through the target
    // (which takes no touches) to a view it lies in. Anything else lies on top of it.
    bool reaches = hit.window == window && (hit.view->isDescendantOf(&target) || target.isDescendantOf(hit.view.get()));
    if (!reaches) {
        if (auto cover = enclosingCover(hit.view.get())) return fail(command + ": " + describeBeneathCover(what, *cover));
        return fail(command + ": " + what + " is covered by " + describeView(*hit.view) + " at " + describePoint(centre));
    }
    reached = hit;
    return {};
}

// The first view named `name` (its accessibility id, else its visible text; windows from the top) that a finger
// reaches at its centre, with the hit; when every one is covered, the first one's refusal.
Status reachNamed(const std::string& command, const std::string& name, std::shared_ptr<View>& target,
                  std::optional<Hit>& hit) {
    std::optional<Status> firstFailure;
    auto windows = visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        for (auto& named : findViewsNamed(**it, name)) {
            Status reached = reach(command, *named, *it, hit);
            if (reached.ok()) {
                target = named;
                return {};
            }
            if (!firstFailure) firstFailure = reached;
        }
    }
    if (firstFailure) return *firstFailure;
    return fail(command + ": no visible view has the accessibility id or text \"" + name + "\"");
}

// Where a finger moving in a straight line from `from` (on the screen) to `to` lifts: at `to`, or, when the line
// leaves the screen, at the screen's edge where it leaves. `part` is the share of the line it travels.
struct FingerPath {
    Point from, to;
    double part = 1;
    bool clamped() const { return part < 1; }
};
FingerPath pathOnScreen(Point from, Point to) {
    const Rect screen = Screen::main().bounds();
    double part = 1;
    auto keep = [&](double start, double end, double low, double high) {
        if (end > high) part = std::min(part, (high - start) / (end - start));
        if (end < low) part = std::min(part, (low - start) / (end - start));
    };
    keep(from.x, to.x, screen.minX(), screen.maxX());
    keep(from.y, to.y, screen.minY(), screen.maxY());
    part = std::clamp(part, 0.0, 1.0);
    if (part == 1) return {from, to, 1};
    return {from, {from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part}, part};
}

// One finger that goes down, moves in steps on the clock and lifts: through the touch dispatch (Touch), or on the
// keyboard.
struct Finger {
    Hit hit;                // where it went down
    TapResult result;       // what the touch dispatch made of it (not on the keyboard)
    bool moved = false;     // it went further than a tap
    std::string keyLine;    // on the keyboard: what the key it lifted from did (pressKeyAt)
    FingerPath path;
};

Result<Finger> moveFinger(VirtualClock& clock, const std::string& command, Point from, Point to, double seconds) {
    if (!Screen::main().bounds().contains(from))
        return fail(command + ": " + describePoint(from) + " is off the screen, where no finger can go down");
    if (!(seconds >= 0 && seconds <= kMaxDragSeconds))
        return fail(format("%s: %g seconds is not a time a finger may take (from 0 to %g seconds)", command.c_str(),
                           seconds, kMaxDragSeconds));
    Finger finger;
    finger.path = pathOnScreen(from, to);
    to = finger.path.to;
    seconds *= finger.path.part;
    finger.hit = hitAt(from);
    if (finger.hit.keyboard) {
        // A finger that slides on the keyboard presses the key it lifts from, as on the phone.
        clock.advance(seconds);
        finger.keyLine = pressKeyAt(to);
        return finger;
    }
    if (!finger.hit.view) return fail(command + ": no window takes touches at " + describePoint(from));
    Point origin = finger.hit.window->frame().origin;
    auto inWindow = [&](Point p) { return Point{p.x - origin.x, p.y - origin.y}; };
    Touch touch(*finger.hit.window, finger.hit.inWindow);
    // At most kMaxDragSeconds / kDragStepSeconds steps (checked above).
    const long long steps = std::max(1LL, std::llround(seconds / kDragStepSeconds));
    for (long long i = 1; i <= steps; ++i) {
        clock.advance(seconds / steps);
        double t = double(i) / steps;
        touch.moveTo(inWindow({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}));
    }
    finger.moved = touch.moved();
    finger.result = touch.end(inWindow(to));
    return finger;
}

std::string edgeNote(const FingerPath& path) {
    return path.clamped() ? "; the finger reached the screen's edge at " + describePoint(path.to) + " and lifted there"
                          : std::string();
}

// ---- the commands ----

Status deliverTap(Hit& hit) {
    TapResult result = tapAt(*hit.window, hit.inWindow);
    if (result.hitView) note(describeTap(result));
    return {};  // the result (holding views of a screen that may have been replaced) goes before the loop settles
}

Status tapNamed(const std::string& name) {
    std::shared_ptr<View> target;
    std::optional<Hit> hit;
    if (Status reached = reachNamed("tap", name, target, hit); !reached) return reached;
    return deliverTap(*hit);
}

Status tapPoint(Point point) {
    if (!Screen::main().bounds().contains(point)) return fail("tap-at: " + describePoint(point) + " is off the screen");
    Hit hit = hitAt(point);
    if (hit.keyboard) {
        note("-> " + pressKeyAt(point));
        return {};
    }
    if (!hit.view) return fail("tap-at: no window takes touches at " + describePoint(point));
    return deliverTap(hit);
}

Status drag(VirtualClock& clock, Point from, Point to, double seconds) {
    auto finger = moveFinger(clock, "drag", from, to, seconds);
    if (!finger) return finger.error();
    if (finger->hit.keyboard) {
        note("-> " + finger->keyLine + edgeNote(finger->path));
        return {};
    }
    // A finger that never went further than a tap tapped: said as a tap is.
    if (!finger->moved) {
        note(describeTap(finger->result));
        return {};
    }
    note("-> dragged " + describeView(*finger->result.hitView) + "; " + movedOutcome(finger->result) +
         edgeNote(finger->path));
    return {};
}

// A swipe: a finger goes down at the centre of the view NAME names (which it must reach, as for tap), else at the
// centre of the screen, travels a third of the width (height for up and down) of the scroll view it moves there at
// kSwipeSpeed and lifts while still moving, so that a paging scroll view turns one page.
Status swipe(VirtualClock& clock, SwipeDirection direction, const std::string& name) {
    const bool sideways = direction == SwipeDirection::Left || direction == SwipeDirection::Right;
    const Point way = sideways ? Point{1, 0} : Point{0, 1};
    Point from;
    std::shared_ptr<ScrollView> scroll;  // the scroll view the finger is to move
    if (!name.empty()) {
        std::shared_ptr<View> named;
        std::optional<Hit> hit;
        if (Status reached = reachNamed("swipe", name, named, hit); !reached) return reached;
        from = {hit->inWindow.x + hit->window->frame().x(), hit->inWindow.y + hit->window->frame().y()};
        scroll = scrollViewForMotion(*named, way);
        if (!scroll) scroll = enclosingScrollView(*named);
        if (!scroll) return fail("swipe: " + describeView(*named) + " is not in a scroll view");
        if (scroll->bounds().size.width <= 0 || scroll->bounds().size.height <= 0)
            return fail("swipe: " + describeView(*scroll) + " has no size");
    } else {
        const Rect screen = Screen::main().bounds();
        from = {screen.midX(), screen.midY()};
        Hit hit = hitAt(from);
        if (hit.view) {
            scroll = scrollViewForMotion(*hit.view, way);
            if (!scroll) scroll = enclosingScrollView(*hit.view);
        }
    }
    const Size size = scroll ? scroll->bounds().size : Screen::main().bounds().size;
    const double length = (sideways ? size.width : size.height) / 3;
    Point to = from;
    switch (direction) {
        case SwipeDirection::Left: to.x -= length; break;
        case SwipeDirection::Right: to.x += length; break;
        case SwipeDirection::Up: to.y -= length; break;
        case SwipeDirection::Down: to.y += length; break;
    }
    const Point before = scroll ? scroll->contentOffset() : Point{};
    auto finger = moveFinger(clock, "swipe", from, to, length / kSwipeSpeed);
    if (!finger) return finger.error();
    const std::string swiped = std::string("-> swiped ") + directionName(direction) + " ";
    const std::string edge = edgeNote(finger->path);
    if (finger->hit.keyboard) {
        note(swiped + "on the keyboard; " + finger->keyLine + edge);
        return {};
    }
    const TapResult& result = finger->result;
    if (!finger->moved) {
        note(describeTap(result));
        return {};
    }
    if (result.scrolled) {
        note(swiped + (result.caught ? "the gliding " : "") + describeView(*result.scrolled) + "; " +
             scrollOutcome(*result.scrolled, result.scrolledFrom) + edge);
    } else if (scroll && !result.control && !result.follower && !enclosingCover(result.hitView.get())) {
        // A scroll view with scrolling off stays.
        note(swiped + describeView(*scroll) + "; " + scrollOutcome(*scroll, before) + edge);
    } else {
        note(swiped + describeView(*result.hitView) + "; " + movedOutcome(result) + edge);
    }
    return {};
}

// Types the text one key at a time, as the keyboard's keys do. A key reaches the field only while nothing covers it:
// a key that raises a cover over the field (an alert it answers with) is the last one sent. That key was delivered
// (the field took or refused it, and answered): when it was the text's last key the command is done, and only when
// keys remain after it is the command refused, as one that starts beneath the cover is.
Status type(const std::string& text) {
    auto field = editingField();
    if (!field) return fail("type: no text field is being edited (tap one first)");
    if (auto cover = coverOverField(*field)) return fail("type: " + describeBeneathCover(describeView(*field), *cover));
    const std::vector<std::string> keys = codePointTexts(text);
    std::size_t pressed = 0, accepted = 0;
    std::shared_ptr<View> cover;
    for (const std::string& key : keys) {
        if (!field->isEditing()) break;  // a key typed after the edit ended goes nowhere
        ++pressed;
        if (field->insertText(key)) ++accepted;
        if ((cover = coverOverField(*field))) break;
    }
    std::string line = format("-> %zu character%s accepted by %s; the text is now \"%s\"", accepted,
                              accepted == 1 ? "" : "s", describeView(*field).c_str(), field->text().c_str());
    if (pressed < keys.size())
        line += format(" (%zu of the %zu keys typed: %s)", pressed, keys.size(),
                       cover ? ("the last brought up " + nameOfCover(*cover)).c_str() : "then editing ended");
    else if (cover)
        line += " (the last key brought up " + nameOfCover(*cover) + ")";
    note(line);
    if (cover && pressed < keys.size()) return fail("type: " + describeBeneathCover(describeView(*field), *cover));
    return {};
}

Status pressReturn() {
    auto field = editingField();
    if (!field) return fail("return: no text field is being edited (tap one first)");
    if (auto cover = coverOverField(*field))
        return fail("return: " + describeBeneathCover(describeView(*field), *cover));
    bool pressed = field->pressReturn();
    note(std::string("-> ") + (pressed ? "return accepted by " : "return refused by ") + describeView(*field) +
         (field->isEditing() ? "" : "; editing ended"));
    return {};
}

// The keyboard belongs to the field being edited: with none, or beneath a cover, it neither comes nor goes. Hiding it
// ends the edit, as the keyboard's own key for it does on the phone: a field never edits with no keyboard under the
// finger (a later tap where a key was reaches the screen beneath, as for any field that does not edit).
Status keyboard(bool show) {
    auto field = editingField();
    if (!field)
        return fail(std::string("keyboard: no text field is being edited, so there is no keyboard to ") +
                    (show ? "show" : "hide") + " (tap one first)");
    const std::string what = describeView(*field);
    if (auto cover = coverOverField(*field)) return fail("keyboard: " + describeBeneathCover(what, *cover));
    if (show) {
        if (Keyboard::isVisible()) {
            note("-> the keyboard is already shown for " + what);
        } else {
            Keyboard::show();
            note("-> the keyboard rises for " + what);
        }
        return {};
    }
    const bool wasUp = Keyboard::isVisible();
    field->resignFirstResponder();
    if (field->isEditing()) return fail("keyboard: " + what + " goes on editing (it did not give up the focus)");
    note("-> editing of " + what + " ended; " +
         (wasUp ? "the keyboard goes down" : "the keyboard was down already"));
    return {};
}

Status openURL(const std::string& url) {
    std::string scheme = urlScheme(url);
    if (scheme.empty()) return fail("openurl: \"" + url + "\" is not a URL");
    auto& registry = AppRegistry::shared();
    if (!registry.isOwnScheme(scheme)) {
        std::string own;
        for (auto& s : registry.ownURLSchemes()) own += (own.empty() ? "" : ", ") + s;
        return fail("openurl: the scheme \"" + scheme + "\" is not one of the application's (" +
                    (own.empty() ? std::string("it has none") : own) + ")");
    }
    bool handled = Application::shared().handleIncomingURL(url);
    note(handled ? "-> the application handled it" : "-> the application did not handle it");
    return {};
}

Status alertButton(int index) {
    Status clicked = AlertView::clickTopAlertButton(index);
    if (!clicked) return fail("alert-button: " + clicked.error().message);
    return {};
}

Status sheetFinish(const std::string& outcome) {
    auto sheet = ComposeSheet::topUnfinishedSheet();
    if (!sheet) return fail("sheet-finish: no compose sheet is on screen");
    Status finished = sheet->finishNamed(outcome);
    if (!finished) return fail("sheet-finish: " + finished.error().message);
    return {};
}

Status pageEval(const std::string& script) {
    auto window = Application::shared().keyWindow();
    if (!window || !window->isVisible()) return fail("page-eval: there is no key window");
    std::shared_ptr<WebView> web;
    findTopWebView(*window, web);
    if (!web) return fail("page-eval: no web view is visible in the key window");
    std::string result = web->stringByEvaluatingJavaScriptFromString(script);
    note("-> \"" + result + "\"");
    return {};
}

Status dumpScreen() {
    auto windows = visibleWindows();
    if (windows.empty()) logEvent("dump", "no window is visible");
    for (auto& window : windows) logLines("dump", dumpViewTree(*window));
    logLines("dump", Keyboard::dump());
    return {};
}

Status dumpDefaults() {
    logLines("dump", describeSetting(Value(UserDefaults::standard()->dictionaryRepresentation())));
    return {};
}

Status screenshot(const std::string& name) {
    fs::path path = name;
    if (path.is_relative()) path = Home::path() / path;
    // Only into the home folder: "..", an absolute path or a link elsewhere is refused before anything is drawn.
    std::error_code homeError, pathError;
    const fs::path home = fs::weakly_canonical(Home::path(), homeError);
    const fs::path resolved = fs::weakly_canonical(path, pathError);
    const fs::path inside = resolved.lexically_relative(home);
    if (homeError || pathError || inside.empty() || *inside.begin() == ".." || inside == ".")
        return fail("screenshot: " + name + " is outside the home folder " + Home::path().string() +
                    " (give a file name inside it)");
    ImagePtr image = captureScreen();
    if (!image) return fail("screenshot: the screen could not be drawn");
    auto png = image->encodePng();
    if (!png) return fail("screenshot: " + png.error().message);
    Status written = writeFileAtomically(path, *png);
    if (!written) return fail("screenshot: cannot write " + path.string() + ": " + written.error().message);
    note(format("-> %s (%dx%d pixels)", path.string().c_str(), image->pixelWidth(), image->pixelHeight()));
    return {};
}

}  // namespace

CommandRunner::CommandRunner(std::shared_ptr<VirtualClock> clock, AppAction appAction, std::function<void()> settleWork)
    : clock_(std::move(clock)), appAction_(std::move(appAction)), settleWork_(std::move(settleWork)) {
    clock_->setSettleStep(settleWork_);  // `advance` (and a moving finger's steps) settle after each timer
}

CommandRunner::~CommandRunner() { clock_->setSettleStep({}); }

void CommandRunner::settle() {
    settleWork_();
    watchScreens();
}

Status CommandRunner::run(const ControlCommand& command) {
    switch (command.kind) {
        case ControlCommandKind::Tap: return tapNamed(command.text);
        case ControlCommandKind::TapAt: return tapPoint({command.x, command.y});
        case ControlCommandKind::Drag:
            return drag(*clock_, {command.x, command.y}, {command.x2, command.y2}, command.seconds);
        case ControlCommandKind::Swipe: return swipe(*clock_, command.direction, command.text);
        case ControlCommandKind::Type: return type(command.text);
        case ControlCommandKind::Return: return pressReturn();
        case ControlCommandKind::Keyboard: return keyboard(command.show);
        case ControlCommandKind::Advance:
            // The script's reader refuses such a time already; a command made otherwise is held to the same bound.
            if (!(command.seconds >= 0 && command.seconds <= kMaxAdvanceSeconds))
                return fail(format("advance: %g seconds is not a time advance may take (from 0 to %g seconds)",
                                   command.seconds, kMaxAdvanceSeconds));
            clock_->advance(command.seconds);
            return {};
        case ControlCommandKind::OpenURL: return openURL(command.text);
        case ControlCommandKind::AlertButton: return alertButton(command.index);
        case ControlCommandKind::SheetFinish: return sheetFinish(command.text);
        case ControlCommandKind::App: {
            if (!appAction_) return fail("app: this program has no simulated apps");
            Status done = appAction_(command.app, command.action, command.text);
            if (!done) return fail("app: " + done.error().message);
            return {};
        }
        case ControlCommandKind::PageEval: return pageEval(command.text);
        case ControlCommandKind::DumpScreen: return dumpScreen();
        case ControlCommandKind::DumpDefaults: return dumpDefaults();
        case ControlCommandKind::Screenshot: return screenshot(command.text);
        case ControlCommandKind::Quit: quit_ = true; return {};
    }
    return fail("unknown command");
}

// Screen controllers (window roots and what they present) seen on screen, followed until they are released.
void CommandRunner::watchScreens() {
    std::vector<std::shared_ptr<ViewController>> current;
    for (auto& window : Application::shared().windows()) {
        for (auto c = window->rootViewController(); c; c = c->presentedViewController()) current.push_back(c);
    }
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it->controller.expired()) {
            logEvent("screen", "released " + it->name);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& c : current) {
        bool known = false;
        for (auto& w : watched_) known = known || w.controller.lock() == c;
        if (!known) watched_.push_back({c, c->className()});
    }
}

}  // namespace platform
