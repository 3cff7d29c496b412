#include "platform/plist/property_list.h"

#include "tests/platform/plist/value_printer.h"
#include "tests/support/fresh_process.h"
#include "tests/support/mapped_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <new>
#include <sys/resource.h>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Dictionary equality ignores order; property lists must also keep it, so compare the key sequences too.
void expectSameOrder(const Value& a, const Value& b, const std::string& path = "root") {
    if (auto da = a.dictionaryIf()) {
        auto db = b.dictionaryIf();
        ASSERT_NE(db, nullptr) << path;
        ASSERT_EQ(da->keys(), db->keys()) << path;
        for (const auto& [key, item] : *da) expectSameOrder(item, db->get(key), path + "." + key);
    } else if (auto aa = a.arrayIf()) {
        auto ab = b.arrayIf();
        ASSERT_NE(ab, nullptr) << path;
        ASSERT_EQ(aa->size(), ab->size()) << path;
        for (std::size_t i = 0; i < aa->size(); ++i) {
            expectSameOrder((*aa)[i], (*ab)[i], path + "[" + std::to_string(i) + "]");
        }
    }
}

// A tree with every kind a property list holds. Dates are whole seconds: the XML form writes seconds only.
Value everyKind() {
    return Dictionary{
        {"zeta", "first key, not sorted"},
        {"text", "h\xC3\xA9llo \xF0\x9F\x98\x80 <&> \xE6\x97\xA5\xE6\x9C\xAC"},
        {"empty text", ""},
        {"yes", true},
        {"no", false},
        {"zero", 0},
        {"negative", -42},
        {"int64 min", std::numeric_limits<std::int64_t>::min()},
        {"int64 max", std::numeric_limits<std::int64_t>::max()},
        {"above int64", std::uint64_t{9223372036854775808u}},
        {"uint64 max", std::numeric_limits<std::uint64_t>::max()},
        {"pi", 3.141592653589793},
        {"tiny", -1.5e-300},
        {"bytes", Bytes{0, 1, 2, 255, 0, 128}},
        {"no bytes", Bytes{}},
        {"date", Date{600000000.0}},
        {"old date", Date{-86400.0 * 365}},
        {"list", Array{1, "two", Array{Array{}, Dictionary{}}, Dictionary{{"b", 1}, {"a", Array{true, 2.5}}}}},
        {"\xC3\xBC" "nicode key", Dictionary{{"nested", Dictionary{{"deeper", Bytes{7}}}}}},
    };
}

std::string text(const Bytes& bytes) { return bytes.str(); }

bool havePython() { return std::system("python3 -c 'import plistlib' >/dev/null 2>&1") == 0; }

}  // namespace

class PropertyListRoundTrip : public ::testing::TestWithParam<PlistFormat> {};

TEST_P(PropertyListRoundTrip, EveryKindSurvivesInOrder) {
    const Value original = everyKind();
    auto bytes = writePropertyList(original, GetParam());
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    PlistFormat format = GetParam() == PlistFormat::Xml ? PlistFormat::Binary : PlistFormat::Xml;
    auto read = readPropertyList(bytes->view(), &format);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(format, GetParam());
    EXPECT_EQ(*read, original);
    expectSameOrder(*read, original);
    EXPECT_EQ((*read)["uint64 max"].type(), Value::Type::UInt);
    EXPECT_EQ((*read)["int64 min"].type(), Value::Type::Int);
}

TEST_P(PropertyListRoundTrip, ScalarRoots) {
    for (const Value& root : {Value("just text"), Value(-7), Value(std::numeric_limits<std::uint64_t>::max()),
                              Value(2.5), Value(true), Value(Bytes{1, 2}), Value(Date{1000.0}), Value(Array{})}) {
        auto bytes = writePropertyList(root, GetParam());
        ASSERT_TRUE(bytes.ok());
        auto read = readPropertyList(bytes->view());
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, root) << typeName(root.type());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PropertyListRoundTrip, ::testing::Values(PlistFormat::Xml, PlistFormat::Binary),
                         [](const auto& info) { return info.param == PlistFormat::Xml ? "Xml" : "Binary"; });

