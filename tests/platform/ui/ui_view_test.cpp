/*
 * Checks the rules View keeps between its properties, its tree and its layer tree, from frame
 * arithmetic through subview order to autoresizing and point conversion. Geometry expectations are
 * worked out from bounds, centre and transform, with the frame as a derived value. Changes to size
 * only mark a view for layout, so the layout tests use a counting subclass and runTurn() to see
 * when the pass really happens. Drawing is tested the same way, with renderView() as the step that
 * clears the mark.
 */
#include "ui_core_fixture.h"

#include "platform/ui/render.h"
#include "platform/ui/view.h"

#include <cmath>
#include <numbers>

using namespace platform;
using namespace uitest;

namespace {

class ViewTest : public UiCoreTest {};

class LayoutCounter : public View {
public:
    using View::View;
    // Counts passes, so a test can tell a single combined pass from several, and a skipped pass
    // from one that changed nothing.
    void layoutSubviews() override { ++layouts; }
    int layouts = 0;
};

TEST_F(ViewTest, FrameBoundsCenterAndTransformStayConsistent) {
    auto v = View::make({10, 20, 100, 50});
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    // The centre is in the superview's coordinates: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
    EXPECT_EQ(v->center(), (Point{60, 45}));

    v->setCenter({0, 0});
    EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));

    v->setBounds({5, 5, 40, 20});  // size changes about the centre; origin is the scroll offset
    // The centre is still (0, 0), so a 40 by 20 view starts at (-20, -10). The bounds origin of
    // (5, 5) shifts the content and leaves the frame alone.
    EXPECT_EQ(v->frame(), Rect(-20, -10, 40, 20));

    v->setTransform(AffineTransform::scale(2, 3));
    // Scaling is about the centre and shows in the frame only: 40 * 2 = 80 wide and 20 * 3 = 60
    // high, while the bounds stay as they were.
    EXPECT_EQ(v->frame(), Rect(-40, -30, 80, 60));
    EXPECT_EQ(v->bounds(), Rect(5, 5, 40, 20));

    v->setTransform(AffineTransform::rotation(std::numbers::pi / 2));
    Rect f = v->frame();
    // A quarter turn swaps the sides of the enclosing frame. The comparison needs a tolerance
    // because the cosine of a rounded pi / 2 is not exactly zero.
    EXPECT_NEAR(f.width(), 20, 1e-9);
    EXPECT_NEAR(f.height(), 40, 1e-9);

    // With a transform, setting the frame moves the centre only.
    v->setFrame({100, 100, 20, 40});
    // The new centre is the middle of the frame that was set: 100 + 20 / 2 = 110 and 100 + 40 / 2
    // = 120.
    EXPECT_NEAR(v->center().x, 110, 1e-9);
    EXPECT_NEAR(v->center().y, 120, 1e-9);
    EXPECT_EQ(v->bounds().size, (Size{40, 20}));
}

TEST_F(ViewTest, LookPropertiesLiveInTheLayer) {
    auto v = View::make({0, 0, 10, 10});
    v->setAlpha(0.7);
    v->setBackgroundColor(Color::rgba(1, 0, 0));
    v->setClipsToBounds(true);
    v->setHidden(true);
    EXPECT_DOUBLE_EQ(v->alpha(), 0.7);
    EXPECT_DOUBLE_EQ(v->layer().opacity, 0.7);
    EXPECT_EQ(v->layer().backgroundColor, Color::rgba(1, 0, 0));
    EXPECT_TRUE(v->layer().masksToBounds);
    EXPECT_TRUE(v->layer().hidden);
    // Values above 1 are clamped, not rejected.
    v->setAlpha(3);
    EXPECT_DOUBLE_EQ(v->alpha(), 1);
    EXPECT_EQ(View::make()->backgroundColor(), Color::clear());
}

