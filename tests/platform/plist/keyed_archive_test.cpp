/*
 * Tests how a keyed archive is written and read, by encoding small objects and plain values,
 * decoding the bytes again and looking at the property list in between. A test class writes its
 * fields through a KeyedArchiver in encode, and those that can come back rebuild themselves from a
 * KeyedUnarchiver in a static decode that reads the same keys. Which decoder runs depends on the
 * class registry, shared state that the fixture fills before each test and clears afterwards. The
 * later tests feed in hand-built, damaged or unwritable data and expect an absent result or an
 * error.
 */
#include "platform/plist/keyed_archive.h"

#include "platform/plist/property_list.h"
#include "platform/runloop/clock.h"

#include "tests/platform/plist/value_printer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

using namespace platform;

namespace {

// Builds a reference to entry n of "$objects" as a one-entry dictionary. The same shape serves for
// writing archives by hand and for comparing with references read back, so uid(0) equals the
// stored form of a missing object.
Value uid(std::int64_t n) { return Dictionary{{"CF$UID", n}}; }

// A record with one field of every coder kind and a nested object.
class Profile : public Codable {
public:
    // Several defaults differ from the fallbacks in decode: age is 0 here and -1 there, and score
    // likewise. A stored zero can therefore be told from a key that was not found.
    std::int64_t age = 0;
    bool active = false;
    double score = 0;
    std::string name;
    Bytes avatar;
    Date joined;
    Value extra;
    // Both links own their target, so two profiles that point at each other keep each other alive
    // until one link is reset.
    std::shared_ptr<Profile> friendOf;
    std::shared_ptr<Profile> rival;

