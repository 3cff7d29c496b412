#pragma once
// Views: rectangles on screen, arranged in a tree, that draw, lay out their subviews and take touches.
//
// Ownership: a view owns its subviews (shared_ptr); the superview link is a plain back pointer that the superview
// clears when it lets the subview go or is destroyed, so it never dangles. Make views with std::make_shared (or
// View::make): hit-testing and the touch dispatch hand out shared pointers. A subclass may build its subviews in its
// constructor.
//
// Geometry lives in the backing layer (layer.h): center = layer position, bounds, transform; frame() is derived.
// Coordinates are points. When a view's bounds size changes, its subviews are resized by their autoresizing masks
// (when autoresizesSubviews is on) and the view is marked as needing layout.
//
// Layout: the platform calls layoutSubviews only when a view is first shown (added to a window that is visible, or its
// window becomes visible) or its bounds size changes. setNeedsLayout marks a view; marked views in visible windows are
// laid out in one pass posted to the main run loop (at the end of the current turn), top-down; layoutIfNeeded runs the
// pass for this view's subtree at once. For the root view of a view controller the pass calls the controller's
// viewWillLayoutSubviews before and viewDidLayoutSubviews after the view's layoutSubviews.
//
// Everything in this module runs on the main thread.
//
// Hooking in a view subclass (controls, web view, ...): override className() (used in dumps and logs),
// describeExtra() (the text the dump shows after the frame, e.g. a title) and visibleText() (the text a person sees
// on it: the host's "tap NAME" matches it), draw() for content drawn in code, layoutSubviews() for layout,
// sizeThatFits() when the view has a natural size, and screenHold() for a view that holds the whole screen.

#include "platform/graphics/geometry.h"
#include "platform/ui/animation.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/layer.h"
#include "platform/ui/responder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class BitmapContext;
class ViewController;
class Window;

// How a subview follows its superview's size changes (bit flags).
enum AutoresizingMask : std::uint32_t {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};
constexpr AutoresizingMask operator|(AutoresizingMask a, AutoresizingMask b) {
    return AutoresizingMask(std::uint32_t(a) | std::uint32_t(b));
}

// How content (an image, a page) is placed in the bounds. The numbers are the platform's.
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

// One phase of a finger on a view that follows touches itself (View::followsTouches, touch.h).
enum class TouchPhase { Began, Moved, Ended, Cancelled };
struct TouchPoint {
    long identifier = 0;  // the same for every phase of one touch, different for every touch
    TouchPhase phase = TouchPhase::Began;
    Point inWindow;       // where the finger is, in window coordinates
    bool tap = false;     // Ended: the finger never went further than kTapSlop from where it went down
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    using Ptr = std::shared_ptr<View>;

    static Ptr make(const Rect& frame = {}) { return std::make_shared<View>(frame); }
    View() : View(Rect{}) {}
    explicit View(const Rect& frame);
    ~View() override;

    virtual std::string className() const { return "View"; }
    // Extra text for dumps (after the frame). The default quotes visibleText() when it is not empty.
    virtual std::string describeExtra() const;
    // The text a person sees on the view itself (a button's title, a label's text); empty for plain views.
    virtual std::string visibleText() const { return {}; }

