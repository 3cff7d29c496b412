// The category grid: which list it shows, how its cells look, and the pick.

#include "catalogue/grid_picker_controller.h"
#include "platform/ui/touch.h"
#include "tests/catalogue/screens_fixture.h"

#include <gtest/gtest.h>

namespace cataloguetest {
namespace {

using catalogue::GridPhotoCell;
using catalogue::GridPickerController;
using platform::IndexPath;

// Shows real grids under one root and reads what a pick leaves in GeneralData. That object is
// shared by the whole process, so a test sets sex_ind and the two_ fields itself and relies on the
// base fixture to put them back to 0.
class GridTest : public CatalogueScreenTest {
protected:
    // A grid of `category` as the host configures it, shown at the top of a RecordingRoot's view.
    std::shared_ptr<GridPickerController> showGrid(int category, int maxCount = 1) {
        // Later calls in the same test reuse the root, because showRoot would make a new window
        // and a root whose layoutPasses starts again at 0.
        if (!root) root = showRoot();
        auto grid = std::make_shared<GridPickerController>();
        // The category, pick limit and column count go in before embed, which asks for the view
        // and runs a turn.
        grid->setS_ind(category);
        grid->setNMaxCount(maxCount);
        grid->setNColumnCount(3);
        embed(*root, grid, {0, 300, 320, 196});
        // Lays the list out at once, so that the cells exist when a test asks cellAt for them.
        grid->cvPhotoList()->layoutIfNeeded();
        return grid;
    }

    // Gives null when the list has no cell for the row. With 80-point cells, three to a line, the
    // 196-point frame shows items 0 to 8 before any scrolling.
    static std::shared_ptr<GridPhotoCell> cellAt(GridPickerController& grid, std::int64_t row) {
        return std::dynamic_pointer_cast<GridPhotoCell>(grid.cvPhotoList()->cellForItemAtIndexPath(IndexPath::forItem(row)));
    }
    // A cell configured for `row` by the grid's data source (also for rows scrolled out of sight).
    static std::shared_ptr<GridPhotoCell> configuredCell(GridPickerController& grid, std::int64_t row) {
        return std::dynamic_pointer_cast<GridPhotoCell>(
            grid.cellForItemAtIndexPath(*grid.cvPhotoList(), IndexPath::forItem(row)));
    }
    // 3.0 is the border width setSelectMode(true) sets; an unmarked cell has 0.5 or 0.4, depending
    // on the device.
    static bool marked(const GridPhotoCell& cell) { return cell.layer().borderWidth == 3.0; }

    std::shared_ptr<RecordingRoot> root;
    GeneralData& data = GeneralData::sharedInstance();
};

// Category 0 has 160 items for sex_ind 1 and 169 for 0. A sex_ind of 2 or -1, or category 17,
// gives an empty grid, not an error.
TEST_F(GridTest, ItemCountFollowsSexAndEditor) {
    struct Case {
        int sex;
        int twoInd;
        int category;
        std::int64_t items;
    };
    const Case cases[] = {
        {1, 0, 0, 160},  {1, 0, 9, 266},  {0, 0, 0, 169},  {0, 0, 9, 269}, {1, 0, 14, 62}, {0, 1, 14, 87},
        {1, 2, 14, 62},  {1, 0, 10, 143}, {1, 0, 1, 26},   {0, 0, 3, 22},  {1, 0, 16, 14}, {0, 0, 15, 40},
        {2, 0, 0, 0},    {2, 0, 5, 0},    {-1, 1, 16, 0},  {1, 0, 17, 0},
    };
    for (const auto& c : cases) {
        data.setSex_ind(c.sex);
        data.setTwo_ind(c.twoInd);
        // A bare controller is enough, since the count is asked of it directly; the collection
        // view is there just to fill the argument.
        GridPickerController grid;
        grid.setS_ind(c.category);
        auto view = platform::CollectionView::make();
        EXPECT_EQ(grid.numberOfItemsInSection(*view, 0), c.items)
            << "sex_ind " << c.sex << " two_ind " << c.twoInd << " category " << c.category;
    }
}

// With two_ind at 0, sex_ind 1 sends the pick to the c_ fields and leaves the g_ fields alone. The
// fields of category 0 carry no number, while those of category 5 end in 5.
TEST_F(GridTest, TapOnManHairRowTwelvePicksItAndRunsTheLayoutPassOnce) {
    data.setSex_ind(1);
    auto grid = showGrid(0);
    // Showing the grid may already have caused layout passes, so the test compares with this count
    // and not with 0.
    const int passesBefore = root->layoutPasses;

    grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(12));

