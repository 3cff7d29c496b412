#include "editor/avatar_page.h"

#include "platform/web/script_text.h"

namespace editor::avatar_page {

std::string initHeadEdit(std::string_view avatarText) {
    return "initHeadEdit(\"" + platform::escapeScriptString(avatarText, '"') + "\");";
}

std::string partCall(std::string_view function, int id) {
    return std::string(function) + "(" + std::to_string(id) + ")";
}

std::string clothChangeQuoted(int id) { return "clothChange('" + std::to_string(id) + "');"; }

std::string hatChangeStatement(int id) { return "hatChange(" + std::to_string(id) + ");"; }

std::string hairColorChange(std::string_view color) {
    return "hairColorChange('" + platform::escapeScriptString(color, '\'') + "');";
}

std::string faceColorChange(std::string_view color) {
    return "faceColorChange('" + platform::escapeScriptString(color, '\'') + "');";
}

std::string bubbleEdit(std::string_view text) {
    return "bubbleEdit('" + platform::escapeScriptString(text, '\'') + "')";
}

}  // namespace editor::avatar_page
