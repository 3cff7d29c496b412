/*
 * Lays out the items of one section in rows, supplies their cells and keeps the selection. The
 * setters only mark the layout stale. The base class's tiling pass then calls computeLayout to
 * fill cellFrames_ and cellFromDataSource for positions in sight, and the data source normally
 * calls back into dequeueReusableCell, so a factory must be registered by then. Selection is
 * stored as index paths, not in the cells, so it outlasts a cell that scrolls away. Queries bring
 * the tiling up to date before they read the shared maps.
 */
#include "platform/ui/collection_view.h"

#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

// ---- cells ----

CollectionViewCell::CollectionViewCell(const Rect& frame) : View(frame) {
    // Made here and never replaced, so contentView() and layoutSubviews() can dereference it
    // unchecked. Its origin is zero because a subview's frame is in the cell's own coordinates,
    // not those of the cell's superview.
    contentView_ = std::make_shared<View>(Rect(Point{}, frame.size));
    contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        backgroundView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        // Index 0 pushes a selected background that is already there up to 1, so the order from
        // the back is background, selected background, content, whichever setter ran first.
        insertSubview(backgroundView_, 0);
    }
    updateBackgrounds();
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setFrame(bounds());
        selectedBackgroundView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
    }
    // Sets the new view's visibility at once; otherwise it would show on an unselected cell until
    // the next state change.
    updateBackgrounds();
}

void CollectionViewCell::updateBackgrounds() {
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void CollectionViewCell::setSelected(bool selected) {
    selected_ = selected;
    updateBackgrounds();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateBackgrounds();
}

// Goes through the virtual setters, so subclass overrides see the reset too. The tiling pass sets
// the selected state again for the new position after the data source has returned the cell.
void CollectionViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::layoutSubviews() {
    Rect b = bounds();
    contentView_->setFrame(b);
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
}

// ---- the collection view ----

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout)
    : CellTilingView(frame), layout_(layout) {
    // Selection by a person's tap: a recogniser that lets every other recogniser and control have the touch too,
    // and leaves a tap on a control inside a cell to that control.
    auto tap = std::make_shared<CellTapRecognizer>();
    tap->setCancelsTouchesInView(false);
    tap->setSimultaneous(true);
    tap->addTarget(this, "selectItemAtTouch", [this](GestureRecognizer& recognizer) {
        // Keeps the view alive during the tap, since a delegate callback may drop the last other
        // reference to it.
        auto keep = weak_from_this().lock();
        if (auto indexPath = indexPathForItemAtPoint(recognizer.locationInView(this))) tapItemAtIndexPath(*indexPath);
    });
    addGestureRecognizer(tap);
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    invalidateLayout();
}

// The pointer is kept here with its full type for the item callbacks, while the base class gets it
// for scrolling. The layout goes stale because the delegate can answer for sizes and insets.
void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    delegate_ = delegate;
    ScrollView::setDelegate(delegate);
    invalidateLayout();
}

void CollectionView::setCollectionViewLayout(CollectionViewFlowLayout layout) {
    layout_ = layout;
    invalidateLayout();
}

