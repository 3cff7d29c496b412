#include "pair_editor/pair_page.h"

#include "platform/web/script_text.h"

namespace pair_editor::pair_page {

namespace {
std::string suffixed(std::string_view function, bool personB) {
    return std::string(function) + (personB ? "B" : "");
}
}  // namespace

std::string initTwoPerson(std::string_view pairText) {
    return "initTwoPerson(\"" + platform::escapeScriptString(pairText, '"') + "\",\"ios\");";
}

std::string partCall(std::string_view function, bool personB, int id) {
    return suffixed(function, personB) + "(" + std::to_string(id) + ")";
}

std::string clothChangeQuoted(bool personB, int id) {
    return suffixed("clothChange", personB) + "('" + std::to_string(id) + "');";
}

std::string hatChangeStatement(bool personB, int id) {
    return suffixed("hatChange", personB) + "(" + std::to_string(id) + ");";
}

std::string colorChange(std::string_view function, bool personB, std::string_view color) {
    return suffixed(function, personB) + "('" + platform::escapeScriptString(color, '\'') + "');";
}

std::string bubbleEdit(bool personB, std::string_view text) {
    return std::string(personB ? "bubbl2eEditB('" : "bubbl2eEditA('") + platform::escapeScriptString(text, '\'') +
           "')";
}

std::string textBubbleChange(bool personB) { return personB ? "bubbl2eChangeB(2)" : "bubbl2eChangeA(1)"; }

std::string cleanBubbleText(bool personB) { return personB ? "cleanBubbl2eTextB(0)" : "cleanBubbl2eTextA(0)"; }

std::string bdBubbleChange(int id) { return "bdBubbleChange(" + std::to_string(id) + ")"; }

std::string cleanHalo() { return "cleanHalo();"; }

}  // namespace pair_editor::pair_page
