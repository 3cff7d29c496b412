/*
 * Shows the parts of one category in a grid and records the user's pick in the shared GeneralData.
 * The category together with GeneralData's sex and pair settings selects the list, and both the
 * row count and the cell contents come from that list, so they agree. A tap moves the border mark,
 * stores the pick under the person it belongs to, and then has the window's root controller lay
 * out so that it can take up the change.
 */
#include "catalogue/grid_picker_controller.h"

#include "app/general_data.h"
#include "app/screen_kind.h"
#include "catalogue/hsb_color.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/context.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

#include <charconv>

namespace catalogue {

using platform::CollectionView;
using platform::IndexPath;

namespace {


// The bundle image named `name` (".png" implied), or nullptr when the bundle has none.
platform::ImagePtr bundleImageNamed(std::string_view name) {
    // The lookup is given the screen's scale, unlike bundleImageFile below, which opens exactly
    // the named png. Both turn a failure into nullptr, which callers pass on as no image.
    auto image = platform::imageNamed(platform::Bundle::main().path(), name, platform::Screen::main().scale());
    return image.ok() ? image.value() : nullptr;
}

// The bundle file `name`.png read as it is, or nullptr.
platform::ImagePtr bundleImageFile(std::string_view name) {
    auto path = platform::Bundle::main().pathForResource(name, "png");
    if (!path) return nullptr;
    auto image = platform::Image::fromFile(*path);
    return image.ok() ? image.value() : nullptr;
}

bool isColorCategory(int category) { return category == 1 || category == 3; }

// Person 0 is the left one and any other value the right: kind 2 with person 1 gives rg2. An
// unknown kind gives no slot, and the pick is then not recorded.
std::optional<PersonSlot> pairSlot(int pairKind, int person) {
    const bool left = person == 0;
    switch (pairKind) {
        case 0: return left ? PersonSlot::lc : PersonSlot::rc;
        case 1: return left ? PersonSlot::lg : PersonSlot::rg;
        case 2: return left ? PersonSlot::lc2 : PersonSlot::rg2;
        default: return std::nullopt;
    }
}

// The values match shownList, where 1 selects the man's lists and 0 the woman's; anything else has
// no slot.
std::optional<PersonSlot> singleSlot(int sex) {
    if (sex == 1) return PersonSlot::c;
    if (sex == 0) return PersonSlot::g;
    return std::nullopt;
}

}  // namespace

// One point is enough because the swatch is stretched over the cell with ScaleToFill. Answers
// nullptr when the bitmap cannot be created.
platform::ImagePtr imageWithColor(const platform::Color& color) {
    auto context = platform::BitmapContext::create({1, 1}, platform::Screen::main().scale());
    if (!context.ok()) return nullptr;
    context.value().setFillColor(color);
    context.value().fillRect({0, 0, 1, 1});
    return context.value().makeImage();
}

// ---- cell ----

GridPhotoCell::GridPhotoCell(const platform::Rect& frame) : CollectionViewCell(frame) {}

// Both branches set colour and width, since a reused cell may still carry the other state.
void GridPhotoCell::setSelectMode(bool on) {
    if (auto photo = ivPhoto()) photo->setAlpha(1.0);
    auto& cellLayer = layer();
    if (on) {
        cellLayer.borderColor = kSelectedBorder;
        cellLayer.borderWidth = 3.0;
    } else {
        cellLayer.borderColor = kUnselectedBorder;
        cellLayer.borderWidth = isIos7OrLater() ? 0.5 : 0.4;
    }
}

// ---- grid ----

GridPickerController::GridPickerController(std::string nibName) : ViewController(std::move(nibName)) {}

void GridPickerController::viewDidLoad() {
    ViewController::viewDidLoad();
    (void)PartIdTables::shared();  // the lists the grid shows, built on first use
}

// A tall screen is tested first, so it gets 196 points on any system version; the version only
// decides between 152 and 142 on the shorter ones.
platform::Rect GridPickerController::gridFrame() {
    double height = isTallScreen() ? 196 : isIos7OrLater() ? 152 : 142;
    return {0, 0, 320, height};
}

// The widths fit the 320-point grid: three columns take at most 319.8 points, four take 308 and
// two take 316. Any other count gives an empty size.
platform::Size GridPickerController::cellSize(int columnCount) {
    switch (columnCount) {
        case 3:
            if (isIos7OrLater()) return {106.55, isTallScreen() ? 80.0 : 65.0};
            return {106.6, isTallScreen() ? 75.0 : 55.0};
        case 4: return {77, 77};
        case 2: return {158, 158};
        default: return {0, 0};
    }
}

// Layout and scrolling both put the grid back on its fixed frame, so a size that the autoresizing
// mask gave it does not last.
void GridPickerController::viewWillLayoutSubviews() {
    if (auto grid = cvPhotoList()) grid->setFrame(gridFrame());
}

void GridPickerController::scrollViewDidScroll(platform::ScrollView&) {
    if (auto grid = cvPhotoList()) grid->setFrame(gridFrame());
}

// The settings are read again on each call, so a reload follows a change of sex or editor. With a
// sex other than 0 or 1 there is no list, and the grid has no rows.
std::optional<GridList> GridPickerController::shownList() const {
    auto& data = GeneralData::sharedInstance();
    const int sex = data.sex_ind();
    if (sex != 0 && sex != 1) return std::nullopt;
    return PartIdTables::gridListFor(s_ind_, sex == 1 ? Sex::man : Sex::woman,
                                     data.two_ind() == 1 ? Editor::pair : Editor::single);
}

// Reads three pairs of hex digits without a prefix: "FF8000" gives 1, 128/255 (about 0.502) and 0.
// A pair that is cut off or does not parse leaves its component at 0, so short text yields a
// darker colour and not an error.
platform::Color GridPickerController::getColor(std::string_view text) {
    auto component = [&](std::size_t position) {
        unsigned value = 0;
        if (position + 2 <= text.size()) std::from_chars(text.data() + position, text.data() + position + 2, value, 16);
        return value / 255.0;
    };
    return platform::Color::rgba(component(0), component(2), component(4), 1.0);
}

std::string GridPickerController::ToHex(int value) { return toHex(value); }

std::int64_t GridPickerController::numberOfItemsInSection(CollectionView&, std::int64_t) {
    auto list = shownList();
    return list ? PartIdTables::shared().rowCount(*list) : 0;
}

// In a colour category with 10 rows, rows 0 to 8 hold colour text and row 9 an image name, so the
// row count is needed to tell how to read the entry.
void GridPickerController::configureImage(platform::ImageView& imageView, std::int64_t row, std::int64_t rowCount,
                                          std::string_view entry) const {
    // Every row of a colour grid but the last is a swatch; the last row and every row of the other grids show the
    // bundle image the list names.
    const bool swatch = isColorCategory(s_ind_) && row != rowCount - 1;
    switch (nColumnCount_) {
        case 3:
            if (swatch) {
                imageView.setImage(imageWithColor(getColor(entry)));
                imageView.setContentMode(platform::ContentMode::ScaleToFill);
            } else {
                imageView.setContentMode(platform::ContentMode::ScaleAspectFit);
                // The last hair colour row is read from the bundle file itself.
                imageView.setImage(s_ind_ == 1 ? bundleImageFile(entry) : bundleImageNamed(entry));
            }
            break;
        case 4:
            break;
        default:
            if (!swatch) imageView.setImage(bundleImageNamed(entry));
            break;
    }
}

std::shared_ptr<platform::CollectionViewCell> GridPickerController::cellForItemAtIndexPath(
    CollectionView& collectionView, const IndexPath& indexPath) {
    // The nib has to be registered under this identifier before the dequeue below can make a cell
    // from it.
    collectionView.registerNib(kCellNibName, kCellReuseIdentifier);
    auto cell = collectionView.dequeueReusableCell(kCellReuseIdentifier, indexPath);
    auto photoCell = std::dynamic_pointer_cast<GridPhotoCell>(cell);
    if (!photoCell) return cell;
    auto list = shownList();
    if (list) {
        auto entry = PartIdTables::shared().thumbnailName(*list, int(indexPath.row()));
        auto photo = photoCell->ivPhoto();
        if (entry && photo) configureImage(*photo, indexPath.row(), PartIdTables::shared().rowCount(*list), *entry);
    }
    // A reused cell may still have the selected border from its former row.
    photoCell->setSelectMode(false);
    return cell;
}

// A missing path, or a cell that is absent or of another class, is passed over, so callers need
// not check whether a stored path still has a cell.
void GridPickerController::setSelectModeAt(CollectionView& collectionView,
                                           const std::optional<IndexPath>& indexPath, bool on) const {
    if (!indexPath) return;
    if (auto cell = std::dynamic_pointer_cast<GridPhotoCell>(collectionView.cellForItemAtIndexPath(*indexPath))) {
        cell->setSelectMode(on);
    }
}

void GridPickerController::didSelectItemAtIndexPath(CollectionView& collectionView, const IndexPath& indexPath) {
    // A positive maximum or -1 lets taps through; 0 and other negative values make the grid ignore
    // them.
    if (!(nMaxCount_ > 0 || nMaxCount_ == -1)) return;
    // Keeps this controller alive to the end of the method, even if the root controller's layout
    // below lets go of it.
    auto keep = shared_from_this();
    auto tapped = std::dynamic_pointer_cast<GridPhotoCell>(collectionView.cellForItemAtIndexPath(indexPath));
    auto& data = GeneralData::sharedInstance();
    const int category = s_ind_;

    std::optional<PersonSlot> slot;
    // With a pair, only the tapped cell is marked here; the mark of the previous one is removed
    // through didDeselectItemAtIndexPath.
    if (data.two_ind() != 0) {
        if (tapped) tapped->setSelectMode(true);
        data.setS_ind(category);
        slot = pairSlot(data.two_type_ind(), data.two_op_ind());
    } else {
        // Clear the marks of earlier picks: the man's hair cell whatever its flag says, then every picked cell of
        // both single persons, whichever category it was picked in, as index paths of this grid.
        setSelectModeAt(collectionView, data.c_indexPath(), false);
        for (PersonSlot person : {PersonSlot::c, PersonSlot::g}) {
            for (int k = 0; k < kPartCategoryCount; ++k) {
                if (data.flag(person, k) == 1) setSelectModeAt(collectionView, data.cell(person, k), false);
            }
        }
        // Marking comes after the clearing above, because the tapped cell may itself be an earlier
        // pick and would otherwise lose its border.
        if (tapped) tapped->setSelectMode(true);
        data.setS_ind(category);
        slot = singleSlot(data.sex_ind());
    }
    // The category is used as an index, so one out of range is not stored. With sex 1, category 1
    // and row 4, slot c gets flag 1, row 4 and this path for category 1. The clearing loop above
    // must run first, as it needs the old paths that are overwritten here.
    if (slot && category >= 0 && category < kPartCategoryCount) {
        data.setFlag(*slot, category, 1);
        data.setRow(*slot, category, std::int32_t(indexPath.row()));
        data.setCell(*slot, category, indexPath);
    }
    // Set before the root controller is called, so the click is already in place when its layout
    // code runs.
    data.setClick_ind(1);

    // Hand the pick to the current editor.
    if (!isViewLoaded()) return;
    // The method is called directly, so the root controller reacts before this one returns. A grid
    // outside a window has no one to notify, but its pick stays stored.
    if (auto* window = view()->window()) {
        if (auto root = window->rootViewController()) root->viewWillLayoutSubviews();
    }
}

// Only the border goes; the flag, row and path in GeneralData stay as they are.
void GridPickerController::didDeselectItemAtIndexPath(CollectionView&, const IndexPath& indexPath) {
    if (auto grid = cvPhotoList()) setSelectModeAt(*grid, indexPath, false);
}

// Sizes the cells by the current column count, whereas the nib's layout starts with the
// three-column size.
std::optional<platform::Size> GridPickerController::sizeForItemAtIndexPath(CollectionView&,
                                                                           const platform::CollectionViewFlowLayout&,
                                                                           const IndexPath&) {
    return cellSize(nColumnCount_);
}

// Three columns leave less than half a point of the width free, so a side inset of even one point
// would break the row.
std::optional<platform::EdgeInsets> GridPickerController::insetForSectionAtIndex(
    CollectionView&, const platform::CollectionViewFlowLayout&, std::int64_t) {
    return platform::EdgeInsets{0, 0, 0, 0};
}

platform::EdgeInsets GridPickerController::collectionViewLayout(CollectionView&,
                                                                const platform::CollectionViewFlowLayout&) const {
    return platform::EdgeInsets{0, 0, 0, 0};
}

}  // namespace catalogue
