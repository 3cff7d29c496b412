#pragma once
// The notation in which the catalogue's lists are written.
//
// An id list is a comma-separated text; "a-b" (a <= b) stands for every id from a to b in ascending order, any other
// entry is a single id. Blanks around entries are ignored; an empty text is an empty list.
//   "0, 20084, 20000-20002"  ->  0, 20084, 20000, 20001, 20002
//
// A row-number map pairs rows with numbers, entries separated by ";": "a-b: c-d" pairs row a with number c, row a + 1
// with c + 1 and so on (both ranges of the same length); "a: c" pairs one row with one number. Each row may be named
// once. An empty text is an empty map.
//   "8-9: 1-2; 15: 9"  ->  (8, 1), (9, 2), (15, 9)

#include "platform/core/result.h"

#include <string_view>
#include <utility>
#include <vector>

namespace catalogue {

platform::Result<std::vector<int>> parseIdRanges(std::string_view text);

platform::Result<std::vector<std::pair<int, int>>> parseRowNumbers(std::string_view text);

}  // namespace catalogue