TEST(PropertyList, FormsStartWithTheirSignatures) {
    auto binary = writePropertyList(everyKind(), PlistFormat::Binary);
    auto xml = writePropertyList(everyKind(), PlistFormat::Xml);
    ASSERT_TRUE(binary.ok() && xml.ok());
    EXPECT_EQ(text(*binary).substr(0, 8), "bplist00");
    EXPECT_EQ(text(*xml).substr(0, 5), "<?xml");
    EXPECT_NE(text(*xml).find("<plist version=\"1.0\">"), std::string::npos);
}

TEST(PropertyList, BinaryDatesKeepFractionsSignAndRange) {
    // The binary form stores a date as a double: fractions, dates just before the reference date and dates far
    // outside 1933..2069 all come back exactly.
    const Array dates{Date{-0.5}, Date{0.25}, Date{123.456789123}, Date{-12344.5}, Date{1e10}, Date{-6e9},
                      Date{787654321.987654}};
    auto bytes = writePropertyList(Value(dates), PlistFormat::Binary);
    ASSERT_TRUE(bytes.ok());
    auto read = readPropertyList(bytes->view());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, Value(dates));
}

TEST(PropertyList, DecimalIsWrittenAsRealAndReadsAsDouble) {
    auto decimal = Decimal::parse("12.75");
    ASSERT_TRUE(decimal);
    for (auto format : {PlistFormat::Xml, PlistFormat::Binary}) {
        auto bytes = writePropertyList(Value(Array{*decimal}), format);
        ASSERT_TRUE(bytes.ok());
        auto read = readPropertyList(bytes->view());
        ASSERT_TRUE(read.ok());
        EXPECT_EQ((*read)[0], Value(12.75));
    }
}

TEST(PropertyList, UnwritableValuesGiveErrors) {
    const Value cases[] = {
        Value(),
        Value(Array{1, Value()}),
        Value(Dictionary{{"a", Dictionary{{"b", nullptr}}}}),
        Value(std::string("nul\0inside", 10)),
        Value("bad utf-8 \xC3"),
        Value(Dictionary{{std::string("k\0ey", 4), 1}}),
    };
    for (const Value& value : cases) {
        for (auto format : {PlistFormat::Xml, PlistFormat::Binary}) {
            auto bytes = writePropertyList(value, format);
            ASSERT_FALSE(bytes.ok());
            EXPECT_EQ(bytes.error().domain, "PropertyList");
            EXPECT_FALSE(bytes.error().message.empty());
        }
    }
}

TEST(PropertyList, TextArraysAreWrittenExactlyAsTheValueWriterWritesThem) {
    std::string everyByte;
    for (int c = 1; c < 0x80; ++c) everyByte.push_back(static_cast<char>(c));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"{'id':-1,'count':1}", "a<b>&c\"d'e\t\nf]]>g", "caf\u00e9 \U0001F600 \u4e2d", everyByte},
        std::vector<std::string>(100, "&&<<>>"),
    };
    for (const auto& texts : cases) {
        Array array(texts.begin(), texts.end());
        auto expected = writePropertyList(Value(array), PlistFormat::Xml);
        auto written = writeXmlTextArray(texts);
        ASSERT_TRUE(expected.ok());
        ASSERT_TRUE(written.ok());
        EXPECT_EQ(written->str(), expected->str());
        EXPECT_EQ(*readPropertyList(written->view()), Value(array));
    }
    for (const std::string& bad : {std::string("nul\0inside", 10), std::string("bad utf-8 \xC3")}) {
        auto written = writeXmlTextArray(std::vector<std::string>{"fine", bad});
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().domain, "PropertyList");
    }
}