    EXPECT_EQ(root->layoutPasses, passesBefore + 1);
    EXPECT_EQ(data.s_ind(), 0);
    EXPECT_EQ(data.c_ind(), 1);
    EXPECT_EQ(data.c_index(), 12);
    EXPECT_EQ(data.c_indexPath(), IndexPath::forItem(12));
    EXPECT_EQ(data.click_ind(), 1);
    EXPECT_EQ(data.g_ind(), 0);
    EXPECT_EQ(data.g_indexPath(), std::nullopt);

    // The same cell again: the same values, and the editor's pass runs again.
    grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(12));
    EXPECT_EQ(root->layoutPasses, passesBefore + 2);
    EXPECT_EQ(data.c_index(), 12);
    EXPECT_EQ(data.c_ind(), 1);
}

// The tap goes to the cell's own view and not to the list by index path, so the touch has to find
// its way to item 4. With sex_ind 0 the pick lands in the g_ fields.
TEST_F(GridTest, TapThroughTheTouchDispatchPicksTheCellUnderTheFinger) {
    data.setSex_ind(0);
    auto grid = showGrid(5);
    auto cell = cellAt(*grid, 4);
    ASSERT_TRUE(cell);
    const int passesBefore = root->layoutPasses;
    platform::tap(*cell);
    EXPECT_EQ(root->layoutPasses, passesBefore + 1);
    EXPECT_EQ(data.s_ind(), 5);
    EXPECT_EQ(data.g_ind5(), 1);
    EXPECT_EQ(data.g_index5(), 4);
    EXPECT_TRUE(marked(*cell));
}

TEST_F(GridTest, PickGuardLetsOnlyPositiveCountsAndMinusOneThrough) {
    data.setSex_ind(1);
    const std::pair<int, bool> cases[] = {{0, false}, {-2, false}, {-1, true}, {1, true}, {4, true}};
    for (auto [maxCount, counts] : cases) {
        // GeneralData outlives each round. Without the reset, the c_ind2 of 1 left by maxCount -1
        // would let the rounds for 1 and 4 pass even if they wrote nothing. The reset also puts
        // sex_ind at 0, so it is set again.
        resetGeneralData();
        data.setSex_ind(1);
        // A value other than the grid's category 2, so that a refused pick shows: s_ind must still
        // be 7 afterwards.
        data.setS_ind(7);
        auto grid = showGrid(2, maxCount);
        const int passesBefore = root->layoutPasses;
        grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(3));
        EXPECT_EQ(root->layoutPasses, passesBefore + (counts ? 1 : 0)) << "nMaxCount " << maxCount;
        EXPECT_EQ(data.s_ind(), counts ? 2 : 7) << "nMaxCount " << maxCount;
        EXPECT_EQ(data.c_ind2(), counts ? 1 : 0) << "nMaxCount " << maxCount;
        EXPECT_EQ(data.c_index2(), counts ? 3 : 0) << "nMaxCount " << maxCount;
        EXPECT_EQ(data.click_ind(), counts ? 1 : 0) << "nMaxCount " << maxCount;
        // The next round shows its grid at the same frame under the same root, so this view comes
        // off first.
        grid->view()->removeFromSuperview();
    }
}

