#pragma once
// GeneralData: the one process-wide record of the avatar being edited. For every person slot and every part category
// it keeps a flag (picked or not), the catalogue row and the grid cell of the pick; beside that the mode of the
// current edit and the outfit rows set aside while a preset outfit is on. It is the channel between the catalogue and
// the editors, carries no logic, and is never saved: every field is 0 or empty when the process starts.
//
// The fields are stored as tables (slot x category) and the named accessors (`c_ind`, `setLc2_indexPath16`, ...) are
// generated from them, so every name follows one rule: slot prefix + kind + category suffix, where the suffix is
// empty for category 0 and the decimal number for 1-16. Every field is atomic; no lock covers several fields.

#include "platform/ui/index_path.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The person whose picks a field holds.
enum class PersonSlot { c, g, lc, rc, lg, rg, lc2, rg2 };
constexpr int kPersonSlotCount = 8;
// Part categories 0-16 (0 hair, 1 hair colour, 2 face, 3 skin colour, 4 eyebrow, 5 eye, 6 mouth, 7 feature,
// 8 glasses, 9 cloth, 10 hat, 11 hobby, 12 background, 13 expression, 14 bubble, 15 nose, 16 shortcut).
using PartCategory = int;
constexpr int kPartCategoryCount = 17;
// 0 man and man, 1 woman and woman, 2 man and woman.
using PairKind = int;

const char* personSlotPrefix(PersonSlot slot);

// X-macros that generate the named accessors. Each slot comes with its prefix and the prefix as it appears, first
// letter in upper case, inside setter names.
#define GENERAL_DATA_PAIR_SLOTS(X) X(lc, Lc) X(rc, Rc) X(lg, Lg) X(rg, Rg) X(lc2, Lc2) X(rg2, Rg2)
#define GENERAL_DATA_SINGLE_SLOTS(X) X(c, C) X(g, G)
#define GENERAL_DATA_CATEGORIES(X, s, S)                                                                          \
    X(s, S, , 0) X(s, S, 1, 1) X(s, S, 2, 2) X(s, S, 3, 3) X(s, S, 4, 4) X(s, S, 5, 5) X(s, S, 6, 6) X(s, S, 7, 7) \
    X(s, S, 8, 8) X(s, S, 9, 9) X(s, S, 10, 10) X(s, S, 11, 11) X(s, S, 12, 12) X(s, S, 13, 13)                    \
    X(s, S, 14, 14) X(s, S, 15, 15) X(s, S, 16, 16)

// Integer fields outside the pick tables, with the setter spelling.
#define GENERAL_DATA_HEAD_INTS(X)                                                                            \
    X(edit_ind, Edit_ind) X(last_cloth1, Last_cloth1) X(last_hat1, Last_hat1) X(last_like1, Last_like1)      \
    X(last_background1, Last_background1) X(last_cloth2, Last_cloth2) X(last_hat2, Last_hat2)                \
    X(last_like2, Last_like2) X(last_background2, Last_background2) X(two_ind, Two_ind)                      \
    X(two_op_ind, Two_op_ind) X(two_type_ind, Two_type_ind)
#define GENERAL_DATA_TAIL_INTS(X) \
    X(sex_ind, Sex_ind) X(s_ind, S_ind) X(click_ind, Click_ind) X(m_init_ind, M_init_ind) X(f_init_ind, F_init_ind)
// Colour texts, in declaration order.
#define GENERAL_DATA_STRINGS(X)                                                                                    \
    X(lc_haircolor, Lc_haircolor) X(lc_facecolor, Lc_facecolor) X(rc_haircolor, Rc_haircolor)                      \
    X(rc_facecolor, Rc_facecolor) X(lg_haircolor, Lg_haircolor) X(lg_facecolor, Lg_facecolor)                      \
    X(rg_haircolor, Rg_haircolor) X(rg_facecolor, Rg_facecolor) X(lc2_haircolor, Lc2_haircolor)                    \
    X(lc2_facecolor, Lc2_facecolor) X(rg2_haircolor, Rg2_haircolor) X(rg2_facecolor, Rg2_facecolor)                \
    X(c_haircolor, C_haircolor) X(c_facecolor, C_facecolor) X(c_mouthcolor, C_mouthcolor)                          \
    X(g_haircolor, G_haircolor) X(g_facecolor, G_facecolor) X(g_mouthcolor, G_mouthcolor)                          \
    X(c_scene_id, C_scene_id) X(g_scene_id, G_scene_id) X(scene_id, Scene_id) X(c_clothcolor, C_clothcolor)        \
    X(c_trouserscolor, C_trouserscolor) X(g_clothcolor, G_clothcolor) X(g_trouserscolor, G_trouserscolor)          \
    X(clothcolor, Clothcolor) X(trouserscolor, Trouserscolor)

