/*
 * Checks an array and a hash-table dictionary that hold boxed strings and numbers and come in
 * mutable and immutable forms. The tests build a collection through create, change it, and compare
 * its contents through toValue() or its identity by pointer. Around that they pin the capacity
 * steps, the mutation counter and the exact exception texts, so rewording a message or changing a
 * growth step fails here.
 */
#include "TAL/kxjl_collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

KXJLObjectPtr str(const std::string& s) { return KXJLString::make(s); }
KXJLObjectPtr num(std::int64_t v) { return KXJLNumber::makeSigned(v); }

// Catches E and its subclasses; any other exception type escapes and fails the test, so a check
// pins both type and text. When nothing is thrown, the returned "no exception" makes the
// comparison fail readably.
template <class E, class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "no exception";
}

TEST(KXJLArrayTest, InsertGrowsAndRefusesWithThePlatformMessages) {
    auto array = KXJLArray::create({num(1)}, true);
    EXPECT_EQ(array->capacity(), 1u);
    // Index 1 equals the count, which makes this an append. The store was full at 1, so it grows
    // by 16 to 17.
    array->insertObject(num(2), 1);
    EXPECT_EQ(array->capacity(), 17u);
    EXPECT_EQ(array->count(), 2u);
    // An insertion may go at the count itself, so the printed bound is count + 1: two objects give
    // 3, and index 3 is the first one refused.
    EXPECT_EQ(messageOf<std::out_of_range>([&] { array->insertObject(num(3), 3); }),
              "*** -[KXJLArray insertObject:atIndex:]: index (3) beyond bounds (3)");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { array->insertObject(nullptr, 0); }),
              "*** -[KXJLArray insertObject:atIndex:]: attempt to insert nil");

    auto one = KXJLArray::create({num(1)}, true);
    // The same index with one object prints bound 2, which shows the bound follows the count and
    // not the capacity.
    EXPECT_EQ(messageOf<std::out_of_range>([&] { one->insertObject(num(3), 3); }),
              "*** -[KXJLArray insertObject:atIndex:]: index (3) beyond bounds (2)");

    auto frozen = KXJLArray::create({num(1)}, false);
    // Index 1 would be a valid append here, so immutability is the sole reason to refuse.
    EXPECT_EQ(messageOf<std::logic_error>([&] { frozen->insertObject(num(2), 1); }),
              "*** -[KXJLArray insertObject:atIndex:]: mutating method sent to immutable object");
    // Reading has the tighter bound: the count itself, without the extra place an insertion gets.
    EXPECT_EQ(messageOf<std::out_of_range>([&] { frozen->objectAtIndex(1); }),
              "*** -[KXJLArray objectAtIndex:]: index (1) beyond bounds (1)");
    // The range 0, 1 fits the array, so it is the null buffer together with a non-zero length that
    // is refused.
    EXPECT_EQ(messageOf<std::out_of_range>([&] { frozen->getObjects(nullptr, 0, 1); }),
              "*** -[KXJLArray getObjects:range:]: pointer to objects array is NULL but range length is 1");
}

TEST(KXJLArrayTest, MutationCounterWrapsToOneAndCopiesFollowMutability) {
    auto array = KXJLArray::create({num(1), num(2)}, true);
    EXPECT_EQ(array->mutations(), 1u);
    // This is the largest 32-bit unsigned value. One more change would give 0, and the counter
    // skips that and goes to 1, the value a fresh array has.
    array->setMutationsForTesting(4294967295u);
    array->removeObjectAtIndex(0);
    EXPECT_EQ(array->mutations(), 1u);
    EXPECT_EQ(array->toValue(), platform::Value(platform::Array{2}));

    auto frozen = KXJLArray::create({num(1)}, false);
    // An immutable copy is the same object, while copying a mutable array gives a separate
    // immutable one.
    EXPECT_EQ(frozen->copy(), frozen);
    EXPECT_NE(array->copy(), array);
    EXPECT_FALSE(array->copy()->isMutable());
    EXPECT_TRUE(frozen->mutableCopy()->isMutable());

    // Adding an object from inside the walk must raise an error instead of continuing over a
    // changed store.
    EXPECT_THROW(array->enumerate([&](const KXJLObjectPtr&) { array->addObject(num(9)); }), std::logic_error);
}

