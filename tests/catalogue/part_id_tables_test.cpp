/*
 * Pins the tables that turn grid rows into part ids, thumbnail names, colour texts and shortcut
 * presets, and back again. A category with a sex and an editor selects a grid list and, for part
 * grids, the id list behind it; both are read by the same row number, so their lengths and order
 * must match. Reverse lookups answer the last row that holds an id, and anything outside a list
 * answers with an empty optional. The fixed tables of expected values are backed by loops over the
 * lists that look for broken links between them. The tests read one shared set of tables and
 * change nothing in it, so their order does not matter.
 */
#include "catalogue/part_id_tables.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace catalogue {
namespace {

// Short name for the one shared set; it returns a reference, so nothing is copied.
const PartIdTables& tables() { return PartIdTables::shared(); }

// Builds the enumerators by casting 0 to kIdListCount - 1, so the enum must run from 0 without
// gaps and the count must follow it when a list is added.
std::vector<IdList> allIdLists() {
    std::vector<IdList> lists;
    for (int i = 0; i < kIdListCount; ++i) lists.push_back(static_cast<IdList>(i));
    return lists;
}

// Relies on the same gapless numbering as allIdLists, here for the grid enum and kGridListCount.
std::vector<GridList> allGridLists() {
    std::vector<GridList> lists;
    for (int i = 0; i < kGridListCount; ++i) lists.push_back(static_cast<GridList>(i));
    return lists;
}

// Makes a copy, so that a test can edit the ids into an expected list and compare whole vectors.
std::vector<int> idsOf(IdList list) {
    auto ids = tables().ids(list);
    return {ids.begin(), ids.end()};
}

// --- Id lists -------------------------------------------------------------------------------------------------------

TEST(PartIdTables, EveryIdListHasItsNumberOfRows) {
    const std::pair<IdList, int> cases[] = {
        {IdList::HAIR_MAN_PIC_ARRAY, 160},       {IdList::HAIR_FEMALE_PIC_ARRAY, 169},
        {IdList::FACE_PIC_ARRAY, 20},            {IdList::EYEBROWS_PIC_ARRAY, 46},
        {IdList::EYE_PIC_ARRAY, 128},            {IdList::MOUSE_PIC_ARRAY, 131},
        {IdList::FEATURE_PIC_ARRAY, 62},         {IdList::GLASS_PIC_ARRAY, 34},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 266},    {IdList::CLOTHES_FEMALE_PIC_ARRAY, 269},
        {IdList::HAT_PIC_ARRAY, 144},            {IdList::LIKE_PIC_ARRAY, 196},
        {IdList::BG_PIC_ARRAY, 90},              {IdList::EXPRESS_PIC_ARRAY, 96},
        {IdList::QIPAO_PIC_ONE_ARRAY, 63},       {IdList::QIPAO_PIC_ARRAY, 87},
        {IdList::NOSE_PIC_ARRAY, 40},            {IdList::QIPAO_SAVE_ARRAY_KIND0, 87},
        {IdList::QIPAO_SAVE_ARRAY_KIND1, 87},    {IdList::QIPAO_SAVE_ARRAY_KIND2, 87},
        {IdList::QIPAO_PIC_ONE_ARRAY_PAIR, 64},
    };
    // A list added to the enum without a line in this table fails here instead of going unchecked.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kIdListCount));
    for (auto [list, count] : cases) {
        // The row count and the length of the id sequence are two ways to the same number and must
        // agree, since callers may use either as their bound.
        EXPECT_EQ(tables().rowCount(list), count) << name(list);
        EXPECT_EQ(tables().ids(list).size(), static_cast<std::size_t>(count)) << name(list);
    }
}

TEST(PartIdTables, TheListsBehindTheCatalogueHold2001Ids) {
    int total = 0;
    // The loop stops before the pair editor's derived bubble lists. The other seventeen rows of
    // the table above add up to 2001; the three save lists and the pair list would add 3 x 87 + 64
    // = 325 more.
    for (int i = 0; i < kCatalogueIdListCount; ++i) total += tables().rowCount(static_cast<IdList>(i));
    EXPECT_EQ(total, 2001);
}

TEST(PartIdTables, EveryIdLiesInTheSixRangesAndThePairBubbleRangesOnlyInPairBubbleLists) {
    // The lists that may hold ids from the two ranges beginning at 40002 and 50000. The pair list
    // QIPAO_PIC_ONE_ARRAY_PAIR is not among them, as it comes from the one-person list.
    const std::set<IdList> pairBubbleLists = {IdList::QIPAO_PIC_ARRAY, IdList::QIPAO_SAVE_ARRAY_KIND0,
                                              IdList::QIPAO_SAVE_ARRAY_KIND1, IdList::QIPAO_SAVE_ARRAY_KIND2};
    for (IdList list : allIdLists()) {
        for (int id : tables().ids(list)) {
            const bool common = (id >= 0 && id <= 102) || (id >= 10000 && id <= 10101) ||
                                (id >= 20000 && id <= 20251) || (id >= 30000 && id <= 30199);
            const bool pairBubble = (id >= 40002 && id <= 40062) || (id >= 50000 && id <= 50023);
            // An id passes if it is in one of the four common ranges, or in a bubble range while
            // its list is named above. So 50000 is right in QIPAO_PIC_ARRAY and an error in
            // HAT_PIC_ARRAY.
            EXPECT_TRUE(common || (pairBubble && pairBubbleLists.count(list))) << name(list) << " holds " << id;
        }
    }
}

