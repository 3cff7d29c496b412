// The shared JSON codec: the parser's edge cases as one table, the error trace, the writer's layouts, depth limits
// (and the unlimited depth that must not wrap), and the two error domains.

#include "sdk_common/json_codec.h"

#include "platform/core/format.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

using platform::Array;
using platform::Decimal;
using platform::Dictionary;
using platform::Value;
using sdk::JsonParser;
using sdk::JsonWriter;

namespace {

constexpr const char* kDomain = "com.vized.JSON.ErrorDomain";

// The result of parse is dereferenced unchecked, so the text must be a valid number.
Value dec(const char* text) { return Value(*Decimal::parse(text)); }

// "code:text" for each error of the trace, innermost first.
std::vector<std::string> trace(const sdk::JsonBase& codec) {
    std::vector<std::string> out;
    for (auto& e : codec.errorTrace()) out.push_back(std::to_string(e.code) + ":" + e.message);
    return out;
}

// Runs `body` on a thread with a large stack (the unlimited-depth cases recurse once per level).
void withLargeStack(const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 512u << 20 is 512 MB, shared by the 10000 nested calls and whatever else the body puts on
    // the stack.
    pthread_attr_setstacksize(&attr, 512u << 20);
    pthread_t thread;
    // A thread entry point receives a single void pointer, so the function is copied to the heap
    // and its address passed. The new thread owns the copy and deletes it after the call.
    auto* fn = new std::function<void()>(body);
    ASSERT_EQ(pthread_create(&thread, &attr,
                             [](void* arg) -> void* {
                                 auto* f = static_cast<std::function<void()>*>(arg);
                                 (*f)();
                                 delete f;
                                 return nullptr;
                             },
                             fn),
              0);
    // Joining makes the helper behave like a plain call: the body has finished when it returns, so
    // a body may capture the caller's locals by reference.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// One row of the parser table. A row with `expected` set must parse to that value and leave an
// empty trace; a row without it must fail with exactly the listed errors.
struct ParseCase {
    // A std::string and not a char pointer, so that a row can carry a NUL byte inside its input.
    std::string input;
    bool fragment;                     // fragmentWithString instead of objectWithString
    // Empty braces in a row mean no value, hence failure. An expected JSON null would have to be
    // written as Value(), which is a value.
    std::optional<Value> expected;     // the value on success
    std::vector<std::string> errors;   // the trace on failure
};

}  // namespace

// A failure is recorded where it happens, and the enclosing levels then add their own entries. In
// "[1,,2]" the second comma is first reported as an unrecognised leading character, then the array
// reports that it expected a value. Errors the array finds itself, such as a trailing comma, have
// a single entry.
TEST(JsonParser, EdgeCasesTable) {
    using namespace std::string_literals;
    const Value A = Value(Array{});
    // The rows also fix where the parser is lenient: a missing comma between items is accepted,
    // the last of two equal keys wins, and an invalid UTF-8 byte becomes U+FFFD. An unclosed
    // string is reported as control character 0x0 when plain text runs to the end, but as an
    // unexpected EOF right after a complete escape. Surrogate pairs combine into one character:
    // for d83d and de00, 0x10000 + (0x3d << 10) + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8.
    const std::vector<ParseCase> cases = {
        {"", true, {}, {"11:Unexpected end of string"}},
        {" \t\n ", true, {}, {"11:Unexpected end of string"}},
        {"true", false, {}, {"4:Valid fragment, but not JSON"}},
        {"true", true, Value(true), {}},
        {" \v\f[1] \r\n\t", false, Value(Array{dec("1")}), {}},
        {"[1] x", false, {}, {"10:Garbage after JSON"}},
        {"[1]\0garbage"s, false, Value(Array{dec("1")}), {}},
        {"[1 2]", false, Value(Array{dec("1"), dec("2")}), {}},
        {R"({"a":1 "b":2})", false, Value(Dictionary{{"a", dec("1")}, {"b", dec("2")}}), {}},
        {"[1,]", false, {}, {"9:Trailing comma disallowed in array"}},
        {R"({"a":1,})", false, {}, {"9:Trailing comma disallowed in object"}},
        {"[1,,2]", false, {}, {"3:Unrecognised leading character", "3:Expected value while parsing array"}},
        {"[truex]", false, {}, {"3:Unrecognised leading character", "3:Expected value while parsing array"}},
        {"[tru]", false, {}, {"3:Expected 'true'", "3:Expected value while parsing array"}},
        {"[nul", false, {}, {"3:Expected 'null'", "3:Expected value while parsing array"}},
        {"[fals]", false, {}, {"3:Expected 'false'", "3:Expected value while parsing array"}},
        {"[", false, {}, {"11:End of input while parsing array"}},
        {"[1", false, {}, {"11:End of input while parsing array"}},
        {"{", false, {}, {"11:End of input while parsing object"}},
        {R"({"a":1)", false, {}, {"11:End of input while parsing object"}},
        {"{a:1}", false, {}, {"3:Object key string expected"}},
        {R"({"a" 1})", false, {}, {"3:Expected ':' separating key and value"}},
        {R"({"a":})", false, {}, {"3:Unrecognised leading character", "3:Object value expected for key: a"}},
        {R"({"a":1,"a":2})", false, Value(Dictionary{{"a", dec("2")}}), {}},
        // numbers
        {"0", true, dec("0"), {}},
        {"-0", true, dec("-0"), {}},
        {"1.5", true, dec("1.5"), {}},
        {"1e10", true, dec("1e10"), {}},
        {"2E-3", true, dec("2E-3"), {}},
        {"1.5e+3", true, dec("1.5e+3"), {}},
        {"123456789012345678901234567890.25", true, dec("123456789012345678901234567890.25"), {}},
        {"01", true, {}, {"2:Leading 0 disallowed in number"}},
        {"-01", true, {}, {"2:Leading 0 disallowed in number"}},
        {"-", true, {}, {"2:No digits after initial minus"}},
        {"1.", true, {}, {"2:No digits after decimal point"}},
        {"1e", true, {}, {"2:No digits after exponent"}},
        {"1e+", true, {}, {"2:No digits after exponent"}},
        {"+1", true, {}, {"2:Leading + disallowed in number"}},
        {".5", true, {}, {"3:Unrecognised leading character"}},
        // strings
        {R"(["abc)", false, {}, {"5:Unescaped control character '0x0'", "3:Expected value while parsing array"}},
        {"[\"a\tb\"]", false, {}, {"5:Unescaped control character '0x9'", "3:Expected value while parsing array"}},
        {R"(["abc\n)", false, {}, {"11:Unexpected EOF while parsing string", "3:Expected value while parsing array"}},
        {R"(["\x"])", false, {}, {"8:Illegal escape sequence '0x78'", "3:Expected value while parsing array"}},
        {R"(["\)", false, {}, {"8:Illegal escape sequence '0x0'", "3:Expected value while parsing array"}},
        {R"(["\"\\\/\b\f\n\r\t"])", false, Value(Array{Value("\"\\/\b\f\n\r\t")}), {}},
        {R"(["\u00e9"])", false, Value(Array{Value("\xC3\xA9")}), {}},
        {R"(["\u00E9x"])", false, Value(Array{Value("\xC3\xA9x")}), {}},
        {R"(["\ud83d\ude00"])", false, Value(Array{Value("\xF0\x9F\x98\x80")}), {}},
        {R"(["\udbff\udfff"])", false, Value(Array{Value("\xF4\x8F\xBF\xBF")}), {}},
        {R"(["\ud83d"])", false, {},
         {"6:Missing low character in surrogate pair", "6:Broken unicode character",
          "3:Expected value while parsing array"}},
        {R"(["\ude00"])", false, {},
         {"6:Invalid high character in surrogate pair", "6:Broken unicode character",
          "3:Expected value while parsing array"}},
        {R"(["\ud83d\u0041"])", false, {},
         {"6:Invalid low surrogate char", "6:Broken unicode character", "3:Expected value while parsing array"}},
        {R"(["\u12g4"])", false, {},
         {"6:Missing hex digit in quad", "6:Missing hex quad", "6:Broken unicode character",
          "3:Expected value while parsing array"}},
        {R"({"k":["\u12"]})", false, {},
         {"6:Missing hex digit in quad", "6:Missing hex quad", "6:Broken unicode character",
          "3:Expected value while parsing array", "3:Object value expected for key: k"}},
        {"[\"caf\xE9\"]", false, Value(Array{Value("caf\xEF\xBF\xBD")}), {}},
        {"[]", false, A, {}},
        {"{}", false, Value(Dictionary{}), {}},
        {R"([null,true,false,"s",{"x":[]}])", false,
         Value(Array{Value(), Value(true), Value(false), Value("s"), Value(Dictionary{{"x", A}})}), {}},
    };
    for (const auto& c : cases) {
        // A new parser for each row keeps its trace free of errors from earlier rows.
        JsonParser parser(kDomain);
        auto value = c.fragment ? parser.fragmentWithString(c.input) : parser.objectWithString(c.input);
        SCOPED_TRACE("input: " + c.input);
        if (c.expected) {
            // Stops here on failure, since the next line dereferences the value. The printed trace
            // tells why the parse failed.
            ASSERT_TRUE(value.has_value()) << ::testing::PrintToString(trace(parser));
            EXPECT_EQ(*value, *c.expected);
            EXPECT_TRUE(parser.errorTrace().empty());
        } else {
            EXPECT_FALSE(value.has_value());
            // Compares the whole list, so a missing, extra or reordered entry fails the row too.
            EXPECT_EQ(trace(parser), c.errors);
        }
    }
    JsonParser parser(kDomain);
    // An absent input has its own code, 12, while an empty string is reported as an unexpected end
    // with code 11.
    EXPECT_FALSE(parser.objectWithString(std::nullopt));
    EXPECT_EQ(trace(parser), std::vector<std::string>{"12:Input was 'nil'"});
    // The decimal value keeps the literal: 0.1 is exactly one tenth.
    EXPECT_EQ(parser.fragmentWithString("0.1")->decimalIf()->text(), "0.1");
}

