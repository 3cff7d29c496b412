// The in-process keychain: add, find by matching attributes, duplicates, removal.

#include "platform/crypto/keychain.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Keychain, FindsItemsByTheirAttributes) {
    // The items belong to the whole process, so the test clears them before and after to stay
    // independent of others.
    Keychain::clear();
    const Dictionary a{{kKeychainClass, kKeychainClassKey}, {kKeychainApplicationTag, Bytes("a")}};
    const Dictionary b{{kKeychainClass, kKeychainClassKey}, {kKeychainApplicationTag, Bytes("b")}};
    ASSERT_TRUE(Keychain::add(a, Bytes("key a")).ok());
    ASSERT_TRUE(Keychain::add(b, Bytes("key b")).ok());
    // Attributes alone decide what counts as a duplicate; different data does not help. An item
    // without attributes is refused with another code.
    EXPECT_EQ(Keychain::add(a, Bytes("again")).error().code, -25299);
    EXPECT_EQ(Keychain::add({}, Bytes("x")).error().code, -50);

    EXPECT_EQ(*Keychain::copyData(b), Bytes("key b"));
    // A search may name fewer attributes than the items have. Both items match here.
    EXPECT_EQ(*Keychain::copyData({{kKeychainClass, kKeychainClassKey}}), Bytes("key a"));  // the first added
    EXPECT_EQ(Keychain::copyData({{kKeychainApplicationTag, Bytes("c")}}).error().code, -25300);

    EXPECT_TRUE(Keychain::remove(a).ok());
    EXPECT_EQ(Keychain::remove(a).error().code, -25300);
    EXPECT_FALSE(Keychain::copyData(a).ok());
    // Removing one item must leave the other, which differs only in its tag.
    EXPECT_TRUE(Keychain::copyData(b).ok());
    Keychain::clear();
    EXPECT_FALSE(Keychain::copyData(b).ok());
}
