#pragma once
// Bar button items: the buttons of navigation bars and toolbars, kept as simple records (a title or a system item,
// an optional image, a style and a target-action). The bar that shows an item makes a button view for it; a tap on
// that view calls trigger(), which runs the action with the item as sender.
//
// The toolbar (toolbar.h) shows the same records; a flexible or fixed space is an item with that system item.

#include "platform/graphics/image.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

class View;

enum class BarButtonSystemItem {
    None = -1,  // a title or image item
    Done = 0,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo,
};
// The caption a system item shows ("Done", "Cancel", ...); empty for spaces and icon-only items.
std::string systemItemTitle(BarButtonSystemItem item);

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    BarButtonItem() = default;
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                    Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    std::string title;
    BarButtonSystemItem systemItem = BarButtonSystemItem::None;
    BarButtonItemStyle style = BarButtonItemStyle::Plain;
    ImagePtr image;
    std::shared_ptr<View> customView;
    bool enabled = true;
    int tag = 0;
    double width = 0;  // for fixed spaces
    // Target-action; `target` and `selector` identify the receiver and name the action for logs.
    const void* target = nullptr;
    std::string selector;
    Action action;

    // The text the item shows: its title, else the system item's caption.
    std::string displayTitle() const;
    // Runs the action when the item is enabled and has one; returns whether it ran.
    bool trigger();
};

}  // namespace platform
