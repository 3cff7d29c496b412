#pragma once
// Table views: a scrolling column of rows, in sections, one cell per visible row.
//
// Rows stand one under the other, section after section, each as high as the delegate's heightForRowAtIndexPath
// says (rowHeight, 44 points, when it does not answer), full width; there are no section headers. Cells are made by the
// data source: cellForRowAtIndexPath takes a cell from dequeueReusableCell (a cell of that reuse identifier that left
// the screen, after prepareForReuse; nullptr when there is none) or makes a new one with its reuse identifier. As in
// collection views, only visible rows have cells, brought up to date on layout, on scrolling and when asked for;
// reloadData asks the data source again.
//
// Selection: a tap on a row (through the touch dispatch, by the table's own tap recogniser that does not cancel
// touches and leaves a tap on an enabled control inside a cell to that control) or tapRowAtIndexPath selects it and the delegate hears didSelectRowAtIndexPath; the previously selected row
// is deselected first. selectRow and deselectRow change the selection without telling the delegate.
//
// A cell's text label is made on first use (textLabel()): a label in the content view, 15 points in from either side
// and as high as the cell, in the 18-point system font, black on a clear ground.

#include "platform/ui/index_path.h"
#include "platform/ui/cell_tiling.h"
#include "platform/ui/label.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class TableView;

// The platform's numbers.
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };

class TableViewCell : public View {
public:
    using Ptr = std::shared_ptr<TableViewCell>;
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

    std::string className() const override { return "TableViewCell"; }

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View& contentView() const { return *contentView_; }
    // The cell's text label (see above).
    Label& textLabel();
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    // Shown behind the content while the cell is selected.
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    virtual void prepareForReuse();

    void layoutSubviews() override;

private:
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool selected_ = false;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    // Optional (std::nullopt: not implemented, one section).
    virtual std::optional<std::int64_t> numberOfSectionsInTableView(TableView& tableView) {
        (void)tableView;
        return std::nullopt;
    }
    virtual std::int64_t numberOfRowsInSection(TableView& tableView, std::int64_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
};

// Also the table's scroll-view delegate.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
        return std::nullopt;
    }
    virtual void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
    }
};

class TableView : public CellTilingView<TableViewCell> {
public:
    using Ptr = std::shared_ptr<TableView>;
    static Ptr make(const Rect& frame = {}) { return std::make_shared<TableView>(frame); }
    explicit TableView(const Rect& frame = {});

    std::string className() const override { return "TableView"; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);

    std::int64_t numberOfSections();
    std::int64_t numberOfRowsInSection(std::int64_t section);
    // The row's frame (content coordinates), or nothing for a row that does not exist.
    std::optional<Rect> rectForRowAtIndexPath(const IndexPath& indexPath);

    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(const IndexPath& indexPath, bool animated = false);
    void deselectRow(const IndexPath& indexPath, bool animated = false);
    // A person's tap on the row.
    void tapRowAtIndexPath(const IndexPath& indexPath);

protected:
    void computeLayout() override;
    std::shared_ptr<TableViewCell> cellFromDataSource(const IndexPath& indexPath) override;
    bool isSelectedPosition(const IndexPath& indexPath) const override { return selected_ == indexPath; }

private:
    void markSelected(const IndexPath& indexPath, bool selected);

    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    std::vector<std::int64_t> rowsPerSection_;
    std::optional<IndexPath> selected_;
};

}  // namespace platform
