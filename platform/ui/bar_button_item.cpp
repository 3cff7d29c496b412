/*
 * Builds bar button records for the three kinds of content, a title, a system item or a custom
 * view, and works out their caption and tap behaviour. The factories fill only the fields for
 * their kind and leave the rest at the defaults.
 */
#include "platform/ui/bar_button_item.h"

namespace platform {

std::string systemItemTitle(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done: return "Done";
        case BarButtonSystemItem::Cancel: return "Cancel";
        case BarButtonSystemItem::Edit: return "Edit";
        case BarButtonSystemItem::Save: return "Save";
        case BarButtonSystemItem::Undo: return "Undo";
        case BarButtonSystemItem::Redo: return "Redo";
        // Covers None, the spaces and the icon-only items such as Add.
        default: return {};
    }
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title = std::move(title);
    item->style = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem systemItem, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem = systemItem;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView = std::move(view);
    return item;
}

// An item titled "Send" shows that even when its system item is Done; with no title it shows
// "Done".
std::string BarButtonItem::displayTitle() const { return title.empty() ? systemItemTitle(systemItem) : title; }

bool BarButtonItem::trigger() {
    if (!enabled || !action) return false;
    Action run = action;  // the action may replace this item's action
    run(*this);
    return true;
}

}  // namespace platform
