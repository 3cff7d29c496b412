#include "platform/ui/gesture.h"

#include "platform/ui/control.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <vector>

namespace platform {

bool TapGestureRecognizer::recognizesTap(Point locationInWindow, int tapCount, int touches) const {
    View* target = view();
    if (!target || !isEnabled()) return false;
    if (tapCount < taps_ || touches != touches_) return false;
    if (!target->pointInside(target->convertPointFrom(locationInWindow, nullptr))) return false;

    // The dispatch hands out shared recognisers; the const is only the dispatch's promise not to change the
    // configuration, and the delegate's verdict is part of this tap's state.
    auto* self = const_cast<TapGestureRecognizer*>(this);
    if (self->ownSimultaneous_) {
        if (simultaneous() == verdict_) self->setSimultaneous(*self->ownSimultaneous_);
        self->ownSimultaneous_.reset();
    }
    auto delegate = delegate_.lock();
    if (!delegate) return true;
    if (delegate->shouldBegin(*self) == false) return false;
    self->decideSimultaneity(locationInWindow, *delegate);
    return true;
}

void TapGestureRecognizer::decideSimultaneity(Point locationInWindow, GestureRecognizerDelegate& delegate) {
    // The recognisers the dispatch will weigh against this one: those of the touched view and its ancestors, with the
    // gestures those views make of their touches themselves (a web view's page events).
    View* start = view();
    std::shared_ptr<View> hit;
    if (Window* window = start->window()) {
        hit = window->hitTest(window->convertPointFrom(locationInWindow, nullptr));
        if (hit) start = hit.get();
    }
    std::vector<std::shared_ptr<GestureRecognizer>> others;
    for (View* v = start; v; v = v->superview()) {
        for (const auto& r : v->gestureRecognizers()) {
            if (r.get() != this && r->isEnabled()) others.push_back(r);
        }
        if (const auto& own = v->ownGesture(); own && own->isEnabled()) others.push_back(own);
    }
    bool answered = false;
    bool all = true;
    for (const auto& other : others) {
        auto answer = delegate.shouldRecognizeSimultaneously(*this, *other);
        if (!answer) continue;
        answered = true;
        all = all && *answer;
    }
    if (!answered) return;
    ownSimultaneous_ = simultaneous();
    verdict_ = all;
    setSimultaneous(all);
}

bool CellTapRecognizer::recognizesTap(Point locationInWindow, int tapCount, int touches) const {
    if (!TapGestureRecognizer::recognizesTap(locationInWindow, tapCount, touches)) return false;
    View* owner = view();
    Window* window = owner->window();
    if (!window) return true;
    auto hit = window->hitTest(window->convertPointFrom(locationInWindow, nullptr));
    for (View* v = hit.get(); v && v != owner; v = v->superview()) {
        auto* control = dynamic_cast<Control*>(v);
        if (control && control->isEnabled()) return false;
    }
    return true;
}

}  // namespace platform
