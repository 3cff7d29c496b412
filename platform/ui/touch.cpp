#include "platform/ui/touch.h"

#include "platform/ui/control.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace platform {

TapResult tapAt(Window& window, Point pointInWindow) {
    TapResult result;
    auto keepWindow = window.weak_from_this().lock();
    auto hit = window.hitTest(pointInWindow);
    if (!hit) return result;
    result.hitView = hit;

    // Recognisers of the hit view and its ancestors, deepest first.
    std::vector<std::shared_ptr<GestureRecognizer>> fired;
    for (View* v = hit.get(); v; v = v->superview()) {
        for (auto& recognizer : v->gestureRecognizers()) {
            if (!recognizer->isEnabled() || !recognizer->recognizesTap(pointInWindow, 1, 1)) continue;
            bool together = std::all_of(fired.begin(), fired.end(), [&](const auto& f) {
                return f->simultaneous() || recognizer->simultaneous();
            });
            if (together) fired.push_back(recognizer);
        }
    }
    bool cancels = std::any_of(fired.begin(), fired.end(), [](const auto& f) { return f->cancelsTouchesInView(); });

    // The control is found before any action runs: an action may change the tree.
    std::shared_ptr<Control> control;
    for (View* v = hit.get(); v && !control; v = v->superview()) {
        if (auto* c = dynamic_cast<Control*>(v)) control = std::static_pointer_cast<Control>(c->shared_from_this());
    }

    for (auto& recognizer : fired) recognizer->recognize(pointInWindow);
    result.recognizers = fired;

    if (control && !cancels && control->isEnabled()) {
        control->setHighlighted(true);
        control->sendActions(ControlEventTouchDown);
        control->setHighlighted(false);
        control->sendActions(ControlEventTouchUpInside);
        result.control = control;
    }
    return result;
}

TapResult tap(View& view) {
    Window* window = view.window();
    if (!window) return {};
    Rect b = view.bounds();
    Point centre = view.convertPointTo({b.midX(), b.midY()}, nullptr);
    return tapAt(*window, centre);
}

namespace {

std::shared_ptr<View> findFirst(View& view, const std::function<bool(View&)>& match) {
    if (view.isHidden()) return nullptr;
    if (match(view)) return view.weak_from_this().lock();
    for (auto& sub : view.subviews()) {
        if (auto found = findFirst(*sub, match)) return found;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<View> findViewNamed(View& root, const std::string& name) {
    if (name.empty()) return nullptr;
    if (auto found = findFirst(root, [&](View& v) { return v.accessibilityIdentifier() == name; })) return found;
    return findFirst(root, [&](View& v) { return v.visibleText() == name; });
}

}  // namespace platform
