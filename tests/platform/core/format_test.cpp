/*
 * Checks printf-style formatting and the text descriptions of values against exact expected
 * strings. The formatting tests also switch the process locale through a scoped helper, or the
 * thread's locale by hand, and look at both the output and the locale left behind. The description
 * tests cover scalars, nested containers, settings and missing objects. Locales are shared state,
 * so a test that changes one has to reset it before it ends.
 */
#include "platform/core/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale.h>
#include <string>

using namespace platform;

namespace {

// Sets the process's numeric locale to one that writes a decimal comma, if one is installed; restores "C" when done.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            // setlocale returns null for a locale that isn't installed, and the loop then tries
            // the next name. The decimal point is read back because an accepted name alone doesn't
            // prove that a comma is used.
            if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
                name_ = name;
                return;
            }
        }
        // An accepted locale without a comma would otherwise stay in force. name_ is still empty
        // here, so active() returns false.
        std::setlocale(LC_NUMERIC, "C");
    }
    ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    bool active() const { return !name_.empty(); }

private:
    std::string name_;
};

}  // namespace

TEST(Format, WritesPrintfStyleText) {
    EXPECT_EQ(format("hairChange(%i)", 12), "hairChange(12)");
    EXPECT_EQ(format("%s=%s&%d", "key", "value", -7), "key=value&-7");
    EXPECT_EQ(format("%02x%02X", 10, 171), "0aAB");
    EXPECT_EQ(format("%f", 3.5), "3.500000");
    // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
    EXPECT_EQ(format("%.2f|%g|%e", 1.005, 0.25, 1500.0), "1.00|0.25|1.500000e+03");
    EXPECT_EQ(format("%lld %llu", static_cast<long long>(INT64_MIN), static_cast<unsigned long long>(UINT64_MAX)),
              "-9223372036854775808 18446744073709551615");
    EXPECT_EQ(format("100%%"), "100%");
    EXPECT_EQ(format("%s", ""), "");
    // Longer than the first buffer.
    const std::string longText(1000, 'x');
    EXPECT_EQ(format("[%s]%d", longText.c_str(), 5), "[" + longText + "]5");
}

TEST(Format, UsesTheCLocaleWhateverTheProcessLocale) {
    DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char plain[32];
    std::snprintf(plain, sizeof plain, "%f", 3.5);
    // If plain printf wrote a full stop here, the checks below would pass without proving
    // anything, so the test stops.
    ASSERT_STREQ(plain, "3,500000");  // the locale is in force for plain printf
    EXPECT_EQ(format("%f", 3.5), "3.500000");
    EXPECT_EQ(format("%.1f;%g", 0.5, 2.25), "0.5;2.25");
    EXPECT_EQ(describe(Value(3.5)), "3.5");
}

TEST(Format, LeavesTheThreadLocaleAsItWas) {
    // uselocale with a null handle returns the thread's current locale and changes nothing.
    const locale_t before = uselocale(static_cast<locale_t>(nullptr));
    (void)format("%f", 1.0);
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);

    // Also when the thread has a locale of its own.
    locale_t own = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(own, static_cast<locale_t>(nullptr));
    uselocale(own);
    (void)format("%f", 1.0);
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), own);
    // The thread must leave own before it is freed, since freeing a locale still in use is
    // undefined.
    uselocale(before);
    freelocale(own);
}

TEST(Describe, WritesPlainValuesLikeThePlatform) {
    struct Case {
        Value value;
        std::string expected;
    };
    // Doubles appear with just the digits needed, while a Decimal keeps its trailing zero. Bytes
    // are grouped in fours. Date{0} is the start of 2001, unlike fromUnix(0), and half a second
    // before 1970 shows as 23:59:59, rounded down and not towards zero.
    const Case cases[] = {
        {Value(), "(null)"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value(-5), "-5"},
        {Value(INT64_MIN), "-9223372036854775808"},
        {Value(UINT64_MAX), "18446744073709551615"},
        {Value(3.5), "3.5"},
        {Value(0.1), "0.1"},
        {Value(1.0), "1"},
        {Value(100000.0), "100000"},
        {Value(1234567.0), "1234567"},
        {Value(1e21), "1e+21"},
        {Value(1e100), "1e+100"},
        {Value(-0.000125), "-0.000125"},
        {Value(1.0 / 3.0), "0.3333333333333333"},
        {Value(*Decimal::parse("12.50")), "12.50"},
        {Value("a b \"c\""), "a b \"c\""},
        {Value(""), ""},
        {Value(Bytes{1, 2, 3, 4, 0xab}), "<01020304 ab>"},
        {Value(Bytes{}), "<>"},
        {Value(Date{0}), "2001-01-01 00:00:00 +0000"},
        {Value(Date::fromUnix(0)), "1970-01-01 00:00:00 +0000"},
        {Value(Date::fromUnix(-0.5)), "1969-12-31 23:59:59 +0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.value), c.expected) << typeName(c.value.type());
}

TEST(Describe, WritesContainersIndented) {
    const Value value = Dictionary{{"name", "Ann"}, {"tags", Array{1, "two words", Array{}}}, {"empty key?", ""}};
    // Inside a container, texts that are empty or hold a space or question mark are quoted, while
    // Ann stays bare. Commas only separate array elements, but a semicolon ends every dictionary
    // entry.
    EXPECT_EQ(describe(value),
              "{\n"
              "    name = Ann;\n"
              "    tags = (\n"
              "        1,\n"
              "        \"two words\",\n"
              "        (\n"
              "        )\n"
              "    );\n"
              "    \"empty key?\" = \"\";\n"
              "}");
    EXPECT_EQ(describe(Value(Array{})), "(\n)");
    EXPECT_EQ(describe(Value(Dictionary{})), "{\n}");
}

TEST(Describe, SettingsWriteBooleansAsYesAndNo) {
    EXPECT_EQ(describeSetting(Value(true)), "YES");
    EXPECT_EQ(describeSetting(Value(false)), "NO");
    // Booleans are converted at every depth, yet the number 1 stays 1. The text YES is written
    // bare, so it looks the same as a true boolean.
    EXPECT_EQ(describeSetting(Value(Dictionary{{"on", true}, {"list", Array{false, 1, "YES"}}})),
              "{\n    on = YES;\n    list = (\n        NO,\n        1,\n        YES\n    );\n}");
    EXPECT_EQ(describeSetting(Value(2.5)), describe(Value(2.5)));
}

TEST(Describe, MissingObjectIsNull) {
    const Dictionary d{{"count", 3}};
    EXPECT_EQ(describe(d.find("missing")), "(null)");
    EXPECT_EQ(describe(d.find("count")), "3");
    const Value* none = nullptr;
    EXPECT_EQ(describe(none), "(null)");
    EXPECT_EQ(describe(nullptr), "(null)");
    EXPECT_EQ(describe(0), "0");  // a literal 0 is the number, not a null pointer
    EXPECT_EQ(format("initHistoryList(\"[%s]\");", describe(d.find("missing")).c_str()),
              "initHistoryList(\"[(null)]\");");
}
