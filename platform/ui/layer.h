#pragma once
// Layers: what a view shows, and the layer animations.
//
// Every view has a backing layer (View::layer()); the backing layer holds the view's geometry (position = centre,
// bounds, transform) and its look (background colour, opacity, hidden, corner radius, border, shadow,
// masks-to-bounds = the view's clipping, contents image). A view's subviews' backing layers are sublayers of its
// layer, in subview order, and plain layers (made with Layer::make) can be added among them; the renderer
// (render.h) draws the layer tree, so the order of sublayers is the drawing order.
//
// Geometry: the anchor point is always the centre. `position` is in the superlayer's coordinates, `bounds` in the
// layer's own; frame() is the box around the transformed bounds. Setting the frame of a transformed layer changes
// only its position.
//
// Animations are recorded under a key (addAnimation copies the animation, as the platform does): a later add with the
// same key replaces the earlier one. Each added animation is logged (category "transition" for transitions,
// "animation" otherwise) and completes `beginTime offset + duration` seconds later on the platform clock: then its
// delegate hears animationDidStop(finished = true) and, when removedOnCompletion is set, it is removed from the layer;
// otherwise it stays (inspectable) until removed. Nothing is interpolated: the model values of the layer never change
// because of an animation. A transition shows the layer's new look from the moment its progress leaves 0; one whose
// start and end progress are both 0 never leaves it, so while it runs the screen (captureScreen, render.h) shows the
// layer with the sublayers it had when the transition was added (a view removed just after the add stays in sight
// until the transition ends; touches go by the layer's model, as always).
//
// Hooking in: a layer that draws content of its own (text layers) derives from Layer and overrides className() and
// drawInContext(); the renderer calls drawInContext after the background and contents and before the sublayers.

#include "platform/graphics/image.h"
#include "platform/graphics/geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class BitmapContext;
class View;
class Layer;
class Timer;

class Animation;

// Told when an animation starts and stops. The animation keeps only a weak reference to its delegate (a screen that
// is replaced while its transition runs is released at once).
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(const Animation&) {}
    virtual void animationDidStop(const Animation&, bool finished) { (void)finished; }
};

// The pacing of an animation. An animation without one paces linearly.
enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };
const char* timingFunctionName(TimingFunction function);  // "linear", "easeIn", "easeOut", "easeInEaseOut", "default"

// What the layer shows outside the active time of the animation.
enum class FillMode { Removed, Forwards, Backwards, Both };
const char* fillModeName(FillMode mode);  // "removed", "forwards", "backwards", "both"

class Animation {
public:
    Animation() = default;
    virtual ~Animation() = default;
    virtual std::unique_ptr<Animation> clone() const = 0;
    virtual std::string className() const = 0;
    // One line for logs and dumps, e.g. "push fromRight 0.7s fill=forwards removedOnCompletion=yes timing=none".
    virtual std::string describe() const;

    double duration = 0;  // seconds; 0 means the default, 0.25 s
    double beginTimeOffset = 0;  // seconds after the add at which it starts
    std::optional<TimingFunction> timingFunction;  // none: linear pacing
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
    float repeatCount = 0;  // 0 or 1: once; HUGE_VALF: forever (such an animation never completes)
    bool autoreverses = false;
    std::weak_ptr<AnimationDelegate> delegate;

    // The duration in force (0.25 s when `duration` is 0).
    double effectiveDuration() const { return duration > 0 ? duration : 0.25; }
    // Seconds from the add to the end: offset + duration, times the repeats, doubled when it autoreverses.
    double activeDuration() const;
};

// A transition: a change of the layer's whole look, e.g. the next screen pushed in from the right.
class Transition : public Animation {
public:
    std::unique_ptr<Animation> clone() const override { return std::make_unique<Transition>(*this); }
    std::string className() const override { return "Transition"; }
    std::string describe() const override;

