/*
 * Backs the named accessors that the header's macros generate: each one arrives here as a slot and
 * category, or as a field number, and becomes an index into a table. Flags and rows are separate
 * atomics read and written without a lock, while cells and strings are copied in and out under
 * `objectMutex_`. The last part expands the same macro lists again, this time into text, so the
 * name lists follow the fields when a list is edited.
 */
#include "app/general_data.h"

#include <cassert>

namespace {
// The enum's declaration order is the first table index, so reordering `PersonSlot` also means
// reordering the prefixes below.
std::size_t index(PersonSlot slot) { return static_cast<std::size_t>(slot); }
// Used only inside `assert`, which expands to nothing under NDEBUG; the attribute keeps such
// builds free of an unused-function warning. Callers must pass values in range themselves.
[[maybe_unused]] bool valid(PersonSlot slot, PartCategory category) {
    return static_cast<int>(slot) >= 0 && static_cast<int>(slot) < kPersonSlotCount && category >= 0 &&
           category < kPartCategoryCount;
}
}  // namespace

const char* personSlotPrefix(PersonSlot slot) {
    // Same order as `PersonSlot`: `lc2` is enumerator 6 and finds "lc2" at position 6.
    static const char* const prefixes[] = {"c", "g", "lc", "rc", "lg", "rg", "lc2", "rg2"};
    return prefixes[index(slot)];
}

GeneralData& GeneralData::sharedInstance() {
    // A function-local static is created exactly once, under the compiler's thread-safe guard.
    static GeneralData* instance = new GeneralData;
    // The object is never deleted, so code that runs during process exit can still reach it.
    return *instance;
}

std::int32_t GeneralData::flag(PersonSlot slot, PartCategory category) const {
    assert(valid(slot, category));
    return flags_[index(slot)][static_cast<std::size_t>(category)].load();
}

void GeneralData::setFlag(PersonSlot slot, PartCategory category, std::int32_t value) {
    assert(valid(slot, category));
    flags_[index(slot)][static_cast<std::size_t>(category)].store(value);
}

std::int32_t GeneralData::row(PersonSlot slot, PartCategory category) const {
    assert(valid(slot, category));
    return rows_[index(slot)][static_cast<std::size_t>(category)].load();
}

void GeneralData::setRow(PersonSlot slot, PartCategory category, std::int32_t value) {
    assert(valid(slot, category));
    rows_[index(slot)][static_cast<std::size_t>(category)].store(value);
}

std::optional<platform::IndexPath> GeneralData::cell(PersonSlot slot, PartCategory category) const {
    assert(valid(slot, category));
    // The copy is made under the lock, because an optional index path cannot be read in one atomic
    // step.
    std::lock_guard lock(objectMutex_);
    return cells_[index(slot)][static_cast<std::size_t>(category)];
}

void GeneralData::setCell(PersonSlot slot, PartCategory category, std::optional<platform::IndexPath> value) {
    assert(valid(slot, category));
    std::lock_guard lock(objectMutex_);
    cells_[index(slot)][static_cast<std::size_t>(category)] = value;
}

std::optional<std::string> GeneralData::string(int field) const {
    std::lock_guard lock(objectMutex_);
    return strings_[static_cast<std::size_t>(field)];
}

void GeneralData::setString(int field, std::optional<std::string> value) {
    std::optional<std::string> old;
    {
        std::lock_guard lock(objectMutex_);
        // The slot's text moves into `old`, which is declared outside the block so that its memory
        // is freed only after the lock is released.
        old.swap(strings_[static_cast<std::size_t>(field)]);
        strings_[static_cast<std::size_t>(field)] = std::move(value);
    }
    // `old` is released here, outside the lock.
}

namespace {
// Builds the names in declaration order; `setter` chooses between the field and the setter spelling.
std::vector<std::string> names(bool setter) {
    std::vector<std::string> out;
    auto add = [&](const char* field, const char* Field) {
        // For example, "c_ind3" and "C_ind3" give the field "c_ind3" or the setter "setC_ind3:".
        out.push_back(setter ? std::string("set") + Field + ":" : std::string(field));
    };
#define GD_NAME(name, Name) add(#name, #Name);
    // Category 0 has an empty suffix, which stringizes to "", giving "lc_ind". The pair slots list
    // flags, rows and cells slot by slot; for `c` and `g` both cell groups come last. The total is
    // 17 integers, 27 strings and 8 x 17 x 3 = 408 picks, 452 in all.
    GENERAL_DATA_HEAD_INTS(GD_NAME)
#define GD_KIND(s, S, suffix, k, kind) add(#s "_" #kind #suffix, #S "_" #kind #suffix);
#define GD_FLAG(s, S, suffix, k) GD_KIND(s, S, suffix, k, ind)
#define GD_ROW(s, S, suffix, k) GD_KIND(s, S, suffix, k, index)
#define GD_CELL(s, S, suffix, k) GD_KIND(s, S, suffix, k, indexPath)
#define GD_PAIR_SLOT(s, S)                    \
    GENERAL_DATA_CATEGORIES(GD_FLAG, s, S)   \
    GENERAL_DATA_CATEGORIES(GD_ROW, s, S)    \
    GENERAL_DATA_CATEGORIES(GD_CELL, s, S)
    GENERAL_DATA_PAIR_SLOTS(GD_PAIR_SLOT)
    GENERAL_DATA_CATEGORIES(GD_FLAG, c, C)
    GENERAL_DATA_CATEGORIES(GD_ROW, c, C)
    GENERAL_DATA_CATEGORIES(GD_FLAG, g, G)
    GENERAL_DATA_CATEGORIES(GD_ROW, g, G)
    GENERAL_DATA_CATEGORIES(GD_CELL, c, C)
    GENERAL_DATA_CATEGORIES(GD_CELL, g, G)
    GENERAL_DATA_STRINGS(GD_NAME)
    GENERAL_DATA_TAIL_INTS(GD_NAME)
#undef GD_PAIR_SLOT
#undef GD_CELL
#undef GD_ROW
#undef GD_FLAG
#undef GD_KIND
#undef GD_NAME
    return out;
}
}  // namespace

// Both lists come from one expansion order, so equal positions match: entry 0 is "edit_ind" here
// and "setEdit_ind:" among the setters.
std::vector<std::string> GeneralData::fieldNames() { return names(false); }
std::vector<std::string> GeneralData::setterNames() { return names(true); }
