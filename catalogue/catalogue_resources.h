#pragma once
// The catalogue's layout resources: the nibs and storyboard scenes its screens are made from. On the phone these are
// files of the application bundle; here each is a builder in the platform's nib and storyboard registries, and the
// program (or a test) registers them once before the first catalogue screen is made.
//
// Nibs: "GridPickerController" (the grid's view with its collection view `cvPhotoList`: one section, single
// selection, no spacing between cells, data source and delegate the grid), "GridPhotoCell" (the cell with
// `ivPhoto`), "HsbColorPickerView" (the colour picker's square, bar, their two pickers with a 20-point margin on each
// side, the source and result swatches, and the three action wirings) and the view of the content page scene.
// Storyboard "iPhone": "hostViewController" (a HostViewController) and "contentViewController" (a
// ContentViewController whose view holds the label `label`).

namespace catalogue {

inline constexpr const char* kContentSceneNibName = "iPhone.contentViewController";

// Registers (or replaces) every nib and scene above.
void registerCatalogueResources();

}  // namespace catalogue