TEST_F(ViewTest, SubviewOrderOperationsKeepLayersInStep) {
    auto root = View::make({0, 0, 100, 100});
    auto a = View::make(), b = View::make(), c = View::make(), d = View::make();
    root->addSubview(a);
    root->addSubview(b);
    auto plain = Layer::make();
    root->layer().addSublayer(plain);  // a plain layer above b's
    root->insertSubview(c, 1);         // a, c, b
    root->insertSubviewBelow(d, a.get());  // d, a, c, b
    auto order = [&] {
        std::string s;
        for (auto& v : root->subviews()) s += v == a ? "a" : v == b ? "b" : v == c ? "c" : "d";
        return s;
    };
    EXPECT_EQ(order(), "dacb");
    auto layerOrder = [&] {
        // The plain layer belongs to no view, so the layer list is longer than the subview list
        // and positions in the two do not match one to one.
        std::string s;
        for (auto& l : root->layer().sublayers()) {
            s += l.get() == plain.get() ? "p" : l.get() == &a->layer() ? "a" : l.get() == &b->layer() ? "b"
                 : l.get() == &c->layer() ? "c" : "d";
        }
        return s;
    };
    EXPECT_EQ(layerOrder(), "dacbp");

    root->bringSubviewToFront(d.get());
    EXPECT_EQ(order(), "acbd");
    // Front means above everything, including the plain layer, so d's layer lands after "p".
    EXPECT_EQ(layerOrder(), "acbpd");
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(order(), "bacd");
    // The view is already a subview, so this is a move: b leaves "bacd", giving "acd", and goes
    // back in just after c.
    root->insertSubviewAbove(b, c.get());
    EXPECT_EQ(order(), "acbd");
    // An index past the end is cut down to the end, which puts a at the front.
    root->insertSubview(a, 99);
    EXPECT_EQ(order(), "cbda");

    c->removeFromSuperview();
    EXPECT_EQ(order(), "bda");
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_EQ(c->layer().superlayer(), nullptr);

    // Moving a view to another superview takes it from the first.
    auto other = View::make();
    other->addSubview(b);
    EXPECT_EQ(order(), "da");
    EXPECT_EQ(b->superview(), other.get());

    // The first two calls would create a cycle, as b already sits inside other and a view cannot
    // contain itself. They are refused with an exception, and so is null.
    EXPECT_THROW(b->addSubview(other), std::invalid_argument);
    EXPECT_THROW(b->addSubview(b), std::invalid_argument);
    EXPECT_THROW(root->addSubview(nullptr), std::invalid_argument);
}

TEST_F(ViewTest, SuperviewLinkIsClearedWhenTheSuperviewGoes) {
    auto child = View::make();
    {
        // The only owner of the parent is this scope, while the child outlives it. Links upwards
        // are raw pointers, so they would dangle if the parent did not clear them on its way out.
        auto parent = View::make();
        parent->addSubview(child);
        EXPECT_EQ(child->superview(), parent.get());
    }
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(child->layer().superlayer(), nullptr);
    EXPECT_EQ(child->window(), nullptr);
}

TEST_F(ViewTest, HooksRunInOrderAndMayAddSiblingsBeforeTheViewLands) {
    // A view that puts a backdrop into its future superview when it is about to be added (the alert panel does).
    class Panel : public View {
    public:
        using View::View;
        std::shared_ptr<View> backdrop = View::make();
        std::vector<std::string> calls;
        void willMoveToSuperview(View* s) override {
            calls.push_back(s ? "willMoveToSuperview" : "willMoveToSuperview(null)");
            // Runs while the panel is not yet in the subview list, so the backdrop takes the lower
            // place and the panel lands above it. The null check matters on removal, when there is
            // no superview to add to.
            if (s) s->addSubview(backdrop);
        }
        void didMoveToSuperview() override { calls.push_back("didMoveToSuperview"); }
        void willMoveToWindow(Window* w) override { calls.push_back(w ? "willMoveToWindow" : "willMoveToWindow(null)"); }
        void didMoveToWindow() override { calls.push_back("didMoveToWindow"); }
    };
    auto window = makeWindow();
    auto panel = std::make_shared<Panel>();
    window->addSubview(panel);
    ASSERT_EQ(window->subviews().size(), 2u);
    EXPECT_EQ(window->subviews()[0], panel->backdrop);
    EXPECT_EQ(window->subviews()[1], panel);
    EXPECT_EQ(panel->window(), window.get());
    panel->removeFromSuperview();
    // The window calls are nested inside the superview calls, both on the way in and on the way
    // out. The null forms mark the removal.
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"willMoveToSuperview", "willMoveToWindow", "didMoveToWindow",
                                                      "didMoveToSuperview", "willMoveToSuperview(null)",
                                                      "willMoveToWindow(null)", "didMoveToWindow",
                                                      "didMoveToSuperview"}));
    EXPECT_EQ(panel->window(), nullptr);
}