TEST(PropertyList, TextArraysReadAsTheValueReaderReadsThem) {
    const std::vector<std::string> texts = {"{'id':1}", "", "caf\u00e9 &<>", std::string(5000, 'x')};
    for (auto format : {PlistFormat::Xml, PlistFormat::Binary}) {
        auto bytes = writePropertyList(Value(Array(texts.begin(), texts.end())), format);
        ASSERT_TRUE(bytes.ok());
        auto read = readTextArray(bytes->str());
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, texts);
    }
    const Value notTextArrays[] = {Value(Dictionary{{"a", "b"}}), Value("text"), Value(Array{"a", 1}),
                                   Value(Array{"a", Array{"b"}})};
    for (const Value& value : notTextArrays) {
        auto bytes = writePropertyList(value, PlistFormat::Xml);
        ASSERT_TRUE(bytes.ok());
        EXPECT_FALSE(readTextArray(bytes->str()).ok()) << bytes->str();
    }
    for (const std::string& garbage : {std::string(), std::string("not a plist"), std::string("<plist>\0</plist>", 16)})
        EXPECT_FALSE(readTextArray(garbage).ok());
}

// The texts an XmlTextArrayReader hands over when it is fed `bytes` `block` bytes at a time, or nothing when it stops.
std::optional<std::vector<std::string>> readInBlocks(const std::string& bytes, std::size_t block) {
    std::vector<std::string> texts;
    XmlTextArrayReader reader([&](std::string_view text) { texts.emplace_back(text); });
    for (std::size_t at = 0; at < bytes.size(); at += block)
        if (!reader.feed(std::string_view(bytes).substr(at, block))) return std::nullopt;
    if (!reader.finish()) return std::nullopt;
    return texts;
}

TEST(PropertyList, WrittenTextArraysReadABlockAtATime) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"{'id':-1,'count':1}", "a<b>&c\"d'e\t\nf]]>g", "caf\u00e9 \U0001F600 \u4e2d", "  blanks kept  "},
        std::vector<std::string>(100, "&&<<>>"),
        {std::string(200000, 'x'), "&amp;"},
    };
    for (const auto& texts : cases) {
        auto written = writeXmlTextArray(texts);
        ASSERT_TRUE(written.ok());
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, written->size()}) {
            SCOPED_TRACE(block);
            EXPECT_EQ(readInBlocks(written->str(), block), texts);
        }
        EXPECT_EQ(*readTextArray(written->str()), texts);
    }
    // Blanks of any amount between the elements, and an empty array written out.
    const std::string empty = writeXmlTextArray(std::vector<std::string>{})->str();
    const std::string head = empty.substr(0, empty.find("<array"));
    const std::string spaced = head + " \n<array>  <string>a</string>\t\t<string>b</string>\n\n</array>  </plist>";
    EXPECT_EQ(readInBlocks(spaced, 5), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*readTextArray(spaced), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(readInBlocks(head + "<array></array></plist>", 3), std::vector<std::string>{});
}

