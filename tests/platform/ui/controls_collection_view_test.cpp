/*
 * Checks a collection view from layout through cell reuse to selection. The Grid class acts as
 * data source and delegate: the view asks it for counts, sizes and cells, and it writes each
 * selection callback into a list that the tests compare. PhotoCell counts constructions and reuses
 * in static counters, which the grid fixture zeroes before each test. The later tests use smaller
 * setups of their own for row arithmetic, registration errors, cells from nibs and the selected
 * background.
 */
#include "controls_fixture.h"

#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/touch.h"

#include <set>

using namespace platform;
using namespace controlstest;

namespace {

class CollectionViewTest : public ControlsTest {};

// A cell with a picture, counting how many were ever made and how often they were reused.
class PhotoCell : public CollectionViewCell {
public:
    PhotoCell() {
        ++made;
        photo = ImageView::make(bounds());
        // The picture is sized from the cell's bounds at construction; the mask lets it follow
        // when the layout gives the cell its real frame.
        photo->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        contentView().addSubview(photo);
    }
    std::string className() const override { return "GridPhotoCell"; }
    void prepareForReuse() override {
        // The base class clears the selection here, so leaving this call out would let a reused
        // cell appear selected for its new item.
        CollectionViewCell::prepareForReuse();
        ++reused;
    }
    std::shared_ptr<ImageView> photo;
    std::int64_t shownItem = -1;
    // Both counters are shared by all cells of the program, so a test that reads them has to start
    // from zero.
    static inline int made = 0;
    static inline int reused = 0;
};

// A grid of `count` items of the catalogue's three-column size, recording the selection callbacks.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t section) override {
        ++countQueries;
        // Sections other than the first are reported as empty.
        return section == 0 ? count : 0;
    }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view, const IndexPath& ip) override {
        // Registering the same identifier again must keep the queued cells, since the reuse test
        // expects no new ones after scrolling.
        view.registerClass<PhotoCell>("GridPhotoCell");  // registered on every call, as the grid does
        // The cast holds because PhotoCell is the class registered under this identifier just
        // above.
        auto cell = std::static_pointer_cast<PhotoCell>(view.dequeueReusableCell("GridPhotoCell", ip));
        cell->shownItem = ip.item;
        return cell;
    }
    void didSelectItemAtIndexPath(CollectionView& view, const IndexPath& ip) override {
        auto cell = view.cellForItemAtIndexPath(ip);
        // The cell can be null for an item that is out of sight, hence the check. The word
        // "marked" proves that the cell was already selected when the delegate was told.
        calls.push_back("select " + std::to_string(ip.item) + (cell && cell->isSelected() ? " marked" : ""));
    }
    void didDeselectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
        calls.push_back("deselect " + std::to_string(ip.item));
    }
    std::optional<Size> sizeForItemAtIndexPath(CollectionView&, const CollectionViewFlowLayout&,
                                               const IndexPath&) override {
        // Three cells take 319.65 of the 320 points, so a row has 0.35 points left over to spread
        // between them.
        return Size{106.55, 80};
    }
    std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView&, const CollectionViewFlowLayout&,
                                                     std::int64_t) override {
        return EdgeInsets{};
    }

    std::int64_t count = 160;
    int countQueries = 0;
    std::vector<std::string> calls;
};

class GridTest : public CollectionViewTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it prepares the clock and application that the view
        // works with.
        CollectionViewTest::SetUp();
        PhotoCell::made = PhotoCell::reused = 0;
        CollectionViewFlowLayout layout;
        // With 0.35 points to spare, a minimum spacing above 0.175 would push the third cell onto
        // the next row.
        layout.minimumInteritemSpacing = 0;
        layout.minimumLineSpacing = 0;
        view = CollectionView::make({0, 0, 320, 196}, layout);
        view->setDataSource(grid);
        view->setDelegate(grid);
    }
    std::shared_ptr<Grid> grid = std::make_shared<Grid>();
    CollectionView::Ptr view;
};

TEST_F(GridTest, ThreeCellsOfTheGridSizeFillARow) {
    EXPECT_EQ(view->numberOfItems(), 160);
    EXPECT_EQ(view->frameForItemAtIndexPath(IndexPath::forItem(0)), Rect(0, 0, 106.55, 80));
    auto second = view->frameForItemAtIndexPath(IndexPath::forItem(1)).value();
    auto third = view->frameForItemAtIndexPath(IndexPath::forItem(2)).value();
    EXPECT_NEAR(third.maxX(), 320, 1e-9);  // the row is spread to the full width
    // Both gaps are equal, about 0.175 points; the comparison has a tolerance because the
    // positions are sums of fractions.
    EXPECT_NEAR(second.x() - 106.55, third.x() - second.maxX(), 1e-9);
    EXPECT_EQ(view->frameForItemAtIndexPath(IndexPath::forItem(3)), Rect(0, 80, 106.55, 80));
    // Items run from 0 to 159, so 160 is the first index without a frame.
    EXPECT_FALSE(view->frameForItemAtIndexPath(IndexPath::forItem(160)).has_value());
    EXPECT_EQ(view->contentSize(), (Size{320, 54 * 80}));  // 160 items: 53 full rows and one of one
}