    // This string is written into the archive and looked up in the registry on reading, so it has
    // to match the name registered in SetUp.
    std::string className() const override { return "TestProfile"; }
    // The keys must stay the same as those in decode. A key changed on one side alone raises no
    // error: the field just takes its fallback, or, for "name", the whole object is lost.
    void encode(KeyedArchiver& a) const override {
        a.encodeInt("age", age);
        a.encodeBool("active", active);
        a.encodeDouble("score", score);
        a.encodeString("name", name);
        a.encodeBytes("avatar", avatar);
        a.encodeDate("joined", joined);
        a.encodeValue("extra", extra);
        a.encodeObject("friend", friendOf);
        a.encodeObject("rival", rival);
    }
    // A profile needs a name; everything else may be missing.
    static std::shared_ptr<Profile> decode(KeyedUnarchiver& u) {
        auto name = u.decodeString("name");
        if (!name) return nullptr;
        auto p = std::make_shared<Profile>();
        p->name = *name;
        p->age = u.decodeInt("age").value_or(-1);
        p->active = u.decodeBool("active").value_or(false);
        p->score = u.decodeDouble("score").value_or(-1);
        p->avatar = u.decodeBytes("avatar").value_or(Bytes{});
        p->joined = u.decodeDate("joined").value_or(Date{-1});
        // The fallback is a marker text and not a null value, so a field that could not be read
        // shows up in a comparison.
        p->extra = u.decodeValue("extra").value_or(Value("absent"));
        // The nested decode runs inside this one, before p is returned. A link that is missing, of
        // another class or still being decoded gives nullptr and leaves the rest of the profile
        // intact.
        p->friendOf = u.decodeObject<Profile>("friend");
        p->rival = u.decodeObject<Profile>("rival");
        return p;
    }
};

// A class that is archived but never registered.
class Stranger : public Codable {
public:
    std::string className() const override { return "TestStranger"; }
    void encode(KeyedArchiver& a) const override { a.encodeString("name", "nobody"); }
};

// A subclass of Profile for the registry's ancestry.
class Member : public Profile {
public:
    // Only the name changes: encode is inherited, so a Member writes the fields of a Profile under
    // "TestMember".
    std::string className() const override { return "TestMember"; }
};

// Keys of every kind, read back with the wrong decode call.
class Mixed : public Codable {
public:
    std::string className() const override { return "TestMixed"; }
    void encode(KeyedArchiver& a) const override {
        a.encodeInt("int", 7);
        a.encodeBool("bool", true);
        a.encodeString("string", "text");
        a.encodeBytes("bytes", Bytes{1});
        a.encodeDouble("double", 1.5);
        a.encodeInt("$dollar", 5);
    }
    static std::shared_ptr<Mixed> decode(KeyedUnarchiver& u) {
        auto m = std::make_shared<Mixed>();
        // Each entry is true if a call that doesn't fit the stored kind, or a key that was never
        // written, still produced something. The test compares with a vector of ten false entries,
        // so a probe added here needs the count there raised too.
        m->wrong = {u.decodeString("int").has_value(),  u.decodeInt("string").has_value(),
                    u.decodeBool("int").has_value(),    u.decodeInt("bool").has_value(),
                    u.decodeBytes("string").has_value(), u.decodeString("bytes").has_value(),
                    u.decodeInt("double").has_value(),  u.decodeDate("double").has_value(),
                    u.decodeObject("string") != nullptr, u.decodeInt("missing").has_value()};
        m->dollar = u.decodeInt("$dollar");
        // Unlike the probes above, this mismatch is meant to work: the stored integer 7 is read as
        // 7.0.
        m->asDouble = u.decodeDouble("int");
        return m;
    }
    std::vector<bool> wrong;
    std::optional<std::int64_t> dollar;
    std::optional<double> asDouble;
};

// Registers the classes anew for each test, so a test may unregister one without affecting the
// next.
class KeyedArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerArchiveClass<Profile>("TestProfile");
        // A subclass decoded by its parent's decoder, registered without the template helper.
        registerArchiveClass(ArchiveClass{"TestMember", {"TestProfile", "NSObject"},
                                          [](KeyedUnarchiver& u) -> std::shared_ptr<Codable> {
                                              // The object that comes back for "TestMember" is a
                                              // plain Profile, so it must be asked for as Profile
                                              // or as the base class.
                                              return Profile::decode(u);
                                          }});
        registerArchiveClass<Mixed>("TestMixed");
    }
    void TearDown() override {
        // One test has already removed "TestMember" when this runs, so the loop relies on being
        // able to unregister a name that is gone.
        for (auto name : {"TestProfile", "TestMember", "TestMixed"}) unregisterArchiveClass(name);
    }

    static std::shared_ptr<Profile> sample() {
        auto p = std::make_shared<Profile>();
        // Below the 32-bit minimum of -2147483648, so the value is damaged if any step narrows it.
        p->age = -9000000000LL;
        p->active = true;
        p->score = 0.1;
        // Holds a two-byte and a four-byte UTF-8 sequence, the latter for a character outside the
        // 16-bit range.
        p->name = "Zo\xC3\xAB \xF0\x9F\x8E\xA8";
        p->avatar = Bytes{0, 1, 254, 255};
        p->joined = Date{612345678.25};
        // Mixes kinds in one array, including a null. The number 1 << 63 is 9223372036854775808,
        // one more than a signed 64-bit integer can hold, so it must stay unsigned.
        p->extra = Dictionary{{"tags", Array{"a", 2, true, Value(), Date{1.0}}}, {"big", std::uint64_t{1} << 63}};
        return p;
    }

    // Reads an archive as an ordinary property list, so that a test can check the stored records
    // and references without going through the unarchiver. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value; a failed read gives a null value.
    static Value layout(const Bytes& bytes) {
        auto value = readPropertyList(bytes.view());
        EXPECT_TRUE(value.ok());
        return value.ok() ? *value : Value();
    }
};

}  // namespace