TEST(KXJLDictionaryTest, CapacityLadderAndGrowthBeforeSetObject) {
    EXPECT_EQ(KXJLDictionary::capacityForCount(0), 0u);
    EXPECT_EQ(KXJLDictionary::capacityForCount(1), 3u);
    EXPECT_EQ(KXJLDictionary::capacityForCount(3), 3u);
    // Capacities come in steps: three entries still fit 3, and the fourth moves up to 7.
    EXPECT_EQ(KXJLDictionary::capacityForCount(4), 7u);
    EXPECT_EQ(KXJLDictionary::capacityForCount(100), 191u);

    auto empty = KXJLDictionary::create({}, {}, {}, true);
    EXPECT_EQ(empty->capacity(), 0u);
    // A lookup must cope with a table of no slots and give null.
    EXPECT_EQ(empty->objectForKey("a"), nullptr);
    empty->setObject(num(1), "a");
    EXPECT_EQ(empty->capacity(), 3u);
    EXPECT_EQ(empty->objectForKey("a")->toValue(), platform::Value(1));
    // Creation leaves the counter at 1 and the one insertion makes it 2; growing the table adds
    // nothing.
    EXPECT_EQ(empty->mutations(), 2u);

    EXPECT_EQ(messageOf<std::invalid_argument>([&] { empty->setObject(num(1), KXJLObjectPtr()); }),
              "*** -[KXJLDictionary setObject:forKey:]: attempt to insert nil key");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { empty->setObject(nullptr, "k"); }),
              "*** -[KXJLDictionary setObject:forKey:]: attempt to insert nil value (key: k)");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { empty->removeObjectForKey(nullptr); }),
              "*** -[KXJLDictionary removeObjectForKey:]: attempt to remove nil key");
    auto frozen = KXJLDictionary::create({str("a")}, {}, {num(1)}, false);
    EXPECT_EQ(messageOf<std::logic_error>([&] { frozen->setObject(num(2), "b"); }),
              "*** -[KXJLDictionary setObject:forKey:]: mutating method sent to immutable object");
    EXPECT_EQ(frozen->copy(), frozen);
    EXPECT_NE(empty->copy(), empty);
}

TEST(KXJLDictionaryTest, LaterEqualKeyReplacesAndRemovalKeepsProbeRunsWhole) {
    // Key "a" comes first with 1 and again with 3. The later value replaces the earlier, so two
    // entries remain.
    auto dictionary = KXJLDictionary::create({str("a"), str("b"), str("a")}, {}, {num(1), num(2), num(3)}, false);
    EXPECT_EQ(dictionary->count(), 2u);
    EXPECT_EQ(dictionary->objectForKey("a")->toValue(), platform::Value(3));

    auto mutableDict = KXJLDictionary::create({}, {}, {}, true);
    for (int i = 0; i < 50; ++i) mutableDict->setObject(num(i), "key" + std::to_string(i));
    // Removes 0, 3, ... 48, which is 17 keys, and leaves 33. A removal that simply emptied a slot
    // could cut off keys that had been placed further along the same probe run.
    for (int i = 0; i < 50; i += 3) mutableDict->removeObjectForKey(str("key" + std::to_string(i)));
    for (int i = 0; i < 50; ++i) {
        auto found = mutableDict->objectForKey("key" + std::to_string(i));
        if (i % 3 == 0) {
            EXPECT_EQ(found, nullptr) << i;
        } else {
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->toValue(), platform::Value(i));
        }
    }
    KXJLDictionaryEnumerator enumerator(mutableDict);
    EXPECT_EQ(enumerator.allObjects().size(), mutableDict->count());
}