TEST(JsonParser, TraceChainsInnermostFirstAndClearsOnNextCall) {
    JsonParser parser(kDomain);
    EXPECT_FALSE(parser.objectWithString(R"(["\u12"])"));
    // The four entries, from index 0: missing hex digit, missing hex quad, broken unicode
    // character, and the array's missing value.
    ASSERT_EQ(parser.errorTrace().size(), 4u);
    // Index 0 is the innermost error, so nothing lies beneath it.
    EXPECT_FALSE(parser.underlyingError(0));
    // The argument names an error and the result is the one that caused it: asking for 3 yields
    // the entry at index 2.
    EXPECT_EQ(parser.underlyingError(3)->message, "Broken unicode character");
    EXPECT_EQ(parser.lastError()->message, "Expected value while parsing array");
    EXPECT_EQ(parser.lastError()->domain, kDomain);
    EXPECT_NE(parser.errorTraceDescription().find("Error Domain=com.vized.JSON.ErrorDomain Code=6"),
              std::string::npos);
    // The same parser is used again, so an empty trace here shows that the new call dropped the
    // four old errors.
    EXPECT_TRUE(parser.objectWithString("[]"));
    EXPECT_TRUE(parser.errorTrace().empty());
}

// Every change of the trace is announced under "errorTrace", before and after it: the clearing each call starts with,
// then each error appended. Before a change the observer still reads the old trace, after it the new one.
TEST(JsonCodec, ChangesOfTheTraceAreAnnouncedUnderErrorTrace) {
    // The callback holds references to the codec and to the list, so both must outlive the
    // registration. It reads the trace size while the notification is running, which is what shows
    // whether the change has taken place yet. The returned token is needed to remove the observer.
    auto observe = [](sdk::JsonBase& codec, std::vector<std::string>& heard) {
        return codec.addObserver(sdk::kJsonErrorTraceKey, [&codec, &heard](std::string_view key,
                                                                           platform::KeyValueChange change) {
            heard.push_back(std::string(key) + (change == platform::KeyValueChange::Prior ? " before " : " after ") +
                            std::to_string(codec.errorTrace().size()));
        });
    };
    JsonParser parser(kDomain);
    std::vector<std::string> heard;
    const auto token = observe(parser, heard);
    EXPECT_FALSE(parser.objectWithString("+1"));
    // The clearing is announced even when the trace is already empty, giving the pair 0 and 0.
    // Appending the single error gives the pair 0 and 1.
    EXPECT_EQ(heard, (std::vector<std::string>{"errorTrace before 0", "errorTrace after 0", "errorTrace before 0",
                                               "errorTrace after 1"}));
    heard.clear();
    EXPECT_TRUE(parser.objectWithString("[]"));
    // The error left by the previous call is cleared, 1 to 0, and a successful parse appends
    // nothing, so there is just one pair.
    EXPECT_EQ(heard, (std::vector<std::string>{"errorTrace before 1", "errorTrace after 0"}));
    parser.removeObserver(token);
    heard.clear();
    // The call fails as before, but with the observer removed nothing is heard.
    EXPECT_FALSE(parser.objectWithString("+1"));
    EXPECT_TRUE(heard.empty());

    JsonWriter writer(kDomain);
    const auto writerToken = observe(writer, heard);
    // A bare number is not a container, so the writer refuses it with one error and announces the
    // same four steps as the parser.
    EXPECT_FALSE(writer.stringWithObject(Value(1)));
    EXPECT_EQ(heard, (std::vector<std::string>{"errorTrace before 0", "errorTrace after 0", "errorTrace before 0",
                                               "errorTrace after 1"}));
    heard.clear();
    // Clearing by hand is announced in the same way as the clearing at the start of a call.
    writer.clearErrorTrace();
    EXPECT_EQ(heard, (std::vector<std::string>{"errorTrace before 1", "errorTrace after 0"}));
    EXPECT_EQ(writer.observerCount(sdk::kJsonErrorTraceKey), 1u);
    writer.removeObserver(writerToken);
    EXPECT_EQ(writer.observerCount(sdk::kJsonErrorTraceKey), 0u);
}

