/*
 * Builds the tables that turn a grid row into a part id, a colour text or a thumbnail name, and
 * ids and colour texts back into rows. The constructor works in a fixed order: id lists, the
 * bubble save lists derived from them, colour lists, then grids, which need the finished id lists,
 * and last the presets. A fault it finds in the data throws, so no half-filled table comes into
 * use. After that the lookups only read, and a row or id that is not there gives nothing.
 */
#include "catalogue/part_id_tables.h"

#include "catalogue/part_lists.h"
#include "catalogue/range_notation.h"

#include <array>
#include <map>
#include <stdexcept>
#include <string>

namespace catalogue {
namespace {

// A name's position is its enumerator's value, since index() casts the enumerator straight to a
// subscript and named() casts back; a new entry must go at the same place here and in the enum.
constexpr std::array<std::string_view, kIdListCount> kIdListNames = {
    "HAIR_MAN_PIC_ARRAY",     "HAIR_FEMALE_PIC_ARRAY",  "FACE_PIC_ARRAY",         "EYEBROWS_PIC_ARRAY",
    "EYE_PIC_ARRAY",          "MOUSE_PIC_ARRAY",        "FEATURE_PIC_ARRAY",      "GLASS_PIC_ARRAY",
    "CLOTHES_MAN_PIC_ARRAY",  "CLOTHES_FEMALE_PIC_ARRAY", "HAT_PIC_ARRAY",        "LIKE_PIC_ARRAY",
    "BG_PIC_ARRAY",           "EXPRESS_PIC_ARRAY",      "QIPAO_PIC_ONE_ARRAY",    "QIPAO_PIC_ARRAY",
    "NOSE_PIC_ARRAY",         "QIPAO_SAVE_ARRAY_KIND0", "QIPAO_SAVE_ARRAY_KIND1", "QIPAO_SAVE_ARRAY_KIND2",
    "QIPAO_PIC_ONE_ARRAY_PAIR",
};

constexpr std::array<std::string_view, kGridListCount> kGridListNames = {
    "HAIR_MAN_PIC_SHOW",  "HAIR_FEMALE_PIC_SHOW", "HAIRCOLOR_PIC_SHOW",      "FACE_PIC_SHOW",
    "SKINCOLOR_PIC_SHOW", "EYEBROWS_PIC_SHOW",    "EYE_PIC_SHOW",            "MOUSE_PIC_SHOW",
    "FEATURE_PIC_SHOW",   "GLASS_PIC_SHOW",       "CLOTHES_MAN_PIC_SHOW",    "CLOTHES_FEMALE_PIC_SHOW",
    "HAT_PIC_SHOW",       "LIKE_PIC_SHOW",        "BG_PIC_SHOW",             "QIPAO_PIC_SHOW",
    "EXPRESS_PIC_SHOW",   "NOSE_PIC_SHOW",        "QIPAO_PIC_SHOW2",         "SHORTCUT_PIC_SHOW",
};

constexpr std::array<std::string_view, kColorListCount> kColorListNames = {
    "HAIRCOLOR_PIC_SHOW", "SKINCOLOR_PIC_SHOW", "HAIRCOLOR_PIC_ARRAY", "FACECOLOR_PIC_ARRAY"};

template <typename Enum, std::size_t N>
std::optional<Enum> named(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<Enum>(i);
    return std::nullopt;
}

std::size_t index(IdList list) { return static_cast<std::size_t>(list); }
std::size_t index(GridList list) { return static_cast<std::size_t>(list); }
std::size_t index(ColorList list) { return static_cast<std::size_t>(list); }

// The data is part of the program and the tests read all of it, so a fault in it is a programming error.
[[noreturn]] void dataFault(const std::string& message) { throw std::logic_error("catalogue data: " + message); }

template <typename T>
std::optional<T> at(const std::vector<T>& list, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(row)];
}

// The "#" form of a swatch list: "#" before every colour text; the colour-picker image name stays as it is.
std::vector<std::string> hashForm(const std::vector<std::string>& swatches) {
    std::vector<std::string> out;
    // Only a text equal to the image name is left bare. The skin list ends in kSkinColorPickerText
    // instead, which goes through the same test as the colours.
    for (const std::string& text : swatches) out.push_back(text == source::kColorPickerImage ? text : "#" + text);
    return out;
}

std::vector<std::string> swatchList(std::span<const std::string_view> colours, std::string_view lastRow) {
    std::vector<std::string> out(colours.begin(), colours.end());
    out.emplace_back(lastRow);
    return out;
}

// Decides whether a thumbnail name gets the "g_" part; depending on the grid the choice rests on
// the row, the id or both. For the last kind, row 3 with id 19999 or 30000 gets it, with id 20000
// or 29999 it does not, and row 0 never does.
bool showsWomanImage(const source::GridListSource& grid, int row, int id, const std::vector<int>& womanRows) {
    switch (grid.womanImages) {
        case source::WomanImages::none: return false;
        case source::WomanImages::listedRows:
            for (int listed : womanRows)
                if (listed == row) return true;
            return false;
        case source::WomanImages::idsBelow20000: return id < 20000;
        case source::WomanImages::allButRow0AndIds20000To29999: return row != 0 && (id < 20000 || id > 29999);
    }
    return false;
}

// The image names of one thumbnail grid.
std::vector<std::string> thumbnailNames(const source::GridListSource& grid, const std::vector<int>* behind) {
    const std::string where = std::string(grid.name) + ": ";
    auto numbers = parseRowNumbers(grid.numbers);
    if (!numbers) dataFault(where + numbers.error().message);
    auto womanRows = parseIdRanges(grid.womanRows);
    if (!womanRows) dataFault(where + womanRows.error().message);
    // A grid may show fewer rows than there are ids, but not more, as the loop below takes an id
    // for each row shown.
    if (behind && static_cast<std::size_t>(grid.rowsShown) > behind->size()) dataFault(where + "more rows than ids");

    std::map<int, int> numberOfRow;
    for (auto [row, number] : *numbers) {
        if (row >= grid.rowsShown) dataFault(where + "numbers a row it does not show: " + std::to_string(row));
        numberOfRow[row] = number;
    }
    std::vector<std::string> names;
    for (int row = 0; row < grid.rowsShown; ++row) {
        // A grid without an id list works with id 0 throughout, which also lets it pass the
        // show_no test below.
        const int id = behind ? (*behind)[static_cast<std::size_t>(row)] : 0;
        if (row == 0 && grid.showNoAtRow0) {
            if (id != 0) dataFault(where + "\"show_no\" on a row whose id is not 0");
            names.emplace_back("show_no");
            continue;
        }
        auto mapped = numberOfRow.find(row);
        // Without an id list there is nothing to fall back on, so each row that is not a show_no
        // row needs a number.
        if (!behind && mapped == numberOfRow.end()) dataFault(where + "no number for row " + std::to_string(row));
        // A listed number wins over the id; rows whose picture carries the id itself need no
        // entry.
        const int number = mapped != numberOfRow.end() ? mapped->second : id;
        // Image set 3 and number 12 give "pic_s3_12", or "pic_s3_g_12" for the woman's image.
        names.push_back("pic_s" + std::to_string(grid.imageSet) + "_" +
                        (showsWomanImage(grid, row, id, *womanRows) ? "g_" : "") + std::to_string(number));
    }
    return names;
}

}  // namespace

