/*
 * Checks how a bundle folder is opened and read: its Info.plist, its localizations, the search for
 * resources and the strings tables. The fixture writes a small bundle to a temporary folder for
 * each test and opens it, and tables of cases then compare lookups with expected paths or texts.
 * The parser of strings tables is also called directly with raw bytes, to cover encodings and
 * error messages. Missing things give null, an empty result or the caller's fallback, while
 * unreadable files are logged as well. The last test reads the application's real bundle and so
 * depends on the resources being in place.
 */
#include "platform/foundation/bundle.h"

#include "platform/core/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

// "key" = "value" text as UTF-16 with a byte-order mark.
std::string utf16(std::u16string_view text, bool littleEndian) {
    std::string out = littleEndian ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
    for (char16_t unit : text) {
        // Each 16-bit unit is split into two bytes whose order follows the mark: U+00E9 becomes E9
        // 00 in little endian and 00 E9 in big endian. Surrogate pairs need no special care, as
        // both halves are written as ordinary units.
        char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
        if (littleEndian) {
            out += lo;
            out += hi;
        } else {
            out += hi;
            out += lo;
        }
    }
    return out;
}

// The URL types mix good entries with a bare string, a scheme list that is not a list, and an
// integer among the schemes, so that reading must skip these one by one. The development region is
// French on purpose, to differ from the English that the tests see preferred.
const char* const kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.example.test</string>
  <key>CFBundleShortVersionString</key><string>2.5</string>
  <key>CFBundleVersion</key><string>250</string>
  <key>CFBundleDisplayName</key><string>Plain Name</string>
  <key>CFBundleDevelopmentRegion</key><string>fr</string>
  <key>CFBundleURLTypes</key>
  <array>
    <dict><key>CFBundleURLName</key><string>first</string>
          <key>CFBundleURLSchemes</key><array><string>one</string><string>two</string></array></dict>
    <string>not a dictionary</string>
    <dict><key>CFBundleURLSchemes</key><string>not a list</string></dict>
    <dict><key>CFBundleURLSchemes</key><array><string>three</string><integer>4</integer></array></dict>
  </array>
</dict>
</plist>
)";

// Every test gets its own folder and bundle, so no table read or file written in one test can
// affect another.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir / "Test.bundle";
        writeFile(root / "Info.plist", kInfo);
        // The same file name at the top level and in the French folder shows which one the search
        // takes first.
        writeFile(root / "picture.png", "top-level picture");
        writeFile(root / "fr.lproj" / "only-french.txt", "fr");
        writeFile(root / "fr.lproj" / "picture.png", "french picture");
        writeFile(root / "en.lproj" / "greeting.txt", "en");
        writeFile(root / "fr.lproj" / "greeting.txt", "fr");
        writeFile(root / "Base.lproj" / "base-only.txt", "base");
        writeFile(root / "pages" / "index.html", "page");
        writeFile(root / "pages" / "with space.html", "page");
        // The C++ literal doubles each backslash, so the file itself holds escapes such as \t and
        // \U00e9. It also has an unquoted entry, a key without a value and a key that runs over a
        // line break.
        writeFile(root / "en.lproj" / "Localizable.strings",
                  "/* The texts of the tests. */\n"
                  "\"hello\" = \"Hello\";\n"
                  "// a line comment\n"
                  "\"escapes\" = \"tab\\tquote\\\"backslash\\\\newline\\nend\";\n"
                  "unquoted = word.with-marks;\n"
                  "\"same\";\n"
                  "\"multi\nline key\" = \"x\";\n"
                  "\"unicode\" = \"\\U00e9t\\U00E9 \\UD83D\\UDE00 中文\";\n"
                  "\"octal\" = \"\\101\\102\";\n"
                  "\"empty\" = \"\";\n");
        writeFile(root / "fr.lproj" / "Localizable.strings", "\"hello\" = \"Bonjour\";\n");
        writeFile(root / "en.lproj" / "Other.strings", utf16(u"/* other */ \"k\" = \"v\u00e9\";", true));
        // The second entry lacks its semicolon. The first is sound, which lets a test show that
        // one error discards the whole table.
        writeFile(root / "en.lproj" / "Broken.strings", "\"a\" = \"b\";\n\"c\" = \"d\"\n");
        writeFile(root / "en.lproj" / "InfoPlist.strings", "CFBundleDisplayName = \"Localized Name\";");
        // Opened last, when all files are on disk, so it does not matter when the bundle reads
        // them.
        bundle = Bundle::atPath(root);
        ASSERT_NE(bundle, nullptr);
    }

    // Declared before the bundle, and so destroyed after it: the folder outlives the object that
    // points into it.
    TempDir dir;
    fs::path root;
    std::shared_ptr<const Bundle> bundle;
};

