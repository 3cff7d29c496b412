/*
 * Checks two parsers of short text notations. parseIdRanges turns a comma list of numbers and a-b
 * ranges into a flat vector of ids, and parseRowNumbers turns "rows: numbers" groups, parted by
 * semicolons, into (row, number) pairs. Tables of good text compare the whole result; tables of
 * bad text look for a fragment of the error message, so the words around it may change.
 */
#include "catalogue/range_notation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace catalogue {
namespace {

struct IdRangesCase {
    std::string text;
    std::vector<int> ids;
};

// The order of the text is kept, so 20084 stays ahead of 20000. Blank text is an empty list, not
// an error.
TEST(RangeNotation, IdListsExpandRangesInOrder) {
    const IdRangesCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"7", {7}},
        {"0, 20084, 20000-20002", {0, 20084, 20000, 20001, 20002}},
        {"5-5", {5}},
        {" 3 ,1-2,  9 - 10 ", {3, 1, 2, 9, 10}},
        {"1, 1, 1", {1, 1, 1}},  // a list may repeat an id
        {"0, 1, 20037, 20000-20001, 2-3", {0, 1, 20037, 20000, 20001, 2, 3}},
    };
    for (const IdRangesCase& c : cases) {
        auto parsed = parseIdRanges(c.text);
        // A refusal has to end the test here, because the next check dereferences parsed.
        ASSERT_TRUE(parsed.ok()) << "\"" << c.text << "\": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.ids) << "\"" << c.text << "\"";
    }
}

// Entries count from 1: the gap in "1,,2" is entry 2, and the one after the last comma of "1, 2,"
// is entry 3. 1234567890 would fit a 32-bit int and is refused all the same.
TEST(RangeNotation, BadIdListsAreRefusedWithTheEntry) {
    const std::pair<std::string, std::string> cases[] = {
        {"1,,2", "entry 2 (\"\")"},
        {"1, 2,", "entry 3"},
        {"3-1", "\"3-1\""},
        {"a", "\"a\""},
        {"1-", "\"1-\""},
        {"-1", "\"-1\""},
        {"1-2-3", "\"1-2-3\""},
        {"12 34", "\"12 34\""},
        {"1234567890", "\"1234567890\""},
        {"+5", "\"+5\""},
    };
    for (const auto& [text, mention] : cases) {
        auto parsed = parseIdRanges(text);
        ASSERT_FALSE(parsed.ok()) << "\"" << text << "\" was accepted";
        EXPECT_EQ(parsed.error().domain, "CatalogueNotation");
        EXPECT_NE(parsed.error().message.find(mention), std::string::npos)
            << "\"" << text << "\": " << parsed.error().message;
    }
}

// Rows and numbers pair up by position inside a group: "8-9: 1-2" gives (8, 1) and (9, 2).
TEST(RangeNotation, RowNumberMapsPairRowsWithNumbers) {
    using Pairs = std::vector<std::pair<int, int>>;
    const std::pair<std::string, Pairs> cases[] = {
        {"", {}},
        {"15: 9", {{15, 9}}},
        {"8-9: 1-2; 12-14: 3-5; 15: 9", {{8, 1}, {9, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 9}}},
        {"1-3: 10001-10003", {{1, 10001}, {2, 10002}, {3, 10003}}},
        {"0: 0", {{0, 0}}},
    };
    for (const auto& [text, pairs] : cases) {
        auto parsed = parseRowNumbers(text);
        ASSERT_TRUE(parsed.ok()) << "\"" << text << "\": " << parsed.error().message;
        EXPECT_EQ(*parsed, pairs) << "\"" << text << "\"";
    }
}

// A final semicolon leaves an empty group, which is refused for its missing colon. Row 8 counts as
// repeated even when the second mention is inside the range 7-8.
TEST(RangeNotation, BadRowNumberMapsAreRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {"8-9: 1", "different lengths"},
        {"8: 1-2", "different lengths"},
        {"8 1", "no \":\""},
        {"8: 1;", "no \":\""},
        {"8: x", "not of the form"},
        {"9-8: 1-2", "not of the form"},
        {"8: 1; 7-8: 2-3", "row 8 is named twice"},
    };
    for (const auto& [text, mention] : cases) {
        auto parsed = parseRowNumbers(text);
        ASSERT_FALSE(parsed.ok()) << "\"" << text << "\" was accepted";
        EXPECT_NE(parsed.error().message.find(mention), std::string::npos)
            << "\"" << text << "\": " << parsed.error().message;
    }
}

}  // namespace
}  // namespace catalogue