std::string_view name(IdList list) { return kIdListNames[index(list)]; }
std::string_view name(GridList list) { return kGridListNames[index(list)]; }
std::string_view name(ColorList list) { return kColorListNames[index(list)]; }
std::optional<IdList> idListNamed(std::string_view name) { return named<IdList>(kIdListNames, name); }
std::optional<GridList> gridListNamed(std::string_view name) { return named<GridList>(kGridListNames, name); }
std::optional<ColorList> colorListNamed(std::string_view name) { return named<ColorList>(kColorListNames, name); }

// Built on the first call; other threads that call meanwhile wait for it. If the constructor
// throws, the exception reaches the caller and the next call tries again.
const PartIdTables& PartIdTables::shared() {
    static const PartIdTables tables;
    return tables;
}

PartIdTables::PartIdTables()
    : idLists_(kIdListCount), colorLists_(kColorListCount), gridNames_(kGridListCount) {
    // Id lists as written.
    std::vector<bool> written(kIdListCount, false);
    for (const source::IdListSource& list : source::idLists()) {
        auto which = idListNamed(list.name);
        if (!which) dataFault("unknown id list " + std::string(list.name));
        if (written[index(*which)]) dataFault(std::string(list.name) + " is written twice");
        auto ids = parseIdRanges(list.ids);
        if (!ids) dataFault(std::string(list.name) + ": " + ids.error().message);
        idLists_[index(*which)] = std::move(*ids);
        // A flag is kept rather than testing for an empty list, so a list written with no ids can
        // still be told from one that was left out.
        written[index(*which)] = true;
    }
    // The bubble save lists of the pair kinds.
    const std::vector<int>& pairBubbles = idLists_[index(IdList::QIPAO_PIC_ARRAY)];
    std::span<const int> textBubbles = source::pairTextBubbleIds();
    // There is one text bubble for each of the three kinds, and at least two pair bubbles are
    // needed because row 1 is replaced below.
    if (textBubbles.size() != 3 || pairBubbles.size() < 2) dataFault("pair bubble lists");
    for (int kind = 0; kind < 3; ++kind) {
        const std::size_t slot = index(*bubbleSaveList(kind));
        // Copies the pair list, then puts the kind's own text bubble at row 1, so the other rows
        // still line up with the pair grid. With pair ids 0, 7, 9 and text ids 50, 51, 52, kind 1
        // saves 0, 51, 9.
        idLists_[slot] = pairBubbles;
        idLists_[slot][1] = textBubbles[static_cast<std::size_t>(kind)];
        written[slot] = true;
    }
    for (std::size_t i = 0; i < kIdListNames.size(); ++i)
        if (!written[i]) dataFault(std::string(kIdListNames[i]) + " is missing");

    // Colour lists.
    colorLists_[index(ColorList::HAIRCOLOR_PIC_SHOW)] =
        swatchList(source::hairColorSwatches(), source::kColorPickerImage);
    // Ends in a text of its own, unlike the skin grid below, whose last row names the
    // colour-picker image.
    colorLists_[index(ColorList::SKINCOLOR_PIC_SHOW)] =
        swatchList(source::skinColorSwatches(), source::kSkinColorPickerText);
    colorLists_[index(ColorList::HAIRCOLOR_PIC_ARRAY)] = hashForm(colorLists_[index(ColorList::HAIRCOLOR_PIC_SHOW)]);
    colorLists_[index(ColorList::FACECOLOR_PIC_ARRAY)] = hashForm(colorLists_[index(ColorList::SKINCOLOR_PIC_SHOW)]);

    // Grid lists: the colour grids show their swatches and the colour-picker image in the last row.
    gridNames_[index(GridList::HAIRCOLOR_PIC_SHOW)] =
        swatchList(source::hairColorSwatches(), source::kColorPickerImage);
    gridNames_[index(GridList::SKINCOLOR_PIC_SHOW)] =
        swatchList(source::skinColorSwatches(), source::kColorPickerImage);
    for (const source::GridListSource& grid : source::gridLists()) {
        auto which = gridListNamed(grid.name);
        const std::optional<IdList> declared = grid.behind.empty() ? std::optional<IdList>() : idListNamed(grid.behind);
        // The data and listBehind each state which id list stands behind the grid, and a mismatch
        // stops the build; a grid with no list has an empty name in the data.
        if (!which || listBehind(*which) != declared)
            dataFault("grid list " + std::string(grid.name) + " does not match its id list");
        // The colour grids were filled above with at least their last row, so an entry for one of
        // them in the data counts as a second writing.
        if (!gridNames_[index(*which)].empty()) dataFault(std::string(grid.name) + " is written twice");
        const std::vector<int>* behind = grid.behind.empty() ? nullptr : &idLists_[index(*listBehind(*which))];
        gridNames_[index(*which)] = thumbnailNames(grid, behind);
    }
    // Unlike an id list, an empty grid does count as missing, so a grid has to show at least one
    // row.
    for (std::size_t i = 0; i < kGridListNames.size(); ++i)
        if (gridNames_[i].empty()) dataFault(std::string(kGridListNames[i]) + " is missing");

    for (const source::PresetSource& preset : source::shortcutPresets())
        presets_.push_back({preset.cloth, preset.background, preset.hobby, preset.hat});
    if (presets_.size() != kShortcutPresetCount) dataFault("there must be 13 shortcut presets");
}