// two_type_ind chooses the pair of slots and two_op_ind the side: 0 is the first slot, while 1 and
// 7 both lead to the second. Kind 1 with person 1 therefore writes flag 1, row 3 and the cell to
// rg.
TEST_F(GridTest, PairPicksGoToTheSlotOfKindAndPerson) {
    struct Case {
        int kind;
        int person;
        PersonSlot slot;
    };
    const Case cases[] = {
        {0, 0, PersonSlot::lc}, {0, 1, PersonSlot::rc},  {1, 0, PersonSlot::lg},
        {1, 1, PersonSlot::rg}, {2, 0, PersonSlot::lc2}, {2, 7, PersonSlot::rg2},
    };
    // One grid serves all the cases, although two_ind is still 0 when it is shown: the pick reads
    // the pair fields at the moment of the tap.
    auto grid = showGrid(16);
    for (const auto& c : cases) {
        resetGeneralData();
        data.setSex_ind(1);  // a pair pick ignores the sex
        data.setTwo_ind(1);
        data.setTwo_type_ind(c.kind);
        data.setTwo_op_ind(c.person);
        grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(3));
        EXPECT_EQ(data.s_ind(), 16);
        EXPECT_EQ(data.flag(c.slot, 16), 1) << personSlotPrefix(c.slot);
        EXPECT_EQ(data.row(c.slot, 16), 3) << personSlotPrefix(c.slot);
        EXPECT_EQ(data.cell(c.slot, 16), IndexPath::forItem(3)) << personSlotPrefix(c.slot);
        // sex_ind is 1, so a pick wrongly treated as single would show up in c_ind16.
        EXPECT_EQ(data.c_ind16(), 0);
        EXPECT_EQ(data.g_ind16(), 0);
    }
    // The acceptance case by its field names: the right woman of a woman-and-woman pair on the shortcut grid.
    resetGeneralData();
    data.setTwo_ind(1);
    data.setTwo_type_ind(1);
    data.setTwo_op_ind(1);
    grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(3));
    // This is the pick of kind 1 and person 1 again, read through the named fields, which ties
    // rg_ind16 to flag(PersonSlot::rg, 16).
    EXPECT_EQ(data.rg_ind16(), 1);
    EXPECT_EQ(data.rg_index16(), 3);
    EXPECT_EQ(data.rg_indexPath16(), IndexPath::forItem(3));
}

// Kind 3 is outside the known kinds 0 to 2. s_ind, click_ind and the layout pass do not depend on
// finding a slot.
TEST_F(GridTest, PairPickOfAnUnknownKindWritesNoSlotButStillReachesTheEditor) {
    data.setSex_ind(1);
    data.setTwo_ind(1);
    data.setTwo_type_ind(3);
    auto grid = showGrid(4);
    const int passesBefore = root->layoutPasses;
    grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(2));
    EXPECT_EQ(root->layoutPasses, passesBefore + 1);
    EXPECT_EQ(data.s_ind(), 4);
    EXPECT_EQ(data.click_ind(), 1);
    // Looks at every slot, since a wrong default could land in any of them.
    for (int slot = 0; slot < kPersonSlotCount; ++slot) EXPECT_EQ(data.flag(PersonSlot(slot), 4), 0);
}

TEST_F(GridTest, SinglePickWithAnUnknownSexWritesNoSlot) {
    data.setSex_ind(1);
    auto grid = showGrid(6);
    data.setSex_ind(5);  // the grid keeps its cells; the pick finds no person
    // Calls the delegate method directly: a list that counted its items again for an unknown sex
    // would have no row 1 to tap.
    grid->didSelectItemAtIndexPath(*grid->cvPhotoList(), IndexPath::forItem(1));
    EXPECT_EQ(data.s_ind(), 6);
    EXPECT_EQ(data.click_ind(), 1);
    EXPECT_EQ(data.c_ind6(), 0);
    EXPECT_EQ(data.g_ind6(), 0);
}

// Stored picks of other categories are applied to this grid by row. Row 0 loses its mark through
// c_indexPath and row 1 through the flagged pick of category 9. Row 4 keeps its mark because
// c_ind7 is 0, and row 5 because no stored pick names it.
TEST_F(GridTest, SinglePickClearsTheMarksOfEarlierPicksOnThisGrid) {
    data.setSex_ind(1);
    auto grid = showGrid(2);
    // setSelectMode draws the border without selecting the item in the list, so the list's own
    // deselection cannot be what clears these marks.
    for (int row : {0, 1, 4, 5}) cellAt(*grid, row)->setSelectMode(true);
    // c_indexPath is cleared whatever c_ind holds; other flagged picks are cleared as index paths of this grid;
    // a picked cell whose flag is 0 (apart from c_indexPath) keeps its mark.
    data.setC_ind(0);
    data.setC_indexPath(IndexPath::forItem(0));
    data.setG_ind9(1);
    data.setG_indexPath9(IndexPath::forItem(1));
    data.setC_ind7(0);
    data.setC_indexPath7(IndexPath::forItem(4));
    data.setG_ind11(1);  // a flag without a cell is skipped
    data.setC_ind12(1);
    data.setC_indexPath12(IndexPath::forItem(150));  // no visible cell there

    grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(2));

    EXPECT_FALSE(marked(*cellAt(*grid, 0)));
    EXPECT_FALSE(marked(*cellAt(*grid, 1)));
    EXPECT_TRUE(marked(*cellAt(*grid, 2)));
    EXPECT_TRUE(marked(*cellAt(*grid, 4)));
    EXPECT_TRUE(marked(*cellAt(*grid, 5)));
    EXPECT_EQ(data.c_ind2(), 1);
    EXPECT_EQ(data.c_index2(), 2);
}