TEST_F(ViewTest, ViewWithTagSearchesDepthFirstIncludingItself) {
    auto root = View::make();
    auto a = View::make(), b = View::make(), c = View::make();
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(c);
    b->setTag(10);
    c->setTag(10);
    root->setTag(1);
    EXPECT_EQ(root->viewWithTag(1), root.get());
    // Both b and c carry tag 10. The search goes down into a before it moves on to c, so the
    // deeper b wins; a search level by level would have found c.
    EXPECT_EQ(root->viewWithTag(10), b.get());
    EXPECT_EQ(root->viewWithTag(99), nullptr);
}

struct AutoresizeCase {
    std::uint32_t mask;
    Rect expected;  // the subview (20, 30, 100, 40) in a 200x100 superview grown to 300x200
};

class AutoresizeTest : public ViewTest, public ::testing::WithParamInterface<AutoresizeCase> {};

TEST_P(AutoresizeTest, SubviewFollowsTheSuperviewsSizeByItsMask) {
    auto parent = View::make({0, 0, 200, 100});
    auto child = View::make({20, 30, 100, 40});
    child->setAutoresizingMask(GetParam().mask);
    parent->addSubview(child);
    // Both dimensions grow by 100 points, and the child's mask decides which margins or sizes take
    // up that growth.
    parent->setFrame({0, 0, 300, 200});
    Rect f = child->frame();
    Rect e = GetParam().expected;
    EXPECT_NEAR(f.x(), e.x(), 1e-9);
    EXPECT_NEAR(f.y(), e.y(), 1e-9);
    EXPECT_NEAR(f.width(), e.width(), 1e-9);
    EXPECT_NEAR(f.height(), e.height(), 1e-9);
}

// The child starts with margins of 20 left, 80 right, 30 top and 30 bottom. A single flexible part
// on an axis takes all 100 points, so the width goes from 100 to 200, or the left margin from 20
// to 120. Several flexible parts share the growth in proportion to their old sizes, and with none
// the child stays put.
INSTANTIATE_TEST_SUITE_P(
    Masks, AutoresizeTest,
    ::testing::Values(
        AutoresizeCase{AutoresizingNone, {20, 30, 100, 40}},
        AutoresizeCase{AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, {20, 30, 200, 140}},
        AutoresizeCase{AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin, {120, 130, 100, 40}},
        AutoresizeCase{AutoresizingFlexibleRightMargin | AutoresizingFlexibleBottomMargin, {20, 30, 100, 40}},
        // Left margin 20 and right margin 80 share 100 points in proportion: 20 and 80.
        AutoresizeCase{AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, {40, 30, 100, 40}},
        // Width 100 and right margin 80 share 100 points: 100/180 and 80/180.
        AutoresizeCase{AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin,
                       {20, 30, 100 + 100.0 * 100 / 180, 40}}));

TEST_F(ViewTest, AutoresizingCanBeSwitchedOff) {
    auto parent = View::make({0, 0, 200, 100});
    auto child = View::make({20, 30, 100, 40});
    child->setAutoresizingMask(AutoresizingFlexibleWidth);
    parent->addSubview(child);
    // The superview's switch overrides the child's own mask, so the flexible width has no effect.
    parent->setAutoresizesSubviews(false);
    parent->setFrame({0, 0, 300, 100});
    EXPECT_EQ(child->frame(), Rect(20, 30, 100, 40));
}