TEST_F(KeyedArchiveTest, RegisteredClassRoundTripsWithEveryFieldKind) {
    auto root = sample();
    auto shared = std::make_shared<Profile>();
    shared->name = "pal";
    shared->age = 3;
    root->friendOf = shared;
    root->rival = shared;  // the same instance twice is stored once and read back as one instance

    auto bytes = archive(root);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(bytes->str().substr(0, 8), "bplist00");

    auto back = unarchiveObject<Profile>(bytes->view());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->age, root->age);
    EXPECT_TRUE(back->active);
    // Compared exactly and not within a tolerance: a double has to come back unchanged, even one
    // like 0.1 that has no exact binary form.
    EXPECT_EQ(back->score, 0.1);
    EXPECT_EQ(back->name, root->name);
    EXPECT_EQ(back->avatar, root->avatar);
    EXPECT_EQ(back->joined, root->joined);
    EXPECT_EQ(back->extra, root->extra);
    ASSERT_NE(back->friendOf, nullptr);
    EXPECT_EQ(back->friendOf->name, "pal");
    EXPECT_EQ(back->friendOf->age, 3);
    // Compares pointers, not contents: two equal copies of "pal" would fail here.
    EXPECT_EQ(back->friendOf, back->rival);
    // Fields never encoded in the nested object read as absent.
    EXPECT_EQ(back->friendOf->friendOf, nullptr);
}