TEST_F(BundleTest, InformationDictionary) {
    EXPECT_EQ(bundle->path(), root);
    EXPECT_EQ(bundle->bundleIdentifier(), "org.example.test");
    EXPECT_EQ(bundle->shortVersion(), "2.5");
    EXPECT_EQ(bundle->version(), "250");
    // The raw dictionary keeps the plist's own name even though a localized one exists; only the
    // lookups below apply the translation.
    EXPECT_EQ(bundle->infoDictionary().get("CFBundleDisplayName"), Value("Plain Name"));
    // The localized value wins.
    EXPECT_EQ(bundle->displayName(), "Localized Name");
    EXPECT_EQ(bundle->localizedInfoDictionary().get("CFBundleDisplayName"), Value("Localized Name"));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), Value("250"));
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("NoSuchKey").isNull());
    // Schemes are gathered over all URL types in file order. The malformed entries and the integer
    // 4 drop out without costing the good scheme "three" beside it.
    EXPECT_EQ(bundle->urlSchemes(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(BundleTest, Localizations) {
    // The names come without their .lproj ending, and the ordinary folder "pages" is not taken for
    // a language.
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"Base", "en", "fr"}));
    EXPECT_EQ(bundle->preferredLocalization(), "en");
}

TEST_F(BundleTest, ResourceLookup) {
    struct Case {
        const char* name;
        const char* type;
        const char* subdirectory;
        std::optional<fs::path> expected;
    };
    // The text "greeting" exists in English and French and must come from the preferred English
    // folder, while "only-french" is still found further down the search. A subfolder can be given
    // separately or inside the name, but "index" without it finds nothing, since the search does
    // not descend by itself.
    const Case cases[] = {
        {"picture", "png", "", root / "picture.png"},            // unlocalized first
        {"picture", ".png", "", root / "picture.png"},           // type with a dot
        {"picture.png", "", "", root / "picture.png"},           // name with its extension
        {"greeting", "txt", "", root / "en.lproj" / "greeting.txt"},
        {"only-french", "txt", "", root / "fr.lproj" / "only-french.txt"},  // the development region
        {"base-only", "txt", "", root / "Base.lproj" / "base-only.txt"},
        {"index", "html", "pages", root / "pages" / "index.html"},
        {"pages/index", "html", "", root / "pages" / "index.html"},
        {"index", "html", "", std::nullopt},
        {"missing", "png", "", std::nullopt},
        {"picture", "jpg", "", std::nullopt},
        {"pages", "", "", std::nullopt},  // folders are not resources
        {"", "png", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bundle->pathForResource(c.name, c.type, c.subdirectory), c.expected) << c.name;
}

TEST_F(BundleTest, ResourceUrls) {
    EXPECT_EQ(bundle->urlForResource("picture", "png"), "file://" + (root / "picture.png").string());
    auto spaced = bundle->urlForResource("with space", "html", "pages");
    ASSERT_TRUE(spaced);
    // Only the end is compared, because the temporary folder's path varies; the space must appear
    // escaped as %20.
    EXPECT_TRUE(spaced->ends_with("/pages/with%20space.html")) << *spaced;
    EXPECT_FALSE(bundle->urlForResource("missing", "png"));
}

TEST_F(BundleTest, LocalizedStrings) {
    struct Case {
        const char* key;
        const char* value;
        const char* table;
        std::string expected;
    };
    // Exactly four hexadecimal digits belong to a \U escape, so the t after 00e9 is plain text.
    // D83D and DE00 are a surrogate pair that must join into one character, U+1F600, or four bytes
    // of UTF-8. The octal codes 101 and 102 are 65 and 66, the letters A and B.
    const Case cases[] = {
        {"hello", "", "", "Hello"},
        {"hello", "fallback", "Localizable", "Hello"},
        {"escapes", "", "", "tab\tquote\"backslash\\newline\nend"},
        {"unquoted", "", "", "word.with-marks"},
        {"same", "", "", "same"},
        {"multi\nline key", "", "", "x"},
        {"unicode", "", "", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 中文"},
        {"octal", "", "", "AB"},
        {"empty", "fallback", "", ""},              // a stored empty text is a text
        {"missing", "", "", "missing"},             // a missing key gives the key
        {"missing", "Fallback", "", "Fallback"},    // or the given value
        {"k", "", "Other", "v\xC3\xA9"},            // UTF-16 table
        {"hello", "", "NoSuchTable", "hello"},
        {"a", "", "Broken", "a"},                   // an unreadable table holds nothing
    };
    for (const auto& c : cases) EXPECT_EQ(bundle->localizedString(c.key, c.value, c.table), c.expected) << c.key;
}

TEST_F(BundleTest, AnUnreadableTableIsLogged) {
    // The capture must exist before the first lookup in the table, as that is when the message is
    // expected.
    LogCapture log;
    EXPECT_EQ(bundle->localizedString("c", "", "Broken"), "c");
    auto lines = log.messages("bundle");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Broken.strings"), std::string::npos);
    EXPECT_NE(lines[0].find("line 3"), std::string::npos) << lines[0];
}

TEST(BundleAtPath, MissingFoldersAndBundlesWithoutInfo) {
    TempDir dir;
    EXPECT_EQ(Bundle::atPath(dir / "none"), nullptr);
    writeFile(dir / "file", "x");
    // An ordinary file is no bundle, even though the path exists.
    EXPECT_EQ(Bundle::atPath(dir / "file"), nullptr);

    writeFile(dir / "Resources.bundle" / "icon.png", "png");
    auto bare = Bundle::atPath(dir / "Resources.bundle");
    // A folder without Info.plist is still a usable bundle: its files can be found, while the
    // identifier is empty, strings fall back to the given value and the language falls back to
    // English.
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->infoDictionary().empty());
    EXPECT_EQ(bare->bundleIdentifier(), "");
    EXPECT_EQ(bare->pathForResource("icon", "png"), dir / "Resources.bundle" / "icon.png");
    EXPECT_EQ(bare->localizedString("key", "value", ""), "value");
    EXPECT_EQ(bare->preferredLocalization(), "en");
}

TEST(BundleAtPath, AnUnreadableInfoPlistGivesAnEmptyDictionary) {
    TempDir dir;
    // The plist breaks off after a key. The bundle must still open, with an empty dictionary and a
    // single logged message rather than a null result.
    writeFile(dir / "B" / "Info.plist", "<plist><dict><key>a</key>");
    LogCapture log;
    auto bundle = Bundle::atPath(dir / "B");
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(bundle->infoDictionary().empty());
    EXPECT_EQ(log.messages("bundle").size(), 1u);
}

TEST(StringsTable, Encodings) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-8", "\"k\" = \"\xC3\xA9\";"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF\"k\" = \"\xC3\xA9\";"},
        {"UTF-16 little endian", utf16(u"\"k\" = \"\u00e9\";", true)},
        {"UTF-16 big endian", utf16(u"\"k\" = \"\u00e9\";", false)},
    };
    // All four inputs must give the same UTF-8 dictionary, so callers need not know the file's
    // encoding; a byte-order mark must not end up in the first key.
    for (const auto& c : cases) {
        auto table = readStringsTable(c.bytes);
        ASSERT_TRUE(table.ok()) << c.what << ": " << table.error().message;
        EXPECT_EQ(*table, (Dictionary{{"k", "\xC3\xA9"}})) << c.what;
    }
}