TEST(PartIdTables, RowToIdReadsTheEntryAndAnswersNoIdOutsideTheList) {
    // An empty id means that the row is not in the list. It must stay distinct from id 0, which is
    // a real entry, for example in row 0 of HAIR_MAN_PIC_ARRAY.
    struct Case {
        IdList list;
        int row;
        std::optional<int> id;
    };
    // Covers first, inner and last rows, then rows just past an end. HAT_PIC_ARRAY has 144
    // entries, so row 143 still gives 20091 and row 144 gives nothing.
    const Case cases[] = {
        {IdList::HAIR_MAN_PIC_ARRAY, 0, 0},
        {IdList::HAIR_MAN_PIC_ARRAY, 1, 20084},
        {IdList::HAIR_MAN_PIC_ARRAY, 159, 20063},
        {IdList::HAIR_FEMALE_PIC_ARRAY, 0, 10000},
        {IdList::HAIR_FEMALE_PIC_ARRAY, 168, 20079},
        {IdList::EYEBROWS_PIC_ARRAY, 3, 4},
        {IdList::EYE_PIC_ARRAY, 127, 20051},
        {IdList::HAT_PIC_ARRAY, 10, 20091},
        {IdList::HAT_PIC_ARRAY, 143, 20091},
        {IdList::QIPAO_PIC_ONE_ARRAY, 1, 1},
        {IdList::QIPAO_PIC_ONE_ARRAY, 62, 25},
        {IdList::QIPAO_PIC_ARRAY, 5, 50000},
        {IdList::QIPAO_PIC_ARRAY, 86, 40062},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 265, 30098},
        {IdList::NOSE_PIC_ARRAY, 39, 20023},
        // Rows that no list has: a restored id kept in a row field, a negative row.
        {IdList::HAT_PIC_ARRAY, 144, std::nullopt},
        {IdList::QIPAO_PIC_ONE_ARRAY, 63, std::nullopt},
        {IdList::CLOTHES_FEMALE_PIC_ARRAY, 20006, std::nullopt},
        {IdList::HAIR_MAN_PIC_ARRAY, -1, std::nullopt},
        {IdList::FACE_PIC_ARRAY, 20, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tables().id(c.list, c.row), c.id) << name(c.list) << " row " << c.row;
    // Repeats the boundary checks on every list, so a bound that is wrong for one of them cannot
    // hide behind the samples above.
    for (IdList list : allIdLists()) {
        EXPECT_TRUE(tables().id(list, 0).has_value()) << name(list);
        EXPECT_TRUE(tables().id(list, tables().rowCount(list) - 1).has_value()) << name(list);
        EXPECT_FALSE(tables().id(list, tables().rowCount(list)).has_value()) << name(list);
        EXPECT_FALSE(tables().id(list, -1).has_value()) << name(list);
        // The two extreme integers catch a range check that overflows or changes sign when the row
        // is converted to an index.
        EXPECT_FALSE(tables().id(list, std::numeric_limits<int>::max()).has_value()) << name(list);
        EXPECT_FALSE(tables().id(list, std::numeric_limits<int>::min()).has_value()) << name(list);
    }
}

// One question for the lookup from id to row; an empty row is the expected answer when the list
// does not hold the id.
struct ReverseCase {
    IdList list;
    int id;
    std::optional<int> row;
};

// The check is not fatal, so a single run names every case that is wrong. The list and id in the
// message are needed because the failure is reported at this line for all callers.
void expectReverseLookups(const std::vector<ReverseCase>& cases) {
    for (const ReverseCase& c : cases) EXPECT_EQ(tables().row(c.list, c.id), c.row) << name(c.list) << " id " << c.id;
}

// Where an id stands twice, the later row wins. QIPAO_PIC_ARRAY holds 1 in rows 1 and 2, so the
// answer is 2; a search that stopped at its first hit would give 1 and fail. The same id may also
// have different rows in different lists: 10015 is row 264 for a man and row 24 for a woman.
TEST(PartIdTables, IdToRowAnswersTheLastMatchingRowOrNoRow) {
    expectReverseLookups({
        {IdList::HAT_PIC_ARRAY, 20091, 143},  // rows 10 and 143: the later one, which the grid does not show
        {IdList::QIPAO_PIC_ARRAY, 1, 2},      // rows 1 and 2 hold 1: not the text-bubble row 1
        {IdList::QIPAO_PIC_ARRAY, 2, 3},
        {IdList::QIPAO_PIC_ARRAY, 3, 4},
        {IdList::QIPAO_PIC_ONE_ARRAY, 25, 62},  // the row without a grid cell
        {IdList::HAIR_FEMALE_PIC_ARRAY, 30042, 118},
        {IdList::HAIR_FEMALE_PIC_ARRAY, 30043, 119},
        {IdList::BG_PIC_ARRAY, 20034, 73},
        {IdList::CLOTHES_FEMALE_PIC_ARRAY, 20006, std::nullopt},  // only in the man's list
        {IdList::CLOTHES_MAN_PIC_ARRAY, 20006, 65},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 10015, 264},
        {IdList::CLOTHES_FEMALE_PIC_ARRAY, 10015, 24},
        // The man's cloth list holds 20064-20067 twice (rows 47/95, 48/96, 49/97, 44/98): the later rows answer.
        {IdList::CLOTHES_MAN_PIC_ARRAY, 20064, 95},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 20065, 96},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 20066, 97},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 20067, 98},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 20068, 45},
        // Men's hair in the women's list, women's cloth at the end of the men's list.
        {IdList::HAIR_FEMALE_PIC_ARRAY, 20080, 93},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 30098, 265},
        // Ids no list holds.
        {IdList::NOSE_PIC_ARRAY, -1, std::nullopt},
        {IdList::NOSE_PIC_ARRAY, 20039, std::nullopt},
        {IdList::FACE_PIC_ARRAY, 0, std::nullopt},
        {IdList::EYE_PIC_ARRAY, 999999, std::nullopt},
    });
}