TEST(JsonCodec, DepthLimitBothWays) {
    // Builds arrays inside each other, the innermost one empty: nested(3) is "[[[]]]".
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    JsonParser parser(kDomain);
    // With no limit set, both codecs allow 512 levels, and the limit is inclusive: 512 passes and
    // 513 fails.
    EXPECT_TRUE(parser.objectWithString(nested(512)));
    EXPECT_FALSE(parser.objectWithString(nested(513)));
    // The depth error is raised at the innermost point reached, so it is at the front of the
    // trace.
    EXPECT_EQ(parser.errorTrace().front().message, "Nested too deep");
    EXPECT_EQ(parser.errorTrace().front().code, 7);

    Value deep = Value(Array{});
    // The value starts with one level and the loop adds 511, which makes 512. The extra Array
    // further down makes the 513th.
    for (int i = 1; i < 512; ++i) deep = Value(Array{deep});
    JsonWriter writer(kDomain);
    EXPECT_EQ(writer.stringWithObject(deep), nested(512));
    EXPECT_FALSE(writer.stringWithObject(Value(Array{deep})));
    EXPECT_EQ(trace(writer).front(), "7:Nested too deep");
}

TEST(JsonCodec, UnlimitedDepthRoundTripsTenThousandLevelsWithCorrectIndentation) {
    withLargeStack([] {
        constexpr int kLevels = 10000;
        const std::string text = std::string(kLevels, '[') + std::string(kLevels, ']');
        JsonParser parser(kDomain);
        // A maximum of 0 turns the limit off. Each codec has its own setting, so the writer needs
        // the same call.
        parser.setMaxDepth(0);
        auto value = parser.objectWithString(text);
        // A failed ASSERT returns from this lambda only; the helper still joins the thread and
        // cleans up.
        ASSERT_TRUE(value.has_value());
        JsonWriter writer(kDomain);
        writer.setMaxDepth(0);
        EXPECT_EQ(writer.stringWithObject(*value), text);

        // Human-readable: level i opens on a line indented by 2*(i-1) spaces; the innermost array is "[]".
        writer.setHumanReadable(true);
        auto pretty = writer.stringWithObject(*value);
        ASSERT_TRUE(pretty.has_value());
        std::string expected;
        // With three levels instead of 10000, the loops would build "[", a line with two spaces
        // and "[", a line with four spaces and "[]", a line with two spaces and "]", and a final
        // "]". The first loop therefore indents for the level about to open, the second for the
        // level being closed.
        for (int i = 0; i < kLevels - 1; ++i) expected += "[\n" + std::string(static_cast<std::size_t>(i + 1) * 2, ' ');
        expected += "[]";
        for (int i = kLevels - 2; i >= 0; --i) expected += "\n" + std::string(static_cast<std::size_t>(i) * 2, ' ') + "]";
        // The indentation alone comes to about 200 MB, so the strings are compared inside
        // EXPECT_TRUE, which does not print both of them on a mismatch as EXPECT_EQ would.
        EXPECT_TRUE(*pretty == expected);
        // Parsing the pretty text gives the same tree back.
        EXPECT_TRUE(parser.objectWithString(*pretty) == value);
    });
}