TEST(PropertyList, ABlockReaderStopsAtAnythingElse) {
    const std::string written = writeXmlTextArray(std::vector<std::string>{"one", "two"})->str();
    const std::string head = written.substr(0, written.find("<array>"));
    const std::string others[] = {
        written.substr(0, written.size() - 3),                                          // cut short
        written + "x",                                                                  // more after the end
        "<?xml version=\"1.0\"?>" + written.substr(written.find("\n")),              // another head
        head + "<array>\n\t<!-- note -->\n</array>\n</plist>\n",                   // a comment
        head + "<array>\n\t<string>a &quot;b&quot;</string>\n</array>\n</plist>\n", // another reference
        head + "<array>\n\t<string>&#65;</string>\n</array>\n</plist>\n",
        head + "<array>\n\t<string/>\n</array>\n</plist>\n",                       // another element
        head + "<array>\n\t<integer>1</integer>\n</array>\n</plist>\n",
        head + "<array>\n\t<string>a\r\nb</string>\n</array>\n</plist>\n",       // a carriage return
        head + "<array>\n\t<string>a\x01</string>\n</array>\n</plist>\n",         // a control character
        head + "<array>\n\t<string>a > b</string>\n</array>\n</plist>\n",          // a bare ">"
        head + "<array>\n\t<string>caf\xC3</string>\n</array>\n</plist>\n",       // not UTF-8
        head + "<array>\n\t<string>a &amp; caf\xC3</string>\n</array>\n</plist>\n",  // not UTF-8 after a reference
        head + "<dict>\n</dict>\n</plist>\n",
        "",
    };
    for (const std::string& bytes : others) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(readInBlocks(bytes, 4));
        EXPECT_FALSE(readInBlocks(bytes, 65536));
    }
    // Once stopped, it stays stopped.
    XmlTextArrayReader reader([](std::string_view) {});
    EXPECT_FALSE(reader.feed("<?xml?>"));
    EXPECT_FALSE(reader.feed(written));
    EXPECT_FALSE(reader.finish());
}

TEST(PropertyList, BadInputGivesErrors) {
    auto binary = writePropertyList(everyKind(), PlistFormat::Binary);
    auto xml = writePropertyList(everyKind(), PlistFormat::Xml);
    ASSERT_TRUE(binary.ok() && xml.ok());

    EXPECT_FALSE(readPropertyList("").ok());
    EXPECT_FALSE(readPropertyList("bplist00").ok());
    EXPECT_FALSE(readPropertyList("not a property list").ok());
    EXPECT_FALSE(readPropertyList("<plist><dict><key>a</key></plist>").ok());
    EXPECT_EQ(readPropertyList("").error().domain, "PropertyList");

    // Every cut of the binary form loses its trailer.
    const std::string full = text(*binary);
    for (std::size_t n = 0; n < full.size(); ++n) {
        EXPECT_FALSE(readPropertyList(std::string_view(full).substr(0, n)).ok()) << "binary cut at " << n;
    }
    // Cuts of the XML form inside the document.
    const std::string doc = text(*xml);
    for (std::size_t n = 0; n < doc.size() - 20; n += 7) {
        EXPECT_FALSE(readPropertyList(std::string_view(doc).substr(0, n)).ok()) << "xml cut at " << n;
    }

    // Random bytes, with and without the binary signature, and the real file with bytes flipped: no crash, and
    // pure noise never reads as a property list.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string noise(1 + random() % 200, '\0');
        for (char& ch : noise) ch = static_cast<char>(random());
        EXPECT_FALSE(readPropertyList(noise).ok());
        (void)readPropertyList("bplist00" + noise);
        std::string damaged = full;
        for (int flips = 0; flips < 3; ++flips) damaged[random() % damaged.size()] = static_cast<char>(random());
        (void)readPropertyList(damaged);
    }
}

TEST(PropertyList, DeepNestingIsRefusedWithoutCrashing) {
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    for (int i = 0; i < 5000; ++i) deep += "</array>";
    deep += "</plist>";
    auto read = readPropertyList(deep);
    EXPECT_FALSE(read.ok());
}

// A binary property list of arrays only: object i is an array holding references to the objects listed for it;
// object 0 is the top. References and offsets take four bytes.
std::string binaryArrays(const std::vector<std::vector<std::uint32_t>>& objects) {
    auto bigEndian = [](std::string& out, std::uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string file = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& refs : objects) {
        offsets.push_back(file.size());
        if (refs.size() < 15) {
            file.push_back(static_cast<char>(0xA0 | refs.size()));
        } else {
            file.push_back(static_cast<char>(0xAF));
            file.push_back(0x12);
            bigEndian(file, refs.size(), 4);
        }
        for (std::uint32_t ref : refs) bigEndian(file, ref, 4);
    }
    const std::uint64_t table = file.size();
    for (std::uint64_t offset : offsets) bigEndian(file, offset, 4);
    file.append(6, '\0');
    file.push_back(4);
    file.push_back(4);
    bigEndian(file, objects.size(), 8);
    bigEndian(file, 0, 8);
    bigEndian(file, table, 8);
    return file;
}