    std::string type = "fade";   // "fade", "push", "moveIn", "reveal"
    std::string subtype;         // "fromRight", "fromLeft", "fromTop", "fromBottom" (empty: none)
    // How far through the change the transition starts and ends, 0 to 1.
    double startProgress = 0;
    double endProgress = 1;

    // Whether the progress never leaves 0: the layer keeps its look from before the transition while it runs.
    bool holdsTheOldLook() const { return startProgress <= 0 && endProgress <= 0; }
};

// A change of one animatable property ("opacity", "transform.rotation.z", "position", ...) from one number to another.
class BasicAnimation : public Animation {
public:
    explicit BasicAnimation(std::string keyPath = {}) : keyPath(std::move(keyPath)) {}
    std::unique_ptr<Animation> clone() const override { return std::make_unique<BasicAnimation>(*this); }
    std::string className() const override { return "BasicAnimation"; }
    std::string describe() const override;

    std::string keyPath;
    std::optional<double> fromValue, toValue, byValue;
    bool cumulative = false;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }
    Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    virtual ~Layer();

    virtual std::string className() const { return "Layer"; }

    // ---- geometry (see above) ----
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point position() const { return position_; }
    void setPosition(Point position);
    AffineTransform affineTransform() const { return transform_; }
    void setAffineTransform(const AffineTransform& transform);

    // ---- tree ----
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    // Appends (or moves) `layer` to the end of this layer's sublayers. A layer that backs a view is placed by the
    // view's subview operations; do not add it by hand.
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();
    // The view this layer backs, or nullptr for a plain layer.
    View* view() const { return view_; }

    // ---- look ----
    // Shown stretched over the bounds (drawn before sublayers, after the background).
    const ImagePtr& contents() const { return contents_; }
    void setContents(ImagePtr image) { contents_ = std::move(image); }
    double contentsScale = 1;
    Color backgroundColor = Color::clear();
    double opacity = 1;
    bool hidden = false;
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    bool masksToBounds = false;
    Color shadowColor = Color::black();
    Size shadowOffset{0, -3};
    double shadowOpacity = 0;
    double shadowRadius = 3;

    // Draws the layer's own content (after background and contents, before sublayers), in the layer's bounds
    // coordinates. The base draws nothing; a view's backing layer calls the view's draw() hook.
    virtual void drawInContext(BitmapContext& context);

    // ---- animations ----
    // Copies `animation` and adds it under `key` (replacing an animation with the same key), logs it and schedules
    // its completion on the main run loop.
    void addAnimation(const Animation& animation, const std::string& key);
    // The animation under `key`, or nullptr (completed animations stay only when removedOnCompletion is off).
    const Animation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // Removing an animation before it completes tells its delegate animationDidStop(finished = false).
    void removeAnimation(const std::string& key);
    void removeAllAnimations();

    // How many animations were ever added to this layer (tests use it to see an add that was already removed).
    std::size_t addedAnimationCount() const { return addedCount_; }

    // The sublayers a person sees now: while a transition that holds the old look runs, the sublayers the layer had
    // when that transition was added; otherwise sublayers().
    const std::vector<std::shared_ptr<Layer>>& presentedSublayers() const;

private:
    friend class View;
    struct Running {
        std::uint64_t serial;
        std::unique_ptr<Animation> animation;
        std::shared_ptr<Timer> timer;
        bool completed = false;
        std::optional<std::vector<std::shared_ptr<Layer>>> heldSublayers;  // the old look a transition holds
    };
    void geometryChanged(const Rect& oldBounds);
    void finishAnimation(const std::string& key, std::uint64_t serial);
    void stopAnimation(Running& running, bool finished);
    std::string ownerName() const;

    Rect bounds_;
    Point position_;
    AffineTransform transform_;
    ImagePtr contents_;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    View* view_ = nullptr;
    std::map<std::string, Running> animations_;
    std::vector<std::string> animationOrder_;
    std::uint64_t nextSerial_ = 1;
    std::size_t addedCount_ = 0;
};

}  // namespace platform
