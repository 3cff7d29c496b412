/*
 * Builds the catalogue's view trees in code and registers the builders by name. A builder that
 * needs its owner first checks the owner's class, then creates views with fixed frames, hands them
 * to the owner's setters and returns the root view. The scene factories make controllers instead,
 * and the content page's controller is given the nib name that leads back to its builder here.
 * Registration has to come before the first lookup of these names.
 */
#include "catalogue/catalogue_resources.h"

#include "catalogue/grid_picker_controller.h"
#include "catalogue/host_view_controller.h"
#include "catalogue/hsb_color_picker_controller.h"
#include "platform/ui/label.h"

#include <stdexcept>
#include <string>

namespace catalogue {

using platform::Rect;
using platform::View;
using platform::ViewController;

namespace {

// The owner a nib was made for; a nib used for another class is a programming error.
template <typename T>
T& ownerAs(ViewController& owner, const char* nib) {
    // Casting a pointer gives null on a mismatch, where casting a reference would throw
    // std::bad_cast, so the error below can name both the nib and the class it needs.
    auto* typed = dynamic_cast<T*>(&owner);
    if (!typed) throw std::logic_error(std::string("nib \"") + nib + "\" needs an owner of class " + typeid(T).name());
    return *typed;
}

// The owner must already be held by a shared_ptr, otherwise shared_from_this throws
// std::bad_weak_ptr; a nib using this cannot be built from the owner's constructor.
template <typename T>
std::weak_ptr<T> weakOwner(T& owner) {
    return std::static_pointer_cast<T>(owner.shared_from_this());
}

std::shared_ptr<View> buildGridPicker(ViewController& owner) {
    auto& grid = ownerAs<GridPickerController>(owner, GridPickerController::kNibName);
    const Rect frame = GridPickerController::gridFrame();
    auto root = View::make(frame);
    platform::CollectionViewFlowLayout layout;
    // Three cells of 106.55 take 319.65 of the 320 points, so there is no room for spacing between
    // them: even 0.2 points in each of the two gaps would push the third cell to the next row.
    layout.itemSize = GridPickerController::cellSize(3);
    layout.minimumLineSpacing = 0;
    layout.minimumInteritemSpacing = 0;
    auto collection = platform::CollectionView::make(frame, layout);
    collection->setAllowsMultipleSelection(false);
    // Named by its category, so a control script can scroll it ("swipe up grid1").
    collection->setAccessibilityIdentifier("grid" + std::to_string(grid.s_ind()));
    collection->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    auto self = std::static_pointer_cast<GridPickerController>(grid.shared_from_this());
    collection->setDataSource(self);
    collection->setDelegate(self);
    root->addSubview(collection);
    // The grid's layout, scroll and deselect handlers reach the collection view through this
    // reference and do nothing while it is unset.
    grid.setCvPhotoList(collection);
    return root;
}

// The cell needs nothing from its owner, so the class is not checked. It starts at the
// three-column size, and the flexible mask lets the photo follow when the cell gets another size.
std::shared_ptr<View> buildGridPhotoCell(ViewController&) {
    const platform::Size size = GridPickerController::cellSize(3);
    auto cell = std::make_shared<GridPhotoCell>(Rect(0, 0, size.width, size.height));
    auto photo = platform::ImageView::make(cell->contentView().bounds());
    photo->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    cell->contentView().addSubview(photo);
    cell->setIvPhoto(photo);
    return cell;
}

std::shared_ptr<View> buildContentScene(ViewController& owner) {
    auto& page = ownerAs<ContentViewController>(owner, kContentSceneNibName);
    auto root = View::make(Rect(0, 0, 320, 568));
    root->setBackgroundColor(platform::Color::whiteColor());
    // The scene's label holds the page's name for the page's own use; it is never shown over the grid.
    auto label = platform::Label::make(Rect(20, 20, 280, 21));
    label->setHidden(true);
    root->addSubview(label);
    page.setLabel(label);
    return root;
}

std::shared_ptr<View> buildColorPicker(ViewController& owner) {
    auto& picker = ownerAs<HsbColorPickerController>(owner, HsbColorPickerController::kNibName);
    std::weak_ptr<HsbColorPickerController> weak = weakOwner(picker);
    auto root = View::make(Rect(0, 0, 320, 460));
    root->setBackgroundColor(platform::Color::white(0.2));

    // The square's picker reaches 20 points past the square on all sides, the bar's picker 20
    // points left and right but 5 above and below. The first ends at y 310 and the second starts
    // at 315, so they do not overlap.
    auto square = std::make_shared<HsbColorSquareView>(Rect(30, 30, 260, 260));
    auto squarePicker = std::make_shared<HsbColorSquarePicker>(Rect(10, 10, 300, 300));
    auto bar = std::make_shared<HsbColorBarView>(Rect(30, 320, 260, 30));
    auto barPicker = std::make_shared<HsbColorBarPicker>(Rect(10, 315, 300, 40));
    auto source = std::make_shared<HsbSourceColorView>(Rect(30, 380, 120, 44));
    auto result = View::make(Rect(170, 380, 120, 44));
    // The element type is spelled out because the pointers are of different classes and must be
    // converted to one. Each picker comes after the view it covers.
    for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{
             square, squarePicker, bar, barPicker, source, result}) {
        root->addSubview(view);
    }

    // The actions hold the picker weakly: the owner keeps the view tree, so a strong capture would
    // form a cycle. Once the owner is gone, lock gives null and the action does nothing. The
    // static casts hold because each action is added to a control of exactly that class.
    barPicker->addTarget(&picker, "takeBarValue:", platform::ControlEventValueChanged, [weak](platform::Control& c) {
        if (auto p = weak.lock()) p->takeBarValue(static_cast<HsbColorBarPicker&>(c));
    });
    squarePicker->addTarget(&picker, "takeSquareValue:", platform::ControlEventValueChanged,
                            [weak](platform::Control& c) {
                                if (auto p = weak.lock()) p->takeSquareValue(static_cast<HsbColorSquarePicker&>(c));
                            });
    source->addTarget(&picker, "takeBackgroundColor:", platform::ControlEventTouchUpInside,
                      [weak](platform::Control& c) {
                          if (auto p = weak.lock()) p->takeBackgroundColor(c);
                      });

    picker.setSquareView(square);
    picker.setSquarePicker(squarePicker);
    picker.setBarView(bar);
    picker.setBarPicker(barPicker);
    picker.setSourceColorView(source);
    picker.setResultColorView(result);
    return root;
}

}  // namespace

void registerCatalogueResources() {
    platform::NibRegistry::add(GridPickerController::kNibName, buildGridPicker);
    platform::NibRegistry::add(GridPickerController::kCellNibName, buildGridPhotoCell);
    platform::NibRegistry::add(kContentSceneNibName, buildContentScene);
    platform::NibRegistry::add(HsbColorPickerController::kNibName, buildColorPicker);
    platform::StoryboardRegistry::add(HostViewController::kStoryboard, HostViewController::kIdentifier,
                                      [] { return std::make_shared<HostViewController>(); });
    // The name passed here must be the one registered for buildContentScene above, since the
    // page's view is found through it. Each call of the lambda makes a new controller.
    platform::StoryboardRegistry::add(HostViewController::kStoryboard, HostViewController::kContentIdentifier,
                                      [] { return std::make_shared<ContentViewController>(kContentSceneNibName); });
}

}  // namespace catalogue