class GeneralData {
public:
    // The one instance, created on first use (from any thread); never released.
    static GeneralData& sharedInstance();

    // Table access, used by code that computes the slot and category.
    std::int32_t flag(PersonSlot slot, PartCategory category) const;
    void setFlag(PersonSlot slot, PartCategory category, std::int32_t value);
    std::int32_t row(PersonSlot slot, PartCategory category) const;
    void setRow(PersonSlot slot, PartCategory category, std::int32_t value);
    std::optional<platform::IndexPath> cell(PersonSlot slot, PartCategory category) const;
    void setCell(PersonSlot slot, PartCategory category, std::optional<platform::IndexPath> value);

    // Every field name, in declaration order (452 names).
    static std::vector<std::string> fieldNames();
    // Every setter name, in the same order.
    static std::vector<std::string> setterNames();

#define GD_INT_FIELD(name, Name)                                            \
    std::int32_t name() const { return ints_[IntField::name].load(); }     \
    void set##Name(std::int32_t v) { ints_[IntField::name].store(v); }
    GENERAL_DATA_HEAD_INTS(GD_INT_FIELD)
    GENERAL_DATA_TAIL_INTS(GD_INT_FIELD)
#undef GD_INT_FIELD

#define GD_STRING_FIELD(name, Name)                                                          \
    std::optional<std::string> name() const { return string(StringField::name); }           \
    void set##Name(std::optional<std::string> v) { setString(StringField::name, std::move(v)); }
    GENERAL_DATA_STRINGS(GD_STRING_FIELD)
#undef GD_STRING_FIELD

#define GD_PICK_FIELDS(s, S, suffix, k)                                                                               \
    std::int32_t s##_ind##suffix() const { return flag(PersonSlot::s, k); }                                         \
    void set##S##_ind##suffix(std::int32_t v) { setFlag(PersonSlot::s, k, v); }                                     \
    std::int32_t s##_index##suffix() const { return row(PersonSlot::s, k); }                                        \
    void set##S##_index##suffix(std::int32_t v) { setRow(PersonSlot::s, k, v); }                                    \
    std::optional<platform::IndexPath> s##_indexPath##suffix() const { return cell(PersonSlot::s, k); }             \
    void set##S##_indexPath##suffix(std::optional<platform::IndexPath> v) { setCell(PersonSlot::s, k, v); }
#define GD_SLOT(s, S) GENERAL_DATA_CATEGORIES(GD_PICK_FIELDS, s, S)
    GENERAL_DATA_PAIR_SLOTS(GD_SLOT)
    GENERAL_DATA_SINGLE_SLOTS(GD_SLOT)
#undef GD_SLOT
#undef GD_PICK_FIELDS

private:
    GeneralData() = default;

    struct IntField {
        enum : int {
#define GD_ENUM(name, Name) name,
            GENERAL_DATA_HEAD_INTS(GD_ENUM) GENERAL_DATA_TAIL_INTS(GD_ENUM)
#undef GD_ENUM
            count
        };
    };
    struct StringField {
        enum : int {
#define GD_ENUM(name, Name) name,
            GENERAL_DATA_STRINGS(GD_ENUM)
#undef GD_ENUM
            count
        };
    };

    std::optional<std::string> string(int field) const;
    void setString(int field, std::optional<std::string> value);

    using Table = std::array<std::array<std::atomic<std::int32_t>, kPartCategoryCount>, kPersonSlotCount>;
    Table flags_{};
    Table rows_{};
    std::array<std::atomic<std::int32_t>, IntField::count> ints_{};

    mutable std::mutex objectMutex_;  // guards cells_ and strings_; held only for one field's read or swap
    std::array<std::array<std::optional<platform::IndexPath>, kPartCategoryCount>, kPersonSlotCount> cells_{};
    std::array<std::optional<std::string>, StringField::count> strings_{};
};
