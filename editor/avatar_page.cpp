/*
 * Builds the script calls for the avatar pages as plain strings; nothing is evaluated here. Part,
 * cloth, hat and colour calls take their function name from named(), which alone decides the form
 * for person B. Free text is escaped for the same quote character that encloses it, so the two
 * must be changed together.
 */
#include "editor/avatar_page.h"

#include "platform/web/script_text.h"

namespace editor::avatar_page {

namespace {
std::string named(std::string_view function, Person person) {
    return std::string(function) + (person == Person::B ? "B" : "");
}
}  // namespace

std::string initHeadEdit(std::string_view avatarText) {
    return "initHeadEdit(\"" + platform::escapeScriptString(avatarText, '"') + "\");";
}

std::string partCall(std::string_view function, int id, Person person) {
    return named(function, person) + "(" + std::to_string(id) + ")";
}

std::string clothChangeQuoted(int id, Person person) {
    return named("clothChange", person) + "('" + std::to_string(id) + "');";
}

std::string hatChangeStatement(int id, Person person) {
    return named("hatChange", person) + "(" + std::to_string(id) + ");";
}

std::string colorChange(int category, std::string_view color, Person person) {
    // Every category other than 1 yields the face call, so callers should pass just 1 or 3.
    return named(category == 1 ? "hairColorChange" : "faceColorChange", person) + "('" +
           platform::escapeScriptString(color, '\'') + "');";
}

std::string hairColorChange(std::string_view color) { return colorChange(1, color); }

std::string faceColorChange(std::string_view color) { return colorChange(3, color); }

std::string bubbleEdit(std::string_view text) {
    return "bubbleEdit('" + platform::escapeScriptString(text, '\'') + "')";
}

const char* partFunction(int category) {
    switch (category) {
        case 0: return "hairChange";
        case 2: return "faceChange";
        case 4: return "eyebrowChange";
        case 5: return "eyeChange";
        case 6: return "mouthChange";
        case 7: return "featureChange";
        case 8: return "glassChange";
        case 11: return "hobbyChange";
        case 12: return "backgroundChange";
        case 13: return "expressChange";
        case 14: return "bubbleChange";
        case 15: return "noseChange";
        // Covers 1, 3, 9 and 10 as well as numbers out of range. Test for nullptr before calling
        // partCall, since a std::string_view must not be built from a null pointer.
        default: return nullptr;
    }
}

}  // namespace editor::avatar_page
