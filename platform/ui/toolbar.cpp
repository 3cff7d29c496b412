/*
 * Lays out and paints a row of bar button items. setItems fills two parallel vectors, items_ and
 * itemViews_, which layoutItems and draw walk by the same index, so they must stay equal in
 * length. Layout gives each view its frame, and draw then centres the button titles in those
 * frames, so titles depend on an up-to-date layout.
 */
#include "platform/ui/toolbar.h"

#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/ui/navigation_controller.h"

#include <algorithm>

namespace platform {

namespace {

bool isSpace(const BarButtonItem& item) {
    return item.systemItem == BarButtonSystemItem::FlexibleSpace || item.systemItem == BarButtonSystemItem::FixedSpace;
}

// Shared by itemWidth and draw, so a title is measured in the font it is painted in.
Font titleFont(const BarButtonItem& item) {
    (void)item;
    return Font::boldSystemFont(12);
}

}  // namespace

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    for (auto& view : itemViews_) {
        if (view) view->removeFromSuperview();
    }
    items_.clear();
    itemViews_.clear();
    for (auto& item : items) {
        if (!item) continue;
        std::shared_ptr<View> view;
        if (item->customView) {
            view = item->customView;
        } else if (!isSpace(*item)) {
            view = std::make_shared<BarButton>(item);
        }
        if (view) addSubview(view);
        items_.push_back(item);
        // Pushed even when null, as for a space, to keep the indices of both vectors in step; null
        // items were dropped from both above.
        itemViews_.push_back(view);
    }
    layoutItems();
}

// The first rule that applies wins: a set width beats the custom view, the image and the title. A
// negative fixed space counts as 0, and a 20-point-wide image gives a 40-point button.
double Toolbar::itemWidth(const BarButtonItem& item) const {
    if (item.systemItem == BarButtonSystemItem::FixedSpace) return std::max(0.0, item.width);
    if (item.width > 0) return item.width;
    if (item.customView) return item.customView->frame().width();
    if (item.image) return item.image->size().width + 2 * kButtonPadding;
    return measureText(item.displayTitle(), titleFont(item)).width + 2 * kButtonPadding;
}

void Toolbar::layoutItems() {
    const Rect b = bounds();
    double fixed = 0;
    int flexible = 0;
    for (const auto& item : items_) {
        if (item->systemItem == BarButtonSystemItem::FlexibleSpace) {
            ++flexible;
        } else {
            fixed += itemWidth(*item);
        }
    }
    const double gaps = items_.empty() ? 0 : kItemSpacing * double(items_.size() - 1);
    // In a 320-point bar with two 60-point buttons around one flexible space, fixed is 120 and
    // gaps 20, so room is 320 - 24 - 120 - 20 = 156. The second button starts at 248 and ends at
    // 308, 12 short of the edge. When the items need more than the bar has, room is 0 and the row
    // runs past the right end.
    const double room = std::max(0.0, b.width() - 2 * kEdgeMargin - fixed - gaps);
    const double flexWidth = flexible ? room / flexible : 0;
    double x = b.minX() + kEdgeMargin;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = *items_[i];
        double width = item.systemItem == BarButtonSystemItem::FlexibleSpace ? flexWidth : itemWidth(item);
        if (auto& view = itemViews_[i]) {
            double height = item.customView ? item.customView->frame().height() : std::min(kButtonHeight, b.height());
            view->setFrame(Rect(x, b.minY() + (b.height() - height) / 2, width, height));
            // Each layout pass copies the item's enabled flag to its button; a custom view keeps
            // its own state.
            if (auto* button = dynamic_cast<Control*>(view.get()); button && !item.customView) {
                button->setEnabled(item.enabled);
            }
        }
        x += width + kItemSpacing;
    }
}

void Toolbar::layoutSubviews() { layoutItems(); }

void Toolbar::boundsSizeDidChange(Size oldSize) {
    View::boundsSizeDidChange(oldSize);
    layoutItems();
}

void Toolbar::draw(BitmapContext& context) {
    const Rect b = bounds();
    const bool dark = barStyle_ != BarStyle::Default;
    Color bar = barTintColor_.value_or(dark ? Color::black() : Color::whiteColor());
    // Scales the colour's own alpha: a tint at 0.5 is painted at 0.425.
    if (translucent_) bar.alpha *= 0.85;
    context.saveState();
    context.setFillColor(bar);
    context.fillRect(b);
    const Color titleColor = tintColor_.value_or(dark ? Color::whiteColor() : Color::systemBlue());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = *items_[i];
        const auto& view = itemViews_[i];
        if (!view || item.customView) continue;
        std::string title = item.displayTitle();
        if (title.empty()) continue;
        Font font = titleFont(item);
        Rect f = view->frame();
        double lineHeight = font.lineHeight();
        context.setFillColor(item.enabled ? titleColor : titleColor.withAlpha(0.35));
        context.drawText(title, Rect(f.minX(), f.midY() - lineHeight / 2, f.width(), lineHeight), font,
                         TextAlignment::Center, LineBreakMode::TruncateTail, 0, 1);
    }
    context.restoreState();
}

}  // namespace platform
