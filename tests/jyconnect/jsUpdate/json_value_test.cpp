// The JSON reading of the package files and the update server's reply.

#include "jyconnect/jsUpdate/json_value.h"

#include "jyconnect/jsUpdate/js_update_manager.h"
#include "jyconnect/jsUpdate/js_update_version_controller.h"

#include <gtest/gtest.h>

using jsupdate::parseJson;
using platform::Value;

TEST(JsonValue, ReadsObjectsInKeyOrder) {
    // The raw string begins and ends with a space, so whitespace around the value has to be
    // accepted too.
    const auto v = parseJson(R"( {"z_js":"1","init_js":"2","n":{"a":[1,-2,3.5,true,false,null]},"z_js":"3"} )");
    ASSERT_TRUE(v && v->isDictionary());
    EXPECT_EQ(v->dictionaryIf()->keys(), (std::vector<std::string>{"z_js", "init_js", "n"}));
    EXPECT_EQ((*v)["z_js"], Value("3"));  // a repeated key replaces the value in place
    const Value& a = (*v)["n"]["a"];
    EXPECT_EQ(a[0].toInt64(), 1);
    EXPECT_EQ(a[1].toInt64(), -2);
    EXPECT_EQ(a[2].toDouble(), 3.5);
    EXPECT_EQ(a[3], Value(true));
    EXPECT_TRUE(a[5].isNull());
    EXPECT_EQ(*parseJson(R"("a\"\\\/\n\u00e9\ud83d\ude00")"), Value("a\"\\/\n\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_EQ(parseJson("1e2")->toDouble(), 100.0);
    // Twenty nines exceed the largest signed 64-bit integer, about 9.22e18; read as a double they
    // round to 1e20.
    EXPECT_EQ(parseJson("99999999999999999999")->toDouble(), 1e20);
}

TEST(JsonValue, RefusesWhatIsNotOneWholeValue) {
    // Half a surrogate pair, high or low, is refused, and so is a raw line break inside a string.
    for (const char* text : {"", "{", "{}x", "{\"a\":}", "{\"a\" 1}", "[1,]", "{,}", "01", "-", "1.", ".5", "+1",
                             "tru", "\"\\x\"", "\"\\ud800\"", "\"\\udc00\"", "\"a\nb\"", "{'a':1}"}) {
        EXPECT_FALSE(parseJson(text).has_value()) << text;
    }
    // The brackets balance, so only the nesting can cause the refusal: 600 levels fail, while 100
    // must still pass.
    EXPECT_FALSE(parseJson(std::string(600, '[') + std::string(600, ']')).has_value());  // too deep
    EXPECT_TRUE(parseJson(std::string(100, '[') + std::string(100, ']')).has_value());
}

// The helpers read documents only: an object or an array, never a bare value.
TEST(JsonValue, TheHelpersReadOnlyObjectsAndArrays) {
    struct Case {
        std::optional<std::string> text;
        bool read;
    };
    // 42 and "text" are whole JSON values, yet both helpers must turn them down; std::nullopt is
    // the case of no text.
    for (const Case& c : {Case{R"({"version":2})", true}, Case{"[1]", true}, Case{"42", false},
                          Case{R"("text")", false}, Case{"null", false}, Case{"{", false}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(JsUpdateVersionController::JSONValue(c.text).has_value(), c.read);
        EXPECT_EQ(JsUpdateManager::JSONValue(c.text).has_value(), c.read);
    }
}
