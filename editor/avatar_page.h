#pragma once
// The avatar page of the single-person editor and the script calls it accepts, formatted exactly as the editor
// evaluates them. Texts placed into a quoted argument (the avatar description, a colour, the bubble text) are escaped
// with platform::escapeScriptString, so the page receives exactly the text given and no text can break the call.

#include <string>
#include <string_view>

namespace editor::avatar_page {

// The bundle resource the editor loads into its web view.
inline constexpr const char* kResourceName = "headEdit";
inline constexpr const char* kResourceType = "html";

// "initHeadEdit("<description or record>");". Description and record texts hold single quotes only, so they travel
// unchanged; a double quote, backslash or line break in them would be escaped.
std::string initHeadEdit(std::string_view avatarText);

// "<function>(<id>)", e.g. "hairChange(1)", "expressChange(0)", "clothChange(20006)" (the presets' form).
std::string partCall(std::string_view function, int id);
// The page function of a part category that takes an id ("hairChange" for 0, ...); nullptr for the categories that
// take another form or none (the colours, cloth and hat, the shortcut presets).
const char* partFunction(int category);
// "clothChange('<id>');": the cloth call of picks and of the replay.
std::string clothChangeQuoted(int id);
// "hatChange(<id>);": the hat call of picks and of the replay.
std::string hatChangeStatement(int id);
// "hairColorChange('<colour>');" and "faceColorChange('<colour>');"; the colour with its "#".
std::string hairColorChange(std::string_view color);
std::string faceColorChange(std::string_view color);
// "bubbleEdit('<text>')", the text with its "&el&" markers.
std::string bubbleEdit(std::string_view text);

}  // namespace editor::avatar_page