// Works in three steps: collect the sizes, cut them into rows, place each row. tile() has emptied
// cellFrames_ beforehand and marks the layout valid only afterwards.
void CollectionView::computeLayout() {
    auto source = dataSource();
    auto d = delegate();
    // A negative count becomes 0; the cast to size_t below would otherwise turn it into a huge
    // reservation.
    std::int64_t count = source ? std::max<std::int64_t>(0, source->numberOfItemsInSection(*this, 0)) : 0;
    EdgeInsets insets = layout_.sectionInset;
    if (d) {
        if (auto answer = d->insetForSectionAtIndex(*this, layout_, 0)) insets = *answer;
    }
    std::vector<Size> sizes;
    sizes.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        Size size = layout_.itemSize;
        if (d) {
            if (auto answer = d->sizeForItemAtIndexPath(*this, layout_, IndexPath::forItem(i))) size = *answer;
        }
        sizes.push_back(size);
    }

    const double width = bounds().width();
    const double available = width - insets.left - insets.right;
    const double gap = layout_.minimumInteritemSpacing;
    // Rows as [first, last) item ranges.
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    std::size_t first = 0;
    double rowWidth = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        double w = sizes[i].width;
        // The test i > first gives every row at least one item, even one wider than the room. With
        // 320 available, a gap of 10 and items 100 wide, three items take exactly 320 and the
        // fourth would need 430, so it starts a new row. The 1e-9 keeps rounding errors from
        // breaking an exact fit.
        if (i > first && rowWidth + gap + w > available + 1e-9) {
            rows.emplace_back(first, i);
            first = i;
            rowWidth = 0;
        }
        rowWidth += (i > first ? gap : 0) + w;
    }
    // The loop closes a row only when the next item overflows it, so the last row is added here;
    // with no items there is none.
    if (first < sizes.size()) rows.emplace_back(first, sizes.size());

    double y = insets.top;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto [begin, end] = rows[r];
        double sum = 0, height = 0;
        for (std::size_t i = begin; i < end; ++i) {
            sum += sizes[i].width;
            height = std::max(height, sizes[i].height);
        }
        std::size_t n = end - begin;
        // Requiring n > 1 also avoids dividing by zero below. Example: 320 available and three
        // items 90 wide leave 50, so the gaps are 25 and the items start at 0, 115 and 230 from
        // the left inset.
        bool spread = n > 1 && r + 1 < rows.size();
        double spacing = spread ? (available - sum) / double(n - 1) : gap;
        double x = insets.left;
        for (std::size_t i = begin; i < end; ++i) {
            cellFrames_[IndexPath::forItem(std::int64_t(i))] =
                Rect(x, y + (height - sizes[i].height) / 2, sizes[i].width, sizes[i].height);
            x += sizes[i].width + spacing;
        }
        y += height + (r + 1 < rows.size() ? layout_.minimumLineSpacing : 0);
    }
    y += insets.bottom;
    // If this moves the content offset, contentOffsetDidChange does nothing, as the layout is not
    // yet valid; tile() reads the bounds after this method returns.
    setContentSize(Size{width, y});
}

// A null result quietly ends the tiling pass, so it is kept for a missing data source; a data
// source that returns no cell raises an error instead.
std::shared_ptr<CollectionViewCell> CollectionView::cellFromDataSource(const IndexPath& indexPath) {
    auto source = dataSource();
    if (!source) return nullptr;
    auto cell = source->cellForItemAtIndexPath(*this, indexPath);
    if (!cell) {
        throw std::logic_error("collection view data source returned no cell for item " +
                               std::to_string(indexPath.item));
    }
    return cell;
}

// Covers items out of sight too. If the delegate asks while computeLayout is collecting sizes, the
// answer is nothing, because the map is still empty and tile() does not nest.
std::optional<Rect> CollectionView::frameForItemAtIndexPath(const IndexPath& indexPath) {
    ensureTiled();
    auto it = cellFrames_.find(indexPath);
    if (it == cellFrames_.end()) return std::nullopt;
    return it->second;
}

std::int64_t CollectionView::numberOfItems() {
    ensureTiled();
    return std::int64_t(cellFrames_.size());
}

void CollectionView::registerCellFactory(const std::string& reuseIdentifier, CellFactory factory) {
    if (!factory) throw std::invalid_argument("registering an empty cell factory for \"" + reuseIdentifier + "\"");
    // Registering an identifier again replaces its factory, but cells already queued under it are
    // still handed out first.
    factories_[reuseIdentifier] = std::move(factory);
}

