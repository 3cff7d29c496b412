#pragma once
// Collection views: a scrolling grid of cells in one section, laid out by a flow layout.
//
// Cells are made by the collection view, never by hand: a cell class (a factory) or a nib is registered under a reuse
// identifier, and the data source's cellForItemAtIndexPath asks dequeueReusableCell for one, which hands back a cell
// that scrolled out of sight (after prepareForReuse) or makes a new one. Dequeuing an identifier nothing was registered
// for is a programming error (std::logic_error). A nib registered for cells builds the cell as its view, with a plain
// controller as owner that is thrown away afterwards.
//
// Layout (flow layout, vertical): items stand in rows from the top left, inside the section insets; a row takes items
// while they fit in the width with minimumInteritemSpacing between them. Every row but the last is spread to the full
// width (equal gaps, first item at the left inset, last at the right); the last row, and any row of one item, keeps
// the minimum spacing from the left. Items are centred vertically in their row; rows are minimumLineSpacing apart.
// The content size is the view's width by the rows' height plus the insets. The delegate may give each item its own
// size (sizeForItemAtIndexPath) and the section its insets (insetForSectionAtIndex).
//
// Cells: only items that intersect the visible bounds have cells. The cells are brought up to date when the view is
// laid out, when the content offset changes, and whenever they are asked for (visibleCells, cellForItemAtIndexPath);
// reloadData forgets the layout and every cell (they go back to the reuse queue) and asks the data source again.
//
// Selection: a tap on a cell (through the touch dispatch: the collection view keeps a tap recogniser of its own that
// does not cancel touches and leaves a tap on an enabled control inside a cell to that control) or
// tapItemAtIndexPath selects the item, as a person's tap does: with single selection the
// other selected items are deselected first (didDeselectItemAtIndexPath for each), then the item is selected and the
// delegate hears didSelectItemAtIndexPath, also when it was selected already; with multiple selection a tap on a
// selected item deselects it. selectItem/deselectItem change the selection without telling the delegate.

#include "platform/ui/index_path.h"
#include "platform/ui/cell_tiling.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class CollectionView;

class CollectionViewCell : public View {
public:
    using Ptr = std::shared_ptr<CollectionViewCell>;
    explicit CollectionViewCell(const Rect& frame = {});

    std::string className() const override { return "CollectionViewCell"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Holds the cell's content (sized to the cell); backgrounds stand behind it.
    View& contentView() const { return *contentView_; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Shown behind the content while the cell is selected or highlighted.
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);

    // Called before a cell from the reuse queue is handed out again; the base clears selected and highlighted.
    virtual void prepareForReuse();

    void layoutSubviews() override;

private:
    friend class CollectionView;
    void updateBackgrounds();

    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

struct CollectionViewFlowLayout {
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual std::int64_t numberOfItemsInSection(CollectionView& collectionView, std::int64_t section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& collectionView,
                                                                      const IndexPath& indexPath) = 0;
};

// The delegate is also the collection view's scroll-view delegate. Optional operations with an answer return
// std::nullopt when not implemented.
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void didSelectItemAtIndexPath(CollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView, (void)indexPath;
    }
    virtual void didDeselectItemAtIndexPath(CollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView, (void)indexPath;
    }
    // The flow layout's questions.
    virtual std::optional<Size> sizeForItemAtIndexPath(CollectionView& collectionView,
                                                      const CollectionViewFlowLayout& layout,
                                                      const IndexPath& indexPath) {
        (void)collectionView, (void)layout, (void)indexPath;
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView& collectionView,
                                                            const CollectionViewFlowLayout& layout,
                                                            std::int64_t section) {
        (void)collectionView, (void)layout, (void)section;
        return std::nullopt;
    }
};

class CollectionView : public CellTilingView<CollectionViewCell> {
public:
    using Ptr = std::shared_ptr<CollectionView>;
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;

    static Ptr make(const Rect& frame = {}, CollectionViewFlowLayout layout = {}) {
        return std::make_shared<CollectionView>(frame, layout);
    }
    explicit CollectionView(const Rect& frame = {}, CollectionViewFlowLayout layout = {});

    std::string className() const override { return "CollectionView"; }

    // ---- data source and delegate (not retained) ----
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    // Also makes it the scroll-view delegate.
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate);

    // ---- layout ----
    const CollectionViewFlowLayout& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(CollectionViewFlowLayout layout);
    // The item's frame (content coordinates), or nothing for an item that does not exist.
    std::optional<Rect> frameForItemAtIndexPath(const IndexPath& indexPath);
    std::int64_t numberOfItems();

    // ---- cells ----
    void registerCellFactory(const std::string& reuseIdentifier, CellFactory factory);
    template <typename T>
    void registerClass(const std::string& reuseIdentifier) {
        registerCellFactory(reuseIdentifier, [] { return std::make_shared<T>(); });
    }
    void registerNib(const std::string& nibName, const std::string& reuseIdentifier);
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                           const IndexPath& indexPath);
    // Cells of the visible items, in item order.
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    // The cell of a visible item, or nullptr.
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell);
    // The item at a point in content coordinates.
    std::optional<IndexPath> indexPathForItemAtPoint(Point point);

    // ---- selection ----
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool on) { allowsMultiple_ = on; }
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    void selectItem(const IndexPath& indexPath, bool animated = false);
    void deselectItem(const IndexPath& indexPath, bool animated = false);
    // A person's tap on the item (see above).
    void tapItemAtIndexPath(const IndexPath& indexPath);

protected:
    void computeLayout() override;
    std::shared_ptr<CollectionViewCell> cellFromDataSource(const IndexPath& indexPath) override;
    bool isSelectedPosition(const IndexPath& indexPath) const override { return selected_.count(indexPath) != 0; }

private:
    void markSelected(const IndexPath& indexPath, bool selected);

    CollectionViewFlowLayout layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::map<std::string, CellFactory> factories_;
    std::set<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultiple_ = false;
};

}  // namespace platform