// Ids and rows are different numbers even where they lie close together: eye id 34 is in row 33,
// and hair id 1 in row 66. An id used in place of its row would select another part, so each of
// these ids must be found in its list.
TEST(PartIdTables, TheEditorsStartUpDefaultsTurnIntoTheirRows) {
    expectReverseLookups({
        {IdList::HAIR_MAN_PIC_ARRAY, 1, 66},
        {IdList::HAIR_FEMALE_PIC_ARRAY, 10001, 31},
        {IdList::FACE_PIC_ARRAY, 20010, 0},
        {IdList::EYEBROWS_PIC_ARRAY, 1, 0},
        {IdList::EYE_PIC_ARRAY, 34, 33},
        {IdList::MOUSE_PIC_ARRAY, 57, 23},
        {IdList::FEATURE_PIC_ARRAY, 0, 0},
        {IdList::GLASS_PIC_ARRAY, 0, 0},
        {IdList::CLOTHES_MAN_PIC_ARRAY, 1, 26},
        {IdList::CLOTHES_FEMALE_PIC_ARRAY, 1, 72},
        {IdList::HAT_PIC_ARRAY, 0, 0},
        {IdList::LIKE_PIC_ARRAY, 0, 0},
        {IdList::BG_PIC_ARRAY, 29, 46},
        {IdList::EXPRESS_PIC_ARRAY, 0, 0},
        {IdList::QIPAO_PIC_ONE_ARRAY, 0, 0},
        {IdList::NOSE_PIC_ARRAY, 0, 0},
    });
}

// The round trip is promised in this direction only. Starting from a row it can end elsewhere: hat
// row 10 holds 20091, and looking that id up gives row 143, which holds 20091 too.
TEST(PartIdTables, RowToIdAfterIdToRowGivesBackTheIdForEveryIdOfEveryList) {
    for (IdList list : allIdLists()) {
        for (int id : tables().ids(list)) {
            // The fatal check comes first because the row is dereferenced on the next line.
            auto row = tables().row(list, id);
            ASSERT_TRUE(row.has_value()) << name(list) << " id " << id;
            EXPECT_EQ(tables().id(list, *row), id) << name(list) << " id " << id;
        }
    }
}

TEST(PartIdTables, OnlyTheManClothHatAndPairBubbleListsRepeatAnId) {
    // Keyed by list name, so that a difference shows in the failure text which list has a new or
    // lost repetition.
    std::map<std::string, std::set<int>> repeated;
    for (int i = 0; i < kCatalogueIdListCount; ++i) {
        const IdList list = static_cast<IdList>(i);
        std::map<int, int> seen;
        // Testing for exactly 2 notes an id at its second sighting and not again at a third.
        for (int id : tables().ids(list))
            if (++seen[id] == 2) repeated[std::string(name(list))].insert(id);
    }
    // These are the ids for which the choice of the last row matters. The pair editor's save lists
    // are left out by the loop's bound, as they repeat other ids: for kind 0, row 1 becomes 2,
    // which row 3 holds already.
    const std::map<std::string, std::set<int>> expected = {
        {"CLOTHES_MAN_PIC_ARRAY", {20064, 20065, 20066, 20067}},
        {"HAT_PIC_ARRAY", {20091}},
        {"QIPAO_PIC_ARRAY", {1}},
    };
    EXPECT_EQ(repeated, expected);
}

TEST(PartIdTables, ThePairEditorsBubbleListsDeriveFromTheCatalogueBubbleLists) {
    // Pairs a bubble kind with the id that its save list holds in row 1.
    const std::pair<int, int> textBubbleByKind[] = {{0, 2}, {1, 3}, {2, 1}};
    for (auto [kind, textBubble] : textBubbleByKind) {
        auto list = PartIdTables::bubbleSaveList(kind);
        ASSERT_TRUE(list.has_value()) << kind;
        std::vector<int> expected = idsOf(IdList::QIPAO_PIC_ARRAY);
        // Row 1 is the only difference from the catalogue list; the other 86 entries must be
        // equal, place by place.
        expected[1] = textBubble;
        EXPECT_EQ(idsOf(*list), expected) << name(*list);
    }
    // Kind 2 puts 1 in row 1, which the catalogue list has there already, so the two come out
    // identical.
    EXPECT_EQ(idsOf(IdList::QIPAO_SAVE_ARRAY_KIND2), idsOf(IdList::QIPAO_PIC_ARRAY));
    // Kinds run from 0 to 2; a kind on either side gives no list at all rather than a default one.
    EXPECT_FALSE(PartIdTables::bubbleSaveList(3).has_value());
    EXPECT_FALSE(PartIdTables::bubbleSaveList(-1).has_value());

    std::vector<int> onePerson = idsOf(IdList::QIPAO_PIC_ONE_ARRAY);
    // One id is put in at row 2, which makes 64 rows out of 63 and moves everything after it down
    // by one: id 25 goes from row 62 to row 63. A row of one list therefore cannot be used in the
    // other.
    onePerson.insert(onePerson.begin() + 2, 20037);
    EXPECT_EQ(idsOf(IdList::QIPAO_PIC_ONE_ARRAY_PAIR), onePerson);
}

