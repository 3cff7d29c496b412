#pragma once
// The share menu (`RAVazivuIconActionSheet`): a panel that slides up from the bottom of the screen over a dimmed
// cover and shows the configured share platforms as a grid of icons with their names. A tap on an icon closes the
// menu and hands the platform key to the menu's handler; a tap on the cover closes it without a choice.
//
// The panel is laid out in the layout pass (what the drawing step does on the phone): the column search finds how
// many icons go in a row (never narrower than 70 points), the panel rests on the bottom of its parent, and the grid
// lines are drawn into a fresh bitmap that becomes the panel's background. When the columns hit the 70-point floor
// the grid is wider than the screen: every column keeps 70 points and the scroll view's content widens to the whole
// grid, so the last column can be scrolled to. The configuration's grid block is first given a drawing context of the
// menu's own size (with the background view and the names' model label); what it draws there is the menu's own
// drawing, beneath its views, as a drawing step's context would be. Icons and their labels are kept by their index in the list, so a
// key listed twice gives two icons, never one icon moved twice.
//
// The controller service makes the menu for its share-menu road with `forControllerService`, which holds what the
// menu's button handler does (a direct share through the data service, or the platform's click block).
// Everything runs on the main thread.

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Button;
class ImageView;
class Label;
class ScrollView;
class ViewController;
}  // namespace platform
class RAVazivuControllerService;

inline constexpr int kRAVazivuShareMenuTag = 1013;
inline constexpr int kRAVazivuShareMenuCoverTag = 100;
inline constexpr int kRAVazivuShareMenuIconTagBase = 100;
inline constexpr int kRAVazivuShareMenuLabelTagBase = 200;
inline constexpr double kRAVazivuShareMenuCell = 80;
inline constexpr double kRAVazivuShareMenuMinColumn = 70;
inline constexpr double kRAVazivuShareMenuAnimation = 0.3;

// The result of the column search.
struct RAVazivuShareMenuGrid {
    int columns = 4;
    int rows = 0;
    double columnWidth = 0;
    double panelHeight = 0;    // rows x 80
    double contentWidth = 0;   // the whole grid: at least the frame's width
};

class RAVazivuIconActionSheet : public platform::View {
public:
    using ButtonHandler = std::function<void(const std::string& key)>;

    // The menu for a list of platform keys (entries that are not texts are reported on the console).
    static std::shared_ptr<RAVazivuIconActionSheet> initWithItems(platform::Array items, ButtonHandler handler);
    static std::shared_ptr<RAVazivuIconActionSheet> initWithItems(const std::vector<std::string>& keys,
                                                                  ButtonHandler handler);

    // The controller service's share menu: every configured platform (`allSnsValuesArray`), tag 1013, the presenting
    // controller, the service, and a dismiss completion that tells the service's UI delegate
    // `didCloseUIViewController(10)`. A tap on a platform asks the UI delegate `isDirectShareInIconActionSheet`:
    // YES sends one `postSnsWithDictionary` to the default data service with the platform's content (the reply goes
    // to the UI delegate); otherwise the platform's click block runs with the controller, the service and YES.
    static std::shared_ptr<RAVazivuIconActionSheet> forControllerService(
        const std::shared_ptr<RAVazivuControllerService>& service,
        const std::shared_ptr<platform::ViewController>& presenting);

    explicit RAVazivuIconActionSheet(const platform::Rect& frame) : View(frame) {}
    std::string className() const override { return "RAVazivuIconActionSheet"; }

    // The column search for `count` icons in an application frame of that size, with the reserve and the height
    // limit of the orientation.
    static RAVazivuShareMenuGrid gridFor(std::size_t count, platform::Size appFrame, double reserve, double limit);

    const platform::Array& snsNames() const { return snsNames_; }
    // Replaces the list (the icons are not rebuilt).
    void setSnsNames(platform::Array names) { snsNames_ = std::move(names); }
    const ButtonHandler& actionSheetHandler() const { return actionSheetHandler_; }
    void setActionSheetHandler(ButtonHandler handler) { actionSheetHandler_ = std::move(handler); }
    const std::function<void()>& dismissCompletion() const { return dismissCompletion_; }
    void setDismissCompletion(std::function<void()> completion) { dismissCompletion_ = std::move(completion); }
    std::shared_ptr<platform::ViewController> presentingViewController() const { return presenting_.lock(); }
    void setPresentingViewController(std::weak_ptr<platform::ViewController> controller) {
        presenting_ = std::move(controller);
    }
    std::shared_ptr<RAVazivuControllerService> socialControllerService() const { return service_.lock(); }
    void setSocialControllerService(std::weak_ptr<RAVazivuControllerService> service) { service_ = std::move(service); }

    // Slides the menu up from below the screen over a cover (tag 100) added to `view`, darkening it in 0.3 s.
    void showInView(const std::shared_ptr<platform::View>& view);
    // Slides the menu down and fades the cover in 0.3 s; then the cover leaves and the dismiss completion runs.
    void dismiss();
    // A tap on an icon: the share type is the icon's tag - 100 and the key the registry's for that type
    // (getSnsPlatformString: "" with its "socialSnsType error!" line for a type no platform has); starts the closing,
    // calls the handler with the key, and hides the menu at once for the share service's own platforms (types 10-14).
    void actionToSnsButton(const platform::View& icon);

    // Lays out the panel and renews the grid image (the drawing step).
    void layoutSubviews() override;
    // Draws what the grid block drew into the menu's own context at the last layout (nothing without a block).
    void draw(platform::BitmapContext& context) override;

    const std::shared_ptr<platform::ScrollView>& actionSheetBackground() const { return scroll_; }
    const std::shared_ptr<platform::ImageView>& backgroundImageView() const { return background_; }
    const std::vector<std::shared_ptr<platform::Button>>& iconButtons() const { return icons_; }
    const std::vector<std::shared_ptr<platform::Label>>& nameLabels() const { return labels_; }
    const RAVazivuShareMenuGrid& grid() const { return grid_; }

private:
    void build();
    platform::View* cover() const;
    std::shared_ptr<RAVazivuIconActionSheet> self();

    ButtonHandler actionSheetHandler_;
    std::shared_ptr<platform::ScrollView> scroll_;
    std::shared_ptr<platform::ImageView> background_;
    platform::Array snsNames_;
    std::function<void()> dismissCompletion_;
    std::weak_ptr<platform::ViewController> presenting_;
    std::weak_ptr<RAVazivuControllerService> service_;
    std::vector<std::shared_ptr<platform::Button>> icons_;
    std::vector<std::shared_ptr<platform::Label>> labels_;
    std::vector<std::string> keys_;  // the key at each index ("" for an entry that is not a text)
    RAVazivuShareMenuGrid grid_;
    platform::ImagePtr ownDrawing_;  // the menu's own drawing, made by the grid block
};
