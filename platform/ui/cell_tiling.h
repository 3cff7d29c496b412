#pragma once
// The cell machinery that table views and collection views share. The layout (a frame for every cell position, in
// content coordinates) is computed lazily from the data source; only the positions whose frames meet the visible
// bounds get a cell, asked of the data source when the position comes into sight; a cell that leaves the sight goes
// to the queue of its reuse identifier, from which the data source dequeues it again (after prepareForReuse).
//
// The layout is invalidated by a reload, a new data source or delegate and a change of the bounds' size; it is
// recomputed at the next layout pass, or at once when a caller asks for frames or cells (ensureTiled). A data source
// that asks for cells while cells are being made sees the current ones; one that reloads meanwhile ends the pass,
// and the next pass starts again.
//
// `Cell` is a View with reuseIdentifier(), prepareForReuse() and setSelected(bool).

#include "platform/ui/index_path.h"
#include "platform/ui/scroll_view.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

template <typename Cell>
class CellTilingView : public ScrollView {
public:
    using ScrollView::ScrollView;

    // Every cell is asked of the data source again, at the next layout.
    void reloadData() { invalidateLayout(); }

    void layoutSubviews() override {
        ScrollView::layoutSubviews();
        tile();
    }

protected:
    // Fills cellFrames_ from the data source and sets the content size.
    virtual void computeLayout() = 0;
    // The data source's cell for a position; nullptr when there is no data source (then no cells are made).
    virtual std::shared_ptr<Cell> cellFromDataSource(const IndexPath& indexPath) = 0;
    // Whether a position is selected (a new cell shows it).
    virtual bool isSelectedPosition(const IndexPath& indexPath) const = 0;

    void contentOffsetDidChange(Point) override {
        if (layoutValid_) tile();
    }
    void boundsSizeDidChange(Size oldSize) override {
        layoutValid_ = false;
        ScrollView::boundsSizeDidChange(oldSize);
    }

    void invalidateLayout() {
        layoutValid_ = false;
        setNeedsLayout();
    }
    void ensureTiled() {
        if (!layoutValid_) tile();
    }

    // A queued cell of the identifier, prepared for reuse; nullptr when none is queued.
    std::shared_ptr<Cell> dequeueQueuedCell(const std::string& reuseIdentifier) {
        auto it = reusable_.find(reuseIdentifier);
        if (it == reusable_.end() || it->second.empty()) return nullptr;
        auto cell = it->second.back();
        it->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    // The cell on screen at a position, or nullptr (after ensureTiled).
    std::shared_ptr<Cell> visibleCellAt(const IndexPath& indexPath) const {
        auto it = visibleCells_.find(indexPath);
        return it == visibleCells_.end() ? nullptr : it->second;
    }
    // The position whose frame holds a point in content coordinates (after ensureTiled).
    std::optional<IndexPath> positionAtPoint(Point point) const {
        for (const auto& [indexPath, frame] : cellFrames_) {
            if (frame.contains(point)) return indexPath;
        }
        return std::nullopt;
    }

    std::map<IndexPath, Rect> cellFrames_;
    std::map<IndexPath, std::shared_ptr<Cell>> visibleCells_;

private:
    void recycle(const IndexPath& indexPath) {
        auto it = visibleCells_.find(indexPath);
        if (it == visibleCells_.end()) return;
        auto cell = it->second;
        visibleCells_.erase(it);
        cell->removeFromSuperview();
        if (!cell->reuseIdentifier().empty()) reusable_[cell->reuseIdentifier()].push_back(cell);
    }

    void tile() {
        if (tiling_) return;  // a data source that asks for cells while they are being made sees the current ones
        tiling_ = true;
        auto keep = weak_from_this().lock();
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{tiling_};

        if (!layoutValid_) {
            std::vector<IndexPath> shown;
            for (const auto& [indexPath, cell] : visibleCells_) shown.push_back(indexPath);
            for (const auto& indexPath : shown) recycle(indexPath);
            cellFrames_.clear();
            computeLayout();
            layoutValid_ = true;
        }
        const Rect visibleRect = bounds();
        std::vector<IndexPath> gone;
        for (const auto& [indexPath, cell] : visibleCells_) {
            auto frame = cellFrames_.find(indexPath);
            if (frame == cellFrames_.end() || !frame->second.intersects(visibleRect)) gone.push_back(indexPath);
        }
        for (const auto& indexPath : gone) recycle(indexPath);

        for (const auto& [indexPath, frame] : cellFrames_) {
            if (visibleCells_.count(indexPath) || !frame.intersects(visibleRect)) continue;
            auto cell = cellFromDataSource(indexPath);
            if (!cell) return;
            if (!layoutValid_) return;  // the data source reloaded: the next pass starts again
            cell->setFrame(frame);
            cell->setSelected(isSelectedPosition(indexPath));
            addSubview(cell);
            visibleCells_[indexPath] = cell;
        }
    }

    std::map<std::string, std::vector<std::shared_ptr<Cell>>> reusable_;
    bool layoutValid_ = false;
    bool tiling_ = false;
};

}  // namespace platform
