/*
 * Pushes, pops and replaces controllers in a navigation controller and checks the shown view, the
 * lifecycle calls, the bar's buttons and the frames. Journal controllers write their calls into a
 * list shared by the test, which shows what each screen was told during a switch. Layout depends
 * on the selected system version: before 7 the navigation view starts below the status bar, and
 * from 7 on it runs beneath it. A test that needs a certain version therefore selects its device
 * before it builds windows or bars. The later tests render the view and read pixels.
 */
#include "ui_core_fixture.h"

#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"

using namespace platform;
using namespace uitest;

namespace {

class NavigationTest : public UiCoreTest {
protected:
    // Shared ownership lets a controller that outlives its turn still write safely, and each test
    // starts with a fresh list.
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
};

TEST_F(NavigationTest, PushAndPopSwitchTheShownControllerAndTheBar) {
    auto window = makeWindow();
    auto first = std::make_shared<JournalController>("First", journal);
    first->setTitle("Accounts");
    auto nav = std::make_shared<NavigationController>(first);
    window->setRootViewController(nav);

    EXPECT_EQ(nav->topViewController(), first);
    EXPECT_EQ(first->navigationController(), nav.get());
    EXPECT_EQ(first->view()->superview(), &nav->contentView());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(nav->navigationBar().title(), "Accounts");
    EXPECT_EQ(nav->navigationBar().frame(), Rect(0, 20, 320, 44));  // below the status bar from system 7 on
    // The 20-point status bar and the 44-point bar put the content at 64, which leaves 568 - 64 =
    // 504 points.
    EXPECT_EQ(nav->contentView().frame(), Rect(0, 64, 320, 504));
    EXPECT_EQ(first->view()->frame(), Rect(0, 0, 320, 504));
    EXPECT_TRUE(nav->navigationBar().buttonViews().empty());

    // Drops the calls made while the first screen appeared, so the checks below see the push
    // alone.
    journal->clear();
    auto second = std::make_shared<JournalController>("Second", journal);
    std::weak_ptr<ViewController> weakSecond = second;
    int saves = 0;
    second->navigationItem().title = "Share";
    second->navigationItem().rightBarButtonItem =
        BarButtonItem::withSystemItem(BarButtonSystemItem::Save, [&](BarButtonItem&) { ++saves; });
    // Even an animated push switches views and makes the appearance calls before it returns, so no
    // turn or clock step is needed before the checks.
    nav->pushViewController(second, true);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(only(*journal, "First:"), (std::vector<std::string>{"First:willDisappear", "First:didDisappear"}));
    EXPECT_EQ(only(*journal, "Second:willAppear").size(), 1u);
    EXPECT_EQ(only(*journal, "Second:didAppear").size(), 1u);
    EXPECT_EQ(nav->navigationBar().title(), "Share");
    EXPECT_EQ(log.messages("screen").back(), "push Second animated");

    // The bar shows a back button titled after the previous screen, and the right item.
    auto buttons = nav->navigationBar().buttonViews();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->visibleText(), "Accounts");
    EXPECT_EQ(buttons[1]->visibleText(), "Save");
    EXPECT_EQ(buttons[1]->className(), "BarButton");
    // The button is found by its visible text and tapped through the window, so the item's handler
    // is reached the way a user would reach it.
    tap(*findViewNamed(*window, "Save"));
    EXPECT_EQ(saves, 1);

    tap(*findViewNamed(*window, "Accounts"));  // back
    EXPECT_EQ(nav->topViewController(), first);
    EXPECT_EQ(first->view()->superview(), &nav->contentView());
    EXPECT_EQ(log.messages("screen").back(), "pop Second animated");
    // Drops the test's own references to the controller and the buttons. What still keeps the
    // controller alive is the deferred release after the pop, and one turn ends that.
    second.reset();
    buttons.clear();
    EXPECT_FALSE(weakSecond.expired());  // released at the end of the turn
    runTurn();
    EXPECT_TRUE(weakSecond.expired());
    // With just the root left, a pop returns null and leaves the stack as it is.
    EXPECT_EQ(nav->popViewController(false), nullptr);  // never the root
}

TEST_F(NavigationTest, BarHidingResizesTheContentWithOrWithoutAnimation) {
    ASSERT_TRUE(Device::select("iphone4-ios6").ok());
    auto window = makeWindow();
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    window->setRootViewController(nav);
    // The whole navigation view sits below the status bar here: 480 - 20 = 460 points, and 460 -
    // 44 = 416 remain for the content.
    EXPECT_EQ(nav->view()->frame(), Rect(0, 20, 320, 460));
    EXPECT_EQ(nav->navigationBar().frame(), Rect(0, 0, 320, 44));  // before system 7 the bar starts at the top
    EXPECT_EQ(nav->contentView().frame(), Rect(0, 44, 320, 416));

    nav->setNavigationBarHidden(true, false);
    EXPECT_TRUE(nav->navigationBar().isHidden());
    // A hidden bar gives up its 44 points, so the content fills the navigation view.
    EXPECT_EQ(nav->contentView().frame(), Rect(0, 0, 320, 460));

    // The count is a running total for the process, so the test compares it with the value just
    // before the call.
    auto before = ViewAnimation::startedCount();
    nav->setNavigationBarHidden(false, true);
    EXPECT_EQ(ViewAnimation::startedCount(), before + 1);
    EXPECT_EQ(nav->contentView().frame(), Rect(0, 44, 320, 416));  // final values at once
    EXPECT_FALSE(nav->isNavigationBarHidden());

    auto image = Image::fromRgba(1, 1, {1, 2, 3, 255});
    ASSERT_TRUE(image.ok());
    nav->setNavigationBarBackgroundImage(*image);
    EXPECT_EQ(nav->navigationBar().backgroundImage(), *image);
    EXPECT_EQ(nav->navigationBar().layer().contents(), *image);
}