TEST(JsonWriter, SortedHumanReadableAndCompactLayouts) {
    // The keys go in as b, then a, so that sorted and unsorted output differ. Without sorting, the
    // writer keeps the order of insertion.
    Dictionary d{{"b", Value(1)}, {"a", Value(Array{Value(true), Value()})}};
    JsonWriter writer(kDomain);
    writer.setHumanReadable(true);
    writer.setSortKeys(true);
    // Human-readable output puts a space on both sides of the colon and indents by two spaces per
    // level; the compact form has no whitespace at all.
    EXPECT_EQ(writer.stringWithObject(Value(d)),
              "{\n  \"a\" : [\n    true,\n    null\n  ],\n  \"b\" : 1\n}");
    writer.setHumanReadable(false);
    writer.setSortKeys(false);
    EXPECT_EQ(writer.stringWithObject(Value(d)), R"({"b":1,"a":[true,null]})");
    writer.setSortKeys(true);
    EXPECT_EQ(writer.stringWithObject(Value(d)), R"({"a":[true,null],"b":1})");

    writer.setHumanReadable(true);
    // Empty containers stay on one line even in human-readable mode.
    EXPECT_EQ(writer.stringWithObject(Value(Array{})), "[]");
    EXPECT_EQ(writer.stringWithObject(Value(Dictionary{})), "{}");
    EXPECT_EQ(writer.stringWithObject(Value(Dictionary{{"a", Value(Array{Value(1)})}})),
              "{\n  \"a\" : [\n    1\n  ]\n}");
}

