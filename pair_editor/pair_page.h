#pragma once
// The pair page "headEdit2.html" and the script calls the two-person editor sends it, formatted exactly as the editor
// evaluates them. Person A's calls carry no suffix, person B's end in "B" (the bubble calls end in "A" or "B"). Texts
// placed into a quoted argument (the pair description or record, a colour, a bubble text) are escaped with
// platform::escapeScriptString, so the page receives exactly the text given and no text can break the call.

#include <string>
#include <string_view>

namespace pair_editor::pair_page {

inline constexpr const char* kResourceName = "headEdit2";
inline constexpr const char* kResourceType = "html";

// "initTwoPerson("<description or record>","ios");"
std::string initTwoPerson(std::string_view pairText);
// "<function><B?>(<id>)", e.g. "hairChange(1)", "hairChangeB(10000)".
std::string partCall(std::string_view function, bool personB, int id);
// "clothChange('<id>');" / "clothChangeB('<id>');": the cloth call of picks.
std::string clothChangeQuoted(bool personB, int id);
// "hatChange(<id>);" / "hatChangeB(<id>);": the hat call of picks.
std::string hatChangeStatement(bool personB, int id);
// "<function><B?>('<colour>');", e.g. "hairColorChangeB('#FF0000');".
std::string colorChange(std::string_view function, bool personB, std::string_view color);
// "bubbl2eEditA('<text>')" / "bubbl2eEditB('<text>')".
std::string bubbleEdit(bool personB, std::string_view text);
// "bubbl2eChangeA(1)" / "bubbl2eChangeB(2)".
std::string textBubbleChange(bool personB);
// "cleanBubbl2eTextA(0)" / "cleanBubbl2eTextB(0)".
std::string cleanBubbleText(bool personB);
// "bdBubbleChange(<id>)": the pair's picture bubble, the same call for both persons.
std::string bdBubbleChange(int id);
// "cleanHalo();"
std::string cleanHalo();

}  // namespace pair_editor::pair_page
