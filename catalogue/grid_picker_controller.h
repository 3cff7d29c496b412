#pragma once
// One category page of the part catalogue: a scrolling grid of thumbnails (or colour swatches) of one part category.
// A tap on a cell is a pick: the grid writes the category, the picked flag, the row and the cell's index path for
// the person being edited into GeneralData and then runs the layout pass of the window's root view controller (the
// current editor), which turns the row into a part id and a page call. The grid keeps no record of picks of its own:
// the only marks are the cells' select modes.
//
// The grid's view and collection view come from the nib "GridPickerController", its cells from the nib
// "GridPhotoCell" (catalogue_resources.h registers both). Which list a grid shows is read from GeneralData at each
// call: `sex_ind` chooses the man's or the woman's hair and cloth lists (any other value empties every grid) and
// `two_ind` 1 the two-person bubble list.

#include "catalogue/part_id_tables.h"
#include "platform/graphics/image.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view_controller.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

class GridPickerController;

// A 1 x 1 point image (at the main screen's scale) filled with the colour: a colour row's swatch, which the grid's
// image view stretches over the cell. nullptr when the bitmap cannot be made.
platform::ImagePtr imageWithColor(const platform::Color& color);

// What a grid could report to the page that holds it; the catalogue grid sends neither operation.
class GridPickerControllerDelegate {
public:
    virtual ~GridPickerControllerDelegate() = default;
    virtual void didCancelGridPickerController(GridPickerController& picker) { (void)picker; }
    virtual void didSelectPhotosFromGridPickerController(GridPickerController& picker,
                                                         const std::vector<platform::ImagePtr>& result) {
        (void)picker, (void)result;
    }
};

// A grid cell: the thumbnail or swatch in `ivPhoto`, and a select mode drawn as the cell layer's border.
class GridPhotoCell : public platform::CollectionViewCell {
public:
    explicit GridPhotoCell(const platform::Rect& frame = {});
    std::string className() const override { return "GridPhotoCell"; }

    std::shared_ptr<platform::ImageView> ivPhoto() const { return ivPhoto_.lock(); }
    void setIvPhoto(const std::shared_ptr<platform::ImageView>& view) { ivPhoto_ = view; }

    // On: a 3-point green border; off: a thin grey-green border (0.5 points from system 7 on, 0.4 before). The photo
    // is fully opaque in both.
    void setSelectMode(bool on);

    static constexpr platform::Color kSelectedBorder{141 / 255.0, 195 / 255.0, 4 / 255.0, 1.0};
    static constexpr platform::Color kUnselectedBorder{200 / 255.0, 214 / 255.0, 197 / 255.0, 1.0};

private:
    std::weak_ptr<platform::ImageView> ivPhoto_;
};

class GridPickerController : public platform::ViewController,
                             public platform::CollectionViewDataSource,
                             public platform::CollectionViewDelegate {
public:
    static constexpr const char* kNibName = "GridPickerController";
    static constexpr const char* kCellNibName = "GridPhotoCell";
    static constexpr const char* kCellReuseIdentifier = "GridPhotoCell";

    explicit GridPickerController(std::string nibName = kNibName);

    std::string className() const override { return "GridPickerController"; }
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    // ---- configuration (the host sets these once) ----
    int s_ind() const { return s_ind_; }  // the grid's part category, 0-16
    void setS_ind(int category) { s_ind_ = category; }
    // Pick guard: a tap counts only when this is above 0 or equal to -1.
    int nMaxCount() const { return nMaxCount_; }
    void setNMaxCount(int count) { nMaxCount_ = count; }
    // Cell layout: 3, 4, 2 or other.
    int nColumnCount() const { return nColumnCount_; }
    void setNColumnCount(int count) { nColumnCount_ = count; }
    int nResultType() const { return nResultType_; }
    void setNResultType(int type) { nResultType_ = type; }
    std::shared_ptr<GridPickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GridPickerControllerDelegate>& delegate) { delegate_ = delegate; }

    // ---- outlet (set by the nib) ----
    std::shared_ptr<platform::CollectionView> cvPhotoList() const { return cvPhotoList_.lock(); }
    void setCvPhotoList(const std::shared_ptr<platform::CollectionView>& view) { cvPhotoList_ = view; }

    // ---- what the grid shows ----
    // The list shown now (nothing when `sex_ind` is neither 0 nor 1: the grid is empty).
    std::optional<GridList> shownList() const;
    // The colour of a six-digit hexadecimal text (red, green, blue pairs), alpha 1.
    static platform::Color getColor(std::string_view text);
    // Two hexadecimal digits of 0-255, the high one first, 10 to 15 written "A" to "F" (nothing in the grid asks).
    static std::string ToHex(int value);
    // The grid view's frame: 320 wide; 196 high on a 568-point screen, else 152 from system 7 on and 142 before.
    static platform::Rect gridFrame();
    // The cell size for a column count.
    static platform::Size cellSize(int columnCount);

    // ---- collection view data source and delegate ----
    std::int64_t numberOfItemsInSection(platform::CollectionView& collectionView, std::int64_t section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItemAtIndexPath(platform::CollectionView& collectionView,
                                                                        const platform::IndexPath& indexPath) override;
    // The pick.
    void didSelectItemAtIndexPath(platform::CollectionView& collectionView,
                                  const platform::IndexPath& indexPath) override;
    void didDeselectItemAtIndexPath(platform::CollectionView& collectionView,
                                    const platform::IndexPath& indexPath) override;
    std::optional<platform::Size> sizeForItemAtIndexPath(platform::CollectionView& collectionView,
                                                         const platform::CollectionViewFlowLayout& layout,
                                                         const platform::IndexPath& indexPath) override;
    std::optional<platform::EdgeInsets> insetForSectionAtIndex(platform::CollectionView& collectionView,
                                                               const platform::CollectionViewFlowLayout& layout,
                                                               std::int64_t section) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    // Zero insets, as insetForSectionAtIndex answers; the collection view never asks this one (it is no operation of
    // its layout's delegate).
    platform::EdgeInsets collectionViewLayout(platform::CollectionView& collectionView,
                                              const platform::CollectionViewFlowLayout& layout) const;

private:
    void configureImage(platform::ImageView& imageView, std::int64_t row, std::int64_t rowCount,
                        std::string_view entry) const;
    void setSelectModeAt(platform::CollectionView& collectionView, const std::optional<platform::IndexPath>& indexPath,
                         bool on) const;

    int s_ind_ = 0;
    int nMaxCount_ = 0;
    int nColumnCount_ = 0;
    int nResultType_ = 0;
    std::weak_ptr<GridPickerControllerDelegate> delegate_;
    std::weak_ptr<platform::CollectionView> cvPhotoList_;
};

}  // namespace catalogue