TEST(PartIdTables, ListNamesRoundTrip) {
    // Goes through every enumerator, so two lists with the same name, or a name without its way
    // back, would fail here.
    for (IdList list : allIdLists()) EXPECT_EQ(idListNamed(name(list)), list) << name(list);
    for (GridList list : allGridLists()) EXPECT_EQ(gridListNamed(name(list)), list) << name(list);
    // The colour lists have their own lookup because names overlap between the enums:
    // HAIRCOLOR_PIC_SHOW is both a grid list and a colour list.
    for (int i = 0; i < kColorListCount; ++i) {
        const ColorList list = static_cast<ColorList>(i);
        EXPECT_EQ(colorListNamed(name(list)), list) << name(list);
    }
    EXPECT_EQ(name(IdList::MOUSE_PIC_ARRAY), "MOUSE_PIC_ARRAY");
    EXPECT_EQ(name(GridList::QIPAO_PIC_SHOW2), "QIPAO_PIC_SHOW2");
    EXPECT_EQ(name(ColorList::FACECOLOR_PIC_ARRAY), "FACECOLOR_PIC_ARRAY");
    // Lookup is by exact spelling, case included, and within one kind of list: a grid's name is
    // unknown to idListNamed even though it is a valid name elsewhere. The unknown name gives an
    // empty optional, not some first list.
    EXPECT_FALSE(idListNamed("hat_pic_array").has_value());
    EXPECT_FALSE(idListNamed("HAT_PIC_SHOW").has_value());
    EXPECT_FALSE(gridListNamed("HAT_PIC_ARRAY").has_value());
    EXPECT_FALSE(colorListNamed("").has_value());
}

TEST(PartIdTables, EveryThreadSeesTheOneSetOfTables) {
    const PartIdTables* seen[4] = {};
    std::vector<std::thread> threads;
    // The lambda captures a reference to its own array element, so the threads write to different
    // places and need no lock. The array outlives them, since they are joined before the test
    // ends.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &PartIdTables::shared(); });
    // Joining first makes the writes visible to this thread; reading the array earlier would be a
    // data race.
    for (auto& thread : threads) thread.join();
    for (const PartIdTables* tablesSeen : seen) EXPECT_EQ(tablesSeen, &tables());
}

// --- Which list serves which category -------------------------------------------------------------------------------

TEST(PartIdTables, EachCategoryReadsTheListOfItsSexAndEditor) {
    // An empty ids with a filled grid marks a category that shows something other than parts; both
    // empty means that there is no such category.
    struct Case {
        int category;
        Sex sex;
        Editor editor;
        std::optional<IdList> ids;
        std::optional<GridList> grid;
    };
    // Categories 0, 9 and 14 appear twice because their lists vary: 0 and 9 have one for a man and
    // one for a woman, and 14 has one for the single and one for the pair editor. The colour
    // categories 1 and 3 and the shortcut category 16 have a grid but no ids. The last two cases
    // lie just outside 0 to 16.
    const Case cases[] = {
        {0, Sex::man, Editor::single, IdList::HAIR_MAN_PIC_ARRAY, GridList::HAIR_MAN_PIC_SHOW},
        {0, Sex::woman, Editor::pair, IdList::HAIR_FEMALE_PIC_ARRAY, GridList::HAIR_FEMALE_PIC_SHOW},
        {1, Sex::man, Editor::single, std::nullopt, GridList::HAIRCOLOR_PIC_SHOW},
        {2, Sex::woman, Editor::single, IdList::FACE_PIC_ARRAY, GridList::FACE_PIC_SHOW},
        {3, Sex::woman, Editor::pair, std::nullopt, GridList::SKINCOLOR_PIC_SHOW},
        {4, Sex::man, Editor::pair, IdList::EYEBROWS_PIC_ARRAY, GridList::EYEBROWS_PIC_SHOW},
        {5, Sex::man, Editor::single, IdList::EYE_PIC_ARRAY, GridList::EYE_PIC_SHOW},
        {6, Sex::man, Editor::single, IdList::MOUSE_PIC_ARRAY, GridList::MOUSE_PIC_SHOW},
        {7, Sex::man, Editor::single, IdList::FEATURE_PIC_ARRAY, GridList::FEATURE_PIC_SHOW},
        {8, Sex::man, Editor::single, IdList::GLASS_PIC_ARRAY, GridList::GLASS_PIC_SHOW},
        {9, Sex::man, Editor::pair, IdList::CLOTHES_MAN_PIC_ARRAY, GridList::CLOTHES_MAN_PIC_SHOW},
        {9, Sex::woman, Editor::single, IdList::CLOTHES_FEMALE_PIC_ARRAY, GridList::CLOTHES_FEMALE_PIC_SHOW},
        {10, Sex::woman, Editor::single, IdList::HAT_PIC_ARRAY, GridList::HAT_PIC_SHOW},
        {11, Sex::man, Editor::single, IdList::LIKE_PIC_ARRAY, GridList::LIKE_PIC_SHOW},
        {12, Sex::man, Editor::single, IdList::BG_PIC_ARRAY, GridList::BG_PIC_SHOW},
        {13, Sex::man, Editor::single, IdList::EXPRESS_PIC_ARRAY, GridList::EXPRESS_PIC_SHOW},
        {14, Sex::man, Editor::single, IdList::QIPAO_PIC_ONE_ARRAY, GridList::QIPAO_PIC_SHOW},
        {14, Sex::woman, Editor::pair, IdList::QIPAO_PIC_ARRAY, GridList::QIPAO_PIC_SHOW2},
        {15, Sex::man, Editor::single, IdList::NOSE_PIC_ARRAY, GridList::NOSE_PIC_SHOW},
        {16, Sex::man, Editor::single, std::nullopt, GridList::SHORTCUT_PIC_SHOW},
        {-1, Sex::man, Editor::single, std::nullopt, std::nullopt},
        {17, Sex::man, Editor::single, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PartIdTables::idListFor(c.category, c.sex, c.editor), c.ids) << "category " << c.category;
        EXPECT_EQ(PartIdTables::gridListFor(c.category, c.sex, c.editor), c.grid) << "category " << c.category;
        // The id list can be reached from the category or from the grid, and both ways must lead
        // to the same one. Grids without ids must answer with nothing here too.
        if (c.grid) {
            EXPECT_EQ(PartIdTables::listBehind(*c.grid), c.ids) << name(*c.grid);
        }
    }
}