TEST_F(ViewTest, LayoutRunsWhenFirstShownAndWhenTheSizeChangesOnly) {
    auto window = makeWindow();
    auto v = std::make_shared<LayoutCounter>(Rect{0, 0, 100, 100});
    v->setFrame({0, 0, 50, 50});  // not in a window: marked, not laid out
    runTurn();
    EXPECT_EQ(v->layouts, 0);

    window->addSubview(v);  // first shown
    runTurn();
    // Entering the window brings the one pass that was owed, although the size had changed before
    // the view was added.
    EXPECT_EQ(v->layouts, 1);

    v->setFrame({10, 10, 50, 50});  // moved, same size
    v->setAlpha(0.5);
    runTurn();
    EXPECT_EQ(v->layouts, 1);

    v->setFrame({10, 10, 60, 50});
    v->setBounds({0, 0, 70, 50});  // two changes in one turn: one pass
    // The mark is set at once but the pass waits for the turn, which lets both size changes share
    // it.
    EXPECT_TRUE(v->needsLayout());
    runTurn();
    EXPECT_EQ(v->layouts, 2);

    v->setNeedsLayout();
    // Runs the pass immediately and clears the mark, so the turn that follows must not lay the
    // view out a second time.
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 3);
    runTurn();
    EXPECT_EQ(v->layouts, 3);
}

TEST_F(ViewTest, TheDisplayMarkStandsUntilTheViewIsDrawn) {
    auto parent = View::make({0, 0, 100, 100});
    auto child = View::make({0, 0, 50, 50});
    parent->addSubview(child);
    EXPECT_FALSE(child->needsDisplay());
    child->setNeedsDisplay();
    child->setHidden(true);
    (void)renderView(*parent, 1);
    EXPECT_TRUE(child->needsDisplay());  // a hidden view is not drawn
    child->setHidden(false);
    (void)renderView(*parent, 1);
    EXPECT_FALSE(child->needsDisplay());
}

TEST_F(ViewTest, ConvertsPointsAndRectsThroughTransformsAndBoundsOrigins) {
    auto window = makeWindow();
    auto a = View::make({100, 100, 100, 100});
    auto b = View::make({10, 20, 30, 40});
    window->addSubview(a);
    a->addSubview(b);
    // A null view stands for window coordinates: a's origin plus b's offset gives 100 + 10 and 100
    // + 20.
    EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), (Point{110, 120}));
    EXPECT_EQ(b->convertPointTo({0, 0}, a.get()), (Point{10, 20}));
    EXPECT_EQ(a->convertPointFrom({110, 120}, nullptr), (Point{10, 20}));
    EXPECT_EQ(b->convertRectTo({0, 0, 30, 40}, window.get()), Rect(110, 120, 30, 40));

    a->setBounds({0, 50, 100, 100});  // scrolled down by 50
    // The bounds origin is subtracted on the way out: 100 + 20 - 50 = 70.
    EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), (Point{110, 70}));

    a->setTransform(AffineTransform::scale(2, 2));  // about a's centre (150, 150)
    // The point (50, 100) is the middle of bounds that start at y = 50, and the middle maps to the
    // view's centre at (150, 150) whatever the scale.
    Point p = a->convertPointTo({50, 100}, nullptr);  // a's bounds centre stays put
    EXPECT_NEAR(p.x, 150, 1e-9);
    EXPECT_NEAR(p.y, 150, 1e-9);
    Point back = a->convertPointFrom(p, nullptr);
    EXPECT_NEAR(back.x, 50, 1e-9);
    EXPECT_NEAR(back.y, 100, 1e-9);
}

TEST_F(ViewTest, SizeToFitKeepsTheOrigin) {
    class Fixed : public View {
    public:
        using View::View;
        Size sizeThatFits(Size) const override { return {33, 11}; }
    };
    auto v = std::make_shared<Fixed>(Rect{5, 6, 100, 100});
    v->sizeToFit();
    // The top left corner is what stays fixed. Resizing about the centre (55, 56), as setBounds
    // does, would have moved the origin to (38.5, 50.5).
    EXPECT_EQ(v->frame(), Rect(5, 6, 33, 11));
}

}  // namespace
