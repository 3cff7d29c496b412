// How the open-in menu looks (document_interaction.h): a window over the screen, dimmed, with a sheet at the bottom:
// one row per app (its icon and name) in a rounded group, and a Cancel row in a group of its own below.

#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/system/apps.h"
#include "platform/system/document_interaction.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

constexpr double kMargin = 8;
constexpr double kRowHeight = 52;
constexpr double kIconSide = 34;
constexpr double kCorner = 8;

class OpenInMenuWindow : public Window {
public:
    // Both texts are copies made when the menu appears, so a later setUTI does not change what an
    // open menu reports.
    OpenInMenuWindow(const Rect& frame, std::string name, std::string offered)
        : Window(frame), name_(std::move(name)), offered_(std::move(offered)) {}
    std::string className() const override { return "OpenInMenu"; }
    // The sheet lies in the system's alert overlay window, as an alert does.
    std::string systemClassName() const override { return "_UIAlertOverlayWindow"; }
    // Dumps name the file on offer and its type.
    std::string describeExtra() const override { return offered_; }
    ScreenHold screenHold() const override {
        return {"the open-in menu for \"" + name_ + "\"", "until an app or Cancel is chosen"};
    }

private:
    std::string name_;
    std::string offered_;
};

// The app's icon at the row's size.
ImagePtr rowIcon(const SimulatedApp& app) {
    ImagePtr icon = app.icon();
    auto context = BitmapContext::create({kIconSide, kIconSide}, Screen::main().scale());
    // Without an icon the row gets none, and without a context the icon is used at its own size.
    if (!icon || !context) return icon;
    context->drawImage(*icon, {0, 0, kIconSide, kIconSide});
    return context->makeImage();
}

// Clipping to the rounded corners matters here because the rows fill the group edge to edge and
// would otherwise show square corners.
std::shared_ptr<View> group(const Rect& frame) {
    auto view = View::make(frame);
    view->setBackgroundColor(Color::white(0.97));
    view->layer().cornerRadius = kCorner;
    view->layer().masksToBounds = true;
    return view;
}

}  // namespace

std::shared_ptr<Window> DocumentInteractionController::makeMenuWindow(
    const std::vector<std::shared_ptr<SimulatedApp>>& apps) {
    const Rect screen = Screen::main().bounds();
    auto window = std::make_shared<OpenInMenuWindow>(screen, name(), "\"" + name() + "\" (" + uti() + ")");
    // The alert level puts the window above those at the normal level, whatever order they were
    // shown in.
    window->setWindowLevel(kWindowLevelAlert);
    window->setBackgroundColor(Color::white(0, 0.4));  // the dimmed screen, which also keeps touches from it

    const double width = screen.width() - 2 * kMargin;
    // The layout is worked out from the bottom up. On a 320 by 480 screen with two apps, Cancel
    // starts at 480 - 8 - 52 = 420, and the app group is 104 high and starts at 420 - 8 - 104 =
    // 308, leaving a gap of 8 between them.
    const double cancelTop = screen.height() - kMargin - kRowHeight;
    const double appsHeight = kRowHeight * static_cast<double>(apps.size());
    auto appGroup = group({kMargin, cancelTop - kMargin - appsHeight, width, appsHeight});
    appGroup->setAccessibilityIdentifier("open-in-apps");
    window->addSubview(appGroup);

    // The controller owns the window and so, through the rows, these actions; a shared pointer
    // would keep both alive for good. If no shared_ptr owns the controller this pointer is empty
    // and the rows do nothing.
    std::weak_ptr<DocumentInteractionController> weak = weak_from_this();
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const std::shared_ptr<SimulatedApp>& app = apps[i];
        auto row = Button::make(ButtonType::Custom, {0, kRowHeight * static_cast<double>(i), width, kRowHeight});
        row->setAccessibilityIdentifier(app->bundleIdentifier());
        row->setImage(rowIcon(*app));
        row->setTitle(app->displayName());
        row->setTitleColor(Color::black());
        row->setTitleFont(Font::systemFont(19));
        row->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
        row->setContentEdgeInsets({0, 16, 0, 16});
        // Sets the name apart from the icon; the content insets above move both in from the row's
        // edges.
        row->setTitleEdgeInsets({0, 14, 0, 0});
        std::weak_ptr<SimulatedApp> weakApp = app;
        // Both objects are locked before the call, so the controller and the app stay alive until
        // choose returns, even if closing the menu drops other references. If either has gone, the
        // tap has no effect.
        row->addAction(ControlEventTouchUpInside, [weak, weakApp](Control&) {
            auto self = weak.lock();
            auto chosen = weakApp.lock();
            if (self && chosen) self->choose(chosen);
        });
        appGroup->addSubview(row);
        // Lines go between rows only, so three apps get two, at 52 and 104. Each is added after
        // its row to lie on top of it, and takes no touches so that a tap on the line still
        // reaches the row.
        if (i > 0) {
            auto rule = View::make({0, kRowHeight * static_cast<double>(i), width, 0.5});
            rule->setBackgroundColor(Color::white(0.8));
            rule->setUserInteractionEnabled(false);
            appGroup->addSubview(rule);
        }
    }

    auto cancelGroup = group({kMargin, cancelTop, width, kRowHeight});
    auto cancel = Button::make(ButtonType::System, {0, 0, width, kRowHeight});
    cancel->setTitle("Cancel");
    cancel->setTitleColor(Color::systemBlue());
    cancel->setTitleFont(Font::boldSystemFont(19));
    cancel->addAction(ControlEventTouchUpInside, [weak](Control&) {
        // A null app is how choose recognises Cancel: it records the cancellation and closes the
        // menu without handing over the file.
        if (auto self = weak.lock()) self->choose(nullptr);
    });
    cancelGroup->addSubview(cancel);
    window->addSubview(cancelGroup);
    // The caller stores the window before showing it, so menu_ is already set when the first tap
    // can arrive.
    return window;
}

}  // namespace platform
