#pragma once
// An immutable index path: a section and an item (collection and table views use section 0, item = row).

#include <cstdint>
#include <memory>

namespace platform {

struct IndexPath {
    std::int64_t section = 0;
    std::int64_t item = 0;

    std::int64_t row() const { return item; }
    static IndexPath forItem(std::int64_t item, std::int64_t section = 0) { return {section, item}; }
    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace platform