// A pair pick clears no marks of its own. Row 0 is even the flagged pick of lc2, the slot about to
// be written, and still keeps its border. Row 1 loses its mark later because the tap had selected
// it in the list.
TEST_F(GridTest, PairPickLeavesEarlierMarksToTheCollectionViewsDeselection) {
    data.setTwo_ind(1);
    // two_op_ind is still 0 from the reset, so kind 2 means slot lc2.
    data.setTwo_type_ind(2);
    auto grid = showGrid(8);
    cellAt(*grid, 0)->setSelectMode(true);  // marked, but not selected in the collection view
    data.setLc2_indexPath8(IndexPath::forItem(0));
    data.setLc2_ind8(1);
    grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(1));
    EXPECT_TRUE(marked(*cellAt(*grid, 0)));
    EXPECT_TRUE(marked(*cellAt(*grid, 1)));
    // The next pick deselects row 1 in the collection view, which clears its mark.
    grid->cvPhotoList()->tapItemAtIndexPath(IndexPath::forItem(2));
    EXPECT_FALSE(marked(*cellAt(*grid, 1)));
    EXPECT_TRUE(marked(*cellAt(*grid, 2)));
    EXPECT_EQ(data.lc2_index8(), 2);
}

// The editor is the window's root controller, and here there is neither window nor root. The pick
// must still store its result.
TEST_F(GridTest, PickOutsideAWindowWritesTheStateAndCallsNoEditor) {
    data.setSex_ind(0);
    auto grid = std::make_shared<GridPickerController>();
    grid->setS_ind(13);
    grid->setNMaxCount(1);
    grid->setNColumnCount(3);
    // The view is never added to a window; asking for it is enough to have cvPhotoList for the
    // call below.
    grid->view();
    grid->didSelectItemAtIndexPath(*grid->cvPhotoList(), IndexPath::forItem(5));
    EXPECT_EQ(data.g_ind13(), 1);
    EXPECT_EQ(data.g_index13(), 5);
}

// A swatch is a one-point image stretched over the cell, hence ScaleToFill. The last row holds a
// 128 by 96 picture, which keeps its proportions with ScaleAspectFit.
TEST_F(GridTest, ColourRowsAreSwatchesAndTheLastRowShowsSelectColor) {
    data.setSex_ind(1);
    auto hairColour = showGrid(1);
    auto first = configuredCell(*hairColour, 0);
    ASSERT_TRUE(first->ivPhoto()->image());
    EXPECT_EQ(first->ivPhoto()->contentMode(), platform::ContentMode::ScaleToFill);
    EXPECT_EQ(first->ivPhoto()->image()->size(), (platform::Size{1, 1}));
    EXPECT_EQ(first->ivPhoto()->image()->pixel(0, 0), (platform::Rgba{0x28, 0x28, 0x28, 255}));
    auto white = configuredCell(*hairColour, 13);
    EXPECT_EQ(white->ivPhoto()->image()->pixel(0, 0), (platform::Rgba{255, 255, 255, 255}));

    // An ASSERT inside a lambda leaves just the lambda, so a missing image ends this one check and
    // the test goes on to the next grid.
    auto expectSelectColor = [](GridPhotoCell& cell) {
        ASSERT_TRUE(cell.ivPhoto()->image());
        EXPECT_EQ(cell.ivPhoto()->contentMode(), platform::ContentMode::ScaleAspectFit);
        EXPECT_EQ(cell.ivPhoto()->image()->size(), (platform::Size{128, 96}));
        EXPECT_FALSE(marked(cell));
    };
    // Category 1 has 26 items for sex_ind 1, which makes 25 the last row.
    expectSelectColor(*configuredCell(*hairColour, 25));
    auto skinColour = showGrid(3);
    EXPECT_EQ(configuredCell(*skinColour, 20)->ivPhoto()->image()->pixel(0, 0),
              (platform::Rgba{0xfe, 0xd1, 0xce, 255}));
    expectSelectColor(*configuredCell(*skinColour, 21));
}