int PartIdTables::rowCount(IdList list) const { return static_cast<int>(idLists_[index(list)].size()); }

std::span<const int> PartIdTables::ids(IdList list) const { return idLists_[index(list)]; }

std::optional<int> PartIdTables::id(IdList list, int row) const { return at(idLists_[index(list)], row); }

// Searches the whole list instead of stopping at a match, so the last row wins where an id occurs
// twice: among ids 4, 9, 4 the id 4 gives row 2.
std::optional<int> PartIdTables::row(IdList list, int id) const {
    const std::vector<int>& ids = idLists_[index(list)];
    std::optional<int> found;
    for (std::size_t r = 0; r < ids.size(); ++r)
        if (ids[r] == id) found = static_cast<int>(r);
    return found;
}

int PartIdTables::rowCount(ColorList list) const { return static_cast<int>(colorLists_[index(list)].size()); }

std::optional<std::string_view> PartIdTables::colorText(ColorList list, int row) const {
    const std::vector<std::string>& texts = colorLists_[index(list)];
    if (row < 0 || static_cast<std::size_t>(row) >= texts.size()) return std::nullopt;
    return texts[static_cast<std::size_t>(row)];
}

// The text must match exactly, case and any "#" included; of equal texts the last row wins, as in
// row().
std::optional<int> PartIdTables::colorRow(ColorList list, std::string_view text) const {
    const std::vector<std::string>& texts = colorLists_[index(list)];
    std::optional<int> found;
    for (std::size_t r = 0; r < texts.size(); ++r)
        if (texts[r] == text) found = static_cast<int>(r);
    return found;
}