// --- Colour lists ---------------------------------------------------------------------------------------------------

TEST(PartIdTables, ColourRowsGiveTheirTexts) {
    // The text is held as std::string, so an expected empty optional stays distinct from an empty
    // text.
    struct Case {
        ColorList list;
        int row;
        std::optional<std::string> text;
    };
    // The hair lists end with an entry that is no colour, "select_color" in row 25. The skin lists
    // end with "FFFFFF" in capitals, and that spelling counts in the lookup from text to row.
    const Case cases[] = {
        {ColorList::HAIRCOLOR_PIC_SHOW, 0, "282828"},
        {ColorList::HAIRCOLOR_PIC_SHOW, 13, "ffffff"},
        {ColorList::HAIRCOLOR_PIC_SHOW, 24, "ef4324"},
        {ColorList::HAIRCOLOR_PIC_SHOW, 25, "select_color"},
        {ColorList::HAIRCOLOR_PIC_SHOW, 26, std::nullopt},
        {ColorList::SKINCOLOR_PIC_SHOW, 0, "fffaf6"},
        {ColorList::SKINCOLOR_PIC_SHOW, 5, "fedcb7"},
        {ColorList::SKINCOLOR_PIC_SHOW, 20, "fed1ce"},
        {ColorList::SKINCOLOR_PIC_SHOW, 21, "FFFFFF"},
        {ColorList::SKINCOLOR_PIC_SHOW, 22, std::nullopt},
        {ColorList::HAIRCOLOR_PIC_ARRAY, 0, "#282828"},
        {ColorList::HAIRCOLOR_PIC_ARRAY, 24, "#ef4324"},
        {ColorList::HAIRCOLOR_PIC_ARRAY, 25, "select_color"},
        {ColorList::FACECOLOR_PIC_ARRAY, 0, "#fffaf6"},
        {ColorList::FACECOLOR_PIC_ARRAY, 20, "#fed1ce"},
        {ColorList::FACECOLOR_PIC_ARRAY, 21, "#FFFFFF"},
        {ColorList::FACECOLOR_PIC_ARRAY, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        auto text = tables().colorText(c.list, c.row);
        // The answer is turned into an optional string first, so a missing text and a wrong one go
        // through the same comparison.
        EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, c.text) << name(c.list) << " row " << c.row;
    }
    EXPECT_EQ(tables().rowCount(ColorList::HAIRCOLOR_PIC_SHOW), 26);
    EXPECT_EQ(tables().rowCount(ColorList::SKINCOLOR_PIC_SHOW), 22);
    EXPECT_EQ(tables().rowCount(ColorList::HAIRCOLOR_PIC_ARRAY), 26);
    EXPECT_EQ(tables().rowCount(ColorList::FACECOLOR_PIC_ARRAY), 22);
}

TEST(PartIdTables, TheHashListsAreTheSwatchListsWithHashInFront) {
    const std::pair<ColorList, ColorList> forms[] = {{ColorList::HAIRCOLOR_PIC_SHOW, ColorList::HAIRCOLOR_PIC_ARRAY},
                                                     {ColorList::SKINCOLOR_PIC_SHOW, ColorList::FACECOLOR_PIC_ARRAY}};
    // Two pairs that must run in step: a row chosen among the swatches is the row of the same
    // colour in the list with the hash sign.
    for (auto [swatches, hashed] : forms) {
        // Equal length is checked fatally, as the loop reads both lists by the swatch list's row
        // count and dereferences each answer.
        ASSERT_EQ(tables().rowCount(swatches), tables().rowCount(hashed));
        for (int row = 0; row < tables().rowCount(swatches); ++row) {
            const std::string text(*tables().colorText(swatches, row));
            // "select_color" is a marker and not a colour, so it stays without a hash sign. Adding
            // one would give "#select_color", a text that the reverse lookup does not find.
            const std::string expected = text == "select_color" ? text : "#" + text;
            EXPECT_EQ(*tables().colorText(hashed, row), expected) << name(hashed) << " row " << row;
        }
    }
}

