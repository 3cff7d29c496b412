#pragma once
// Toolbars: a bar of bar button items (bar_button_item.h), usually at the bottom of a screen.
//
// Each item that is not a space gets a view: its custom view, or a button view (BarButton, navigation_controller.h)
// whose tap triggers the item. Items stand in a row, 12 points from either end and 10 points apart, centred
// vertically: a fixed space takes its width, a flexible space shares the room left over with the other flexible spaces,
// a custom view keeps its width (or the item's width when set), and a button is as wide as the item's width when set,
// else its title in the bold 12-point system font (or its image) plus 10 points on each side; buttons are 30 points
// high. The items are laid out again when they change and when the bar's size changes.
//
// draw() paints the bar (the bar tint colour, else white for the default style and black for the black styles, at
// 85% when translucent) and the titles of the item buttons, so that captures show the toolbar.

#include "platform/ui/bar_button_item.h"
#include "platform/ui/view.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The platform's numbers.
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class Toolbar : public View {
public:
    using Ptr = std::shared_ptr<Toolbar>;
    static constexpr double kEdgeMargin = 12;
    static constexpr double kItemSpacing = 10;
    static constexpr double kButtonHeight = 30;
    static constexpr double kButtonPadding = 10;

    static Ptr make(const Rect& frame = {}) { return std::make_shared<Toolbar>(frame); }
    explicit Toolbar(const Rect& frame = {}) : View(frame) {}

    std::string className() const override { return "Toolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // The view of each item, in item order (nullptr for spaces).
    std::vector<std::shared_ptr<View>> itemViews() const { return itemViews_; }

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style) { barStyle_ = style; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color) { barTintColor_ = color; }
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color) { tintColor_ = color; }

    void layoutSubviews() override;
    void draw(BitmapContext& context) override;

protected:
    void boundsSizeDidChange(Size oldSize) override;

private:
    void layoutItems();
    double itemWidth(const BarButtonItem& item) const;

    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> itemViews_;
    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = false;
    std::optional<Color> barTintColor_;
    std::optional<Color> tintColor_;
};

}  // namespace platform