TEST_F(KeyedArchiveTest, WritesThePlatformLayout) {
    // A Member is used because it has a registered ancestry, which gives "$classes" more than one
    // name to check.
    auto root = std::make_shared<Member>();
    root->name = "m";
    root->age = 42;
    root->active = true;
    auto bytes = archive(root, "object");
    ASSERT_TRUE(bytes.ok());
    const Value file = layout(*bytes);
    EXPECT_EQ(file["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ(file["$version"], Value(100000));
    ASSERT_EQ(file["$top"].size(), 1u);
    const Value& objects = file["$objects"];
    EXPECT_EQ(objects[0], Value("$null"));

    // Follows the reference by hand: the entry in "$top" holds a number, and that number is the
    // index of the object's record in "$objects".
    const Value& object = objects[static_cast<std::size_t>(file["$top"]["object"]["CF$UID"].toInt64())];
    // Numbers and booleans inline, strings and data by reference, a missing object as UID 0.
    EXPECT_EQ(object["age"], Value(42));
    EXPECT_EQ(object["active"], Value(true));
    EXPECT_EQ(objects[static_cast<std::size_t>(object["name"]["CF$UID"].toInt64())], Value("m"));
    EXPECT_TRUE(objects[static_cast<std::size_t>(object["avatar"]["CF$UID"].toInt64())].isBytes());
    EXPECT_EQ(object["friend"], uid(0));
    // An object names its class by reference too. The record lists the class itself first and then
    // its ancestors in the order given in SetUp, which is the order substitution depends on.
    const Value& record = objects[static_cast<std::size_t>(object["$class"]["CF$UID"].toInt64())];
    EXPECT_EQ(record["$classname"], Value("TestMember"));
    EXPECT_EQ(record["$classes"], Value(Array{"TestMember", "TestProfile", "NSObject"}));

    // The top key is part of the format: the default key finds nothing here.
    EXPECT_EQ(unarchiveObject(bytes->view()), nullptr);
    auto back = unarchiveObject<Profile>(bytes->view(), "object");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->age, 42);
}

TEST_F(KeyedArchiveTest, PlainDictionaryRootRoundTripsInOrder) {
    // Holds each kind in a plain tree with no class of its own, including empty containers, a null
    // inside a list, a date before the reference date and the largest unsigned integer.
    const Value record = Dictionary{
        {"SlotUDID", "0123-ABCD"},
        {"SlotUDID_createdTS", 1400000000.5},
        {"count", 12},
        {"huge", std::numeric_limits<std::uint64_t>::max()},
        {"flag", false},
        {"blob", Bytes{9, 8, 7}},
        {"when", Date{-3600.0}},
        {"list", Array{Array{}, Dictionary{}, Value(), "\xE2\x9C\x93"}},
        {"nested", Dictionary{{"z", 1}, {"a", Dictionary{{"deep", Array{1.25}}}}}},
    };
    auto bytes = archive(record);
    ASSERT_TRUE(bytes.ok());
    auto back = unarchiveValue(bytes->view());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    // Dictionary equality ignores order, so the key sequences are compared separately. The nested
    // keys "z" and "a" would come back the other way round if anything sorted them.
    EXPECT_EQ(back->dictionaryIf()->keys(), record.dictionaryIf()->keys());
    EXPECT_EQ((*back)["nested"].dictionaryIf()->keys(), (std::vector<std::string>{"z", "a"}));

    // The dictionary is an NSDictionary whose keys and values are references.
    const Value file = layout(*bytes);
    const Value& objects = file["$objects"];
    const Value& dict = objects[static_cast<std::size_t>(file["$top"]["root"]["CF$UID"].toInt64())];
    ASSERT_EQ(dict["NS.keys"].size(), 9u);
    EXPECT_EQ(objects[static_cast<std::size_t>(dict["NS.keys"][0]["CF$UID"].toInt64())], Value("SlotUDID"));
    // Keys and values are paired by position: index 2 is "count", so its value is 12. Inside a
    // dictionary even a number is stored by reference, whereas encodeInt writes it inline.
    EXPECT_EQ(objects[static_cast<std::size_t>(dict["NS.objects"][2]["CF$UID"].toInt64())], Value(12));
    EXPECT_EQ(objects[static_cast<std::size_t>(dict["$class"]["CF$UID"].toInt64())]["$classname"],
              Value("NSDictionary"));
    // A plain tree is not a class instance, and an object archive is not a plain tree.
    EXPECT_EQ(unarchiveObject(bytes->view()), nullptr);
    EXPECT_FALSE(unarchiveValue(archive(sample())->view()));
}

TEST_F(KeyedArchiveTest, ListsOfObjectsKeepNullEntries) {
    // The two sample() calls make separate instances with equal contents, with the null placed
    // between them so that dropping it would shift the last entry.
    const std::vector<std::shared_ptr<Profile>> members{sample(), nullptr, sample()};
    KeyedArchiver archiver;  // top-level calls write the entries of "$top"
    archiver.encodeObjects("members", members);
    archiver.encodeInt("size", 3);
    auto bytes = archiver.finish();
    ASSERT_TRUE(bytes.ok());
    auto unarchiver = KeyedUnarchiver::open(bytes->view());
    ASSERT_TRUE(unarchiver.ok());
    // A null entry and a failed list are different results: the null stays as nullptr at its
    // index, while an entry that can't be decoded as the element type makes the optional empty.
    auto back = (*unarchiver)->decodeObjects<Profile>("members");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    EXPECT_EQ((*back)[0]->name, sample()->name);
    EXPECT_EQ((*back)[1], nullptr);
    EXPECT_NE((*back)[2], nullptr);
    EXPECT_EQ((*unarchiver)->decodeInt("size"), 3);
    // The wrong element type makes the whole list absent.
    EXPECT_FALSE((*unarchiver)->decodeObjects<Mixed>("members"));
    // "size" holds an integer and not a list, which reads as absent and not as an empty list.
    EXPECT_FALSE((*unarchiver)->decodeObjects<Profile>("size"));
}

TEST_F(KeyedArchiveTest, FieldsOfTheWrongKindReadAsAbsent) {
    auto bytes = archive(std::make_shared<Mixed>());
    ASSERT_TRUE(bytes.ok());
    auto back = unarchiveObject<Mixed>(bytes->view());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->wrong, std::vector<bool>(10, false));
    // The key is written and read as "$dollar"; the additional sign exists only in the stored form
    // checked below.
    EXPECT_EQ(back->dollar, 5);
    EXPECT_EQ(back->asDouble, 7.0);
    // A "$" key is stored with one more "$" so it cannot be taken for "$class".
    const Value file = layout(*bytes);
    const Value& object = file["$objects"][static_cast<std::size_t>(file["$top"]["root"]["CF$UID"].toInt64())];
    EXPECT_EQ(object["$$dollar"], Value(5));
    // Asking for the wrong class gives nullptr.
    EXPECT_EQ(unarchiveObject<Profile>(bytes->view()), nullptr);
}