TEST_F(GridTest, ThumbnailsComeFromTheBundleAndDifferFromRowToRow) {
    data.setSex_ind(1);
    auto hair = showGrid(0);
    auto shown = configuredCell(*hair, 0);  // "pic_s1_0" is in the bundle
    ASSERT_TRUE(shown->ivPhoto()->image());
    EXPECT_EQ(shown->ivPhoto()->contentMode(), platform::ContentMode::ScaleAspectFit);
    auto second = configuredCell(*hair, 1);  // "pic_s1_20084", drawn at build time like every thumbnail
    ASSERT_TRUE(second->ivPhoto()->image());
    // Compares pixels, so two rows that show the same picture under different names would fail.
    EXPECT_NE(second->ivPhoto()->image()->rgba(), shown->ivPhoto()->image()->rgba());
    auto feature = showGrid(7);
    auto showNo = configuredCell(*feature, 0);
    EXPECT_TRUE(showNo->ivPhoto()->image());
}

// Of the column counts 2, 3 and 4, just 3 draws swatches. With 2, row 25 gets its picture but
// stays at ScaleToFill, where 3 columns give ScaleAspectFit, and the swatch row 0 gets no image.
TEST_F(GridTest, OtherColumnCountsConfigureTheImageTheirOwnWay) {
    data.setSex_ind(1);
    auto grid = showGrid(1);
    grid->setNColumnCount(4);
    auto untouched = configuredCell(*grid, 25);
    EXPECT_FALSE(untouched->ivPhoto()->image());  // a fresh cell: column count 4 leaves the image view alone
    grid->setNColumnCount(2);
    auto named = configuredCell(*grid, 25);
    EXPECT_TRUE(named->ivPhoto()->image());
    EXPECT_EQ(named->ivPhoto()->contentMode(), platform::ContentMode::ScaleToFill);  // kept
    auto swatch = configuredCell(*grid, 0);
    EXPECT_FALSE(swatch->ivPhoto()->image());
}

TEST_F(GridTest, SelectModeIsTheCellBorder) {
    GridPhotoCell cell({0, 0, 106.55, 80});
    cell.setSelectMode(true);
    EXPECT_EQ(cell.layer().borderWidth, 3.0);
    EXPECT_EQ(cell.layer().borderColor, (platform::Color{141 / 255.0, 195 / 255.0, 4 / 255.0, 1}));
    cell.setSelectMode(false);
    EXPECT_EQ(cell.layer().borderWidth, 0.5);
    EXPECT_EQ(cell.layer().borderColor, (platform::Color{200 / 255.0, 214 / 255.0, 197 / 255.0, 1}));
    // The width is chosen while setSelectMode runs, so after the change of device it has to be
    // called again before 0.4 shows.
    ASSERT_TRUE(platform::Device::select("iphone4-ios6").ok());
    cell.setSelectMode(false);
    EXPECT_EQ(cell.layer().borderWidth, 0.4);
}

// Height depends on both screen and system: the iphone4 profiles give 152 on ios7 and 142 on ios6,
// while both iphone5 profiles give 196. Three cells just fit the 320-point width: 3 x 106.55 is
// 319.65, and 3 x 106.6 is 319.8.
TEST_F(GridTest, GridFrameAndCellSizeFollowTheDevice) {
    struct Case {
        const char* profile;
        double height;
        platform::Size cell;
    };
    const Case cases[] = {
        {"iphone5-ios7", 196, {106.55, 80}},
        {"iphone4-ios7", 152, {106.55, 65}},
        {"iphone5-ios6", 196, {106.6, 75}},
        {"iphone4-ios6", 142, {106.6, 55}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::Device::select(c.profile).ok());
        EXPECT_EQ(GridPickerController::gridFrame(), (platform::Rect{0, 0, 320, c.height})) << c.profile;
        EXPECT_EQ(GridPickerController::cellSize(3), c.cell) << c.profile;
    }
    // The last profile of the table, iphone4-ios6, is still selected here. Four cells take 4 x 77
    // = 308 points and two take 316, so both fit in 320. Five columns have no size and give 0 by
    // 0.
    EXPECT_EQ(GridPickerController::cellSize(4), (platform::Size{77, 77}));
    EXPECT_EQ(GridPickerController::cellSize(2), (platform::Size{158, 158}));
    EXPECT_EQ(GridPickerController::cellSize(5), (platform::Size{0, 0}));
}

