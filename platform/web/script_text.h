#pragma once
// Putting text into script source: the escape that makes any text safe inside a quoted string literal of a script
// call such as "bubbleEdit('%@')" or "initHeadEdit(\"%@\");", so that the page receives exactly the text given and
// no text can end the literal early or add script of its own.

#include <string>
#include <string_view>

namespace platform {

// Escapes UTF-8 `text` for use between the quotes of a JavaScript string literal.
//
// `quote` names the quote the literal is written with: '\'' or '"' escapes only that quote, anything else (the
// default, 0) escapes both, so the result fits either kind of literal. Always escaped:
// - the backslash, as "\\";
// - line breaks: "\n", "\r", U+2028 and U+2029 (which end a line in script source) as "\u2028" and "\u2029";
// - every other control character U+0000-U+001F and U+007F, as "\t", "\b", "\f", "\v" or "\u00XX" (NUL is written
//   "\u0000", never "\0", which a following digit would turn into an octal escape);
// - "</" as "<\/", so a call can also stand inside a <script> element without closing it.
// Characters outside the Basic Multilingual Plane are written as their UTF-16 surrogate pair ("\uD83D\uDE00"), so the
// script sees the string it would see in any browser; every other character is kept as it is. Malformed UTF-8 bytes
// become U+FFFD, since a script string cannot hold them.
std::string escapeScriptString(std::string_view text, char quote = 0);
// The same, appended to `out` (a long call is written in place, without a copy of each piece).
void appendEscapedScriptString(std::string& out, std::string_view text, char quote = 0);

}  // namespace platform