TEST_F(KeyedArchiveTest, UnregisteredClassesDecodeToAbsent) {
    auto bytes = archive(std::make_shared<Stranger>());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(unarchiveObject(bytes->view()), nullptr);
    EXPECT_FALSE(unarchiveValue(bytes->view()));

    // A registered object holding an unregistered one: the field is absent, the rest decodes.
    class Holder : public Profile {
    public:
        // Holder doesn't override className, so its archive says "TestProfile" and is read by
        // Profile::decode.
        void encode(KeyedArchiver& a) const override {
            Profile::encode(a);
            a.encodeObject("friend", std::make_shared<Stranger>());
        }
    };
    auto holder = std::make_shared<Holder>();
    holder->name = "h";
    auto back = unarchiveObject<Profile>(archive(holder)->view());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "h");
    EXPECT_EQ(back->friendOf, nullptr);
}

TEST_F(KeyedArchiveTest, SubstitutionPicksARegisteredAncestor) {
    auto member = std::make_shared<Member>();
    member->name = "sub";
    auto bytes = archive(member);
    ASSERT_TRUE(bytes.ok());
    // Has to come after archive: the list of ancestors comes from the registration, and the bytes
    // already carry it when the name is removed.
    unregisterArchiveClass("TestMember");
    EXPECT_EQ(unarchiveObject(bytes->view()), nullptr);
    // With "TestMember" gone, the next name in "$classes" that is still registered is
    // "TestProfile", so its decoder runs. The top key is spelled out only because the substitution
    // is the argument after it.
    auto back = unarchiveObject<Profile>(bytes->view(), kDefaultArchiveTopKey, substituteRegisteredAncestor());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "sub");
}

TEST_F(KeyedArchiveTest, CyclesBetweenObjectsEndWithoutRecursing) {
    auto a = std::make_shared<Profile>();
    auto b = std::make_shared<Profile>();
    a->name = "a";
    b->name = "b";
    a->friendOf = b;
    b->friendOf = a;  // encoded once each: the second visit is a reference
    auto bytes = archive(a);
    // Done before the first ASSERT, since a failed ASSERT leaves the test at once and a and b
    // would then keep each other alive.
    a->friendOf.reset();  // break the cycle in memory
    ASSERT_TRUE(bytes.ok());
    // Profile::decode returns its object only after reading all fields, so while "b" is being
    // decoded there is no finished "a" to hand out. The cycle a, b, a therefore comes back as the
    // chain a, b, nullptr.
    auto back = unarchiveObject<Profile>(bytes->view());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->friendOf, nullptr);
    EXPECT_EQ(back->friendOf->name, "b");
    // The reference back to "a", still being decoded, reads as absent.
    EXPECT_EQ(back->friendOf->friendOf, nullptr);
}

