#pragma once
// The pair page "headEdit2.html" and the calls that only it accepts, formatted exactly as the two-person editor
// evaluates them. The part calls it shares with the single editor's page (with a "B" for person B) are in
// editor/avatar_page.h. Texts placed into a quoted argument (the pair description or record, a bubble text) are
// escaped with platform::escapeScriptString, so the page receives exactly the text given and no text can break the
// call.

#include "editor/avatar_page.h"

#include <string>
#include <string_view>

namespace pair_editor::pair_page {

using Person = editor::avatar_page::Person;

inline constexpr const char* kResourceName = "headEdit2";
inline constexpr const char* kResourceType = "html";

// "initTwoPerson("<description or record>","ios");"
std::string initTwoPerson(std::string_view pairText);
// "bubbl2eEditA('<text>')" / "bubbl2eEditB('<text>')".
std::string bubbleEdit(Person person, std::string_view text);
// "bubbl2eChangeA(1)" / "bubbl2eChangeB(2)".
std::string textBubbleChange(Person person);
// "cleanBubbl2eTextA(0)" / "cleanBubbl2eTextB(0)".
std::string cleanBubbleText(Person person);
// "bdBubbleChange(<id>)": the pair's picture bubble, the same call for both persons.
std::string bdBubbleChange(int id);
// "cleanHalo();"
std::string cleanHalo();

}  // namespace pair_editor::pair_page
