// The script-string escape, checked the only way that counts: the escaped text is put into a quoted literal, the
// literal is evaluated by a real script engine, and the string the script sees must be the text we started from.

#include "platform/web/script_text.h"

#include "platform/core/text.h"
#include "platform/web/script_engine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

using namespace platform;

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
};
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class ScriptStringRoundTrip : public testing::TestWithParam<EscapeCase> {
protected:
    ScriptEngine engine;
};

TEST_P(ScriptStringRoundTrip, SingleQuotedLiteralGivesTheTextBack) {
    const std::string& text = GetParam().text;
    ScriptResult result = engine.run("'" + escapeScriptString(text) + "'");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.text, text);
}

TEST_P(ScriptStringRoundTrip, DoubleQuotedLiteralGivesTheTextBack) {
    const std::string& text = GetParam().text;
    ScriptResult result = engine.run("\"" + escapeScriptString(text) + "\"");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.text, text);
}

TEST_P(ScriptStringRoundTrip, LiteralOfTheNamedQuoteGivesTheTextBack) {
    const std::string& text = GetParam().text;
    ScriptResult single = engine.run("'" + escapeScriptString(text, '\'') + "'");
    ScriptResult dbl = engine.run("\"" + escapeScriptString(text, '"') + "\"");
    ASSERT_TRUE(single.ok) << single.error;
    ASSERT_TRUE(dbl.ok) << dbl.error;
    EXPECT_EQ(single.text, text);
    EXPECT_EQ(dbl.text, text);
}

// The text reaches a function argument whole: the call runs once, with one argument, and nothing else runs.
TEST_P(ScriptStringRoundTrip, CallReceivesExactlyTheText) {
    const std::string& text = GetParam().text;
    std::vector<std::string> received;
    engine.defineFunction("bubbleEdit", [&](std::span<const ScriptValue> args) {
        received.push_back(args.size() == 1 && args[0].isString() ? args[0].text() : "<bad arguments>");
        return ScriptValue();
    });
    ScriptResult result = engine.run("bubbleEdit('" + escapeScriptString(text) + "')");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScriptStringRoundTrip,
    testing::Values(EscapeCase{"empty", ""}, EscapeCase{"plain", "hello world"}, EscapeCase{"apostrophe", "it's"},
                    EscapeCase{"double quote", "say \"hi\""}, EscapeCase{"both quotes", "'\"'\"'"},
                    EscapeCase{"backslashes", "a\\b\\\\c\\"}, EscapeCase{"backslash before quote", "\\'"},
                    EscapeCase{"trailing backslash", "end\\"}, EscapeCase{"line breaks", "one\ntwo\r\nthree\r"},
                    EscapeCase{"tab and controls", "a\tb\bc\fd\ve\x01\x1f\x7f"},
                    EscapeCase{"NUL then digit", std::string("a\0" "1b", 4)},
                    EscapeCase{"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c"},
                    EscapeCase{"emoji", "smile \xF0\x9F\x98\x80 and \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
                    EscapeCase{"chinese", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C"},
                    EscapeCase{"latin-1", "caf\xC3\xA9 na\xC3\xAFve"},
                    EscapeCase{"script end tag", "</script><script>alert(1)</script>"},
                    EscapeCase{"injection attempt", "');alert('x');('"},
                    EscapeCase{"injection with double quotes", "\");alert(\"x\");(\""},
                    EscapeCase{"marker text", "abc&el&def&el&"}));

TEST(ScriptStringEscape, EscapesOnlyWhatItMust) {
    EXPECT_EQ(escapeScriptString("it's"), "it\\'s");
    EXPECT_EQ(escapeScriptString("\"q\""), "\\\"q\\\"");
    EXPECT_EQ(escapeScriptString("a\\b"), "a\\\\b");
    EXPECT_EQ(escapeScriptString("l1\nl2"), "l1\\nl2");
    EXPECT_EQ(escapeScriptString(std::string("\0", 1)), "\\u0000");
    EXPECT_EQ(escapeScriptString("\xE2\x80\xA8"), "\\u2028");
    EXPECT_EQ(escapeScriptString("</b>"), "<\\/b>");
    EXPECT_EQ(escapeScriptString("a/b<c"), "a/b<c");
    EXPECT_EQ(escapeScriptString("\xF0\x9F\x98\x80"), "\\uD83D\\uDE00");
    EXPECT_EQ(escapeScriptString("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

// A record text (single quotes only) travels unchanged inside a double-quoted literal when only the double quote is
// escaped, so calls such as initHeadEdit("{'personTagA':...}"); keep their exact form.
TEST(ScriptStringEscape, NamedQuoteLeavesTheOtherQuoteAlone) {
    const std::string record = "{'personTagA':{'sexual':{'id':1},'hair':{'id':1,'color':'#282828','x':0,'y':0}}}";
    EXPECT_EQ(escapeScriptString(record, '"'), record);
    EXPECT_EQ(escapeScriptString("it's \"x\"", '\''), "it\\'s \"x\"");
    EXPECT_EQ(escapeScriptString("it's \"x\"", '"'), "it's \\\"x\\\"");
}

TEST(ScriptStringEscape, MalformedUtf8BecomesReplacementCharacter) {
    ScriptEngine engine;
    std::string escaped = escapeScriptString("a\xFF" "b\xC3");
    EXPECT_EQ(escaped, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(engine.evaluate("'" + escaped + "'"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // A sequence that an ASCII character cuts short, next to a whole one and one that the text's end cuts short.
    EXPECT_EQ(escapeScriptString("\xE4\xB8'x\xF0\x9F\x98\x80\xE2\x80"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\\'x\\uD83D\\uDE00\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Every single code unit from U+0000 to U+00FF and the separators survive the trip (a table beats guessing).
TEST(ScriptStringEscape, EveryLowCharacterRoundTrips) {
    ScriptEngine engine;
    std::string text;
    for (char32_t c = 0; c < 0x100; ++c) appendUtf8(text, c);
    appendUtf8(text, 0x2028);
    appendUtf8(text, 0x2029);
    appendUtf8(text, 0xFEFF);
    ScriptResult result = engine.run("'" + escapeScriptString(text) + "'");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.text, text);
}

}  // namespace