TEST(PartIdTables, ColourTextsTurnBackIntoRowsByExactText) {
    struct Case {
        ColorList list;
        std::string text;
        std::optional<int> row;
    };
    // No case folding and no trimming: "#FFFFFF" is found in the face list and "#ffffff" in the
    // hair list, but not the other way round. The hash sign belongs to the text, so "fedcb7" is
    // found among the swatches and "#fedcb7" in the hashed list, both in row 5.
    const Case cases[] = {
        {ColorList::FACECOLOR_PIC_ARRAY, "#FFFFFF", 21},
        {ColorList::HAIRCOLOR_PIC_ARRAY, "#FFFFFF", std::nullopt},
        {ColorList::HAIRCOLOR_PIC_ARRAY, "#ffffff", 13},
        {ColorList::FACECOLOR_PIC_ARRAY, "#ffffff", std::nullopt},
        {ColorList::HAIRCOLOR_PIC_ARRAY, "#select_color", std::nullopt},
        {ColorList::FACECOLOR_PIC_ARRAY, "#select_color", std::nullopt},
        {ColorList::HAIRCOLOR_PIC_ARRAY, "select_color", 25},
        {ColorList::HAIRCOLOR_PIC_ARRAY, "#282828", 0},
        {ColorList::FACECOLOR_PIC_ARRAY, "#fedcb7", 5},
        {ColorList::FACECOLOR_PIC_ARRAY, "#FEDCB7", std::nullopt},
        {ColorList::FACECOLOR_PIC_ARRAY, "fedcb7", std::nullopt},
        {ColorList::SKINCOLOR_PIC_SHOW, "fedcb7", 5},
        {ColorList::HAIRCOLOR_PIC_ARRAY, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tables().colorRow(c.list, c.text), c.row) << name(c.list) << " \"" << c.text << "\"";
}

// --- Shortcut presets -----------------------------------------------------------------------------------------------

TEST(PartIdTables, ShortcutRowsGiveTheirPresetsIds) {
    // One line per preset, in preset order. The first number is the cloth id; preset 5, for
    // example, has cloth 10015.
    const ShortcutPreset expected[] = {
        {20016, 16, 20125, 8},      {20128, 8, 20128, 0},         {20129, 22, 20141, 7},
        {20130, 20015, 20126, 0},   {20131, 23, 20127, 20076},    {10015, 11, 20144, 0},
        {30098, 3, 20129, 0},       {20132, 20017, 20130, 0},     {20133, 14, 20143, 0},
        {20140, 20001, 20139, 20072}, {20147, 20023, 0, 0},       {20139, 20021, 20137, 20082},
        {20141, 41, 20135, 20083},
    };
    ASSERT_EQ(std::size(expected), static_cast<std::size_t>(kShortcutPresetCount));
    for (int p = 0; p < kShortcutPresetCount; ++p) {
        EXPECT_EQ(tables().preset(p), expected[p]) << "preset " << p;
        // Shortcut row 0 is the "show_no" cell and has no preset, so rows are one ahead of
        // presets: row 6 gives preset 5.
        EXPECT_EQ(tables().presetForShortcutRow(p + 1), expected[p]) << "shortcut row " << p + 1;
    }
    // Presets run from 0 to 12, so 13 is the first one too many. For shortcut rows the same limits
    // are 1 to 13, which makes 0 and 14 the outsiders.
    for (int outside : {-1, 13, 100}) EXPECT_FALSE(tables().preset(outside).has_value()) << outside;
    for (int outside : {0, -1, 14}) EXPECT_FALSE(tables().presetForShortcutRow(outside).has_value()) << outside;
}

// A preset stores ids and not rows because the same cloth stands in different rows for a man and a
// woman. That works only if the id is in both cloth lists; otherwise the shortcut would have no
// row to select for one of the sexes.
TEST(PartIdTables, EveryPresetIdStandsInTheListsOfBothSexes) {
    for (int p = 0; p < kShortcutPresetCount; ++p) {
        // The dereference relies on p staying below kShortcutPresetCount, for which preset answers
        // with a value.
        const ShortcutPreset preset = *tables().preset(p);
        EXPECT_TRUE(tables().row(IdList::CLOTHES_MAN_PIC_ARRAY, preset.cloth).has_value()) << "preset " << p;
        EXPECT_TRUE(tables().row(IdList::CLOTHES_FEMALE_PIC_ARRAY, preset.cloth).has_value()) << "preset " << p;
        // Background, hobby and hat have one list for both sexes, so one lookup each is enough.
        EXPECT_TRUE(tables().row(IdList::BG_PIC_ARRAY, preset.background).has_value()) << "preset " << p;
        EXPECT_TRUE(tables().row(IdList::LIKE_PIC_ARRAY, preset.hobby).has_value()) << "preset " << p;
        EXPECT_TRUE(tables().row(IdList::HAT_PIC_ARRAY, preset.hat).has_value()) << "preset " << p;
    }
    // Preset 5 (shortcut row 6): 10015 is row 264 for a man and row 24 for a woman.
    EXPECT_EQ(tables().row(IdList::CLOTHES_MAN_PIC_ARRAY, tables().preset(5)->cloth), 264);
    // The same cloth id that is row 264 for a man must be looked up anew for a woman; carrying the
    // row over would give another cloth.
    EXPECT_EQ(tables().row(IdList::CLOTHES_FEMALE_PIC_ARRAY, tables().preset(5)->cloth), 24);
}

// --- Grid lists -----------------------------------------------------------------------------------------------------

TEST(PartIdTables, EveryGridShowsItsNumberOfRows) {
    // Counts cells and not ids. HAT_PIC_SHOW has 143 cells for 144 ids and QIPAO_PIC_SHOW 62 for
    // 63; the colour and shortcut grids have cells without an id list behind them.
    const std::pair<GridList, int> cases[] = {
        {GridList::HAIR_MAN_PIC_SHOW, 160},   {GridList::HAIR_FEMALE_PIC_SHOW, 169},
        {GridList::HAIRCOLOR_PIC_SHOW, 26},   {GridList::FACE_PIC_SHOW, 20},
        {GridList::SKINCOLOR_PIC_SHOW, 22},   {GridList::EYEBROWS_PIC_SHOW, 46},
        {GridList::EYE_PIC_SHOW, 128},        {GridList::MOUSE_PIC_SHOW, 131},
        {GridList::FEATURE_PIC_SHOW, 62},     {GridList::GLASS_PIC_SHOW, 34},
        {GridList::CLOTHES_MAN_PIC_SHOW, 266}, {GridList::CLOTHES_FEMALE_PIC_SHOW, 269},
        {GridList::HAT_PIC_SHOW, 143},        {GridList::LIKE_PIC_SHOW, 196},
        {GridList::BG_PIC_SHOW, 90},          {GridList::QIPAO_PIC_SHOW, 62},
        {GridList::EXPRESS_PIC_SHOW, 96},     {GridList::NOSE_PIC_SHOW, 40},
        {GridList::QIPAO_PIC_SHOW2, 87},      {GridList::SHORTCUT_PIC_SHOW, 14},
    };
    // Keeps this table complete: a grid added to the enum must also get its count here.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kGridListCount));
    for (auto [list, count] : cases) {
        EXPECT_EQ(tables().rowCount(list), count) << name(list);
        // The last cell must have a name and the place after it none, so the names and the row
        // count end together.
        EXPECT_TRUE(tables().thumbnailName(list, count - 1).has_value()) << name(list);
        EXPECT_FALSE(tables().thumbnailName(list, count).has_value()) << name(list);
        EXPECT_FALSE(tables().thumbnailName(list, -1).has_value()) << name(list);
        // As many cells as ids, except hat and the single bubble, whose last id has no cell.
        if (auto behind = PartIdTables::listBehind(list)) {
            // The id without a cell can still be the answer of a reverse lookup: hat 20091 gives
            // row 143, one past the last visible row 142. Code that scrolls to or marks a cell has
            // to allow for that.
            const bool lastIdHidden = list == GridList::HAT_PIC_SHOW || list == GridList::QIPAO_PIC_SHOW;
            // Colour and shortcut grids have no list behind them and skip this comparison.
            EXPECT_EQ(tables().rowCount(*behind), count + (lastIdHidden ? 1 : 0)) << name(list);
        }
    }
}

TEST(PartIdTables, RowsGiveTheirThumbnailNames) {
    // The name belongs to a grid row, which is not the same as a colour list's text. Row 21 of the
    // skin grid shows "select_color", while row 21 of the colour list SKINCOLOR_PIC_SHOW is
    // "FFFFFF".
    struct Case {
        GridList list;
        int row;
        std::string name;
    };
    // An image number cannot be worked out from the id alone. Bubble id 1 appears as "pic_s12_0"
    // in row 1 and "pic_s12_50024" in row 2 of the same grid. Ids shared between lists keep their
    // image: 10015 is "pic_s8_g_15" in the man's row 264 and the woman's row 24. The "g_" keeps
    // such a name apart from the plain one with the same number.
    const Case cases[] = {
        // Row 0: the grids that begin with "show_no", and the hair grids' "pic_s1_0".
        {GridList::FEATURE_PIC_SHOW, 0, "show_no"},
        {GridList::GLASS_PIC_SHOW, 0, "show_no"},
        {GridList::HAT_PIC_SHOW, 0, "show_no"},
        {GridList::LIKE_PIC_SHOW, 0, "show_no"},
        {GridList::EXPRESS_PIC_SHOW, 0, "show_no"},
        {GridList::QIPAO_PIC_SHOW, 0, "show_no"},
        {GridList::QIPAO_PIC_SHOW2, 0, "show_no"},
        {GridList::NOSE_PIC_SHOW, 0, "show_no"},
        {GridList::SHORTCUT_PIC_SHOW, 0, "show_no"},
        {GridList::HAIR_MAN_PIC_SHOW, 0, "pic_s1_0"},
        {GridList::HAIR_FEMALE_PIC_SHOW, 0, "pic_s1_0"},
        {GridList::FACE_PIC_SHOW, 0, "pic_s2_20010"},
        {GridList::BG_PIC_SHOW, 0, "pic_s11_20041"},
        {GridList::CLOTHES_FEMALE_PIC_SHOW, 0, "pic_s8_30194"},
        // Numbers that are the row's id.
        {GridList::HAIR_MAN_PIC_SHOW, 1, "pic_s1_20084"},
        {GridList::EYEBROWS_PIC_SHOW, 3, "pic_s3_4"},
        {GridList::EYE_PIC_SHOW, 127, "pic_s4_20051"},
        {GridList::MOUSE_PIC_SHOW, 0, "pic_s5_80"},
        {GridList::FEATURE_PIC_SHOW, 1, "pic_s6_20030"},
        {GridList::CLOTHES_MAN_PIC_SHOW, 84, "pic_s8_20165"},
        {GridList::CLOTHES_MAN_PIC_SHOW, 93, "pic_s8_20053"},
        {GridList::HAT_PIC_SHOW, 142, "pic_s9_20090"},
        {GridList::LIKE_PIC_SHOW, 195, "pic_s10_20156"},
        {GridList::EXPRESS_PIC_SHOW, 95, "pic_s13_20030"},
        {GridList::QIPAO_PIC_SHOW, 2, "pic_s12_20000"},
        {GridList::QIPAO_PIC_SHOW2, 5, "pic_s12_50000"},
        {GridList::NOSE_PIC_SHOW, 39, "pic_s14_20023"},
        // Numbers that are not the row's id.
        {GridList::HAIR_MAN_PIC_SHOW, 8, "pic_s1_1"},
        {GridList::HAIR_MAN_PIC_SHOW, 129, "pic_s1_65"},
        {GridList::GLASS_PIC_SHOW, 12, "pic_s7_11"},
        {GridList::GLASS_PIC_SHOW, 20, "pic_s7_19"},
        {GridList::GLASS_PIC_SHOW, 21, "pic_s7_20"},
        {GridList::CLOTHES_MAN_PIC_SHOW, 8, "pic_s8_31"},
        {GridList::HAT_PIC_SHOW, 40, "pic_s9_19"},
        {GridList::HAT_PIC_SHOW, 53, "pic_s9_32"},
        {GridList::QIPAO_PIC_SHOW, 1, "pic_s12_0"},
        {GridList::QIPAO_PIC_SHOW, 39, "pic_s12_1"},
        {GridList::QIPAO_PIC_SHOW, 61, "pic_s12_23"},
        {GridList::QIPAO_PIC_SHOW2, 1, "pic_s12_0"},
        {GridList::QIPAO_PIC_SHOW2, 2, "pic_s12_50024"},
        {GridList::QIPAO_PIC_SHOW2, 4, "pic_s12_50026"},
        {GridList::SHORTCUT_PIC_SHOW, 1, "pic_s15_10001"},
        {GridList::SHORTCUT_PIC_SHOW, 13, "pic_s15_10013"},
        // Women's own images.
        {GridList::HAIR_FEMALE_PIC_SHOW, 1, "pic_s1_g_30047"},
        {GridList::HAIR_FEMALE_PIC_SHOW, 5, "pic_s1_g_100"},
        {GridList::HAIR_FEMALE_PIC_SHOW, 29, "pic_s1_g_1"},
        {GridList::HAIR_FEMALE_PIC_SHOW, 93, "pic_s1_20080"},  // a man's hair: no "g_"
        {GridList::HAIR_FEMALE_PIC_SHOW, 168, "pic_s1_20079"},
        {GridList::CLOTHES_MAN_PIC_SHOW, 264, "pic_s8_g_15"},
        {GridList::CLOTHES_MAN_PIC_SHOW, 265, "pic_s8_30098"},
        {GridList::CLOTHES_FEMALE_PIC_SHOW, 12, "pic_s8_20227"},
        {GridList::CLOTHES_FEMALE_PIC_SHOW, 15, "pic_s8_g_21"},
        {GridList::CLOTHES_FEMALE_PIC_SHOW, 24, "pic_s8_g_15"},
        {GridList::CLOTHES_FEMALE_PIC_SHOW, 73, "pic_s8_g_2"},
        {GridList::CLOTHES_FEMALE_PIC_SHOW, 177, "pic_s8_20099"},
        // Colour grids: the swatch text, and the colour-picker image in the last row.
        {GridList::HAIRCOLOR_PIC_SHOW, 0, "282828"},
        {GridList::HAIRCOLOR_PIC_SHOW, 25, "select_color"},
        {GridList::SKINCOLOR_PIC_SHOW, 5, "fedcb7"},
        {GridList::SKINCOLOR_PIC_SHOW, 21, "select_color"},
    };
    // One loop covers part, colour and shortcut grids, because thumbnailName is asked by grid and
    // row and not by id.
    for (const Case& c : cases)
        EXPECT_EQ(tables().thumbnailName(c.list, c.row), c.name) << name(c.list) << " row " << c.row;
}

// Checked in one direction only: a "show_no" cell must carry id 0, but id 0 may have another
// image, as in row 0 of the man's hair grid, "pic_s1_0".
TEST(PartIdTables, ShowNoCellsCarryIdZero) {
    for (GridList list : allGridLists()) {
        auto behind = PartIdTables::listBehind(list);
        // The shortcut grid also begins with "show_no" but has no ids to compare, so it is passed
        // over here.
        if (!behind) continue;
        for (int row = 0; row < tables().rowCount(list); ++row)
            if (tables().thumbnailName(list, row) == "show_no") {
                // A missing id would fail as well, since an empty optional is not equal to 0.
                EXPECT_EQ(tables().id(*behind, row), 0) << name(list) << " row " << row;
            }
    }
}

// Across all grids an image name stands for one part only (the hair grids' row 0, "pic_s1_0", is the one exception:
// no hair for a man, id 10000 for a woman). A wrong number in the row-number maps would break this.
TEST(PartIdTables, EachThumbnailNameStandsForOneId) {
    // Gathers, for each image name, the set of ids it stands for across all part grids. Names met
    // in several grids with the same id add nothing new: "pic_s12_0" stands for bubble id 1 in
    // both bubble grids.
    std::map<std::string, std::set<int>> idsOfName;
    for (GridList list : allGridLists()) {
        auto behind = PartIdTables::listBehind(list);
        if (!behind) continue;
        // The loop runs over the grid's rows and not the list's. A grid is never longer than its
        // id list, so both dereferences below have a value; going by the list would run past the
        // hat grid's last cell.
        for (int row = 0; row < tables().rowCount(list); ++row)
            idsOfName[std::string(*tables().thumbnailName(list, row))].insert(*tables().id(*behind, row));
    }
    for (const auto& [thumbnail, ids] : idsOfName) {
        // The exception is held to exactly these two ids, so a third part with this image would
        // still fail.
        if (thumbnail == "pic_s1_0") {
            EXPECT_EQ(ids, (std::set<int>{0, 10000}));
        } else {
            // One id may have several images, as bubble id 1 does; what must not happen is one
            // image for two ids, because a user could not tell the parts apart.
            EXPECT_EQ(ids.size(), 1u) << thumbnail;
        }
    }
}

}  // namespace
}  // namespace catalogue