std::optional<ShortcutPreset> PartIdTables::preset(int preset) const { return at(presets_, preset); }

std::optional<ShortcutPreset> PartIdTables::presetForShortcutRow(int row) const {
    // Row 0 of the shortcut grid is no preset, so row 1 is preset 0 and row 13 is preset 12, while
    // row 14 finds nothing. Turning low rows away here also keeps row - 1 from overflowing.
    if (row < 1) return std::nullopt;
    return preset(row - 1);
}

int PartIdTables::rowCount(GridList list) const { return static_cast<int>(gridNames_[index(list)].size()); }

std::optional<std::string_view> PartIdTables::thumbnailName(GridList list, int row) const {
    const std::vector<std::string>& names = gridNames_[index(list)];
    if (row < 0 || static_cast<std::size_t>(row) >= names.size()) return std::nullopt;
    return names[static_cast<std::size_t>(row)];
}

std::optional<IdList> PartIdTables::idListFor(int category, Sex sex, Editor editor) {
    // The ids behind the category's grid; the colours (1, 3) and the presets (16) have none.
    auto grid = gridListFor(category, sex, editor);
    if (!grid) return std::nullopt;
    return listBehind(*grid);
}

// The sex matters only for categories 0 and 9 and the editor only for 14; the other categories
// have one grid for all. A number outside 0 to 16 gives nothing.
std::optional<GridList> PartIdTables::gridListFor(int category, Sex sex, Editor editor) {
    const bool man = sex == Sex::man;
    switch (category) {
        case 0: return man ? GridList::HAIR_MAN_PIC_SHOW : GridList::HAIR_FEMALE_PIC_SHOW;
        case 1: return GridList::HAIRCOLOR_PIC_SHOW;
        case 2: return GridList::FACE_PIC_SHOW;
        case 3: return GridList::SKINCOLOR_PIC_SHOW;
        case 4: return GridList::EYEBROWS_PIC_SHOW;
        case 5: return GridList::EYE_PIC_SHOW;
        case 6: return GridList::MOUSE_PIC_SHOW;
        case 7: return GridList::FEATURE_PIC_SHOW;
        case 8: return GridList::GLASS_PIC_SHOW;
        case 9: return man ? GridList::CLOTHES_MAN_PIC_SHOW : GridList::CLOTHES_FEMALE_PIC_SHOW;
        case 10: return GridList::HAT_PIC_SHOW;
        case 11: return GridList::LIKE_PIC_SHOW;
        case 12: return GridList::BG_PIC_SHOW;
        case 13: return GridList::EXPRESS_PIC_SHOW;
        case 14: return editor == Editor::pair ? GridList::QIPAO_PIC_SHOW2 : GridList::QIPAO_PIC_SHOW;
        case 15: return GridList::NOSE_PIC_SHOW;
        case 16: return GridList::SHORTCUT_PIC_SHOW;
        default: return std::nullopt;
    }
}

