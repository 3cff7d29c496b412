#pragma once
// Gesture recognisers: objects attached to a view that turn touches into one action.
//
// The base class holds the actions (target/action callbacks), the enabled flag, the `simultaneous` flag and the
// state. A concrete recogniser (the tap recogniser lives in gesture.h) decides whether a touch
// sequence is its gesture by overriding recognizesTap(); the touch dispatch (touch.h) then calls recognize(), which
// sets the state to Ended and runs every action in the order added.
//
// Which recognisers run for one tap (see tapAt in touch.h): the hit view's recognisers and those of its ancestors,
// deepest first; the first one that recognises runs, and each further one that recognises runs too when, for every
// recogniser already run, either of the two has `simultaneous` set. When a recogniser ran and cancels touches in
// view (the default), the control under the touch gets no touch events.
//
// Hooking in a subclass: override className() and recognizesTap(); add configuration of your own (taps and touches
// required). Attach with View::addGestureRecognizer.

#include "platform/graphics/geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class View;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    static constexpr State Recognized = State::Ended;

    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer() = default;
    explicit GestureRecognizer(Action action);
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;
    virtual ~GestureRecognizer() = default;

    virtual std::string className() const { return "GestureRecognizer"; }

    // Target/action. `target` identifies the receiver for removeTarget (may be nullptr); `selector` is the action's
    // name, kept for dumps and logs.
    void addTarget(const void* target, std::string selector, Action action);
    void addAction(Action action) { addTarget(nullptr, {}, std::move(action)); }
    // Removes the actions of `target` (all of them when `selector` is empty).
    void removeTarget(const void* target, const std::string& selector = {});
    std::size_t actionCount() const { return actions_.size(); }

    // The view it is attached to (set by View::addGestureRecognizer), or nullptr.
    View* view() const { return view_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // Recognises together with the other recognisers of the same touch (see above).
    bool simultaneous() const { return simultaneous_; }
    void setSimultaneous(bool simultaneous) { simultaneous_ = simultaneous; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    State state() const { return state_; }
    // Where the last recognised touch was, in the coordinates of `view` (window coordinates when nullptr).
    Point locationInView(const View* view) const;

    // Whether a tap of `tapCount` taps with `touches` fingers at `locationInWindow` is this recogniser's gesture.
    // The base recognises nothing.
    virtual bool recognizesTap(Point locationInWindow, int tapCount, int touches) const;

    // Records the location, sets the state to Ended and runs the actions (the touch dispatch calls it). The state
    // goes back to Possible afterwards.
    void recognize(Point locationInWindow);

private:
    friend class View;
    struct Entry {
        const void* target;
        std::string selector;
        Action action;
    };
    std::vector<Entry> actions_;
    View* view_ = nullptr;
    bool enabled_ = true;
    bool simultaneous_ = false;
    bool cancelsTouchesInView_ = true;
    State state_ = State::Possible;
    Point location_;
};

}  // namespace platform