TEST(StringsTable, KeepsTheOrderAndTheLastOfTwoEqualKeys) {
    // The key b is set to 1 and later to 3: it takes the last value but keeps its first place,
    // ahead of a. Bare words and single quotes are accepted as well.
    auto table = readStringsTable("b = 1; a = 2; 'single' = 'quoted'; b = 3;");
    ASSERT_TRUE(table.ok()) << table.error().message;
    EXPECT_EQ(table->keys(), (std::vector<std::string>{"b", "a", "single"}));
    EXPECT_EQ(table->get("b"), Value("3"));
    EXPECT_EQ(table->get("single"), Value("quoted"));
    // An empty text and one with nothing but comments are valid tables without entries, not
    // errors.
    EXPECT_TRUE(readStringsTable("")->empty());
    EXPECT_TRUE(readStringsTable("/* only a comment */\n// and another")->empty());
}

TEST(StringsTable, BadInputGivesAnErrorNamingTheLine) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"missing semicolon", "\"a\" = \"b\";\n\n\"c\" = \"d\"", "line 3"},
        {"unclosed string", "\"a\" = \"b;\n", "line 1"},
        {"unclosed comment", "\n/* never closed", "line 2"},
        {"missing value", "\"a\" = ;", "line 1"},
        {"stray character", "\"a\" = \"b\";\n{", "line 2"},
        {"bad \\U escape", "\"a\" = \"\\Uzz\";", "line 1"},
        {"odd UTF-16", std::string("\xFF\xFE\x41", 3), "odd"},
        {"not UTF-8", "\"a\" = \"\xC3\x28\";", "UTF"},
    };
    for (const auto& c : cases) {
        auto table = readStringsTable(c.bytes);
        ASSERT_FALSE(table.ok()) << c.what;
        EXPECT_EQ(table.error().domain, "Strings") << c.what;
        EXPECT_NE(table.error().message.find(c.message), std::string::npos) << c.what << ": " << table.error().message;
    }
}

// The application's own bundle: bin/resources next to the test program (or AVATAR_BUNDLE).
TEST(MainBundle, IsTheApplicationsResources) {
    const Bundle& main = Bundle::main();
    // Repeated calls must return the same object, so a reference to it can be kept.
    EXPECT_EQ(&main, &Bundle::main());
    EXPECT_EQ(main.bundleIdentifier(), "com.avatar.maker");
    EXPECT_EQ(main.shortVersion(), "1.0");
    EXPECT_EQ(main.version(), "1");
    EXPECT_FALSE(main.displayName().empty());
    EXPECT_TRUE(main.infoDictionary().get("CFBundleURLTypes").isArray());
    EXPECT_TRUE(main.pathForResource("Localizable", "strings").has_value());
    // With neither a fallback nor a table given, a missing key comes back unchanged.
    EXPECT_EQ(main.localizedString("no such key"), "no such key");
}

}  // namespace
}  // namespace platform
