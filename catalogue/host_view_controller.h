#pragma once
// The part catalogue that fills the lower half of each avatar editor: a tabbed pager of 17 tabs drawn from bundle
// images, each page showing the category grid of one part category.
//
// The editors make the host from the storyboard "iPhone" with the identifier "hostViewController" and embed its
// view; each page is the scene "contentViewController" of the same storyboard (catalogue_resources.h registers
// both). Every page builds all 17 category grids as its children and shows the one of its tab, so the tabs show the
// categories in the order 0-6, 15, 7-14, 16: a tab index is not a part category.

#include "catalogue/grid_picker_controller.h"
#include "catalogue/tab_pager_controller.h"
#include "platform/ui/label.h"

#include <array>
#include <memory>
#include <string>

namespace catalogue {

// The part category shown on each tab.
inline constexpr std::array<int, 17> kCategoryOfTab = {0, 1, 2, 3, 4, 5, 6, 15, 7, 8, 9, 10, 11, 12, 13, 14, 16};

// One page of the catalogue.
class ContentViewController : public platform::ViewController, public GridPickerControllerDelegate {
public:
    ContentViewController() = default;
    explicit ContentViewController(std::string nibName) : ViewController(std::move(nibName)) {}

    std::string className() const override { return "ContentViewController"; }
    // Sizes the page and builds the 17 grids (children in the tab order) and shows the label text.
    void viewDidLoad() override;
    // Brings the grid of this page's tab to the front.
    void viewWillAppear(bool animated) override;

    // "Content View #<tab>": which tab the page belongs to.
    const std::string& labelString() const { return labelString_; }
    void setLabelString(std::string text) { labelString_ = std::move(text); }
    // The scene's label (an outlet), showing labelString.
    std::shared_ptr<platform::Label> label() const { return label_.lock(); }
    void setLabel(const std::shared_ptr<platform::Label>& label) { label_ = label; }
    int sgColumnCount() const { return sgColumnCount_; }
    int sgMaxCount() const { return sgMaxCount_; }

    // The grid of a tab (its child at that position), or nullptr before the view loads.
    std::shared_ptr<GridPickerController> gridAtTab(std::size_t tab) const;

    // GridPickerControllerDelegate: each dismisses what the page presented.
    void didCancelGridPickerController(GridPickerController& picker) override;
    void didSelectPhotosFromGridPickerController(GridPickerController& picker,
                                                 const std::vector<platform::ImagePtr>& result) override;

private:
    std::string labelString_;
    std::weak_ptr<platform::Label> label_;
    int sgColumnCount_ = 0;
    int sgMaxCount_ = 0;
};

// The catalogue host: a pager that is its own data source and delegate.
class HostViewController : public TabPagerController, public TabPagerDataSource, public TabPagerDelegate {
public:
    static constexpr const char* kStoryboard = "iPhone";
    static constexpr const char* kIdentifier = "hostViewController";
    static constexpr const char* kContentIdentifier = "contentViewController";
    static constexpr std::size_t kTabCount = 17;
    // The selected tab's indicator line.
    static platform::Color indicatorColorAnswer() { return platform::Color::rgba(0, 121 / 255.0, 1.0, 1.0); }
    // The text colour of a selected tab's label.
    static platform::Color selectedTextColor() { return platform::Color::rgba(53 / 255.0, 133 / 255.0, 224 / 255.0, 1); }
    // The bundle image of a tab: "1-01.png" ... "1-17.png", selected "1b-01.png" ... "1b-17.png".
    static std::string tabImageName(std::size_t index, bool selected);

    HostViewController() = default;
    std::string className() const override { return "HostViewController"; }
    void viewDidLoad() override;

    // TabPagerDataSource
    std::size_t numberOfTabsForTabPager(TabPagerController& pager) override;
    std::shared_ptr<platform::View> viewForTabAtIndex(TabPagerController& pager, std::size_t index) override;
    std::shared_ptr<platform::View> viewForTabAtIndex2(TabPagerController& pager, std::size_t index) override;
    std::optional<std::shared_ptr<platform::ViewController>> contentViewControllerForTabAtIndex(
        TabPagerController& pager, std::size_t index) override;
    // TabPagerDelegate
    std::optional<double> valueForOption(TabPagerController& pager, std::size_t option, double defaultValue) override;
    std::optional<platform::Color> colorForComponent(TabPagerController& pager, std::size_t component,
                                                     const platform::Color& defaultColor) override;
    // A second colour answer that the pager never asks: yellow for the indicator (component 0), else the default.
    platform::Color colorForComponent2(TabPagerController& pager, std::size_t component,
                                       const platform::Color& defaultColor);

private:
    std::shared_ptr<platform::View> tabLabel(std::size_t index, bool selected);
};

}  // namespace catalogue