// The constructor checks the source data against this mapping and reads ids through it, so a new
// grid with ids needs its case here before its data can load.
std::optional<IdList> PartIdTables::listBehind(GridList list) {
    switch (list) {
        case GridList::HAIR_MAN_PIC_SHOW: return IdList::HAIR_MAN_PIC_ARRAY;
        case GridList::HAIR_FEMALE_PIC_SHOW: return IdList::HAIR_FEMALE_PIC_ARRAY;
        case GridList::FACE_PIC_SHOW: return IdList::FACE_PIC_ARRAY;
        case GridList::EYEBROWS_PIC_SHOW: return IdList::EYEBROWS_PIC_ARRAY;
        case GridList::EYE_PIC_SHOW: return IdList::EYE_PIC_ARRAY;
        case GridList::MOUSE_PIC_SHOW: return IdList::MOUSE_PIC_ARRAY;
        case GridList::FEATURE_PIC_SHOW: return IdList::FEATURE_PIC_ARRAY;
        case GridList::GLASS_PIC_SHOW: return IdList::GLASS_PIC_ARRAY;
        case GridList::CLOTHES_MAN_PIC_SHOW: return IdList::CLOTHES_MAN_PIC_ARRAY;
        case GridList::CLOTHES_FEMALE_PIC_SHOW: return IdList::CLOTHES_FEMALE_PIC_ARRAY;
        case GridList::HAT_PIC_SHOW: return IdList::HAT_PIC_ARRAY;
        case GridList::LIKE_PIC_SHOW: return IdList::LIKE_PIC_ARRAY;
        case GridList::BG_PIC_SHOW: return IdList::BG_PIC_ARRAY;
        // The names do not pair up by number: this grid, used outside the pair editor, has the ONE
        // list, while QIPAO_PIC_SHOW2, the pair editor's, has QIPAO_PIC_ARRAY.
        case GridList::QIPAO_PIC_SHOW: return IdList::QIPAO_PIC_ONE_ARRAY;
        case GridList::EXPRESS_PIC_SHOW: return IdList::EXPRESS_PIC_ARRAY;
        case GridList::NOSE_PIC_SHOW: return IdList::NOSE_PIC_ARRAY;
        case GridList::QIPAO_PIC_SHOW2: return IdList::QIPAO_PIC_ARRAY;
        case GridList::HAIRCOLOR_PIC_SHOW:
        case GridList::SKINCOLOR_PIC_SHOW:
        case GridList::SHORTCUT_PIC_SHOW: return std::nullopt;
    }
    return std::nullopt;
}

// The lists of the three kinds differ only in row 1, which the constructor fills. It dereferences
// the answer for 0, 1 and 2 without a test, so those cases must stay.
std::optional<IdList> PartIdTables::bubbleSaveList(int pairKind) {
    switch (pairKind) {
        case 0: return IdList::QIPAO_SAVE_ARRAY_KIND0;
        case 1: return IdList::QIPAO_SAVE_ARRAY_KIND1;
        case 2: return IdList::QIPAO_SAVE_ARRAY_KIND2;
        default: return std::nullopt;
    }
}

}  // namespace catalogue