TEST(JsonWriter, ValuesStringsAndFailures) {
    JsonWriter writer(kDomain);
    // The double 1.5 and the decimal 1.50 are both written, and the decimal keeps its trailing
    // zero because its literal text is used.
    EXPECT_EQ(writer.stringWithFragment(Value(Array{Value(true), Value(false), Value(5), Value(std::uint64_t{7}),
                                                    Value(1.5), dec("1.50"), Value()})),
              "[true,false,5,7,1.5,1.50,null]");
    // A slash, an accented letter and a character outside the basic plane stay as they are; controls are escaped.
    EXPECT_EQ(writer.stringWithFragment(Value("x/y \xC3\xA9 \xF0\x9F\x98\x80")), "\"x/y \xC3\xA9 \xF0\x9F\x98\x80\"");
    EXPECT_EQ(writer.stringWithFragment(Value("\"\x01")), "\"\\\"\\u0001\"");
    EXPECT_EQ(writer.stringWithFragment(Value("\b\t\n\f\r\\\x1f")), "\"\\b\\t\\n\\f\\r\\\\\\u001f\"");

    // stringWithObject accepts only an array or a dictionary at the top level. The same string
    // passes through stringWithFragment below.
    EXPECT_FALSE(writer.stringWithObject(Value("abc")));
    EXPECT_EQ(trace(writer), std::vector<std::string>{"4:Not valid type for JSON"});
    EXPECT_EQ(writer.stringWithFragment(Value("abc")), "\"abc\"");

    EXPECT_FALSE(writer.stringWithObject(Value(Array{Value(platform::Date{1})})));
    // An array adds no entry of its own when an element cannot be written, unlike the parser's
    // arrays. A dictionary does add one, naming the key, as the next case shows.
    EXPECT_EQ(trace(writer), std::vector<std::string>{"1:JSON serialisation not supported for NSDate"});
    EXPECT_FALSE(writer.stringWithObject(Value(Dictionary{{"a", Value(platform::Bytes("x"))}})));
    EXPECT_EQ(trace(writer), (std::vector<std::string>{"1:JSON serialisation not supported for NSData",
                                                       "1:Unsupported value for key a in object"}));

    // A proxy turns what cannot be written into what can.
    writer.setProxy([](const Value& v) -> std::optional<Value> {
        // A date is replaced by its seconds as text, so Date{2} ends up as the JSON string "2"
        // with quotes. Returning nullopt offers no replacement, and other unsupported types are
        // still refused.
        if (v.isDate()) return Value(platform::format("%g", v.dateIf()->sinceReference));
        return std::nullopt;
    });
    EXPECT_EQ(writer.stringWithObject(Value(Array{Value(platform::Date{2})})), R"(["2"])");
    EXPECT_EQ(writer.stringWithFragment(Value(platform::Date{3})), R"("3")");
    EXPECT_FALSE(writer.stringWithObject(Value(platform::Date{3})));  // the proxy gives a string, not a container
    EXPECT_FALSE(writer.stringWithObject(Value(platform::Bytes("x"))));
}

TEST(JsonCodec, TheTwoDomainsDifferOnlyInTheDomain) {
    // The inputs fail in different ways, among them a missing array value, a lone surrogate, a bad
    // number, trailing text and an empty input, so the comparison covers both single errors and
    // longer chains.
    const std::vector<std::string> inputs = {"[1,,2]", R"({"a":["\ud83d"]})", "+1", "[1] x", "", "[1,]"};
    for (const auto& input : inputs) {
        JsonParser a("com.vized.JSON.ErrorDomain");
        JsonParser b("org.tollenvik.JSON.ErrorDomain");
        EXPECT_FALSE(a.objectWithString(input));
        EXPECT_FALSE(b.objectWithString(input));
        // trace() leaves the domain out, so equality here means the same codes and messages in the
        // same order. The loops below then check the domain on each entry, the inner ones
        // included.
        EXPECT_EQ(trace(a), trace(b));
        for (auto& e : a.errorTrace()) EXPECT_EQ(e.domain, "com.vized.JSON.ErrorDomain");
        for (auto& e : b.errorTrace()) EXPECT_EQ(e.domain, "org.tollenvik.JSON.ErrorDomain");
    }
}
