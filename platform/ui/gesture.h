#pragma once
// The tap gesture recogniser and the gesture delegate.
//
// A TapGestureRecognizer recognises a tap with `numberOfTapsRequired` taps made with `numberOfTouchesRequired`
// fingers (both 1 by default) anywhere inside its view. The touch dispatch (touch.h) collects the recognisers of the
// hit view and its ancestors and runs the first one that recognises; a further one runs only when one of each pair is
// `simultaneous` (gesture_recognizer.h).
//
// The delegate decides simultaneous recognition pair by pair, as the platform's gesture delegate does: when the
// dispatch asks a recogniser that has a delegate whether it recognises a tap, the recogniser asks its delegate
// shouldRecognizeSimultaneously(this, other) for every other enabled recogniser on the touched view and its
// ancestors, and for the gestures those views make of their touches themselves (View::ownGesture: a web view's page
// events); when the delegate answers true for all of them, the recogniser takes part simultaneously for that tap
// (and leaves a web view's page its touch, touch.h), and when it answers false for any, it does not. A delegate that does not implement the operation (std::nullopt)
// leaves the recogniser's own `simultaneous` setting in force. shouldBegin may refuse a tap altogether.

#include "platform/ui/gesture_recognizer.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // Optional operations (std::nullopt: not implemented).
    virtual std::optional<bool> shouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                                              GestureRecognizer& other) {
        (void)recognizer, (void)other;
        return std::nullopt;
    }
    virtual std::optional<bool> shouldBegin(GestureRecognizer& recognizer) {
        (void)recognizer;
        return std::nullopt;
    }
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    TapGestureRecognizer() = default;
    explicit TapGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

    std::string className() const override { return "TapGestureRecognizer"; }

    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps < 1 ? 1 : taps; }
    int numberOfTouchesRequired() const { return touches_; }
    void setNumberOfTouchesRequired(int touches) { touches_ = touches < 1 ? 1 : touches; }

    // The delegate is not retained.
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) { delegate_ = delegate; }

    // True for a tap inside the view with at least the required taps, made with the required touches, that the
    // delegate does not refuse. With a delegate that answers, the `simultaneous` flag holds the delegate's verdict
    // for this tap until the next one (the flag set with setSimultaneous comes back when the delegate does not
    // answer).
    bool recognizesTap(Point locationInWindow, int tapCount, int touches) const override;

private:
    void decideSimultaneity(Point locationInWindow, GestureRecognizerDelegate& delegate);

    int taps_ = 1;
    int touches_ = 1;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    // The flag as set with setSimultaneous while a delegate's verdict stands in for it, and that verdict (a flag
    // set anew after the verdict is the recogniser's own again).
    std::optional<bool> ownSimultaneous_;
    bool verdict_ = false;
};

// The tap recogniser that collection and table views put on themselves to select a cell: it recognises taps on the
// cells, but not taps that an enabled control inside a cell takes.
class CellTapRecognizer : public TapGestureRecognizer {
public:
    std::string className() const override { return "CellTapRecognizer"; }
    bool recognizesTap(Point locationInWindow, int tapCount, int touches) const override;
};

}  // namespace platform
