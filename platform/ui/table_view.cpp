/*
 * Lays out rows as one vertical stack and keeps track of which row is selected. The data source
 * supplies the counts and cells, the delegate may supply heights, and computeLayout turns these
 * into a frame for each row and the content size. Queries call ensureTiled before they read that
 * layout. A tap is mapped from a point to a row, marks it selected and then reaches the delegate.
 * Cells show the selection through an optional background view behind their content.
 */
#include "platform/ui/table_view.h"

#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

// ---- cells ----

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(contentView_);
}

// The label is made on first request, so a cell that never asks for it carries none. It has no
// useful frame until layoutSubviews runs, hence the layout request.
Label& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = Label::make();
        textLabel_->setFont(Font::systemFont(18));
        textLabel_->setBackgroundColor(Color::clear());
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return *textLabel_;
}

// Takes the old view out before putting the new one in; passing null just removes it. Index 0
// places the background behind the content view, and its visibility follows the current state, so
// a background given to an already selected cell shows at once.
void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (!selectedBackgroundView_) return;
    selectedBackgroundView_->setFrame(bounds());
    selectedBackgroundView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    selectedBackgroundView_->setHidden(!selected_);
    insertSubview(selectedBackgroundView_, 0);
}

// The second argument is ignored and the change is immediate. The state is stored even without a
// background view, for one that may be set later.
void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!selected);
}

void TableViewCell::prepareForReuse() { setSelected(false); }

void TableViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    // Leaves 15 points on each side: a 320-point cell gets a 290-point label. The max keeps the
    // width from going negative in cells narrower than 30 points.
    if (textLabel_) textLabel_->setFrame({15, 0, std::max(0.0, bounds().width() - 30), bounds().height()});
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

// ---- the table ----

TableView::TableView(const Rect& frame) : CellTilingView(frame) {
    // Selection by a person's tap: a recogniser that lets every other recogniser and control have the touch too,
    // and leaves a tap on a control inside a cell to that control.
    auto tap = std::make_shared<CellTapRecognizer>();
    tap->setCancelsTouchesInView(false);
    tap->setSimultaneous(true);
    tap->addTarget(this, "selectRowAtTouch", [this](GestureRecognizer& recognizer) {
        // Holds the table for the length of the tap, because the delegate called from here may let
        // go of the last other reference. Locking weak_from_this gives null, where
        // shared_from_this would throw, if no shared_ptr owns the table.
        auto keep = weak_from_this().lock();
        if (auto indexPath = indexPathForRowAtPoint(recognizer.locationInView(this))) tapRowAtIndexPath(*indexPath);
    });
    addGestureRecognizer(tap);
}

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

// The same object is also handed to the scroll view, so it hears scrolling as well as row events.
// The reload comes last because row heights are asked of the new delegate.
void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    delegate_ = delegate;
    ScrollView::setDelegate(delegate);
    reloadData();
}

void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    reloadData();
}

// Collects all the counts first, then stacks the rows with no gap between sections. With two
// 44-point rows in section 0 and one 60-point row in section 1, the rows start at 0, 44 and 88,
// and the content is 148 high. Without a data source there are no rows and the height is 0.
void TableView::computeLayout() {
    auto source = dataSource();
    auto d = delegate();
    rowsPerSection_.clear();
    if (source) {
        // A source that gives no section count has one section; zero or a negative number gives
        // none.
        std::int64_t sections = source->numberOfSectionsInTableView(*this).value_or(1);
        for (std::int64_t s = 0; s < sections; ++s) {
            // A negative row count is taken as 0, so the section still exists but is empty.
            rowsPerSection_.push_back(std::max<std::int64_t>(0, source->numberOfRowsInSection(*this, s)));
        }
    }
    const double width = bounds().width();
    double y = 0;
    for (std::size_t s = 0; s < rowsPerSection_.size(); ++s) {
        for (std::int64_t r = 0; r < rowsPerSection_[s]; ++r) {
            IndexPath indexPath{std::int64_t(s), r};
            double height = rowHeight_;
            if (d) height = d->heightForRowAtIndexPath(*this, indexPath).value_or(rowHeight_);
            cellFrames_[indexPath] = Rect(0, y, width, height);
            y += height;
        }
    }
    setContentSize(Size{width, y});
}

// No data source is an ordinary case and gives null, whereas a source that returns no cell breaks
// its contract and throws.
std::shared_ptr<TableViewCell> TableView::cellFromDataSource(const IndexPath& indexPath) {
    auto source = dataSource();
    if (!source) return nullptr;
    auto cell = source->cellForRowAtIndexPath(*this, indexPath);
    if (!cell) throw std::logic_error("table view data source returned no cell");
    return cell;
}

std::int64_t TableView::numberOfSections() {
    ensureTiled();
    return std::int64_t(rowsPerSection_.size());
}

std::int64_t TableView::numberOfRowsInSection(std::int64_t section) {
    ensureTiled();
    // An index outside the sections answers 0, which also keeps the vector access below in range.
    if (section < 0 || section >= std::int64_t(rowsPerSection_.size())) return 0;
    return rowsPerSection_[section];
}

std::optional<Rect> TableView::rectForRowAtIndexPath(const IndexPath& indexPath) {
    ensureTiled();
    auto it = cellFrames_.find(indexPath);
    if (it == cellFrames_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    return dequeueQueuedCell(reuseIdentifier);
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    ensureTiled();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (auto& [indexPath, cell] : visibleCells_) cells.push_back(cell);
    return cells;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) {
    ensureTiled();
    return visibleCellAt(indexPath);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) {
    ensureTiled();
    return positionAtPoint(point);
}

// Updates the record and, if the row has a visible cell, that cell too. Clearing a row other than
// the recorded one leaves the record alone: with row 2 selected, deselecting row 1 keeps row 2.
void TableView::markSelected(const IndexPath& indexPath, bool selected) {
    if (selected) {
        selected_ = indexPath;
    } else if (selected_ == indexPath) {
        selected_.reset();
    }
    if (auto cell = visibleCellAt(indexPath)) cell->setSelected(selected);
}

void TableView::selectRow(const IndexPath& indexPath, bool) {
    // Clears the previous row first, so a single row is recorded at a time. Selecting the same row
    // again skips this step. The delegate is not told here; that happens in tapRowAtIndexPath.
    if (selected_ && *selected_ != indexPath) markSelected(*selected_, false);
    markSelected(indexPath, true);
}

void TableView::deselectRow(const IndexPath& indexPath, bool) { markSelected(indexPath, false); }

// Ignores a path that has no row. The selection is made before the delegate is called, so the
// delegate already finds the row selected and can deselect it from within its callback.
void TableView::tapRowAtIndexPath(const IndexPath& indexPath) {
    ensureTiled();
    if (!cellFrames_.count(indexPath)) return;
    auto keep = weak_from_this().lock();
    selectRow(indexPath);
    if (auto d = delegate()) d->didSelectRowAtIndexPath(*this, indexPath);
}

}  // namespace platform