// `levels` arrays, each holding the next `width` times (the last one empty).
std::string binaryChain(int levels, int width = 1) {
    std::vector<std::vector<std::uint32_t>> objects(levels);
    for (int i = 0; i + 1 < levels; ++i) objects[i].assign(width, static_cast<std::uint32_t>(i + 1));
    return binaryArrays(objects);
}

// The top holds object 1 (ten levels deep below it) and then a chain of `extra` + 1 objects that ends at object 1,
// so object 1 is met first at depth 1 and then at depth 2 + `extra`: the deepest node lies at 12 + `extra`.
std::string sharedMetDeeper(std::uint32_t extra) {
    std::vector<std::vector<std::uint32_t>> objects{{1, 2}, {3}, {}};
    for (std::uint32_t i = 3; i < 12; ++i) objects.push_back({i + 1});
    objects.push_back({});  // 12
    std::uint32_t previous = 2;
    for (std::uint32_t i = 0; i < extra; ++i) {
        objects[previous] = {static_cast<std::uint32_t>(objects.size())};
        previous = static_cast<std::uint32_t>(objects.size());
        objects.push_back({});
    }
    objects[previous] = {1};
    return binaryArrays(objects);
}

std::string xmlChain(int levels, const std::string& between = "") {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < levels; ++i) xml += "<array>" + between;
    for (int i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</plist>";
}

// The depth of the deepest array below `value` (its own depth 0).
int depthOf(const Value& value) {
    int deepest = 0;
    if (const Array* array = value.arrayIf()) {
        for (const Value& item : *array) deepest = std::max(deepest, 1 + depthOf(item));
    }
    return deepest;
}

