/*
 * Turns a saved record's text into the selection state of the editors. The record is never parsed:
 * findRecord recognises its kind by fixed pieces of text, slotPlan turns that kind into one or two
 * person slots, and restorePerson fills one slot from the page's answers to the getterScript
 * calls. The result goes into the shared GeneralData and the kept colour texts.
 */
#include "history/history_restore.h"

#include "catalogue/part_id_tables.h"
#include "editor/editor_core.h"
#include "platform/core/text.h"

#include <cctype>

namespace history {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The getter names per category, without the person suffix (bubble is handled apart).
const char* const kGetterNames[16] = {"Hair",    "HairColor", "Face",  "FaceColor", "Eyebrow", "Eye",
                                      "Mouth",   "Feature",   "Glass", "Cloth",     "Hat",     "Hobby",
                                      "Background", "Express", "Bubble", "Nose"};

// Must stay the position of "Bubble" in kGetterNames.
constexpr int kBubbleCategory = 14;

bool isHexColor(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // The cast is needed because isxdigit is undefined for negative char values, which bytes
        // of non-ASCII text can give.
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace

std::optional<RecordChoice> findRecord(const std::vector<std::string>& records, int id) {
    const std::string n = std::to_string(id);
    // The comma after the number makes the match exact: id 1 does not find a record with id 12.
    const std::string single = "'id':" + n + ",'count':1";
    const std::string head = "{'id':" + n;
    const std::string pair = "'id':" + n + ",'count':2";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& record = records[i];
        if (contains(record, single) && contains(record, head)) {
            if (contains(record, single + ",'personTagA':{'sexual':{'id':0}")) {
                return RecordChoice{i, record, false, 0, 0};
            }
            if (contains(record, single + ",'personTagA':{'sexual':{'id':1}")) {
                return RecordChoice{i, record, false, 1, 0};
            }
        }
        // Type 0 gives kind 2, type 1 kind 0 and type 2 kind 1; sexInd is that of person A. A
        // record matching none of them falls through to the next one.
        if (contains(record, pair)) {
            // The record's type is (kind + 1) mod 3.
            if (contains(record, pair + ",'type':0")) return RecordChoice{i, record, true, 1, 2};
            if (contains(record, pair + ",'type':1")) return RecordChoice{i, record, true, 1, 0};
            if (contains(record, pair + ",'type':2")) return RecordChoice{i, record, true, 0, 1};
        }
    }
    return std::nullopt;
}

std::string getterScript(int category, Column column, PairKind pairKind) {
    if (category < 0 || category >= 16) return {};
    // A single person's bubble takes the general form below, "getBubbleA();".
    if (category == kBubbleCategory && column != Column::Single) {
        if (column == Column::PairB && pairKind == 0) return "getBubbleB();";
        return "getBdBubble();";
    }
    return std::string("get") + kGetterNames[category] + (column == Column::PairB ? "B" : "A") + "();";
}

std::vector<SlotPlan> slotPlan(const RecordChoice& choice) {
    if (!choice.pair) {
        return {SlotPlan{choice.sexInd == 1 ? PersonSlot::c : PersonSlot::g, Column::Single, choice.sexInd}};
    }
    switch (choice.pairKind) {
        case 0: return {{PersonSlot::lc, Column::PairA, 1}, {PersonSlot::rc, Column::PairB, 1}};
        case 1: return {{PersonSlot::lg, Column::PairA, 0}, {PersonSlot::rg, Column::PairB, 0}};
        // Kind 2, and also whatever is neither 0 nor 1: a man as person A, a woman as person B.
        default: return {{PersonSlot::lc2, Column::PairA, 1}, {PersonSlot::rg2, Column::PairB, 0}};
    }
}

void restorePerson(const SlotPlan& plan, PairKind pairKind, const PageAsk& ask) {
    // All answers first, in category order, as the page is asked in one run.
    std::string answers[16];
    for (int k = 0; k < 16; ++k) answers[k] = ask(getterScript(k, plan.column, pairKind));

    auto& data = GeneralData::sharedInstance();
    const auto& tables = catalogue::PartIdTables::shared();
    const auto sex = editor::sexOf(plan.sexInd);
    const auto editorKind = plan.column == Column::Single ? catalogue::Editor::single : catalogue::Editor::pair;
    for (int k = 0; k < 16; ++k) {
        std::optional<int> row;
        if (k == editor::kHairColorCategory || k == editor::kSkinColorCategory) {
            const auto list = k == editor::kHairColorCategory ? catalogue::ColorList::HAIRCOLOR_PIC_ARRAY
                                                              : catalogue::ColorList::FACECOLOR_PIC_ARRAY;
            std::optional<std::string> kept;
            row = tables.colorRow(list, answers[k]);
            if (!row && isHexColor(answers[k])) {
                // Rows count from 0, so with 10 rows the picker's is row 9.
                row = tables.rowCount(list) - 1;  // the colour picker's row
                kept = answers[k];
            }
            // Called for a swatch or an unknown colour too, with no text, so that a colour kept
            // earlier in this slot does not survive the restore.
            editor::setKeptColorText(plan.slot, k, row ? kept : std::nullopt);
        } else if (auto list = catalogue::PartIdTables::idListFor(k, sex, editorKind)) {
            row = tables.row(*list, platform::intValue(answers[k]));
        }
        // The flag tells a chosen row 0 from no choice, since both store row 0. A category without
        // an id list ends as no choice.
        data.setFlag(plan.slot, k, row ? 1 : 0);
        data.setRow(plan.slot, k, row.value_or(0));
    }
}

}  // namespace history