TEST_F(GridTest, OnlyVisibleItemsHaveCellsAndScrolledOutCellsAreReused) {
    // 196 points high: rows 0, 1 and 2 (up to y 240) are visible.
    auto cells = view->visibleCells();
    EXPECT_EQ(cells.size(), 9u);
    EXPECT_EQ(PhotoCell::made, 9);
    EXPECT_EQ(view->indexPathsForVisibleItems().front(), IndexPath::forItem(0));
    EXPECT_EQ(view->indexPathsForVisibleItems().back(), IndexPath::forItem(8));
    auto first = view->cellForItemAtIndexPath(IndexPath::forItem(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->reuseIdentifier(), "GridPhotoCell");
    EXPECT_EQ(first->superview(), view.get());
    EXPECT_EQ(first->frame(), Rect(0, 0, 106.55, 80));
    EXPECT_EQ(view->indexPathForCell(*first), IndexPath::forItem(0));

    view->setContentOffset({0, 800});  // rows 10 to 12
    EXPECT_EQ(view->visibleCells().size(), 9u);
    EXPECT_EQ(PhotoCell::made, 9);  // every cell came from the reuse queue
    EXPECT_EQ(PhotoCell::reused, 9);
    EXPECT_EQ(first->superview(), view.get());
    // Which queued cell serves which item is left open, so only the range is checked: row 10
    // begins with item 30 and row 12 ends with item 38.
    EXPECT_GE(std::static_pointer_cast<PhotoCell>(first)->shownItem, 30);
    EXPECT_LE(std::static_pointer_cast<PhotoCell>(first)->shownItem, 38);
    EXPECT_EQ(view->cellForItemAtIndexPath(IndexPath::forItem(0)), nullptr);

    // Dragging by 4000 from offset 800 aims at 4800, past the last valid offset of 4320 - 196 =
    // 4124, where the view stands after the clock has advanced.
    view->simulateDrag({0, -4000});  // to the end: the last row holds one item
    clock->advance(0.3);
    EXPECT_EQ(view->contentOffset().y, 54 * 80 - 196);
    EXPECT_NE(view->cellForItemAtIndexPath(IndexPath::forItem(159)), nullptr);
    // At an offset between rows, 196 points can touch four rows of 80, which needs 12 cells at
    // once; that is the upper bound.
    EXPECT_LE(PhotoCell::made, 12);
}

TEST_F(GridTest, ATapSelectsThroughTheTouchDispatch) {
    auto window = makeWindow();
    window->addSubview(view);
    runTurn();
    // The view sits at the window's origin, so window points and grid points are the same here.
    auto result = tapAt(*window, {160, 100});  // item 4: second row, middle column
    EXPECT_TRUE(result.delivered());
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"select 4 marked"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath::forItem(4)}));

    // Another cell: the first is deselected first; the same cell again: selected again.
    tapAt(*window, {10, 10});
    tapAt(*window, {10, 10});
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"select 4 marked", "deselect 4", "select 0 marked",
                                                      "select 0 marked"}));
    // Item 4 is still in sight, so its cell exists and can be asked directly.
    EXPECT_FALSE(view->cellForItemAtIndexPath(IndexPath::forItem(4))->isSelected());

    view->setAllowsSelection(false);
    tapAt(*window, {160, 100});
    // With selection off the tap neither selects item 4 nor deselects item 0, so the list keeps
    // its four entries.
    EXPECT_EQ(grid->calls.size(), 4u);
}

TEST_F(GridTest, MultipleSelectionTogglesAndCodeSelectsQuietly) {
    view->setAllowsMultipleSelection(true);
    view->tapItemAtIndexPath(IndexPath::forItem(1));
    view->tapItemAtIndexPath(IndexPath::forItem(2));
    // With multiple selection on, a second tap on a selected item takes it out again and leaves
    // the others alone.
    view->tapItemAtIndexPath(IndexPath::forItem(1));
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"select 1 marked", "select 2 marked", "deselect 1"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath::forItem(2)}));

    grid->calls.clear();
    view->setAllowsMultipleSelection(false);
    view->selectItem(IndexPath::forItem(5));
    view->deselectItem(IndexPath::forItem(2));
    // Selecting and deselecting from code changes the cells without telling the delegate; only
    // taps do that.
    EXPECT_TRUE(grid->calls.empty());
    EXPECT_TRUE(view->cellForItemAtIndexPath(IndexPath::forItem(5))->isSelected());
    view->tapItemAtIndexPath(IndexPath::forItem(400));  // no such item
    EXPECT_TRUE(grid->calls.empty());
}