TEST_F(GridTest, LayoutAndScrollingPutTheGridBackAtItsFrame) {
    data.setSex_ind(1);
    auto grid = showGrid(11);
    auto list = grid->cvPhotoList();
    list->setFrame({5, 5, 100, 100});
    grid->viewWillLayoutSubviews();
    EXPECT_EQ(list->frame(), (platform::Rect{0, 0, 320, 196}));
    // The layout pass has just put the frame right, so it is moved off again; otherwise the scroll
    // check would pass without the scroll doing anything.
    list->setFrame({5, 5, 100, 100});
    // The item frame checked below is in content coordinates: item 4 is in the second line, one
    // 80-point cell height down, whatever this offset is.
    list->setContentOffset({0, 80});  // a scroll event
    EXPECT_EQ(list->frame(), (platform::Rect{0, 0, 320, 196}));
    // Three cells to a row, no insets.
    EXPECT_EQ(list->frameForItemAtIndexPath(IndexPath::forItem(4))->y(), 80);
    // Both inset answers are zero on every side: the one the layout asks for a section, and the two-argument one.
    const platform::EdgeInsets zero{0, 0, 0, 0};
    EXPECT_EQ(grid->insetForSectionAtIndex(*list, list->collectionViewLayout(), 0), zero);
    EXPECT_EQ(grid->collectionViewLayout(*list, list->collectionViewLayout()), zero);
}

// Each pair of digits is one channel divided by 255, in the order red, green, blue, and alpha is
// 1. "80" is 128, so green becomes 128 / 255. Upper and lower case digits both work.
TEST_F(GridTest, GetColorReadsSixHexDigits) {
    EXPECT_EQ(GridPickerController::getColor("ff8000"), platform::Color::rgba(1, 128 / 255.0, 0, 1));
    EXPECT_EQ(GridPickerController::getColor("FFFFFF"), platform::Color::rgba(1, 1, 1, 1));
    EXPECT_EQ(GridPickerController::getColor("340002"), platform::Color::rgba(0x34 / 255.0, 0, 2 / 255.0, 1));
}

// The first digit is the value divided by 16 and the second the remainder: 171 is 10 x 16 + 11, so
// "AB". Values below 16 keep a leading zero, which holds every channel at two digits.
TEST_F(GridTest, ToHexWritesTwoDigitsHighFirst) {
    const std::pair<int, const char*> cases[] = {{0, "00"}, {9, "09"}, {10, "0A"}, {15, "0F"}, {16, "10"},
                                                 {127, "7F"}, {171, "AB"}, {255, "FF"}};
    for (const auto& [value, digits] : cases) EXPECT_EQ(GridPickerController::ToHex(value), digits) << value;
}

TEST_F(GridTest, ImageWithColorIsOnePointFilledWithTheColour) {
    for (const auto& [profile, scale] : {std::pair{"iphone3-ios6", 1.0}, std::pair{"iphone5-ios7", 2.0}}) {
        // The image takes its scale from the selected device, so the profile is chosen before the
        // image is made.
        ASSERT_TRUE(platform::Device::select(profile).ok());
        auto image = catalogue::imageWithColor(platform::Color::rgba(1, 128 / 255.0, 0, 1));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (platform::Size{1, 1}));
        EXPECT_EQ(image->scale(), scale);
        // pixel() counts pixels, not points: at scale 2 the one-point image has four of them, and
        // each must be filled.
        for (int y = 0; y < int(scale); ++y) {
            for (int x = 0; x < int(scale); ++x) EXPECT_EQ(image->pixel(x, y), (platform::Rgba{255, 128, 0, 255}));
        }
    }
    // Half of 255 is 127.5 and the stored alpha is 128, so the value is rounded and not cut off.
    auto seeThrough = catalogue::imageWithColor(platform::Color::rgba(0, 0, 1, 0.5));
    EXPECT_EQ(seeThrough->pixel(0, 0).a, 128);
}

}  // namespace
}  // namespace cataloguetest
