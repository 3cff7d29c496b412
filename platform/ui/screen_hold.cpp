#include "platform/ui/screen_hold.h"

#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

bool drawn(const View& view) { return !view.isHidden() && view.alpha() >= 0.01; }

// The last view in drawing order in `view`'s tree that holds the screen.
void findLastHold(View& view, std::shared_ptr<View>& found) {
    if (!drawn(view)) return;
    if (view.screenHold().holds()) found = view.shared_from_this();
    for (auto& sub : view.subviews()) findLastHold(*sub, found);
}

}  // namespace

std::shared_ptr<View> topScreenHold() {
    auto windows = Application::shared().windows();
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