TEST_F(KeyedArchiveTest, HostileArchivesDecodeToAbsent) {
    const Value arrayClass = Dictionary{{"$classname", "NSArray"}, {"$classes", Array{"NSArray", "NSObject"}}};
    const Value dictClass = Dictionary{{"$classname", "NSDictionary"}, {"$classes", Array{"NSDictionary"}}};
    // Wraps the given parts in a valid header, so that a refusal comes from "$top" or "$objects"
    // and not from the version or archiver name.
    auto file = [](Value top, Array objects) {
        return writePropertyList(Value(Dictionary{{"$version", 100000},
                                                  {"$archiver", "NSKeyedArchiver"},
                                                  {"$top", std::move(top)},
                                                  {"$objects", std::move(objects)}}),
                                 PlistFormat::Binary)
            .value();
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Positions in each object list matter, because uid(n) counts from 0. In the cases with a
    // separate class record, entry 0 is "$null", 1 the container under test, 2 its class record
    // and 3, if present, a key.
    std::vector<Case> cases{
        {"reference out of range", file(Dictionary{{"root", uid(99)}}, {"$null"})},
        {"reference to $null", file(Dictionary{{"root", uid(0)}}, {"$null"})},
        {"array containing itself",
         file(Dictionary{{"root", uid(1)}},
              {"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(1)}}}, arrayClass})},
        {"class reference loops",
         file(Dictionary{{"root", uid(1)}}, {"$null", Dictionary{{"$class", uid(1)}, {"NS.objects", Array{}}}})},
        {"keys and objects differ in count",
         file(Dictionary{{"root", uid(1)}},
              {"$null", Dictionary{{"$class", uid(2)}, {"NS.keys", Array{uid(3)}}, {"NS.objects", Array{}}}, dictClass,
               "k"})},
        {"key that is not a string",
         file(Dictionary{{"root", uid(1)}},
              {"$null", Dictionary{{"$class", uid(2)}, {"NS.keys", Array{uid(3)}}, {"NS.objects", Array{uid(3)}}},
               dictClass, 5})},
        {"inline item instead of a reference",
         file(Dictionary{{"root", uid(1)}},
              {"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{1}}}, arrayClass})},
        {"class record that is a string",
         file(Dictionary{{"root", uid(1)}},
              {"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{}}}, "NSArray"})},
    };
    // Each array names the one before it twice: expanding the tree would take 2^60 steps.
    Array laughs{"$null", "lol", arrayClass};
    laughs.push_back(Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(1), uid(1)}}});
    for (int i = 0; i < 60; ++i) {
        // Taken before the push, so it is the index of the newest array. In the first pass the
        // list has 4 entries: previous is 3 and the new array becomes entry 4. After 60 passes the
        // last entry is 63.
        const std::int64_t previous = static_cast<std::int64_t>(laughs.size()) - 1;
        laughs.push_back(Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(previous), uid(previous)}}});
    }
    const auto last = static_cast<std::int64_t>(laughs.size()) - 1;
    cases.push_back({"exponential sharing", file(Dictionary{{"root", uid(last)}}, laughs)});
    // One long string named a hundred times: copying it out would take far more memory than the archive.
    Array many;
    // Entry 1 is a text of 1 << 20 bytes, so a hundred references stand for 100 MiB while the file
    // holds the text once.
    for (int i = 0; i < 100; ++i) many.push_back(uid(1));
    cases.push_back({"long string named many times",
                     file(Dictionary{{"root", uid(3)}},
                          {"$null", std::string(1 << 20, 'x'), arrayClass,
                           Dictionary{{"$class", uid(2)}, {"NS.objects", many}}})});
    // A chain nested far deeper than any real archive.
    Array chain{"$null", arrayClass, Dictionary{{"$class", uid(1)}, {"NS.objects", Array{}}}};
    // The empty array is entry 2, so the passes add entries 3 to 3002 and the root stands for 3001
    // arrays, one inside the other. Nothing is shared here: depth alone is what is tested.
    for (int i = 0; i < 3000; ++i) {
        const std::int64_t previous = static_cast<std::int64_t>(chain.size()) - 1;
        chain.push_back(Dictionary{{"$class", uid(1)}, {"NS.objects", Array{uid(previous)}}});
    }
    const auto deepest = static_cast<std::int64_t>(chain.size()) - 1;
    cases.push_back({"deep chain", file(Dictionary{{"root", uid(deepest)}}, chain)});

    // The bound is on this thread's own CPU time, which no other thread or load of the machine can move.
    for (const auto& c : cases) {
        // One measurement covers both calls below, so the limit applies to their sum for each
        // case.
        const double start = platform::threadCpuSeconds();
        EXPECT_FALSE(unarchiveValue(c.bytes.view())) << c.name;
        EXPECT_EQ(unarchiveObject(c.bytes.view()), nullptr) << c.name;
        EXPECT_LT(platform::threadCpuSeconds() - start, 5) << c.name;
    }
}

TEST_F(KeyedArchiveTest, FilesThatAreNotArchivesFailToOpen) {
    const Value good = Dictionary{{"$version", 100000},
                                  {"$archiver", "NSKeyedArchiver"},
                                  {"$top", Dictionary{}},
                                  {"$objects", Array{"$null"}}};
    // Changes one key of a valid archive, so each file built this way has a single fault. A null
    // replacement removes the key, because a property list can't hold a null to put in its place.
    auto with = [&](const char* key, Value replacement) {
        Value v = good;
        if (replacement.isNull()) {
            v.dictionaryIf()->remove(key);
        } else {
            v.dictionaryIf()->set(key, std::move(replacement));
        }
        return writePropertyList(v, PlistFormat::Binary).value().str();
    };
    // The control case: a file rebuilt by the same helper opens, even with nothing in "$top".
    // Without it, the failures below could come from the helper itself.
    EXPECT_TRUE(KeyedUnarchiver::open(with("$top", Dictionary{})).ok());
    const std::string bad[] = {
        "", "bplist00", "random text", writePropertyList(Value(Array{}), PlistFormat::Binary)->str(),
        with("$archiver", "SomethingElse"), with("$version", 99), with("$version", nullptr), with("$top", Array{}),
        with("$objects", nullptr),
    };
    for (const auto& bytes : bad) {
        auto opened = KeyedUnarchiver::open(bytes);
        EXPECT_FALSE(opened.ok());
        EXPECT_FALSE(unarchiveValue(bytes));
    }

    // Random damage to a real archive never crashes.
    const std::string real = archive(sample())->str();
    // The fixed seed gives the same sequence of damage on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        // Starts from the intact bytes in each round, so damage doesn't add up. The results are
        // ignored because some changes leave a file that still reads, for instance when a byte is
        // replaced by the same value.
        std::string damaged = real;
        for (int flips = 0; flips < 4; ++flips) damaged[random() % damaged.size()] = static_cast<char>(random());
        (void)unarchiveObject(damaged);
        (void)unarchiveValue(damaged);
    }
}

TEST_F(KeyedArchiveTest, UnwritableTextGivesAnError) {
    auto p = sample();
    // The byte FF cannot occur in valid UTF-8. The fault lies in one field of an otherwise good
    // object, yet the whole archive has to fail.
    p->name = "bad \xFF utf-8";
    auto bytes = archive(p);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().domain, "KeyedArchive");
    // The length is passed explicitly because a string built from the bare literal would end at
    // the zero byte and be valid text.
    EXPECT_FALSE(archive(Value(Dictionary{{"k", std::string("a\0b", 3)}})).ok());

    KeyedArchiver archiver;
    archiver.encodeString("ok", "fine");
    // Here the key is at fault and not the value: the length of 2 keeps the zero byte at its end.
    archiver.encodeString(std::string("k\0", 2), "x");
    // The error is already known before finish and stays with the archiver, so the good "ok" field
    // written earlier doesn't lead to a partial archive.
    EXPECT_TRUE(archiver.error().has_value());
    EXPECT_FALSE(archiver.finish().ok());
}

TEST_F(KeyedArchiveTest, URLsRoundTripAsPlatformURLInstances) {
    KeyedArchiver archiver;
    archiver.encodeURL("link", "https://example.invalid/a?b=c");
    // Stores the same characters as the link, so the different results below come from the stored
    // kind and not from the text.
    archiver.encodeString("text", "https://example.invalid/a?b=c");
    auto bytes = archiver.finish();
    ASSERT_TRUE(bytes);
    auto reader = KeyedUnarchiver::open(bytes->view());
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->decodeURL("link"), std::optional<std::string>("https://example.invalid/a?b=c"));
    // A string is not a URL, and a URL is not a plain value.
    EXPECT_EQ((*reader)->decodeURL("text"), std::nullopt);
    EXPECT_EQ((*reader)->decodeURL("missing"), std::nullopt);
    EXPECT_EQ((*reader)->decodeValue("link"), std::nullopt);
}