TEST_F(GridTest, ReloadDataAsksTheDataSourceAgain) {
    // This first look creates the nine cells that the reload is later expected to draw on.
    EXPECT_EQ(view->visibleCells().size(), 9u);
    int queries = grid->countQueries;
    grid->count = 4;
    view->reloadData();
    EXPECT_EQ(view->numberOfItems(), 4);
    // Only an increase is required, as the number of times the view asks for the count is not
    // fixed.
    EXPECT_GT(grid->countQueries, queries);
    EXPECT_EQ(view->visibleCells().size(), 4u);
    EXPECT_EQ(PhotoCell::made, 9);  // the old cells served again
    grid->count = 0;
    view->reloadData();
    EXPECT_TRUE(view->visibleCells().empty());
    // Without items the content keeps the view's width and has no height.
    EXPECT_EQ(view->contentSize(), (Size{320, 0}));
}

TEST_F(CollectionViewTest, FlowLayoutRowsAndInsets) {
    struct Source : CollectionViewDataSource {
        std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return 5; }
        std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& v, const IndexPath& ip) override {
            return v.dequeueReusableCell("cell", ip);
        }
    };
    auto source = std::make_shared<Source>();
    CollectionViewFlowLayout layout;
    layout.itemSize = {100, 40};
    layout.minimumInteritemSpacing = 10;
    layout.minimumLineSpacing = 5;
    layout.sectionInset = {10, 10, 10, 10};
    auto view = CollectionView::make({0, 0, 320, 100}, layout);
    view->registerClass<CollectionViewCell>("cell");
    view->setDataSource(source);
    // 300 points of room: two items per row (three would need 320), spread to the edges; the last row keeps the
    // minimum spacing from the left.
    EXPECT_EQ(view->frameForItemAtIndexPath(IndexPath::forItem(0)), Rect(10, 10, 100, 40));
    // The second cell ends at the right inset: 320 - 10 - 100 = 210, which leaves a gap of 110
    // where the minimum is 10.
    EXPECT_EQ(view->frameForItemAtIndexPath(IndexPath::forItem(1)), Rect(210, 10, 100, 40));
    EXPECT_EQ(view->frameForItemAtIndexPath(IndexPath::forItem(4)), Rect(10, 100, 100, 40));
    // The height is 10 + 3 * 40 + 2 * 5 + 10 = 150: both insets, three rows and two line gaps.
    EXPECT_EQ(view->contentSize(), (Size{320, 150}));
    EXPECT_EQ(view->visibleCells().size(), 4u);  // the third row starts at y 100, just out of sight
    // The second row covers y 55 to 95 and its second cell x 210 to 310, which makes this item 3.
    EXPECT_EQ(view->indexPathForItemAtPoint({250, 60}), IndexPath::forItem(3));
    EXPECT_FALSE(view->indexPathForItemAtPoint({150, 20}).has_value());  // in the gap
}

TEST_F(CollectionViewTest, DequeuingWithoutRegistrationIsAProgrammingError) {
    auto view = CollectionView::make({0, 0, 100, 100});
    EXPECT_THROW(view->dequeueReusableCell("nothing", IndexPath::forItem(0)), std::logic_error);
    // A null factory is refused at registration, before any cell is asked for.
    EXPECT_THROW(view->registerCellFactory("x", nullptr), std::invalid_argument);
}

TEST_F(CollectionViewTest, CellsComeFromANib) {
    NibRegistry::add("GridPhotoCell", [](ViewController&) -> std::shared_ptr<View> {
        auto cell = std::make_shared<CollectionViewCell>(Rect(0, 0, 50, 50));
        // The tag marks the cell as the one built here, so the check below proves that the nib was
        // used.
        cell->setTag(7);
        return cell;
    });
    NibRegistry::add("NotACell", [](ViewController&) { return View::make(); });
    auto view = CollectionView::make({0, 0, 100, 100});
    view->registerNib("GridPhotoCell", "GridPhotoCell");
    auto cell = view->dequeueReusableCell("GridPhotoCell", IndexPath::forItem(0));
    EXPECT_EQ(cell->tag(), 7);
    EXPECT_EQ(cell->reuseIdentifier(), "GridPhotoCell");
    // Registering this nib succeeds; that it does not build a cell shows only when one is
    // dequeued, and then as an exception.
    view->registerNib("NotACell", "bad");
    EXPECT_THROW(view->dequeueReusableCell("bad", IndexPath::forItem(0)), std::logic_error);
}

TEST_F(CollectionViewTest, SelectedBackgroundShowsWhileSelected) {
    auto cell = std::make_shared<CollectionViewCell>(Rect(0, 0, 40, 40));
    auto background = View::make();
    cell->setSelectedBackgroundView(background);
    EXPECT_TRUE(background->isHidden());
    EXPECT_EQ(background->frame(), Rect(0, 0, 40, 40));
    cell->setSelected(true);
    EXPECT_FALSE(background->isHidden());
    // Preparing for reuse clears the selection, and the background is hidden along with it.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->isSelected());
    EXPECT_TRUE(background->isHidden());
    EXPECT_EQ(cell->contentView().frame(), Rect(0, 0, 40, 40));
}

}  // namespace
