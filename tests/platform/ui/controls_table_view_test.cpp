/*
 * Drives a table view through a data source and delegate that record what they are asked and told.
 * The table asks for row counts and heights to place its rows, then requests cells for the rows in
 * view, and cells that scroll away are offered again through the reuse queue. Selection is tested
 * both by taps sent through a window and by a direct call, which differ in whether the delegate
 * hears of it. The last test looks at a single cell, its lazily made label and the pixels it
 * draws.
 */
#include "controls_fixture.h"

#include "platform/ui/button.h"
#include "platform/ui/render.h"
#include "platform/ui/table_view.h"
#include "platform/ui/touch.h"

using namespace platform;
using namespace controlstest;

namespace {

class TableViewTest : public ControlsTest {};

// Thirteen rows of 105 points, each a cell with a button, as the pager's image-grid table.
class ImageGrid : public TableViewDataSource, public TableViewDelegate {
public:
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return 13; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("Cell");
        // The button and its action are added only to a new cell. Adding them on each request
        // would stack buttons on a reused cell.
        if (!cell) {
            ++made;
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
            // The selection test dereferences this view, so a cell needs one.
            cell->setSelectedBackgroundView(View::make());
            auto button = Button::make(ButtonType::System, {5, 5, 100, 100});
            button->addAction(ControlEventTouchUpInside, [this](Control&) { ++buttonTaps; });
            cell->contentView().addSubview(button);
        }
        // Counts requests, whether the cell is new or reused, while made counts new cells alone.
        rows.push_back(ip.row());
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 105; }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        selected.push_back(ip.row());
        // Deselecting from inside the callback means the table has no selected row once the tap is
        // over.
        table.deselectRow(ip, true);
    }

    int made = 0;
    int buttonTaps = 0;
    std::vector<std::int64_t> rows;
    std::vector<std::int64_t> selected;
};

TEST_F(TableViewTest, RowsStackWithTheDelegatesHeightsAndCellsAreReused) {
    auto grid = std::make_shared<ImageGrid>();
    auto table = TableView::make({0, 0, 320, 300});
    table->setDataSource(grid);
    table->setDelegate(grid);
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->numberOfRowsInSection(0), 13);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}), Rect(0, 210, 320, 105));
    EXPECT_EQ(table->contentSize(), (Size{320, 13 * 105}));
    // Row 2 spans 210 to 315, so it is partly inside the 300-point height and counts as visible.
    // Row 3 starts at 315 and is not even requested.
    EXPECT_EQ(table->visibleCells().size(), 3u);
    EXPECT_EQ(grid->rows, (std::vector<std::int64_t>{0, 1, 2}));

    // The view now shows 1000 to 1300. Row 9 covers 945 to 1050 and row 12 covers 1260 to 1365, so
    // both ends are cut but visible.
    table->setContentOffset({0, 1000});
    EXPECT_EQ(table->visibleCells().size(), 4u);  // rows 9 to 12
    EXPECT_EQ(grid->made, 4);  // three cells came back from the reuse queue, one was new
    EXPECT_NE(table->cellForRowAtIndexPath({0, 9}), nullptr);
    // A row without a visible cell gives null.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
}

TEST_F(TableViewTest, SelectingARowTellsTheDelegateWhichMayDeselectIt) {
    auto grid = std::make_shared<ImageGrid>();
    auto window = makeWindow();
    auto table = TableView::make({0, 0, 320, 568});
    table->setDataSource(grid);
    table->setDelegate(grid);
    window->addSubview(table);
    runTurn();
    // Row 2 starts at 210, and its button reaches from x 5 to 105, so x 200 misses it. The next
    // tap, at x 50 and 50 points down the same row, hits it.
    tapAt(*window, {200, 220});  // row 2, beside its button
    EXPECT_EQ(grid->selected, (std::vector<std::int64_t>{2}));
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
    // A tap on the row's button is the button's alone.
    tapAt(*window, {50, 260});
    EXPECT_EQ(grid->buttonTaps, 1);
    EXPECT_EQ(grid->selected, (std::vector<std::int64_t>{2}));

    // Selecting from code does not call the delegate, so nothing deselects the row and it stays
    // selected. The recorded list keeps its single entry from the tap.
    table->selectRow({0, 4});
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 4})->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 4})->selectedBackgroundView()->isHidden());
    EXPECT_EQ(grid->selected.size(), 1u);
}

TEST_F(TableViewTest, SectionsAndTheDefaultRowHeight) {
    // Section 0 has one row and section 1 has two. No delegate is set, so rows take the default
    // height of 44.
    struct Source : TableViewDataSource {
        std::optional<std::int64_t> numberOfSectionsInTableView(TableView&) override { return 2; }
        std::int64_t numberOfRowsInSection(TableView&, std::int64_t section) override { return section + 1; }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath&) override {
            auto cell = t.dequeueReusableCell("c");
            return cell ? cell : std::make_shared<TableViewCell>(TableViewCellStyle::Default, "c");
        }
    };
    auto source = std::make_shared<Source>();
    auto table = TableView::make({0, 0, 320, 500});
    table->setDataSource(source);
    EXPECT_EQ(table->numberOfSections(), 2);
    // This is the third row overall, hence 2 * 44 = 88. The point at y 50 falls between 44 and 88,
    // in the second row, which is the first of section 1.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 1}), Rect(0, 88, 320, 44));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 50}), (IndexPath{1, 0}));
    EXPECT_EQ(table->visibleCells().size(), 3u);
    // All three cells are on screen, so the reuse queue has none to give.
    EXPECT_EQ(table->dequeueReusableCell("c"), nullptr);
}

TEST_F(TableViewTest, ACellsTextLabelIsMadeOnFirstUseInsideItsContent) {
    TableViewCell cell(TableViewCellStyle::Default, "c");
    EXPECT_TRUE(cell.contentView().subviews().empty());  // nothing until asked for
    Label& label = cell.textLabel();
    EXPECT_EQ(&cell.textLabel(), &label);
    ASSERT_EQ(cell.contentView().subviews().size(), 1u);
    EXPECT_EQ(cell.contentView().subviews()[0].get(), &label);
    EXPECT_EQ(label.font(), Font::systemFont(18));
    label.setText("Row");
    cell.setFrame({0, 0, 300, 50});
    cell.layoutIfNeeded();
    // The label is inset by 15 on both sides, 300 - 30 = 270, and takes the full height.
    EXPECT_EQ(label.frame(), Rect(15, 0, 270, 50));
    // Drawn in black on the cell's own ground.
    cell.setBackgroundColor(Color::whiteColor());
    auto image = renderView(cell, 1);
    // Counts pixels with a red value below 80 in the first 45 columns of the label. The white
    // ground adds none, so more than 20 means the text was really drawn.
    int dark = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 15; x < 60; ++x) dark += image->pixel(x, y).r < 80;
    EXPECT_GT(dark, 20);
}

}  // namespace
