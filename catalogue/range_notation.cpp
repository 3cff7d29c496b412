/*
 * Turns the catalogue's two text notations into number lists: id lists with ranges, and maps from
 * rows to numbers. Both parsers cut the text at its separator, trim each piece and read it through
 * the same strict range reader. The first bad entry ends the parse with an error that quotes it,
 * so a caller gets either the complete list or an error, and no partial result.
 */
#include "catalogue/range_notation.h"

#include "platform/core/text.h"

#include <charconv>
#include <set>
#include <string>

namespace catalogue {
namespace {

platform::Error notationError(std::string message) {
    return platform::Error{"CatalogueNotation", 1, std::move(message)};
}

// A decimal number of at most nine digits (no sign, no blanks).
bool readNumber(std::string_view text, int& number) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the conversion below cannot
    // overflow and its result needs no check.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return true;
}

// One entry, "a" or "a-b" with a <= b, as its first and last number.
bool readRange(std::string_view entry, int& first, int& last) {
    // Only the first dash splits the entry. "1-2-3" leaves "2-3" as its second half and "-5"
    // leaves an empty first half; the digit check refuses both.
    std::size_t dash = entry.find('-');
    if (dash == std::string_view::npos) {
        if (!readNumber(entry, first)) return false;
        last = first;
        return true;
    }
    return readNumber(platform::trimWhitespace(entry.substr(0, dash)), first) &&
           readNumber(platform::trimWhitespace(entry.substr(dash + 1)), last) && first <= last;
}

}  // namespace

platform::Result<std::vector<int>> parseIdRanges(std::string_view text) {
    std::vector<int> ids;
    if (platform::trimWhitespace(text).empty()) return ids;
    std::vector<std::string> entries = platform::split(text, ",");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string entry = platform::trimWhitespace(entries[i]);
        int first = 0, last = 0;
        if (!readRange(entry, first, last))
            return notationError("entry " + std::to_string(i + 1) + " (\"" + entry +
                                 "\") is neither an id nor an ascending range a-b");
        // Ids are appended in written order, and repeats are kept, because an id's position in the
        // list is its row.
        for (int id = first; id <= last; ++id) ids.push_back(id);
    }
    return ids;
}

platform::Result<std::vector<std::pair<int, int>>> parseRowNumbers(std::string_view text) {
    std::vector<std::pair<int, int>> pairs;
    if (platform::trimWhitespace(text).empty()) return pairs;
    // Shared by the whole text, so overlaps between entries are caught too: "8-9: 1-2; 9: 5" fails
    // at row 9.
    std::set<int> seenRows;
    for (const std::string& raw : platform::split(text, ";")) {
        const std::string entry = platform::trimWhitespace(raw);
        std::size_t colon = entry.find(':');
        if (colon == std::string::npos)
            return notationError("entry \"" + entry + "\" has no \":\" between its rows and its numbers");
        int firstRow = 0, lastRow = 0, firstNumber = 0, lastNumber = 0;
        if (!readRange(platform::trimWhitespace(entry.substr(0, colon)), firstRow, lastRow) ||
            !readRange(platform::trimWhitespace(entry.substr(colon + 1)), firstNumber, lastNumber))
            return notationError("entry \"" + entry + "\" is not of the form \"a-b: c-d\" or \"a: c\"");
        // Equal differences mean equal lengths: "8-9: 1-3" gives 1 against 2 and is refused.
        if (lastRow - firstRow != lastNumber - firstNumber)
            return notationError("entry \"" + entry + "\" pairs ranges of different lengths");
        for (int row = firstRow; row <= lastRow; ++row) {
            if (!seenRows.insert(row).second)
                return notationError("row " + std::to_string(row) + " is named twice (entry \"" + entry + "\")");
            pairs.emplace_back(row, firstNumber + (row - firstRow));
        }
    }
    return pairs;
}

}  // namespace catalogue
