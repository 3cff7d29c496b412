/*
 * Formats the script calls for the pair page as plain strings; the caller has to evaluate them.
 */
#include "pair_editor/pair_page.h"

#include "platform/web/script_text.h"

namespace pair_editor::pair_page {

std::string initTwoPerson(std::string_view pairText) {
    // The quote passed to the escaping must be the one that encloses the argument: double here,
    // single in bubbleEdit. Otherwise a quote in the text would end the argument early.
    return "initTwoPerson(\"" + platform::escapeScriptString(pairText, '"') + "\",\"ios\");";
}

std::string bubbleEdit(Person person, std::string_view text) {
    return std::string(person == Person::B ? "bubbl2eEditB('" : "bubbl2eEditA('") +
           platform::escapeScriptString(text, '\'') + "')";
}

std::string textBubbleChange(Person person) { return person == Person::B ? "bubbl2eChangeB(2)" : "bubbl2eChangeA(1)"; }

std::string cleanBubbleText(Person person) {
    return person == Person::B ? "cleanBubbl2eTextB(0)" : "cleanBubbl2eTextA(0)";
}

std::string bdBubbleChange(int id) { return "bdBubbleChange(" + std::to_string(id) + ")"; }

std::string cleanHalo() { return "cleanHalo();"; }

}  // namespace pair_editor::pair_page
