#pragma once
// Navigation controllers: a stack of controllers, the top one shown under a navigation bar.
//
// The navigation controller's view holds the bar (44 points high; on system 7 and later it starts 20 points down,
// under the status bar, when the controller's view starts at the top of the screen) and a content view below it that
// shows the top controller's view, sized to fill it. Push and pop switch the shown view at once (an animated switch is
// logged as such; nothing is interpolated) and the controllers get their appearance calls when the navigation
// controller's view is in a visible window. A popped controller is released at the end of the run-loop turn.
// Every push and pop is logged in the "screen" category ("push <Class>", "pop <Class>").
//
// The bar shows the top controller's navigation item: its title (or the controller's title) and its left and right
// bar button items as button views (class "BarButton", tappable through the touch dispatch); with no left item and
// more than one controller on the stack, a back button titled with the previous controller's title pops.
//
// The bar draws itself: its background image, else its tint colour when set, else its style's colour (white for the
// default style, black for the black styles), the title centred (in the title attributes' colour and font when set,
// else bold) and the titles of its buttons (blue on white, white on black). The strip above a bar that sits under the
// status bar takes the bar's colour. A bar also keeps its translucency (YES from system 7 on, as the platform's bars
// are); nothing is drawn see-through, but screens read and restore it. Every bar offers the background-image and
// title-attribute operations, so styling code never needs a fallback for bars without them.

#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {


class NavigationBar : public View {
public:
    explicit NavigationBar(const Rect& frame = {}) : View(frame) {}
    std::string className() const override { return "NavigationBar"; }
    std::string describeExtra() const override;  // the title in quotes
    std::string visibleText() const override { return title_; }

    const std::string& title() const { return title_; }
    const ImagePtr& backgroundImage() const { return background_; }
    // Shown stretched over the bar (as the bar layer's contents).
    void setBackgroundImage(ImagePtr image);
    // The button views currently on the bar (left first).
    std::vector<std::shared_ptr<View>> buttonViews() const;

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style) { barStyle_ = style; }
    // The bar's colour: the tint colour when set, else the colour of its style.
    Color barColor() const;

    // Translucency: YES at creation on system 7 and later, NO before.
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    // The tint colour (nothing: the style's colour).
    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color) { tint_ = std::move(color); }
    // The title's text attributes (each unset part keeps the bar's own look).
    struct TitleTextAttributes {
        std::optional<Color> textColor;
        std::optional<Font> font;
        std::optional<Size> textShadowOffset;
        bool operator==(const TitleTextAttributes&) const = default;
    };
    const TitleTextAttributes& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(TitleTextAttributes attributes) { titleAttributes_ = std::move(attributes); }
    // The optional operations of the platform's bars that styling code asks about: both are always offered.
    static constexpr bool respondsToSetBackgroundImageForBarMetrics() { return true; }
    static constexpr bool respondsToTitleTextAttributes() { return true; }

    void draw(BitmapContext& context) override;

private:
    friend class NavigationController;
    void show(const std::string& title, std::shared_ptr<BarButtonItem> left, std::shared_ptr<BarButtonItem> right);
    std::string title_;
    BarStyle barStyle_ = BarStyle::Default;
    ImagePtr background_;
    bool translucent_ = defaultTranslucency();
    std::optional<Color> tint_;
    TitleTextAttributes titleAttributes_;
    static bool defaultTranslucency();
    std::shared_ptr<View> left_, right_;
};

// The button view a bar makes for a bar button item: a control whose touch-up-inside triggers the item.
class BarButton : public Control {
public:
    explicit BarButton(std::shared_ptr<BarButtonItem> item);
    std::string className() const override { return "BarButton"; }
    std::string visibleText() const override;
    const std::shared_ptr<BarButtonItem>& item() const { return item_; }

private:
    std::shared_ptr<BarButtonItem> item_;
};

class NavigationController : public ViewController {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kBarHideShowDuration = 0.2;

    NavigationController() = default;
    explicit NavigationController(std::shared_ptr<ViewController> root);

    std::string className() const override { return "NavigationController"; }
    void loadView() override;
    void viewDidLayoutSubviews() override;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Pops the top controller (never the last one); returns it, or nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    // Pops everything above the root; returns the popped controllers.
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    std::vector<std::shared_ptr<ViewController>> viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    // Hides or shows the bar; the content view grows or shrinks to match (as a view animation of 0.2 s when
    // animated: final frames at once, completion on the clock).
    void setNavigationBarHidden(bool hidden, bool animated);
    // The bar's style (also settable on navigationBar()); the strip above the bar takes its colour.
    void setNavigationBarStyle(BarStyle style);
    // The bar's background image (also settable on navigationBar()).
    void setNavigationBarBackgroundImage(ImagePtr image);
    // Refreshes the bar from the top controller's navigation item (call after changing the item).
    void updateNavigationBar();

    // The view that holds the top controller's view.
    View& contentView();

private:
    void showTop(std::shared_ptr<ViewController> previous, bool animated);
    void layoutBarAndContent();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> content_;
    bool barHidden_ = false;
    std::shared_ptr<View> titleView_;  // the top item's title view, on the bar
};

}  // namespace platform
