/*
 * Pins down a JSON decoder and its matching writer: exact error texts, offsets and line numbers on
 * the way in, exact output bytes on the way out. Parsing yields a tree of KXJL objects, or null
 * with a filled KXJLError; the writer accepts such trees as well as platform values and gives no
 * text at all when something cannot be written. Options loosen the decoder or change the writer's
 * escaping and layout, while formatters and delegates replace values JSON cannot hold. Both sides
 * share the limit of 512 nested levels.
 */
#include "TAL/kxjl_decoder.h"
#include "TAL/kxjl_serializer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

struct Parsed {
    KXJLObjectPtr object;
    KXJLError error;
};

// Builds a new decoder for each call, so no cached value passes from one parse to the next. The
// length is passed along, so the end of the text is set by the size and not by a terminator.
Parsed parse(const std::string& json, unsigned options = 0) {
    Parsed out;
    KXJSONDecoder decoder(options);
    out.object = decoder.objectWithUTF8String(json.data(), json.size(), &out.error);
    return out;
}

// atIndex counts bytes from 0 and line counts from 1.
struct ErrorCase {
    std::string json;
    std::string message;
    std::uint64_t atIndex;
    std::uint64_t line;
};

TEST(KXJSONDecoderTest, EveryErrorCarriesItsMessageOffsetAndLine) {
    const std::string unexpected =
        "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";
    const ErrorCase cases[] = {
        {"", "Reached the end of the buffer.", 0, 1},
        {"   ", unexpected, 3, 1},
        {"123 ", "Expected either '[' or '{'.", 3, 1},
        {"\"s\" ", "Expected either '[' or '{'.", 3, 1},
        {"[1,]", "Unexpected ']'.", 4, 1},
        {"[1 2]", "Unexpected value.", 4, 1},
        {"[1,,2]", "Unexpected ','.", 4, 1},
        {"{1:2}", "Expected a \"STRING\" or a '}', not '1'", 2, 1},
        {"{\"a\":1,]", "Expected a \"STRING\", not ']'", 8, 1},
        {"{\"a\" 1}", "Expected ':'.", 6, 1},
        {"{\"a\":}", "Expected a value, not '}'", 6, 1},
        {"[true", unexpected, 1, 1},
        {"[1", "Invalid number.", 2, 1},
        {"[01]", "Unexpected value.", 3, 1},
        {"[-]", "Invalid number.", 2, 1},
        {"[1.]", "Invalid number.", 3, 1},
        {"[1e]", "Invalid number.", 3, 1},
        {"[\n\n x", unexpected, 4, 3},
        {"[\r\n\r1]x", "A valid JSON object was parsed but there were additional non-white-space characters remaining.", 6, 3},
        {"[18446744073709551616]", "The value '18446744073709551616' exceeded the maximum value that could be represented: 18446744073709551615.", 21, 1},
        {"[-9223372036854775809]", "The value '-9223372036854775809' exceeded the minimum value that could be represented: -9223372036854775808.", 21, 1},
        {"[1e999]", "The value '1e999' could not be represented as a 'double' due to overflow.", 6, 1},
        {"[\"a\tb\"]", "Invalid character < 0x20 found in string: 0x09.", 1, 1},
        {"[\"\\u0000\"]", "Illegal \\u Unicode escape sequence.", 1, 1},
        {"[\"\\udfff\"]", "Illegal \\u Unicode escape sequence.", 1, 1},
        {"[\"\\ud83dx\"]", "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.", 1, 1},
        {"[\"\\u12g4\"]", "Unexpected character found in \\u Unicode escape sequence.  Found 'g', expected [0-9a-fA-F].", 1, 1},
        {"[\"\\q\"]", "Invalid escape sequence found in \"\" string.", 1, 1},
        {"[\"\xC0\x80\"]", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
        {"[\"\xE2\x82", "End of buffer reached while parsing UTF8 in \"\" string.", 1, 1},
        {"[\"abc", "Invalid string.", 1, 1},
        {"[1,/*c*/2]", unexpected, 3, 1},
    };
    for (const ErrorCase& c : cases) {
        const Parsed p = parse(c.json);
        // A failed parse hands back no partial tree, even when values had been read before the
        // error.
        EXPECT_EQ(p.object, nullptr) << c.json;
        EXPECT_EQ(p.error.domain, "KXJLErrorDomain");
        EXPECT_EQ(p.error.code, -1);
        EXPECT_EQ(p.error.message, c.message) << c.json;
        EXPECT_EQ(p.error.atIndex, c.atIndex) << c.json;
        EXPECT_EQ(p.error.lineNumber, c.line) << c.json;
    }
}

TEST(KXJSONDecoderTest, NumbersKeepTheirKindAtTheBoundariesWhateverTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // setlocale returns a pointer to storage that the next call may overwrite, so the name is
    // copied before the locale is changed.
    const std::string saved = previous ? previous : "C";
    // German writes the decimal mark as a comma, so a conversion that follows the locale would
    // stop at the point in 0.1 or 2.5e3.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const Parsed p = parse("[9223372036854775807, 9223372036854775808, 18446744073709551615, -9223372036854775808, "
                           "-0, 0.1, 2.5e3, true, false, null]");
    // Restored before the first ASSERT, because a failing one returns at once and would leave the
    // German locale to the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(german) << "the de_DE.UTF-8 locale is missing (scripts/install-deps makes it)";
    ASSERT_NE(p.object, nullptr) << p.error.message;
    auto array = std::static_pointer_cast<KXJLArray>(p.object);
    auto number = [&](std::uint32_t i) { return std::static_pointer_cast<KXJLNumber>(array->objectAtIndex(i)); };
    // Integers take the signed kind as long as they fit. 9223372036854775807 is the last that
    // does, and one more switches to unsigned.
    EXPECT_EQ(number(0)->type(), KXJLNumber::Type::Signed);
    EXPECT_EQ(number(0)->signedValue(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(number(1)->type(), KXJLNumber::Type::Unsigned);
    EXPECT_EQ(number(2)->unsignedValue(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(number(3)->signedValue(), std::numeric_limits<std::int64_t>::min());
    // An integer type has no negative zero, so "-0" is kept as a double to preserve its sign.
    EXPECT_EQ(number(4)->type(), KXJLNumber::Type::Double);
    EXPECT_TRUE(std::signbit(number(4)->doubleValue()));
    EXPECT_EQ(number(5)->doubleValue(), 0.1);
    EXPECT_EQ(number(6)->doubleValue(), 2500.0);
    // These compare pointers: true, false and null are shared single objects, not new ones for
    // each parse.
    EXPECT_EQ(array->objectAtIndex(7), KXJLBoolean::trueValue());
    EXPECT_EQ(array->objectAtIndex(8), KXJLBoolean::falseValue());
    EXPECT_EQ(array->objectAtIndex(9), KXJLNull::shared());
}

TEST(KXJSONDecoderTest, StringsEscapesAndLenientUnicode) {
    // The surrogates combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80 in
    // UTF-8.
    const Parsed pair = parse("[\"\\ud83d\\ude00\", \"\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"\"]");
    ASSERT_NE(pair.object, nullptr);
    auto array = std::static_pointer_cast<KXJLArray>(pair.object);
    EXPECT_EQ(array->toValue()[0].toString(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(array->toValue()[1].toString(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(array->objectAtIndex(2), KXJLString::empty());

    // The same three inputs are errors under strict rules. Here each bad piece turns into one
    // U+FFFD (EF BF BD): the x after the lone surrogate is kept, and the two bytes C0 80 give a
    // single replacement.
    const Parsed lenient = parse("[\"\\u0000\", \"\\ud83dx\", \"\xC0\x80\"]", kKXJLParseOptionLenientUnicode);
    ASSERT_NE(lenient.object, nullptr) << lenient.error.message;
    EXPECT_EQ(lenient.object->toValue(),
              platform::Value(platform::Array{"\xEF\xBF\xBD", "\xEF\xBF\xBDx", "\xEF\xBF\xBD"}));
}

TEST(KXJSONDecoderTest, OptionsLoosenTheStrictRules) {
    EXPECT_NE(parse("[1,/* two */2] // done", kKXJLParseOptionAllowComments).object, nullptr);
    EXPECT_NE(parse("[1] x", kKXJLParseOptionAllowTrailingText).object, nullptr);
    // The bytes E2 80 A8 are U+2028, which counts as a line break with this option. The x is there
    // to cause an error, since the line number is read from the error record.
    const Parsed lines = parse("[\xE2\x80\xA8 x", kKXJLParseOptionUnicodeLineBreaks);
    EXPECT_EQ(lines.error.lineNumber, 2u);
    EXPECT_THROW(KXJSONDecoder(16), std::invalid_argument);
    KXJSONDecoder decoder;
    // A null pointer is a caller's mistake and throws even with length 0, whereas empty text is
    // reported through the error record.
    EXPECT_THROW(decoder.objectWithUTF8String(nullptr, 0), std::invalid_argument);
    EXPECT_THROW(decoder.objectWithData(static_cast<const platform::Bytes*>(nullptr)), std::invalid_argument);
}

TEST(KXJSONDecoderTest, ObjectsReplaceRepeatedKeysAndTheCacheSharesValues) {
    const Parsed twice = parse("{\"a\":1,\"a\":2}");
    auto dictionary = std::static_pointer_cast<KXJLDictionary>(twice.object);
    // The later value replaces the earlier one under a repeated key, so the count stays at 1.
    EXPECT_EQ(dictionary->count(), 1u);
    EXPECT_EQ(dictionary->objectForKey("a")->toValue(), platform::Value(2));

    KXJSONDecoder decoder;
    const std::string json = "[\"shared\"]";
    auto first = std::static_pointer_cast<KXJLArray>(decoder.objectWithUTF8String(json.data(), json.size()));
    auto second = std::static_pointer_cast<KXJLArray>(decoder.objectWithUTF8String(json.data(), json.size()));
    // Equal pointers show that the cache lives in the decoder and spans separate parses.
    EXPECT_EQ(first->objectAtIndex(0), second->objectAtIndex(0));
    decoder.clearCache();
    auto third = std::static_pointer_cast<KXJLArray>(decoder.objectWithUTF8String(json.data(), json.size()));
    // first still holds the old string after the cache is cleared, so its address cannot be reused
    // and differing pointers really mean a new object.
    EXPECT_NE(first->objectAtIndex(0), third->objectAtIndex(0));

    auto mutableResult = decoder.mutableObjectWithUTF8String(json.data(), json.size());
    EXPECT_TRUE(std::static_pointer_cast<KXJLArray>(mutableResult)->isMutable());
    EXPECT_FALSE(first->isMutable());
}

TEST(KXJSONDecoderTest, DeepNestingStopsAtFiveHundredTwelveLevels) {
    const std::string ok = std::string(512, '[') + std::string(512, ']');
    EXPECT_NE(parse(ok).object, nullptr);
    // The parse gives up at the 513th bracket, byte 512, and reports the index just past it. The
    // rest of the million brackets is not descended into, which keeps the stack bounded.
    const Parsed deep = parse(std::string(1000000, '['));
    EXPECT_EQ(deep.object, nullptr);
    EXPECT_EQ(deep.error.message, "Arrays and objects are nested more than 512 levels deep.");
    EXPECT_EQ(deep.error.atIndex, 513u);
}

// The writer stops where the decoder does: 512 levels of arrays and objects write and read back, one more (or a thousand)
// fail with the decoder's message instead of exhausting the stack.
TEST(KXJLSerializerTest, DeepNestingStopsWhereTheDecoderStops) {
    using platform::Array;
    using platform::Dictionary;
    using platform::Value;
    // Builds from the inside out: an empty array is level 1, and each turn wraps it once more, in
    // a dictionary for odd i and an array for even i. Mixing the two shows that both kinds count
    // towards the same limit.
    auto nested = [](int levels) {
        Value value = Array{};
        for (int i = 1; i < levels; ++i) {
            if (i % 2) {
                Dictionary dictionary;
                dictionary.set("k", std::move(value));
                value = Value(std::move(dictionary));
            } else {
                Array array;
                array.push_back(std::move(value));
                value = Value(std::move(array));
            }
        }
        return value;
    };
    const auto written = JSONString(nested(512));
    ASSERT_TRUE(written);
    EXPECT_NE(parse(*written).object, nullptr);
    for (int levels : {513, 1000}) {
        KXJLError error;
        EXPECT_EQ(JSONStringWithOptions(nested(levels), 0, &error), std::nullopt) << levels;
        EXPECT_EQ(error.message, "Arrays and objects are nested more than 512 levels deep.") << levels;
    }
}

TEST(KXJLSerializerTest, CompactTextNumbersAndStrings) {
    using platform::Array;
    using platform::Dictionary;
    using platform::Value;
    EXPECT_EQ(JSONString(Value(Dictionary{{"a", 1}})), "{\"a\":1}");
    EXPECT_EQ(JSONString(Value(Array{})), "[]");
    EXPECT_EQ(JSONString(Value(Dictionary{})), "{}");
    // Doubles are written with up to 17 significant digits, enough to read back the same value.
    // That is why 0.1 becomes 0.10000000000000001 while 1.5, which is exact in binary, stays
    // short.
    EXPECT_EQ(JSONString(Value(Array{0.1, 1.5, -0.0, 1e300, -5, std::uint64_t(4294967295u), true, false, nullptr})),
              "[0.10000000000000001,1.5,-0,1.0000000000000001e+300,-5,4294967295,true,false,null]");
    // Quotes, backslashes and control characters below 0x20 are escaped. 0x7F and the slash go out
    // as they are unless an option asks otherwise.
    EXPECT_EQ(JSONString(Value(Array{"\"\\\t\x01\x7F/"})), "[\"\\\"\\\\\\t\\u0001\x7F/\"]");
    EXPECT_EQ(JSONStringWithOptions(Value(Array{"/"}), kKXJLSerializeOptionEscapeSlash), "[\"\\/\"]");
    EXPECT_EQ(JSONStringWithOptions(Value(Array{"\xC3\xA9\xF0\x9F\x98\x80"}), kKXJLSerializeOptionUnicodeEscapes),
              "[\"\\u00e9\\ud83d\\ude00\"]");
    // EF BF BE encodes U+FFFE, a noncharacter. It is copied through as plain bytes, but the
    // escaping option has to convert it to a code point and fails there.
    EXPECT_EQ(JSONString(Value(Array{"\xEF\xBF\xBE"})), "[\"\xEF\xBF\xBE\"]");
    KXJLError error;
    EXPECT_EQ(JSONStringWithOptions(Value(Array{"\xEF\xBF\xBE"}), kKXJLSerializeOptionUnicodeEscapes, &error),
              std::nullopt);
    EXPECT_EQ(error.message, "Error converting UTF8.");
    EXPECT_EQ(JSONStringOfText("ab"), "\"ab\"");
    EXPECT_EQ(JSONStringOfText("ab", 0, false), "ab");
    const std::string longText(10000, 'x');
    // 10000 characters plus two quotes and two brackets; text of this length must come out whole.
    EXPECT_EQ(JSONString(Value(Array{longText}))->size(), 10004u);

    // A float is widened to double before it is written, so the digits show the nearest float to
    // 0.1 and not the nearest double.
    auto single = KXJLArray::create({KXJLNumber::makeFloat(0.1f)}, false);
    EXPECT_EQ(JSONString(KXJLObjectPtr(single)), "[0.10000000149011612]");
}

TEST(KXJLSerializerTest, PrettyPrintingSortsKeysAndIndents) {
    using platform::Array;
    using platform::Dictionary;
    using platform::Value;
    // b is inserted first and a is written first, so the order comes from sorting and not from
    // insertion. Without sorting the expected text could not be fixed.
    EXPECT_EQ(JSONStringWithOptions(Value(Dictionary{{"b", 1}, {"a", Array{1, 2}}}), kKXJLSerializeOptionPretty),
              "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}");
    // Even an empty array gets its inner line in pretty form, two spaces between the line breaks,
    // unlike the compact "[]".
    EXPECT_EQ(JSONStringWithOptions(Value(Array{}), kKXJLSerializeOptionPretty), "[\n  \n]");
}

TEST(KXJLSerializerTest, UnwritableValuesFailWithTheFirstErrorAndNoText) {
    using platform::Array;
    using platform::Value;
    KXJLError error;
    // Old text in the record shows that a failure overwrites it. The successful call further down
    // then leaves the message empty.
    error.message = "old";
    EXPECT_EQ(JSONStringWithOptions(Value(Array{std::nan("")}), 0, &error), std::nullopt);
    EXPECT_EQ(error.message, "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    // The array holds two unwritable values; the date comes first, so the message names the date
    // and not the infinity.
    EXPECT_EQ(JSONStringWithOptions(Value(Array{platform::Date{5}, std::numeric_limits<double>::infinity()}), 0, &error),
              std::nullopt);
    EXPECT_EQ(error.message, "Unable to serialize object class date.");
    const KXJLValueFormatter dateText = [](const Value& v) -> std::optional<Value> {
        if (v.isDate()) return Value("a date");
        return std::nullopt;
    };
    EXPECT_EQ(JSONStringWithOptions(Value(Array{platform::Date{5}}), 0, dateText, &error), "[\"a date\"]");
    EXPECT_EQ(error.message, "");
    // A bare string is refused at the top level here; JSONStringOfText is the call that writes
    // one.
    EXPECT_EQ(JSONStringWithOptions(Value("text"), 0, &error), std::nullopt);
    EXPECT_EQ(error.message, "Unable to serialize object class string, expected a NSArray or NSDictionary.");

    struct Silent : KXJLSerializeDelegate {};
    Silent silent;
    // A delegate that does not claim to handle unsupported values is rejected up front, even
    // though this empty array contains nothing it would be asked about.
    EXPECT_THROW(JSONStringWithOptions(Value(Array{}), 0, silent), std::invalid_argument);
    struct Bytes : KXJLSerializeDelegate {
        bool respondsToSerializeUnsupported() const override { return true; }
        std::optional<Value> serializeUnsupported(const Value& v) override {
            if (v.isBytes()) return Value(platform::Date{1});  // a replacement JSON cannot hold either
            return std::nullopt;
        }
    };
    Bytes bytes;
    // The replacement is not offered to the delegate again. A date in place of the bytes is
    // therefore an error of its own, whose message names both classes.
    EXPECT_EQ(JSONStringWithOptions(Value(Array{platform::Bytes("ab")}), 0, bytes, &error), std::nullopt);
    EXPECT_EQ(error.message, "Unable to serialize object class date that was returned by the unsupported class "
                             "formatter.  Original object class was bytes.");
    EXPECT_EQ(JSONData(Value(Array{1}))->str(), "[1]");

    // Such a tree has to be built by hand, since the decoder refuses keys that are not strings.
    // The writer checks the keys itself and does not rely on where the tree came from.
    auto numberKey = KXJLDictionary::create({KXJLNumber::makeSigned(1)}, {}, {KXJLNull::shared()}, false);
    EXPECT_EQ(JSONStringWithOptions(KXJLObjectPtr(numberKey), 0, &error), std::nullopt);
    EXPECT_EQ(error.message, "Key must be a string object.");
}

// The data forms give the string forms' bytes, with the same formatters and the same refusals.
TEST(KXJLSerializerTest, DataFormsGiveTheStringFormsBytes) {
    using platform::Array;
    using platform::Value;
    // The slash and the date make a difference between the calls below: one shows whether the
    // options arrive, the other whether the replacement does.
    const Value withDate(Array{"/", platform::Date{5}});
    const KXJLValueFormatter dateText = [](const Value& v) -> std::optional<Value> {
        if (v.isDate()) return Value("d");
        return std::nullopt;
    };
    EXPECT_EQ(JSONDataWithOptions(withDate, kKXJLSerializeOptionEscapeSlash, dateText)->str(), "[\"\\/\",\"d\"]");
    struct Dates : KXJLSerializeDelegate {
        bool respondsToSerializeUnsupported() const override { return true; }
        std::optional<Value> serializeUnsupported(const Value&) override { return Value(7); }
    };
    Dates dates;
    EXPECT_EQ(JSONDataWithOptions(withDate, 0, dates)->str(), "[\"/\",7]");
    KXJLError error;
    EXPECT_EQ(JSONDataWithOptions(withDate, 0, &error), std::nullopt);
    EXPECT_EQ(error.message, "Unable to serialize object class date.");

    EXPECT_EQ(JSONDataOfText("a\"b")->str(), "\"a\\\"b\"");
    // Leaving out the surrounding quotes does not turn off escaping, so the slash is still written
    // as \/.
    EXPECT_EQ(JSONDataOfText("a/b", kKXJLSerializeOptionEscapeSlash, false)->str(), "a\\/b");
    // The encode options ask for string output from a string object, and the array is turned down
    // by that rule although it is a perfectly good JSON root.
    EXPECT_EQ(KXJLSerializer::serializeObject(Value(Array{}), 0,
                                              kKXJLEncodeOptionOutputString | kKXJLEncodeOptionStringObj, {}, nullptr,
                                              &error),
              std::nullopt);
    EXPECT_EQ(error.message, "Unable to serialize object class array, expected a NSString.");

    const Parsed parsed = parse("[\"x\",{\"k\":null}]");
    ASSERT_NE(parsed.object, nullptr);
    EXPECT_EQ(JSONData(parsed.object)->str(), "[\"x\",{\"k\":null}]");
    EXPECT_EQ(JSONDataWithOptions(parsed.object, kKXJLSerializeOptionPretty)->str(),
              *JSONStringWithOptions(parsed.object, kKXJLSerializeOptionPretty));
}

// The string and data conveniences parse with a decoder of their own, with the options and error record given.
TEST(KXJSONDecoderTest, ConveniencesParseWithADecoderOfTheirOwn) {
    KXJLError error;
    EXPECT_EQ(objectFromJSONString("[1] // c", 0, &error), nullptr);
    EXPECT_EQ(error.message, "A valid JSON object was parsed but there were additional non-white-space characters remaining.");
    auto commented = objectFromJSONString("[1] // c", kKXJLParseOptionAllowComments);
    ASSERT_NE(commented, nullptr);
    EXPECT_FALSE(std::static_pointer_cast<KXJLArray>(commented)->isMutable());
    auto mutableArray = mutableObjectFromJSONString("[{}]");
    ASSERT_NE(mutableArray, nullptr);
    EXPECT_TRUE(std::static_pointer_cast<KXJLArray>(mutableArray)->isMutable());
    // The mutable form reaches nested containers too: the inner dictionary is checked as well as
    // the outer array.
    EXPECT_TRUE(std::static_pointer_cast<KXJLDictionary>(
                    std::static_pointer_cast<KXJLArray>(mutableArray)->objectAtIndex(0))
                    ->isMutable());
    // The space and x after the object make the strict call fail, while the same bytes parse once
    // trailing text is allowed.
    const platform::Bytes data("{\"a\":[]} x");
    EXPECT_EQ(objectFromJSONData(data), nullptr);
    auto trailing = mutableObjectFromJSONData(data, kKXJLParseOptionAllowTrailingText);
    ASSERT_NE(trailing, nullptr);
    EXPECT_TRUE(std::static_pointer_cast<KXJLDictionary>(trailing)->isMutable());
    EXPECT_EQ(objectFromJSONData(data, kKXJLParseOptionAllowTrailingText)->toValue(),
              platform::Value(platform::Dictionary{{"a", platform::Array{}}}));

    auto decoder = KXJSONDecoder::decoderWithParseOptions(kKXJLParseOptionAllowComments);
    EXPECT_EQ(decoder->parseOptions(), kKXJLParseOptionAllowComments);
    const platform::Bytes commentedData("[/* c */ 2]");
    EXPECT_NE(decoder->parseJSONData(&commentedData), nullptr);
    EXPECT_EQ(KXJSONDecoder::decoder()->parseOptions(), 0u);
    // 0x10 is not an accepted option bit, and the factory rejects it just as the constructor does.
    EXPECT_THROW(KXJSONDecoder::decoderWithParseOptions(0x10), std::invalid_argument);
}

TEST(KXJLCodecTest, ParsedTreesWriteBackTheSameText) {
    const std::string json = "{\"cfg\":{\"1\":{\"c\":{\"rs\":1},\"v\":2,\"m\":\"x\"}}}";
    const Parsed p = parse(json);
    ASSERT_NE(p.object, nullptr);
    auto cfg = std::static_pointer_cast<KXJLDictionary>(p.object)->objectForKey("cfg");
    auto one = std::static_pointer_cast<KXJLDictionary>(cfg)->objectForKey("1");
    auto content = std::static_pointer_cast<KXJLDictionary>(one)->objectForKey("c");
    // A subtree taken out of a parsed document can be written alone, because its dictionary root
    // satisfies the rule for top-level values.
    EXPECT_EQ(JSONString(content), "{\"rs\":1}");
}

}  // namespace
