#pragma once
// Reopening a saved avatar: which record of the history file a history id names, which person slots it fills, and
// the conversion of the part ids and colours the history page reports back into catalogue rows of the selection
// state. picViewController (history/pic_view_controller.h) drives it; the pieces are separate so that each can be
// checked on its own.

#include "app/general_data.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace history {

// The record a history id opens, as the record text tells it.
struct RecordChoice {
    std::size_t index = 0;  // position in the history file
    std::string record;     // the whole record text, unchanged
    bool pair = false;
    int sexInd = 1;         // single records: 1 man, 0 woman
    PairKind pairKind = 0;  // pairs: 0 man and man, 1 woman and woman, 2 man and woman
};

// Finds the first record, in file order, that opens for history id `id`: a single record of a man or a woman
// ("'id':N,'count':1,'personTagA':{'sexual':{'id':0 or 1}") or a pair record of type 0, 1 or 2
// ("'id':N,'count':2,'type':T"). A record of another sex or type is skipped and the search goes on.
std::optional<RecordChoice> findRecord(const std::vector<std::string>& records, int id);

// Which getters of the history page serve a person.
enum class Column { Single, PairA, PairB };

// The script that asks the history page for category `category` (0-15) of the chosen avatar, such as "getHairA();".
// `pairKind` matters only for the bubble of pair person B.
std::string getterScript(int category, Column column, PairKind pairKind);

// The person slots a record fills: one for a single record, person A then person B for a pair.
struct SlotPlan {
    PersonSlot slot;
    Column column;
    int sexInd;  // whose hair and cloth lists apply: 1 man, 0 woman
};
std::vector<SlotPlan> slotPlan(const RecordChoice& choice);

// Asks the page a script and answers the page's text.
using PageAsk = std::function<std::string(const std::string& script)>;

// Restores one person: asks the page for categories 0 to 15 in order, then sets that slot's flag and row of each
// category. An id becomes the last row of the category's list that holds it; a colour the row whose "#" text equals
// it exactly. A colour in the "#RRGGBB" form that no swatch carries is one chosen in the colour picker: the row is
// the picker's row and the colour is kept in the slot's colour text, as the editors keep it. An id or colour that no
// row carries leaves no choice: flag and row 0 (and no kept colour), so no slot ever holds a row outside its list.
// Category 16 is not touched.
void restorePerson(const SlotPlan& plan, PairKind pairKind, const PageAsk& ask);

}  // namespace history
