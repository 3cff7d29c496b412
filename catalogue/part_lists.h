#pragma once
// The catalogue's fixed data exactly as it is written down (catalogue/part_lists.cpp). Only the table builder in
// part_id_tables.cpp reads it; every other piece of code goes through PartIdTables.
//
// Notation. An id list is a comma-separated text: "a-b" stands for every id from a to b in ascending order, one row
// each; every other entry is one row. A row-number map ("8-9: 1-2; 15: 9") pairs row a with number c, row a + 1 with
// c + 1 and so on, entries separated by ";". Both are parsed by catalogue/range_notation.h.

#include <span>
#include <string_view>

namespace catalogue::source {

// One id list: its name and its entries.
struct IdListSource {
    std::string_view name;
    std::string_view ids;
};

// Which rows of a grid show a woman's own image (the image name carries "g_" before the number).
enum class WomanImages {
    none,
    listedRows,                        // the rows given in `womanRows`
    idsBelow20000,                     // every row whose id is below 20000
    allButRow0AndIds20000To29999,      // every row except row 0 and the rows whose id is 20000-29999
};

// One thumbnail grid list. A row's image name is "show_no" (row 0 of the grids that begin with it) or "pic_s", the
// image set, "_", "g_" for a woman's own image, and a number: the row's id unless `numbers` maps the row to another.
struct GridListSource {
    std::string_view name;
    std::string_view behind;  // name of the id list behind the rows; empty when the grid has none (shortcut)
    int imageSet;
    int rowsShown;
    bool showNoAtRow0;
    WomanImages womanImages;
    std::string_view womanRows;  // rows, in id-list notation, for WomanImages::listedRows
    std::string_view numbers;    // row-number map of the rows whose number is not their id
};

// One shortcut preset: the ids it puts on, in the order cloth, background, hobby, hat.
struct PresetSource {
    int cloth;
    int background;
    int hobby;
    int hat;
};

// The id lists behind the grids, then the two-person editor's one-person bubble list.
std::span<const IdListSource> idLists();
// The thumbnail grids (the two colour grids are made from the swatch lists instead).
std::span<const GridListSource> gridLists();
// Six-digit colour texts of the swatch rows, without the last (colour picker) row.
std::span<const std::string_view> hairColorSwatches();
std::span<const std::string_view> skinColorSwatches();
// The last swatch row: the grids show this image there, and the hair lists hold this text in every copy.
inline constexpr std::string_view kColorPickerImage = "select_color";
// The text the editors' skin list holds in its last row (the grid shows kColorPickerImage there).
inline constexpr std::string_view kSkinColorPickerText = "FFFFFF";
// The 13 shortcut presets, preset 0 first.
std::span<const PresetSource> shortcutPresets();
// The text-bubble id of each pair kind (0 two men, 1 two women, 2 man and woman): row 1 of that kind's bubble save
// list, which otherwise equals QIPAO_PIC_ARRAY.
std::span<const int> pairTextBubbleIds();

}  // namespace catalogue::source