TEST_F(NavigationTest, SetViewControllersAndPopToRoot) {
    auto a = std::make_shared<ViewController>(), b = std::make_shared<ViewController>(),
         c = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(a);
    // No window asks for the view in this test, so it is loaded by hand before the stack is
    // replaced.
    nav->view();
    nav->setViewControllers({a, b, c}, false);
    EXPECT_EQ(nav->topViewController(), c);
    EXPECT_EQ(c->view()->superview(), &nav->contentView());
    EXPECT_EQ(b->parentViewController(), nav.get());
    // `b` is already in the stack, and a controller may stand there just once.
    EXPECT_THROW(nav->pushViewController(b, false), std::invalid_argument);
    auto popped = nav->popToRootViewController(false);
    // The popped controllers come back in stack order, lowest first, without the root that stays.
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(c->view()->superview(), nullptr);
    EXPECT_EQ(c->parentViewController(), nullptr);
}

}  // namespace

namespace {

// Whether any pixel in the rectangle (points, scale 1) is not `background`.
bool drawsOn(const Image& image, Rect area, Rgba background) {
    // Edges are cut to whole pixels and the far ones are left out: {100, 30, 120, 24} covers x 100
    // to 219 and y 30 to 53. An empty area gives false.
    for (int y = int(area.minY()); y < int(area.maxY()); ++y)
        for (int x = int(area.minX()); x < int(area.maxX()); ++x)
            if (image.pixel(x, y) != background) return true;
    return false;
}

TEST_F(NavigationTest, TheBarDrawsItsStyleTitleAndItems) {
    auto window = makeWindow();
    auto top = std::make_shared<ViewController>();
    top->navigationItem().title = "Choose a colour";
    // The item is built field by field instead of through `withSystemItem`, and the bar must still
    // find the "Done" title from `systemItem`.
    auto done = std::make_shared<BarButtonItem>();
    done->systemItem = BarButtonSystemItem::Done;
    top->navigationItem().rightBarButtonItem = done;
    auto nav = std::make_shared<NavigationController>(top);
    window->setRootViewController(nav);
    nav->setNavigationBarStyle(BarStyle::Black);

    ImagePtr picture = renderView(*nav->view(), 1, true);
    ASSERT_TRUE(picture);
    const Rgba black{0, 0, 0, 255};
    EXPECT_EQ(picture->pixel(5, 5), black);    // the strip under the status bar takes the bar's colour
    EXPECT_EQ(picture->pixel(5, 40), black);   // the bar
    EXPECT_TRUE(drawsOn(*picture, {100, 30, 120, 24}, black));  // the title
    // The button's frame is relative to the bar, which starts 20 points down in the rendered view,
    // so it is moved by that much before sampling. Scale 1 makes points and pixels the same.
    Rect item = nav->navigationBar().buttonViews().at(0)->frame().offsetBy(0, 20);
    EXPECT_TRUE(drawsOn(*picture, item, black));                // "Done"
}

TEST_F(NavigationTest, TheBarKeepsTranslucencyTintAndTitleAttributes) {
    // The default translucency depends on the system version when the bar is built: opaque on 6,
    // translucent on 7. That is why the device is selected before each construction.
    ASSERT_TRUE(Device::select("iphone4-ios6").ok());
    EXPECT_FALSE(NavigationBar().isTranslucent());
    ASSERT_TRUE(Device::select("iphone5-ios7").ok());
    NavigationBar bar({0, 0, 320, 44});
    EXPECT_TRUE(bar.isTranslucent());
    bar.setTranslucent(false);
    EXPECT_FALSE(bar.isTranslucent());
    // Checked at compile time, so both answers must stay constant expressions.
    static_assert(NavigationBar::respondsToSetBackgroundImageForBarMetrics() &&
                  NavigationBar::respondsToTitleTextAttributes());

    const Color grey = Color::rgba(238 / 255.0, 238 / 255.0, 238 / 255.0);
    bar.setTintColor(grey);
    EXPECT_EQ(bar.barColor(), grey);
    NavigationBar::TitleTextAttributes attributes;
    attributes.textColor = Color::rgba(1, 0, 0);
    attributes.font = Font::systemFont(18);
    attributes.textShadowOffset = Size{0, 0};
    bar.setTitleTextAttributes(attributes);
    EXPECT_EQ(bar.titleTextAttributes(), attributes);

    // The tint fills the bar and the title is drawn in the attributes' colour.
    auto window = makeWindow();
    auto top = std::make_shared<ViewController>();
    top->navigationItem().title = "Sign in";
    auto nav = std::make_shared<NavigationController>(top);
    window->setRootViewController(nav);
    nav->navigationBar().setTintColor(Color::rgba(0, 0, 1));
    nav->navigationBar().setTitleTextAttributes(attributes);
    ImagePtr picture = renderView(*nav->view(), 1, true);
    ASSERT_TRUE(picture);
    // The point (5, 40) lies inside the bar, which spans y 20 to 64, and well to the left of the
    // centred title, so it shows the plain tint.
    EXPECT_EQ(picture->pixel(5, 40), (Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(drawsOn(*picture, {100, 30, 120, 24}, Rgba{255, 0, 0, 255}));
}

}  // namespace
