#pragma once
// PartIdTables: the fixed lists behind the part catalogue and the lookups over them.
//
// A row is the 0-based position of an entry in a list and equals the row of the grid cell that shows it; an id is
// the number the avatar page understands (0: no part of that category). The lists:
//   - id lists (IdList): per category and sex, the ids behind the catalogue rows, plus the two-person editor's own
//     bubble lists;
//   - colour lists (ColorList): the hair and skin swatch texts and their "#" forms;
//   - grid lists (GridList): what each catalogue grid shows per row: an image name, or for the colour grids a swatch
//     colour text with the image "select_color" in the last row;
//   - the 13 shortcut presets (cloth, background, hobby and hat ids).
//
// One set of tables, built once on first use and never changed, serves every screen: both editors and the history
// screen read the same lists (the single editor's and the two-person editor's lists differ only in their bubble
// lists, which are separate lists here). Every lookup answers "nothing" (std::nullopt) instead of reading outside a
// list. Safe to use from any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// The id lists. The first 17 stand behind the catalogue rows; the last four belong to the two-person editor only.
enum class IdList {
    HAIR_MAN_PIC_ARRAY,
    HAIR_FEMALE_PIC_ARRAY,
    FACE_PIC_ARRAY,
    EYEBROWS_PIC_ARRAY,
    EYE_PIC_ARRAY,
    MOUSE_PIC_ARRAY,
    FEATURE_PIC_ARRAY,
    GLASS_PIC_ARRAY,
    CLOTHES_MAN_PIC_ARRAY,
    CLOTHES_FEMALE_PIC_ARRAY,
    HAT_PIC_ARRAY,
    LIKE_PIC_ARRAY,
    BG_PIC_ARRAY,
    EXPRESS_PIC_ARRAY,
    QIPAO_PIC_ONE_ARRAY,  // bubble, single-person editor
    QIPAO_PIC_ARRAY,      // bubble, two-person editor
    NOSE_PIC_ARRAY,
    // The bubble save list of each pair kind: QIPAO_PIC_ARRAY with the kind's text-bubble id in row 1.
    QIPAO_SAVE_ARRAY_KIND0,
    QIPAO_SAVE_ARRAY_KIND1,
    QIPAO_SAVE_ARRAY_KIND2,
    // The two-person editor's one-person bubble list: QIPAO_PIC_ONE_ARRAY with id 20037 inserted as row 2.
    QIPAO_PIC_ONE_ARRAY_PAIR,
};
inline constexpr int kIdListCount = 21;
// The lists behind the catalogue rows are the first 17.
inline constexpr int kCatalogueIdListCount = 17;

// The catalogue grids, in the order the grid keeps them.
enum class GridList {
    HAIR_MAN_PIC_SHOW,
    HAIR_FEMALE_PIC_SHOW,
    HAIRCOLOR_PIC_SHOW,
    FACE_PIC_SHOW,
    SKINCOLOR_PIC_SHOW,
    EYEBROWS_PIC_SHOW,
    EYE_PIC_SHOW,
    MOUSE_PIC_SHOW,
    FEATURE_PIC_SHOW,
    GLASS_PIC_SHOW,
    CLOTHES_MAN_PIC_SHOW,
    CLOTHES_FEMALE_PIC_SHOW,
    HAT_PIC_SHOW,
    LIKE_PIC_SHOW,
    BG_PIC_SHOW,
    QIPAO_PIC_SHOW,
    EXPRESS_PIC_SHOW,
    NOSE_PIC_SHOW,
    QIPAO_PIC_SHOW2,
    SHORTCUT_PIC_SHOW,
};
inline constexpr int kGridListCount = 20;

// The colour lists as the editors and the history screen keep them.
enum class ColorList {
    HAIRCOLOR_PIC_SHOW,   // 25 six-digit texts, last row "select_color"
    SKINCOLOR_PIC_SHOW,   // 21 six-digit texts, last row "FFFFFF"
    HAIRCOLOR_PIC_ARRAY,  // "#" + each hair text, last row "select_color" (without "#")
    FACECOLOR_PIC_ARRAY,  // "#" + each skin text, last row "#FFFFFF"
};
inline constexpr int kColorListCount = 4;

// The four ids a shortcut preset puts on.
struct ShortcutPreset {
    int cloth = 0;
    int background = 0;
    int hobby = 0;
    int hat = 0;

    bool operator==(const ShortcutPreset&) const = default;
};
inline constexpr int kShortcutPresetCount = 13;

// The sex whose lists serve a person, with the values of the selection state's `sex_ind`.
enum class Sex { woman = 0, man = 1 };
// The editor a list is read for: category 14 (bubble) differs between them.
enum class Editor { single, pair };

std::string_view name(IdList list);
std::string_view name(GridList list);
std::string_view name(ColorList list);
std::optional<IdList> idListNamed(std::string_view name);
std::optional<GridList> gridListNamed(std::string_view name);
std::optional<ColorList> colorListNamed(std::string_view name);

class PartIdTables {
public:
    // The one set of tables, built on first use.
    static const PartIdTables& shared();

    // Id lists.
    int rowCount(IdList list) const;
    std::span<const int> ids(IdList list) const;
    // Row to id: the entry at `row`, or nothing for a row outside 0 .. rowCount - 1.
    std::optional<int> id(IdList list, int row) const;
    // Id to row: every row is visited and the last row holding `id` wins; nothing when no row holds it.
    std::optional<int> row(IdList list, int id) const;

    // Colour lists.
    int rowCount(ColorList list) const;
    // Row to text, or nothing for a row outside the list.
    std::optional<std::string_view> colorText(ColorList list, int row) const;
    // Text to row by exact, case-sensitive equality; the last matching row wins; nothing when no row matches.
    std::optional<int> colorRow(ColorList list, std::string_view text) const;

    // Shortcut presets. `preset(p)` for p 0-12; `presetForShortcutRow(r)` for shortcut grid row r 1-13 (preset
    // r - 1). Row 0 of the shortcut grid (restore) and anything outside give nothing.
    std::optional<ShortcutPreset> preset(int preset) const;
    std::optional<ShortcutPreset> presetForShortcutRow(int row) const;

    // Grid lists.
    int rowCount(GridList list) const;
    // What the grid shows in `row`: the image name (for the colour grids the swatch's colour text, or the image
    // "select_color" in the last row); nothing for a row the grid does not show.
    std::optional<std::string_view> thumbnailName(GridList list, int row) const;

    // Which list serves a category (0-16) for a person of `sex` in `editor`. Categories 1, 3 (colours) and 16
    // (shortcut) have no id list.
    static std::optional<IdList> idListFor(int category, Sex sex, Editor editor);
    static std::optional<GridList> gridListFor(int category, Sex sex, Editor editor);
    // The id list behind a grid's rows (none for the colour and shortcut grids).
    static std::optional<IdList> listBehind(GridList list);
    // The bubble save list of a pair kind (0 two men, 1 two women, 2 man and woman).
    static std::optional<IdList> bubbleSaveList(int pairKind);

    PartIdTables(const PartIdTables&) = delete;
    PartIdTables& operator=(const PartIdTables&) = delete;

private:
    PartIdTables();

    std::vector<std::vector<int>> idLists_;               // by IdList
    std::vector<std::vector<std::string>> colorLists_;    // by ColorList
    std::vector<std::vector<std::string>> gridNames_;     // by GridList
    std::vector<ShortcutPreset> presets_;
};

}  // namespace catalogue
