#include "platform/ui/gesture_recognizer.h"

#include "platform/ui/view.h"

#include <algorithm>

namespace platform {

GestureRecognizer::GestureRecognizer(Action action) { addAction(std::move(action)); }

void GestureRecognizer::addTarget(const void* target, std::string selector, Action action) {
    if (!action) return;
    actions_.push_back({target, std::move(selector), std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target, const std::string& selector) {
    std::erase_if(actions_, [&](const Entry& e) {
        return e.target == target && (selector.empty() || e.selector == selector);
    });
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (!view) return location_;
    return view->convertPointFrom(location_, nullptr);
}

bool GestureRecognizer::recognizesTap(Point, int, int) const { return false; }

void GestureRecognizer::recognize(Point locationInWindow) {
    // Keep the recogniser alive while its actions run: an action may remove it from its view.
    auto self = weak_from_this().lock();
    location_ = locationInWindow;
    state_ = State::Ended;
    auto actions = actions_;  // an action may add or remove targets
    for (auto& entry : actions) entry.action(*this);
    state_ = State::Possible;
}

}  // namespace platform