    // ---- geometry ----
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);

    // ---- look ----
    double alpha() const;
    void setAlpha(double alpha);
    bool isHidden() const;
    void setHidden(bool hidden);
    Color backgroundColor() const;  // clear when none was set
    void setBackgroundColor(const Color& color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }

    // ---- identity ----
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first, in subview order) with the tag; nullptr when none.
    View* viewWithTag(int tag);
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }

    // ---- behaviour ----
    std::uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(std::uint32_t mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }

    // ---- tree ----
    const std::vector<Ptr>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    // The window this view is in, or nullptr.
    Window* window() const;
    bool isDescendantOf(const View* view) const;  // true for the view itself
    // Adds at the top (or moves to the top when already a subview). Adding a view to another superview first removes it
    // from its old one. Adding a view to itself or to one of its descendants is a programming error
    // (std::invalid_argument).
    void addSubview(Ptr view);
    // Inserts at `index` in the subview list (clamped to the end).
    void insertSubview(Ptr view, std::size_t index);
    void insertSubviewAbove(Ptr view, const View* sibling);
    void insertSubviewBelow(Ptr view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();

    // Hooks around tree changes (the base does nothing).
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }

    // ---- layer and drawing ----
    Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerPtr() const { return layer_; }
    // Draws the view's own content, in bounds coordinates, after the background and the layer's contents and before
    // the subviews. The base draws nothing.
    virtual void draw(BitmapContext& context) { (void)context; }
    // Marks the view's own drawing as out of date. A rendering draws the whole tree afresh, so nothing drawn waits for
    // the mark: it stands until the renderer next draws the view (draw() runs), which clears it.
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }

    // ---- layout ----
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view and its subtree now where marked (top-down).
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const;  // the base answers the current bounds size
    void sizeToFit();                             // sets the bounds size to sizeThatFits(current size)

    // ---- coordinates ----
    // Converts between this view's coordinates and `other`'s; nullptr stands for the root of this view's tree (the
    // window when it is in one). Both views must be in the same tree.
    Point convertPointTo(Point point, const View* other) const;
    Point convertPointFrom(Point point, const View* other) const;
    Rect convertRectTo(const Rect& rect, const View* other) const;
    Rect convertRectFrom(const Rect& rect, const View* other) const;

    // ---- touches ----
    virtual bool pointInside(Point point) const;
    // The deepest view that takes a touch at `point` (this view's coordinates): hidden views, views with alpha below
    // 0.01 and views with user interaction off are skipped with their subtrees; subviews are tried from the top
    // (last) down. Returns nullptr when the point is outside or the view takes no touches.
    virtual Ptr hitTest(Point point);
    // Whether this view can take touches at all (the hit-test's own checks; a disabled control says no).
    virtual bool acceptsTouches() const;
    // A view that answers true follows the touches that hit it or a view inside it (unless a control inside it comes
    // first): the touch dispatch (touch.h) hands it every phase of each such touch. The base answers false.
    virtual bool followsTouches() const { return false; }
    virtual void followTouch(const TouchPoint& touch) { (void)touch; }
    // Whether the touch it follows now may move the scroll views it holds and lies in once the finger goes further
    // than a tap (the web view: unless its page cancelled the touchstart or the first touchmove). The base answers
    // true.
    virtual bool followedTouchMayScroll() const { return true; }
    // The gesture a view that follows touches makes of them itself (the web view's page events), as a recogniser the
    // touch dispatch never runs: a recogniser's delegate is asked about it like any other recogniser of the touch
    // (gesture.h), and a recogniser that ran cancels the followed touch only when it does not recognise
    // simultaneously (touch.h). nullptr for a view without one.
    const std::shared_ptr<GestureRecognizer>& ownGesture() const { return ownGesture_; }

    // ---- holding the screen ----
    // A view that holds the screen while it shows (an alert, a compose sheet, the open-in menu: screen_hold.h) says
    // how a person names it and what lets the screen go; every other view answers an empty name.
    struct ScreenHold {
        std::string name;   // "the alert \"Saved\""
        std::string until;  // "until one of its buttons is pressed"
        bool holds() const { return !name.empty(); }
    };
    virtual ScreenHold screenHold() const { return {}; }
    // A view put over the screen, or a part of it, that does not hold it (the application's share panel and its
    // backdrop, a first-run guide) may say how a person names it ("the share panel"): what lies beneath it is then
    // named by it (screen_hold.h: a refusal says the view lies beneath it, and no key reaches a field beneath it).
    // Empty for every other view.
    const std::string& coverName() const { return coverName_; }
    void setCoverName(std::string name) { coverName_ = std::move(name); }

    // ---- gesture recognisers ----
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // ---- controller ----
    // The view controller whose root view this is, or nullptr.
    ViewController* viewController() const { return controller_; }

    // ---- animation (animation.h) ----
    static void animate(double duration, double delay, AnimationOptions options, std::function<void()> changes,
                        AnimationCompletion completion = {});
    static void animate(double duration, std::function<void()> changes, AnimationCompletion completion = {});

protected:
    // Called when the bounds size changed (after autoresizing the subviews); the base marks the view for layout.
    virtual void boundsSizeDidChange(Size oldSize);
    // Gives the view its own gesture (see ownGesture); its view() is this view.
    void setOwnGesture(std::shared_ptr<GestureRecognizer> gesture);

private:
    friend class Layer;
    friend class ViewController;
    friend class Window;

    void layerGeometryChanged(const Rect& oldBounds);
    void autoresizeSubviews(Size oldSize);
    void attachSubview(const Ptr& view, std::size_t index);
    void detachFromSuperview();
    void notifyWillMoveToWindow(Window* newWindow);
    void notifyDidMoveToWindow(Window* oldWindow);
    void layoutPass();
    void scheduleLayout();
    std::size_t indexOfSubview(const View* view) const;
    AffineTransform transformToSuperview() const;
    AffineTransform transformToRoot() const;

    std::shared_ptr<Layer> layer_;
    std::vector<Ptr> subviews_;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    ViewController* controller_ = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::shared_ptr<GestureRecognizer> ownGesture_;
    std::string accessibilityIdentifier_;
    std::string coverName_;
    int tag_ = 0;
    std::uint32_t autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool userInteractionEnabled_ = true;
    bool opaque_ = true;
    bool needsLayout_ = false;
    bool needsDisplay_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
};

}  // namespace platform
