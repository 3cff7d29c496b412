/*
 * Fills a tabbed pager with catalogue pages and decides which category grid each page shows. The
 * host answers the pager's questions about tab count, tab images, colours and page scenes, and
 * gives each page a text that carries its tab number. A page builds one grid per entry of
 * kCategoryOfTab when its view loads, then on appearing compares its text with the text of each
 * position and raises the matching grid. The text must therefore be set before the page appears,
 * and the children must stay in table order.
 */
#include "catalogue/host_view_controller.h"

#include "app/screen_kind.h"
#include "platform/core/format.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/font.h"
#include "platform/ui/device.h"

namespace catalogue {

using platform::Rect;

namespace {

// Both the host, which names a page, and viewWillAppear, which searches for the name, build the
// text here, so they cannot drift apart. Tab 7 gives "Content View #7", which selects the grid at
// position 7, category 15.
std::string contentViewLabel(std::size_t tab) { return platform::format("Content View #%i", int(tab)); }

}  // namespace

// ---- page ----

void ContentViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    sgColumnCount_ = 3;
    sgMaxCount_ = 0;
    double height = 568;
    if (platform::Screen::main().bounds().height() != 568) {
        height = isIos7OrLater() ? 593 : 613;
    }
    view()->setFrame(Rect(0, 0, 320, height));

    // The grids keep their delegate weakly, so the page can hold them as children without an
    // ownership cycle. shared_from_this needs the page to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<ContentViewController>(shared_from_this());
    for (int category : kCategoryOfTab) {
        auto grid = std::make_shared<GridPickerController>(GridPickerController::kNibName);
        grid->setDelegate(self);
        grid->setNResultType(0);
        grid->setS_ind(category);
        // sgMaxCount_ was set to 0 above, so each grid gets a count of 1 here, which passes the
        // grid's pick guard (above 0, or -1). A value without a case would leave the grid at its
        // initial 0, and its taps would be ignored.
        switch (sgMaxCount_) {
            case 0: grid->setNMaxCount(1); break;
            case 1: grid->setNMaxCount(4); break;
            case 2:
                grid->setNMaxCount(-1);
                grid->setNResultType(1);
                break;
            default: break;
        }
        grid->setNColumnCount(sgColumnCount_);
        // The order of these calls fixes each grid's child position, which gridAtTab and
        // viewWillAppear use as the tab index. Adding another child before the grids would shift
        // every tab.
        addChildViewController(grid);
        grid->didMoveToParentViewController(this);
    }
    if (auto text = label()) text->setText(labelString_);
}

void ContentViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    sgColumnCount_ = 3;
    sgMaxCount_ = 0;
    auto& children = childViewControllers();
    for (std::size_t position = 0; position < kCategoryOfTab.size(); ++position) {
        // The texts differ by number, so at most one position matches; an empty or different text
        // matches none and no grid is raised. The size check covers a page with fewer children
        // than tabs.
        if (labelString_ == contentViewLabel(position) && position < children.size()) {
            // Adding the grid's view again brings it to the front.
            view()->addSubview(children[position]->view());
        }
    }
}

// Takes a tab index, not a category: 7 returns the grid of category 15 and 8 that of category 7. A
// child of another type also gives nullptr.
std::shared_ptr<GridPickerController> ContentViewController::gridAtTab(std::size_t tab) const {
    auto& children = childViewControllers();
    if (tab >= children.size()) return nullptr;
    return std::dynamic_pointer_cast<GridPickerController>(children[tab]);
}

// A controller the page presents is presented by the controller at the top of its parents (the page view
// controller); dismissing from the page reaches it there, and does nothing when nothing is presented.
void ContentViewController::didCancelGridPickerController(GridPickerController&) { dismissViewController(true); }

void ContentViewController::didSelectPhotosFromGridPickerController(GridPickerController&,
                                                                    const std::vector<platform::ImagePtr>&) {
    dismissViewController(true);
}

// ---- host ----

std::string HostViewController::tabImageName(std::size_t index, bool selected) {
    // Image numbers start at 1 and are padded to two digits: index 8 gives "1-09.png", or
    // "1b-09.png" when selected.
    return platform::format(selected ? "1b-%02d.png" : "1-%02d.png", int(index + 1));
}

void HostViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<HostViewController>(shared_from_this());
    // Data source and delegate are in place before the base class loads, so whatever it asks while
    // loading reaches this object.
    setDataSource(self);
    setDelegate(self);
    setTitle("選擇...");
    TabPagerController::viewDidLoad();
}

std::size_t HostViewController::numberOfTabsForTabPager(TabPagerController&) { return kTabCount; }

std::shared_ptr<platform::View> HostViewController::tabLabel(std::size_t index, bool selected) {
    // An index past the last tab has no image, so it gets an empty text label instead.
    if (index >= kTabCount) {
        auto plain = platform::Label::make();
        plain->setBackgroundColor(platform::Color::clear());
        plain->setFont(platform::Font::systemFont(13));
        plain->setTextAlignment(platform::TextAlignment::Center);
        plain->setTextColor(platform::Color::black());
        return plain;
    }
    auto label = platform::Label::make(Rect(0, 0, 124, 54));
    label->setContentMode(platform::ContentMode::Center);
    // The tab image painted as the label's background; the 70 x 33 tab clips it to its middle.
    auto image = platform::imageNamed(platform::Bundle::main().path(), tabImageName(index, selected),
                                      platform::Screen::main().scale());
    // A tab whose image cannot be loaded still gets its label, only without a picture.
    if (image.ok()) label->layer().setContents(image.value());
    label->setTextColor(selected ? selectedTextColor() : platform::Color::black());
    return label;
}

std::shared_ptr<platform::View> HostViewController::viewForTabAtIndex(TabPagerController&, std::size_t index) {
    return tabLabel(index, false);
}

std::shared_ptr<platform::View> HostViewController::viewForTabAtIndex2(TabPagerController&, std::size_t index) {
    return tabLabel(index, true);
}

std::optional<std::shared_ptr<platform::ViewController>> HostViewController::contentViewControllerForTabAtIndex(
    TabPagerController&, std::size_t index) {
    auto scene = platform::StoryboardRegistry::instantiate(kStoryboard, kContentIdentifier);
    if (auto page = std::dynamic_pointer_cast<ContentViewController>(scene)) {
        // The page reads this text in viewDidLoad and viewWillAppear, so it is set before the
        // scene is handed over. A scene of another type is returned without a text.
        page->setLabelString(contentViewLabel(index));
    }
    return scene;
}

std::optional<double> HostViewController::valueForOption(TabPagerController&, std::size_t option,
                                                         double defaultValue) {
    switch (option) {
        case OptionTabLocation:
        case OptionStartFromSecondTab: return 1.0;
        case OptionCenterCurrentTab: return 0.0;
        // Options without a case keep the value the pager proposed.
        default: return defaultValue;
    }
}

std::optional<platform::Color> HostViewController::colorForComponent(TabPagerController&, std::size_t component,
                                                                     const platform::Color& defaultColor) {
    if (component == ComponentIndicator) return indicatorColorAnswer();
    return defaultColor;
}

platform::Color HostViewController::colorForComponent2(TabPagerController&, std::size_t component,
                                                       const platform::Color& defaultColor) {
    if (component == ComponentIndicator) return platform::Color::rgba(1, 1, 0, 1);  // yellow
    return defaultColor;
}

}  // namespace catalogue
