#pragma once
// View animations on the platform clock.
//
// View::animate(duration, delay, options, changes, completion) runs `changes` at once, so every property it sets has
// its final value when animate returns (there are no in-between frames in this model), and calls `completion` with
// finished = true from a main run-loop timer `delay + duration` seconds later. Animations may nest: an animate call
// inside `changes` or inside a completion is simply another animation. A zero duration completes on the next
// run-loop turn, never inside the call.
//
// ViewAnimation::inFlight() lists the animations whose completion has not run yet, for tests and dumps, each with
// the alpha and transform changes its `changes` made and the values they started from: what a person sees at the
// animation's start, since the view's properties hold only the end.

#include "platform/graphics/geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class View;

// Options of a view animation (bit flags; the curve is a two-bit field).
enum AnimationOptions : std::uint32_t {
    AnimationOptionNone = 0,
    AnimationOptionLayoutSubviews = 1 << 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionRepeat = 1 << 3,
    AnimationOptionAutoreverse = 1 << 4,
    AnimationOptionCurveEaseInOut = 0 << 16,  // the default curve
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
};
inline AnimationOptions operator|(AnimationOptions a, AnimationOptions b) {
    return AnimationOptions(std::uint32_t(a) | std::uint32_t(b));
}

using AnimationCompletion = std::function<void(bool finished)>;

class ViewAnimation {
public:
    // A property the changes of an animation set, from the value it had to the value it ends at.
    struct AlphaChange {
        const View* view = nullptr;
        double from = 0, to = 0;
    };
    struct TransformChange {
        const View* view = nullptr;
        AffineTransform from, to;
    };
    struct Record {
        std::uint64_t id = 0;
        double start = 0;     // clock time of the animate call
        double delay = 0;
        double duration = 0;
        AnimationOptions options = AnimationOptionNone;
        std::vector<AlphaChange> alphaChanges;          // in the order made
        std::vector<TransformChange> transformChanges;  // in the order made
        double endTime() const { return start + delay + duration; }
    };

    // Animations started and not yet completed, oldest first.
    static std::vector<Record> inFlight();
    // Number of animations started since the process began (tests compare before and after).
    static std::uint64_t startedCount();

    // Called by View's setters: notes the change in the animation whose `changes` run now on this thread (the
    // innermost one), if any.
    static void noteAlphaChange(const View& view, double from, double to);
    static void noteTransformChange(const View& view, const AffineTransform& from, const AffineTransform& to);
};

}  // namespace platform