// The shape is checked before the library's recursive reader runs: files that would exhaust the stack or stand for a
// huge tree are refused like any malformed file, quickly; the deepest allowed nesting still reads. 513 nested arrays
// put the innermost at depth 512, the deepest allowed.
TEST(PropertyList, ShapeIsCheckedBeforeTheReaderRuns) {
    struct Case {
        std::string name;
        std::string bytes;
        int depth;  // of the value read; -1: refused
    };
    const std::vector<Case> cases = {
        {"binary at the limit", binaryChain(513), 512},
        {"binary one past the limit", binaryChain(514), -1},
        {"binary 100,000 deep", binaryChain(100'000), -1},
        {"binary shared 2^60 times", binaryChain(61, 2), -1},
        {"binary shared, small", binaryChain(12, 2), 11},
        {"binary shared, 65,535 nodes in 240 bytes", binaryChain(16, 2), 15},
        {"binary shared, 131,071 nodes in 253 bytes", binaryChain(17, 2), -1},
        {"binary loop", binaryArrays({{1}, {0}}), -1},
        {"binary reference out of range", binaryArrays({{7}}), -1},
        {"binary: a shared object met again deeper, at the limit", sharedMetDeeper(500), 512},
        {"binary: a shared object met again deeper, past the limit", sharedMetDeeper(501), -1},
        {"XML at the limit", xmlChain(513), 512},
        {"XML one past the limit", xmlChain(514), -1},
        {"XML 100,000 deep", xmlChain(100'000), -1},
        {"XML tags inside comments and CDATA do not count",
         xmlChain(3, "<!-- " + std::string(3000, '<') + "array> --><string><![CDATA[" + "<array>" + "]]></string>"),
         3},
    };
    for (const auto& c : cases) {
        auto read = readPropertyList(c.bytes);
        if (c.depth < 0) {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error().domain, "PropertyList") << c.name;
        } else {
            ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message;
            EXPECT_EQ(depthOf(*read), c.depth) << c.name;
        }
    }
    // The reader of text arrays (the history file) goes through the same check.
    EXPECT_FALSE(readTextArray(xmlChain(100'000)).ok());
    EXPECT_FALSE(readTextArray(binaryChain(100'000)).ok());
}

// A binary file stands for its tree, each use of a shared object copied by the library: one text of 1 MiB used 1,100
// times stands for more than 1 GiB, more than any file the program reads could hold, and is refused as the file's
// fault (nothing is asked of the memory, which would end the read as the process's trouble), quickly.
TEST(PropertyList, ABinaryListStandingForMoreThanAGibibyteOfTextIsRefused) {
    auto binary = [](std::uint32_t uses) {
        constexpr std::uint32_t kText = 1 << 20;
        std::string file = "bplist00";
        auto bigEndian = [&file](std::uint64_t value, int size) {
            for (int i = size - 1; i >= 0; --i) file.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        };
        const std::uint64_t array = file.size();
        file.push_back(static_cast<char>(0xAF));  // an array whose length follows
        file.push_back(0x11);                      // as a 2-byte integer
        bigEndian(uses, 2);
        for (std::uint32_t i = 0; i < uses; ++i) bigEndian(1, 2);  // every entry: object 1
        const std::uint64_t text = file.size();
        file.push_back(0x5F);  // an ASCII string whose length follows
        file.push_back(0x12);  // as a 4-byte integer
        bigEndian(kText, 4);
        file.append(kText, 'a');
        const std::uint64_t table = file.size();
        bigEndian(array, 4);
        bigEndian(text, 4);
        file.append(6, '\0');
        file.push_back(4);  // offset size
        file.push_back(2);  // reference size
        bigEndian(2, 8);    // objects
        bigEndian(0, 8);    // top
        bigEndian(table, 8);
        return file;
    };
    auto read = readPropertyList(binary(1100));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().domain, "PropertyList");
    EXPECT_EQ(read.error().message, "property list holds too much text and data");
    // The same file with three uses reads: the file is sound but for its size.
    auto few = readPropertyList(binary(3));
    ASSERT_TRUE(few.ok()) << few.error().message;
    ASSERT_EQ(few->size(), 3u);
    EXPECT_EQ((*few->arrayIf())[2].stringIf()->size(), 1u << 20);
}

TEST(PropertyList, PythonReadsOurFilesAndWeReadItsFiles) {
    if (!havePython()) GTEST_SKIP() << "python3 with plistlib is not available";
    testsupport::TempDir dir;
    const Value value = everyKind();
    // What Python must find in our files (plistlib reads data as bytes and dates as naive UTC datetimes).
    const std::string check =
        "import plistlib, sys, datetime\n"
        "v = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "assert list(v)[:3] == ['zeta', 'text', 'empty text'], list(v)\n"
        "assert v['text'] == 'h\\u00e9llo \\U0001F600 <&> \\u65e5\\u672c'\n"
        "assert v['yes'] is True and v['no'] is False\n"
        "assert v['int64 min'] == -2**63 and v['int64 max'] == 2**63 - 1\n"
        "assert v['above int64'] == 2**63 and v['uint64 max'] == 2**64 - 1, (v['above int64'], v['uint64 max'])\n"
        "assert v['pi'] == 3.141592653589793\n"
        "assert v['bytes'] == bytes([0, 1, 2, 255, 0, 128]) and v['no bytes'] == b''\n"
        "assert v['date'] == datetime.datetime(2020, 1, 6, 10, 40), v['date']\n"
        "assert v['list'][3] == {'b': 1, 'a': [True, 2.5]}\n"
        "assert v['\\u00fcnicode key']['nested']['deeper'] == b'\\x07'\n";
    testsupport::writeFile(dir / "check.py", check);
    for (auto format : {PlistFormat::Xml, PlistFormat::Binary}) {
        auto bytes = writePropertyList(value, format);
        ASSERT_TRUE(bytes.ok());
        testsupport::writeFile(dir / "ours.plist", bytes->str());
        const std::string command =
            "python3 " + (dir / "check.py").string() + " " + (dir / "ours.plist").string();
        EXPECT_EQ(std::system(command.c_str()), 0) << (format == PlistFormat::Xml ? "xml" : "binary");
    }

    const std::string make =
        "import plistlib, sys, datetime\n"
        "v = {'zeta': 1, 'alpha': [True, False, -5, 2**64 - 1, -2**63, 0.5, 'caf\\u00e9 \\U0001F600', b'\\x00\\xff',\n"
        "     datetime.datetime(2001, 1, 2, 0, 0, 0)], 'dict': {'k': {}},\n"
        "     'when': datetime.datetime(2000, 12, 31, 23, 59, 59)}\n"
        "fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML\n"
        "open(sys.argv[1], 'wb').write(plistlib.dumps(v, fmt=fmt, sort_keys=False))\n";
    testsupport::writeFile(dir / "make.py", make);
    const Value expected = Dictionary{
        {"zeta", 1},
        {"alpha", Array{true, false, -5, std::numeric_limits<std::uint64_t>::max(),
                        std::numeric_limits<std::int64_t>::min(), 0.5, "caf\xC3\xA9 \xF0\x9F\x98\x80", Bytes{0, 255},
                        Date{86400.0}}},
        {"dict", Dictionary{{"k", Dictionary{}}}},
        {"when", Date{-1.0}},
    };
    for (const char* form : {"xml", "binary"}) {
        const std::string command = "python3 " + (dir / "make.py").string() + " " + (dir / "theirs.plist").string() +
                                    " " + form;
        ASSERT_EQ(std::system(command.c_str()), 0);
        auto read = readPropertyList(testsupport::readFile(dir / "theirs.plist"));
        ASSERT_TRUE(read.ok()) << form << ": " << read.error().message;
        EXPECT_EQ(*read, expected) << form;
        expectSameOrder(*read, expected);
    }
}

#if defined(__has_feature)
#define PLIST_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define PLIST_TEST_HAS_FEATURE(x) 0
#endif

using testsupport::mappedBytes;

// The library's XML reader asserts (and aborts the process) when an allocation fails inside it. With the address
// space too short for what reading a 20 MB text array takes, the read ends as a failed allocation does
// (std::bad_alloc) before the library starts; with room again the same text reads whole. In a fresh process, whose
// limit no other test shares; not under a sanitizer, whose allocator maps its own memory.
TEST(PropertyListTest, AnXmlReadWithoutTheMemoryItNeedsEndsInBadAllocNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || PLIST_TEST_HAS_FEATURE(address_sanitizer) || \
    PLIST_TEST_HAS_FEATURE(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's allocator does not fail under an address-space limit as the program's does";
#endif
    if (!testsupport::inAFreshProcess()) return;
    constexpr int kCount = 40'000;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    const std::string text(500, 'a');
    for (int i = 0; i < kCount; ++i) xml.append("\t<string>").append(text).append("</string>\n");
    xml.append("</array>\n</plist>\n");
    struct Case {
        const char* reader;
        std::function<std::size_t()> read;  // the entries read
    };
    const Case cases[] = {
        {"readTextArray", [&] { return readTextArray(xml)->size(); }},
        {"readPropertyList", [&] { return readPropertyList(xml)->arrayIf()->size(); }},
    };
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &previous), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        // Room for some 12 MB more: the reader would run short halfway through the text.
        rlimit tight = previous;
        tight.rlim_cur = mappedBytes() + 12 * 1024 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
        bool refused = false;
        try {
            (void)c.read();
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &previous), 0);
        EXPECT_TRUE(refused);
        EXPECT_EQ(c.read(), std::size_t(kCount));
    }
}
