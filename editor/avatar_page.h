#pragma once
// The script calls the avatar pages accept, formatted exactly as the editors evaluate them. The single editor's page
// "headEdit.html" draws one person and takes the plain calls; the pair page "headEdit2.html" (pair_editor/pair_page.h)
// takes the same part calls for its left person A and the calls ending in "B" for its right person B. Texts placed
// into a quoted argument (the avatar description, a colour, the bubble text) are escaped with
// platform::escapeScriptString, so the page receives exactly the text given and no text can break the call.

#include <string>
#include <string_view>

namespace editor::avatar_page {

// The bundle resource the single editor loads into its web view.
inline constexpr const char* kResourceName = "headEdit";
inline constexpr const char* kResourceType = "html";

// Whom a part call addresses: the plain call (the single avatar, or person A of a pair) or the call ending in "B"
// (person B of a pair).
enum class Person { A, B };

// "initHeadEdit("<description or record>");". Description and record texts hold single quotes only, so they travel
// unchanged; a double quote, backslash or line break in them would be escaped.
std::string initHeadEdit(std::string_view avatarText);

// "<function>(<id>)", e.g. "hairChange(1)", "expressChange(0)", "clothChange(20006)" (the presets' form), or for
// person B "hairChangeB(10000)".
std::string partCall(std::string_view function, int id, Person person = Person::A);
// The page function of a part category that takes an id ("hairChange" for 0, ...); nullptr for the categories that
// take another form or none (the colours, cloth and hat, the shortcut presets).
const char* partFunction(int category);
// "clothChange('<id>');": the cloth call of picks and of the replay.
std::string clothChangeQuoted(int id, Person person = Person::A);
// "hatChange(<id>);": the hat call of picks and of the replay.
std::string hatChangeStatement(int id, Person person = Person::A);
// "hairColorChange('<colour>');" (category 1) or "faceColorChange('<colour>');" (category 3), the colour with its
// "#"; for person B "hairColorChangeB(...)" and "faceColorChangeB(...)".
std::string colorChange(int category, std::string_view color, Person person = Person::A);
std::string hairColorChange(std::string_view color);
std::string faceColorChange(std::string_view color);
// "bubbleEdit('<text>')", the text with its "&el&" markers.
std::string bubbleEdit(std::string_view text);

}  // namespace editor::avatar_page
