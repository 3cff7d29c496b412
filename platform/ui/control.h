#pragma once
// Controls: views with a state (enabled, selected, highlighted) that send actions to targets on control events.
//
// Target-action: addTarget(target, selector, events, action) registers a callback for one or more events; the
// `target` pointer identifies the receiver for removeTarget and `selector` names the action (kept for dumps and
// logs). sendActions(event) runs every matching callback in the order added; a callback may remove the control from
// its superview, replace the window's root or remove targets: the control and the callback list stay alive until all
// callbacks have run.
//
// Touches: the touch dispatch (touch.h) sends a tap on a control as TouchDown, then (with the control highlighted in
// between) TouchUpInside, and a moving finger through the tracking operations below. A disabled control takes no
// touches (hit-testing passes it by).
//
// Hooking in a control (button, text field, ...): derive from Control, override className(), describeExtra() and
// visibleText(), and stateDidChange() to refresh the look when enabled/selected/highlighted change.

#include "platform/ui/view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Control events (bit flags).
enum ControlEvents : std::uint32_t {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllTouchEvents = 0x00000FFFu,
    ControlEventAllEditingEvents = 0x000F0000u,
    ControlEventAllEvents = 0xFFFFFFFFu,
};
inline ControlEvents operator|(ControlEvents a, ControlEvents b) { return ControlEvents(std::uint32_t(a) | std::uint32_t(b)); }
// "touchUpInside", "valueChanged", ... for a single event; the bits joined by '|' for several.
std::string controlEventName(std::uint32_t events);

// Control states (bit flags; Normal is 0).
enum ControlState : std::uint32_t {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    Control() : Control(Rect{}) {}
    explicit Control(const Rect& frame) : View(frame) {}

    std::string className() const override { return "Control"; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The current state flags.
    std::uint32_t state() const;

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; }
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a) { vAlign_ = a; }

    void addTarget(const void* target, std::string selector, std::uint32_t events, Action action);
    void addAction(std::uint32_t events, Action action) { addTarget(nullptr, {}, events, std::move(action)); }
    // Removes the target's registrations for the given events (all events by default); a null target removes
    // every registration for those events.
    void removeTarget(const void* target, std::uint32_t events = ControlEventAllEvents);
    // The selectors registered for `target` and `event`, in order.
    std::vector<std::string> actionsForTarget(const void* target, std::uint32_t event) const;
    // The events that have at least one registration.
    std::uint32_t allControlEvents() const;

    // Runs every callback registered for any of `events`, in the order added.
    void sendActions(std::uint32_t events);

    bool acceptsTouches() const override;

    // Tracking a finger (touch.h), with points in the control's coordinates. begin answers whether the control wants
    // the finger's moves; continue answers whether it still does. The base takes them all and does nothing else.
    virtual bool beginTrackingWithTouch(Point location) {
        (void)location;
        return true;
    }
    virtual bool continueTrackingWithTouch(Point location) {
        (void)location;
        return true;
    }
    virtual void endTrackingWithTouch(Point location) { (void)location; }
    virtual void cancelTrackingWithEvent() {}

protected:
    // Called after enabled, selected or highlighted changed.
    virtual void stateDidChange() {}

private:
    struct Registration {
        const void* target;
        std::string selector;
        std::uint32_t events;
        std::shared_ptr<Action> action;
    };
    std::vector<Registration> registrations_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace platform