void CollectionView::registerNib(const std::string& nibName, const std::string& reuseIdentifier) {
    // The name is captured by value because the factory outlives this call. The nib is loaded at
    // each factory call, so a wrong nib shows up only when a cell is first needed.
    registerCellFactory(reuseIdentifier, [nibName]() -> std::shared_ptr<CollectionViewCell> {
        auto owner = std::make_shared<ViewController>();
        auto view = NibRegistry::instantiate(nibName, *owner);
        auto cell = std::dynamic_pointer_cast<CollectionViewCell>(view);
        if (!cell) throw std::logic_error("nib \"" + nibName + "\" does not make a collection view cell");
        return cell;
    });
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                       const IndexPath&) {
    if (auto cell = dequeueQueuedCell(reuseIdentifier)) return cell;
    auto it = factories_.find(reuseIdentifier);
    if (it == factories_.end()) {
        throw std::logic_error("no cell class or nib registered for reuse identifier \"" + reuseIdentifier + "\"");
    }
    auto cell = it->second();
    if (!cell) throw std::logic_error("the cell factory for \"" + reuseIdentifier + "\" made no cell");
    // recycle() files cells under this identifier and does not queue those without one, so it must
    // be set before the cell is handed out.
    cell->reuseIdentifier_ = reuseIdentifier;
    return cell;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    ensureTiled();
    std::vector<std::shared_ptr<CollectionViewCell>> cells;
    for (auto& [indexPath, cell] : visibleCells_) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    ensureTiled();
    std::vector<IndexPath> paths;
    for (auto& [indexPath, cell] : visibleCells_) paths.push_back(indexPath);
    return paths;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(const IndexPath& indexPath) {
    ensureTiled();
    return visibleCellAt(indexPath);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) {
    ensureTiled();
    for (auto& [indexPath, c] : visibleCells_) {
        if (c.get() == &cell) return indexPath;
    }
    return std::nullopt;
}

// A point in a gap between items gives nothing; where frames overlap, the first item in order
// wins.
std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) {
    ensureTiled();
    return positionAtPoint(point);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return std::vector<IndexPath>(selected_.begin(), selected_.end());
}

// Keeps the set and the visible cell in step. An item without a cell needs only the set, which
// tile() consults when it makes the cell.
void CollectionView::markSelected(const IndexPath& indexPath, bool selected) {
    if (selected) {
        selected_.insert(indexPath);
    } else {
        selected_.erase(indexPath);
    }
    if (auto cell = visibleCellAt(indexPath)) cell->setSelected(selected);
}

void CollectionView::selectItem(const IndexPath& indexPath, bool) {
    if (!allowsSelection_) return;
    if (!allowsMultiple_) {
        // Iterates over a copy because markSelected erases from selected_, which would invalidate
        // the loop's iterator.
        auto others = selected_;
        for (const auto& other : others) {
            if (other != indexPath) markSelected(other, false);
        }
    }
    markSelected(indexPath, true);
}

void CollectionView::deselectItem(const IndexPath& indexPath, bool) { markSelected(indexPath, false); }

void CollectionView::tapItemAtIndexPath(const IndexPath& indexPath) {
    if (!allowsSelection_) return;
    ensureTiled();
    // Ignores positions the current layout does not have, so the delegate never hears of them from
    // here.
    if (!cellFrames_.count(indexPath)) return;
    auto keep = weak_from_this().lock();
    if (allowsMultiple_ && selected_.count(indexPath)) {
        markSelected(indexPath, false);
        if (auto d = delegate()) d->didDeselectItemAtIndexPath(*this, indexPath);
        return;
    }
    if (!allowsMultiple_) {
        auto others = selected_;
        for (const auto& other : others) {
            if (other == indexPath) continue;
            markSelected(other, false);
            // The delegate is fetched anew for each call, since a callback may replace or release
            // it.
            if (auto d = delegate()) d->didDeselectItemAtIndexPath(*this, other);
        }
    }
    // The state changes before the delegate is told, so it reads the new selection. With item 1
    // selected in single mode, a tap on item 3 deselects 1, reports that, selects 3 and reports
    // that.
    markSelected(indexPath, true);
    if (auto d = delegate()) d->didSelectItemAtIndexPath(*this, indexPath);
}

}  // namespace platform