TEST(KXJLArrayTest, ReplaceAndGetObjectsKeepTheirBounds) {
    auto array = KXJLArray::create({num(1), num(2), num(3)}, true);
    array->replaceObjectAtIndex(1, str("b"));
    EXPECT_EQ(array->toValue(), platform::Value(platform::Array{1, "b", 3}));
    // A replacement counts as one mutation, from 1 to 2, although the count stays the same.
    EXPECT_EQ(array->mutations(), 2u);
    // Replacing needs an existing object, so the bound is the count, 3, where an insertion would
    // still accept index 3.
    EXPECT_EQ(messageOf<std::out_of_range>([&] { array->replaceObjectAtIndex(3, num(4)); }),
              "*** -[KXJLArray replaceObjectAtIndex:withObject:]: index (3) beyond bounds (3)");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { array->replaceObjectAtIndex(0, nullptr); }),
              "*** -[KXJLArray replaceObjectAtIndex:withObject:]: attempt to insert nil");
    KXJLObjectPtr out[2];
    array->getObjects(out, 1, 2);
    EXPECT_EQ(out[0]->toValue(), platform::Value("b"));
    EXPECT_EQ(out[1]->toValue(), platform::Value(3));
    // Start 2 and length 2 end at 4, and the message reports that end, not the start.
    EXPECT_EQ(messageOf<std::out_of_range>([&] { array->getObjects(out, 2, 2); }),
              "*** -[KXJLArray getObjects:range:]: index (4) beyond bounds (3)");
    auto frozen = KXJLArray::create({num(1)}, false);
    EXPECT_EQ(messageOf<std::logic_error>([&] { frozen->removeObjectAtIndex(0); }),
              "*** -[KXJLArray removeObjectAtIndex:]: mutating method sent to immutable object");
}

// The key enumerator walks the used slots in table order, past the last one it gives nothing, and allObjects gives
// only what is still ahead; it keeps its dictionary alive.
TEST(KXJLDictionaryTest, KeyEnumeratorWalksTheTableOnce) {
    KXJLDictionaryEnumerator enumerator = [] {
        auto dictionary = KXJLDictionary::create({str("a"), str("b"), str("c")}, {}, {num(1), num(2), num(3)}, false);
        return dictionary->keyEnumerator();
    }();
    std::vector<std::string> keys;
    keys.push_back(static_cast<const KXJLString&>(*enumerator.nextObject()).text());
    auto rest = enumerator.allObjects();
    ASSERT_EQ(rest.size(), 2u);
    for (const auto& key : rest) keys.push_back(static_cast<const KXJLString&>(*key).text());
    // Table order depends on the hashes, so the keys are sorted before comparing.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
    // Taking the remaining keys with allObjects also used them up, so the enumerator is now at its
    // end.
    EXPECT_EQ(enumerator.nextObject(), nullptr);
    EXPECT_TRUE(enumerator.allObjects().empty());

    auto dictionary = KXJLDictionary::create({str("x"), str("y")}, {}, {num(1), num(2)}, true);
    auto second = dictionary->keyEnumerator();
    std::vector<KXJLObjectPtr> walked;
    while (auto key = second.nextObject()) walked.push_back(key);
    EXPECT_EQ(walked, dictionary->keys());
}

TEST(KXJLDictionaryTest, SmallTableCollisionsSurviveRemoval) {
    // A full table of capacity 3 (three keys) with one removed: the other two stay findable.
    auto dictionary = KXJLDictionary::create({}, {}, {}, true);
    dictionary->setObject(num(1), "x");
    dictionary->setObject(num(2), "y");
    dictionary->setObject(num(3), "z");
    EXPECT_EQ(dictionary->capacity(), 3u);
    dictionary->removeObjectForKey(str("x"));
    // With all three slots filled there was no empty slot to stop a probe, so this lookup must
    // still end and give null.
    EXPECT_EQ(dictionary->objectForKey("x"), nullptr);
    EXPECT_EQ(dictionary->objectForKey("y")->toValue(), platform::Value(2));
    EXPECT_EQ(dictionary->objectForKey("z")->toValue(), platform::Value(3));
    dictionary->setMutationsForTesting(4294967295u);
    dictionary->setObject(num(4), "w");
    EXPECT_EQ(dictionary->mutations(), 1u);
}

}  // namespace
