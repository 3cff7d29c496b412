/*
 * Keeps a control's state flags and its list of registered callbacks. The state setters store the
 * new flag and then call the stateDidChange hook, so subclasses can redraw. addTarget appends to
 * the list, removeTarget clears event bits in it, and sendActions picks the entries whose mask
 * overlaps the events sent.
 */
#include "platform/ui/control.h"

#include <algorithm>

namespace platform {

// Bits without a table entry add nothing, so 0 gives an empty text. Names follow the table's
// order: 0x41 gives "touchDown|touchUpInside".
std::string controlEventName(std::uint32_t events) {
    static const std::pair<std::uint32_t, const char*> names[] = {
        {ControlEventTouchDown, "touchDown"},
        {ControlEventTouchDownRepeat, "touchDownRepeat"},
        {ControlEventTouchDragInside, "touchDragInside"},
        {ControlEventTouchDragOutside, "touchDragOutside"},
        {ControlEventTouchDragEnter, "touchDragEnter"},
        {ControlEventTouchDragExit, "touchDragExit"},
        {ControlEventTouchUpInside, "touchUpInside"},
        {ControlEventTouchUpOutside, "touchUpOutside"},
        {ControlEventTouchCancel, "touchCancel"},
        {ControlEventValueChanged, "valueChanged"},
        {ControlEventEditingDidBegin, "editingDidBegin"},
        {ControlEventEditingChanged, "editingChanged"},
        {ControlEventEditingDidEnd, "editingDidEnd"},
        {ControlEventEditingDidEndOnExit, "editingDidEndOnExit"},
    };
    std::string text;
    for (auto& [bit, name] : names) {
        if (events & bit) {
            if (!text.empty()) text += "|";
            text += name;
        }
    }
    return text;
}

void Control::setEnabled(bool enabled) {
    // Setting the same value again must not reach the hook. The field is written before the hook
    // runs, so an override that reads state() sees the new value.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

std::uint32_t Control::state() const {
    std::uint32_t s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::addTarget(const void* target, std::string selector, std::uint32_t events, Action action) {
    // sendActions calls the stored function without testing it, so an empty one must never get
    // into the list.
    if (!action || events == 0) return;
    // Shared ownership lets sendActions hold the callback even if its registration is erased
    // meanwhile. Nothing merges duplicates: adding the same target twice runs both entries.
    registrations_.push_back({target, std::move(selector), events, std::make_shared<Action>(std::move(action))});
}

void Control::removeTarget(const void* target, std::uint32_t events) {
    for (auto& r : registrations_) {
        // Only the given bits go: an entry for 0x41 with 0x40 removed still answers 0x01.
        if (target == nullptr || r.target == target) r.events &= ~events;
    }
    std::erase_if(registrations_, [](const Registration& r) { return r.events == 0; });
}

std::vector<std::string> Control::actionsForTarget(const void* target, std::uint32_t event) const {
    std::vector<std::string> names;
    for (auto& r : registrations_) {
        // Here a null target matches only entries registered with null, such as those from
        // addAction, unlike in removeTarget.
        if (r.target == target && (r.events & event)) names.push_back(r.selector);
    }
    return names;
}

std::uint32_t Control::allControlEvents() const {
    std::uint32_t events = 0;
    for (auto& r : registrations_) events |= r.events;
    return events;
}

void Control::sendActions(std::uint32_t events) {
    // The control and the callbacks stay alive while they run, whatever the callbacks do.
    auto self = weak_from_this().lock();
    // Matching callbacks are collected first because a callback may change registrations_ during
    // the loop. One removed by an earlier callback therefore still runs this time, and one added
    // waits for the next send.
    std::vector<std::shared_ptr<Action>> due;
    for (auto& r : registrations_) {
        if (r.events & events) due.push_back(r.action);
    }
    for (auto& action : due) (*action)(*this);
}

bool Control::acceptsTouches() const { return enabled_ && View::acceptsTouches(); }

}  // namespace platform
