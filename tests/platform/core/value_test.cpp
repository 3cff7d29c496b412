/*
 * Checks the rules of the value types: dictionaries keep insertion order yet compare without it,
 * values of different number kinds are unequal, loose reading converts or falls back, and decimals
 * keep their literal text.
 */
#include "platform/core/value.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Dictionary, KeepsInsertionOrderAcrossReplaceAndRemove) {
    Dictionary d{{"b", 1}, {"a", 2}, {"c", 3}};
    d.set("a", "two");  // replacing keeps the position
    d.remove("b");
    d["z"] = true;
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"a", "c", "z"}));
    EXPECT_EQ(d.get("a"), Value("two"));
    EXPECT_TRUE(d.get("missing").isNull());
    // Equality ignores order.
    Dictionary e{{"z", true}, {"c", 3}, {"a", "two"}};
    EXPECT_EQ(d, e);
}

TEST(Value, KindsAreDistinctAndLooseReadingConverts) {
    EXPECT_NE(Value(1), Value(1u));
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_EQ(Value(-5).type(), Value::Type::Int);
    // Numbers out of range are clamped, not wrapped: the largest unsigned value reads as INT64_MAX
    // and -3 reads as 0 unsigned.
    EXPECT_EQ(Value(std::uint64_t{18446744073709551615u}).toInt64(), INT64_MAX);
    EXPECT_EQ(Value(-3).toUInt64(), 0u);
    EXPECT_EQ(Value(1e300).toInt64(), INT64_MAX);
    EXPECT_EQ(Value(true).toInt64(), 1);
    EXPECT_EQ(Value("7").toInt64(9), 9);  // strings are not parsed here
    Value tree = Dictionary{{"list", Array{1, "x", Bytes{0, 255}}}};
    EXPECT_EQ(tree["list"][1], Value("x"));
    // An index past the three items, or a key below a missing one, gives null, so lookups can be
    // chained unchecked.
    EXPECT_TRUE(tree["list"][7].isNull());
    EXPECT_TRUE(tree["nothing"]["deeper"].isNull());
}

TEST(Decimal, KeepsLiteralDigits) {
    auto d = Decimal::parse("-12345678901234567890123456789012345678.5e-3");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->text(), "-12345678901234567890123456789012345678.5e-3");
    // 38 digits before the point and one after it; sign, point and exponent do not count.
    EXPECT_EQ(d->significantDigits(), 39u);
    for (const char* bad : {"", "-", "1.", ".5", "1e", "01x", "+1", " 1"}) EXPECT_FALSE(Decimal::parse(bad)) << bad;
    EXPECT_DOUBLE_EQ(Decimal::parse("2.5")->toDouble(), 2.5);
}
