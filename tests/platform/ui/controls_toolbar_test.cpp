/*
 * Checks how a toolbar turns its items into views, where it puts them, and how taps on those views
 * come back to the items' handlers, then how an activity indicator sizes, hides and draws itself.
 * The toolbar tests go from items to `itemViews()`, whose entries match the items by index, and
 * compare exact frames, so they depend on the bar's margins and gaps. The indicator tests treat
 * visibility as a result of the animating state and the hides-when-stopped switch. Drawing is
 * checked by rendering at scale 1 and reading pixels.
 */
#include "controls_fixture.h"

#include "platform/ui/activity_indicator.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/touch.h"

using namespace platform;
using namespace controlstest;

namespace {

class ToolbarTest : public ControlsTest {};

TEST_F(ToolbarTest, ItemsStandInARowAndFlexibleSpaceTakesTheRest) {
    auto window = makeWindow();
    auto toolbar = Toolbar::make({0, 513, 320, 55});
    toolbar->setBarStyle(BarStyle::BlackTranslucent);
    std::vector<std::string> pressed;
    auto cancel = BarButtonItem::withTitle("取消", BarButtonItemStyle::Done,
                                           [&](BarButtonItem& item) { pressed.push_back(item.title); });
    cancel->width = 60;
    auto select = BarButtonItem::withTitle("选取", BarButtonItemStyle::Done,
                                           [&](BarButtonItem& item) { pressed.push_back(item.title); });
    select->width = 60;
    toolbar->setItems({cancel, BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace), select});
    window->addSubview(toolbar);

    // The space item keeps its slot as a null view, so indexes still match the items. With a
    // 12-point side margin the last button starts at 320 - 12 - 60 = 248, and a 30-point button
    // centred in 55 points starts at 12.5.
    auto views = toolbar->itemViews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[1], nullptr);
    EXPECT_EQ(views[0]->frame(), Rect(12, 12.5, 60, 30));
    EXPECT_EQ(views[2]->frame(), Rect(248, 12.5, 60, 30));
    EXPECT_EQ(views[0]->className(), "BarButton");

    tap(*findViewNamed(*window, "选取"));
    // The title changes after layout, and the handler reads it from the item at press time, so the
    // second press records the new text. The disabled item then adds nothing.
    select->title = "重试";
    tap(*views[2]);
    cancel->enabled = false;
    tap(*views[0]);
    EXPECT_EQ(pressed, (std::vector<std::string>{"选取", "重试"}));

    // A new width lays the items out again.
    toolbar->setFrame({0, 0, 200, 44});
    // 200 - 12 - 60 = 128 across, and (44 - 30) / 2 = 7 down.
    EXPECT_EQ(toolbar->itemViews()[2]->frame(), Rect(128, 7, 60, 30));
}

TEST_F(ToolbarTest, ButtonWidthsComeFromTheirTitlesAndFixedSpacesFromTheirWidth) {
    auto toolbar = Toolbar::make({0, 0, 320, 44});
    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done);
    auto fixed = BarButtonItem::withSystemItem(BarButtonSystemItem::FixedSpace);
    fixed->width = 30;
    auto label = Label::make({0, 0, 90, 30});
    toolbar->setItems({done, fixed, BarButtonItem::withCustomView(label)});
    // A title button is its text width plus 20 points. Neighbouring items are 10 points apart, so
    // the fixed space of 30 has a gap on both sides before the label.
    double doneWidth = measureText("Done", Font::boldSystemFont(12)).width + 20;
    EXPECT_EQ(toolbar->itemViews()[0]->frame(), Rect(12, 7, doneWidth, 30));
    EXPECT_EQ(toolbar->itemViews()[2], label);
    EXPECT_EQ(label->frame(), Rect(12 + doneWidth + 10 + 30 + 10, 7, 90, 30));

    // Emptying the items must also detach the caller's own custom view, which the test still
    // holds.
    toolbar->setItems({});
    EXPECT_EQ(label->superview(), nullptr);
    EXPECT_TRUE(toolbar->subviews().empty());
}

TEST_F(ToolbarTest, DrawsTheBarTint) {
    auto toolbar = Toolbar::make({0, 0, 100, 44});
    toolbar->setBarTintColor(Color::rgba(1, 0, 0));
    auto image = renderView(*toolbar, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel(50, 2), (Rgba{255, 0, 0, 255}));
}

class ActivityIndicatorTest : public ControlsTest {};

TEST_F(ActivityIndicatorTest, StylesHaveFixedSizes) {
    auto large = ActivityIndicatorView::make(ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(large->frame(), Rect(0, 0, 37, 37));
    auto gray = ActivityIndicatorView::make(ActivityIndicatorViewStyle::Gray);
    EXPECT_EQ(gray->frame(), Rect(0, 0, 20, 20));
    EXPECT_EQ(gray->color(), Color::white(0.5));
    EXPECT_EQ(int(ActivityIndicatorViewStyle::Gray), 2);

    // A style change resizes around the centre: 20 points about (120, 240) start at (110, 230).
    large->setCenter({120, 240});
    large->setStyle(ActivityIndicatorViewStyle::White);
    EXPECT_EQ(large->frame(), Rect(110, 230, 20, 20));
    large->setFrame({0, 0, 100, 100});  // any frame; the wheel keeps its size
    EXPECT_EQ(large->sizeThatFits({}), (Size{20, 20}));
}

TEST_F(ActivityIndicatorTest, HiddenWhileStopped) {
    auto spinner = ActivityIndicatorView::make(ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(spinner->describeExtra(), "animating");
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    // Switching this off while stopped shows the view at once, without another start or stop.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
    spinner->setColor(Color::black());
    spinner->startAnimating();
    auto image = renderView(*spinner, 1);
    ASSERT_NE(image, nullptr);
    // Counting pixels with some alpha works for a black wheel too, and does not tie the test to
    // the wheel's exact shape.
    int drawn = 0;
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 37; ++x) drawn += image->pixel(x, y).a > 0 ? 1 : 0;
    }
    EXPECT_GT(drawn, 20);
}

}  // namespace
