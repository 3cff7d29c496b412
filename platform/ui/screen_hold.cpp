/*
 * Answers from the live view trees which screen hold or cover is on top, encloses a view or lies
 * over it, and words the messages about it. Downward searches follow the drawing order and let the
 * last match win. Upward searches follow the superviews: the nearest match wins, but one undrawn
 * ancestor voids the result.
 */
#include "platform/ui/screen_hold.h"

#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <vector>

namespace platform {

namespace {

bool drawn(const View& view) { return !view.isHidden() && view.alpha() >= 0.01; }

// The last view in drawing order in `view`'s tree that holds the screen.
void findLastHold(View& view, std::shared_ptr<View>& found) {
    if (!drawn(view)) return;
    // A parent is noted before its subviews, so a hold nested in it or in a later sibling replaces
    // it.
    if (view.screenHold().holds()) found = view.shared_from_this();
    for (auto& sub : view.subviews()) findLastHold(*sub, found);
}

bool isCover(const View& view) { return view.screenHold().holds() || !view.coverName().empty(); }

// Where the view lies on the screen.
Rect onScreen(const View& view) {
    Window* window = view.window();
    if (!window) return {};
    if (&view == window) return window->frame();
    Rect rect = view.convertRectTo(view.bounds(), nullptr);
    // The converted rectangle is relative to the window, so the window's own origin is added: (10,
    // 20) in a window at (0, 100) lies at (10, 120) on the screen.
    rect.origin = {rect.x() + window->frame().x(), rect.y() + window->frame().y()};
    return rect;
}

// The drawn views of `view`'s tree in drawing order.
void collectDrawn(View& view, std::vector<View*>& out) {
    if (!drawn(view)) return;
    out.push_back(&view);
    for (auto& sub : view.subviews()) collectDrawn(*sub, out);
}

}  // namespace

std::shared_ptr<View> topScreenHold() {
    auto windows = Application::shared().windows();
    // Backwards, from the highest window down, so the first window with a hold settles it.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!(*it)->isVisible()) continue;
        std::shared_ptr<View> found;
        findLastHold(**it, found);
        if (found) return found;
    }
    return nullptr;
}

std::shared_ptr<View> enclosingScreenHold(const View* view) {
    const View* hold = nullptr;
    for (const View* v = view; v; v = v->superview()) {
        // The walk goes on to the root even after a hold is found, because a hidden view further
        // up hides the hold too.
        if (!drawn(*v)) return nullptr;
        if (!hold && v->screenHold().holds()) hold = v;
    }
    // Shown: in a window, and neither it nor a view it lies in hidden (a window is its own window).
    if (!hold || !hold->window()) return nullptr;
    return const_cast<View*>(hold)->shared_from_this();
}

std::string describeScreenHold(const View& hold) {
    const View::ScreenHold what = hold.screenHold();
    return what.name + " holds the screen " + what.until;
}

std::string describeBeneathScreenHold(const std::string& what, const View& hold) {
    const View::ScreenHold cover = hold.screenHold();
    return what + " lies beneath " + cover.name + ", which holds the screen " + cover.until;
}

}  // namespace platform

namespace platform {

std::shared_ptr<View> enclosingCover(const View* view) {
    const View* cover = nullptr;
    for (const View* v = view; v; v = v->superview()) {
        if (!drawn(*v)) return nullptr;
        if (!cover && isCover(*v)) cover = v;
    }
    if (!cover || !cover->window()) return nullptr;
    return const_cast<View*>(cover)->shared_from_this();
}

std::string nameOfCover(const View& cover) {
    const View::ScreenHold hold = cover.screenHold();
    return hold.holds() ? hold.name : cover.coverName();
}

std::string describeBeneathCover(const std::string& what, const View& cover) {
    if (cover.screenHold().holds()) return describeBeneathScreenHold(what, cover);
    return what + " lies beneath " + cover.coverName();
}

std::shared_ptr<View> coverOver(const View& view) {
    const Rect place = onScreen(view);
    std::vector<View*> order;
    for (auto& window : Application::shared().windows()) {
        if (window->isVisible()) collectDrawn(*window, order);
    }
    bool passed = false;
    View* found = nullptr;
    for (View* v : order) {
        // Ancestors are collected before the view, so a cover it lies in is passed over. If the
        // view itself is not drawn it is never met, and the answer is nullptr.
        if (v == &view) passed = true;
        else if (passed && isCover(*v) && onScreen(*v).intersects(place)) found = v;
    }
    return found ? found->shared_from_this() : nullptr;
}

}  // namespace platform
