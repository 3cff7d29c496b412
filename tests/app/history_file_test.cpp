#include "app/history_file.h"

#include "app/avatar_record.h"
#include "app/general_data.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_faults.h"
#include "platform/plist/property_list.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sys/stat.h>

namespace {

class HistoryFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::Home::set(home.path())); }
    void TearDown() override {
        platform::Home::clear();
        GeneralData::sharedInstance().setEdit_ind(0);
    }

    std::vector<std::string> defaults(std::initializer_list<int> indexes) {
        std::vector<std::string> out;
        for (int i : indexes) out.push_back(avatar_record::defaultRecord(i));
        return out;
    }

    testsupport::TempDir home;
};

// The folder helpers every screen shares: the Documents folder, a file in it, a resource of the bundle.
TEST_F(HistoryFileTest, FolderHelpersNameTheDocumentsFolderAndTheBundle) {
    EXPECT_EQ(history_file::documentsPath(), home.path() / "Documents");
    EXPECT_EQ(history_file::documentsPath("usefile.txt"), home.path() / "Documents" / "usefile.txt");
    EXPECT_EQ(history_file::path(), history_file::documentsPath("usefile.txt"));
    const std::filesystem::path page = history_file::bundlePath("headEdit.html");
    EXPECT_EQ(page, platform::Bundle::main().path() / "headEdit.html");
    EXPECT_TRUE(platform::fileExists(page)) << page;
    EXPECT_EQ(history_file::bundlePath(""), platform::Bundle::main().path() / "");
}

TEST_F(HistoryFileTest, FirstStartSeedsTheFiveDefaultsAsAnXmlPropertyList) {
    EXPECT_FALSE(history_file::readFile());
    auto outcome = history_file::seed();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, history_file::SeedOutcome::SeededAll);
    EXPECT_EQ(history_file::read(), defaults({0, 1, 2, 3, 4}));
    std::string bytes = testsupport::readFile(history_file::path());
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
    // A second seeding writes nothing.
    auto before = platform::fileAttributes(history_file::path())->modificationDate;
    EXPECT_EQ(*history_file::seed(), history_file::SeedOutcome::Nothing);
    EXPECT_EQ(platform::fileAttributes(history_file::path())->modificationDate, before);
}

TEST_F(HistoryFileTest, SeedingByRecordCount) {
    struct Case {
        std::vector<std::string> records;
        history_file::SeedOutcome outcome;
        std::size_t after;
    };
    std::vector<Case> cases = {
        {{}, history_file::SeedOutcome::SeededAll, 5},
        {{"a"}, history_file::SeedOutcome::Nothing, 1},
        {{"a", "b"}, history_file::SeedOutcome::AppendedPairs, 5},
        {{"a", "b", "c"}, history_file::SeedOutcome::Nothing, 3},
        {{"a", "b", "c", "d"}, history_file::SeedOutcome::Nothing, 4},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(history_file::write(c.records));
        auto outcome = history_file::seed();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, c.outcome) << c.records.size();
        EXPECT_EQ(history_file::readFileCount(), static_cast<int>(c.after));
    }
    ASSERT_TRUE(history_file::write({"a", "b"}));
    history_file::seed();
    EXPECT_EQ(history_file::read(), (std::vector<std::string>{"a", "b", avatar_record::defaultRecord(2),
                                                              avatar_record::defaultRecord(3),
                                                              avatar_record::defaultRecord(4)}));
}

TEST_F(HistoryFileTest, UnreadableFileIsKeptAsideBeforeSeeding) {
    testsupport::writeFile(history_file::path(), "\x01\x02garbage");
    EXPECT_FALSE(history_file::readFile());
    ASSERT_TRUE(history_file::seed());
    EXPECT_EQ(history_file::readFileCount(), 5);
    EXPECT_EQ(testsupport::readFile(home.path() / "Documents" / "usefile.txt.unreadable-1"), "\x01\x02garbage");
}

// Something that is not a file at the history's name (a named pipe no one writes to, a folder) is refused without
// waiting, logged with the reason, and kept aside like a damaged file.
TEST_F(HistoryFileTest, SomethingThatIsNoFileIsKeptAsideWithoutWaiting) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"a named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file (a named pipe)"},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto aside = home.path() / "Documents" / "usefile.txt.unreadable-1";
        std::filesystem::remove_all(aside);
        std::filesystem::remove(history_file::path());
        c.plant(history_file::path());
        EXPECT_FALSE(history_file::readFile());
        platform::LogCapture log;
        ASSERT_TRUE(history_file::seed());
        EXPECT_EQ(history_file::read(), defaults({0, 1, 2, 3, 4}));
        EXPECT_FALSE(std::filesystem::is_regular_file(aside));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside)));
        EXPECT_EQ(log.messages("history").front(), "the history file cannot be used: cannot read " +
                                                       history_file::path().string() + ": " + c.reason);
    }
}

// A process out of descriptors cannot read the history (every open of it fails with EMFILE, while the folder can
// still be changed): that says nothing about the file. A save and a seeding then fail with the reason (the person
// sees it in the save's alert), the file stays byte for byte as it was, and nothing is set aside; the listing says
// why there is none.
TEST_F(HistoryFileTest, WithoutAFreeDescriptorASaveFailsWithItsReasonAndTheFileStays) {
    ASSERT_TRUE(history_file::write({avatar_record::defaultRecord(0), avatar_record::defaultRecord(1)}));
    const std::string before = testsupport::readFile(history_file::path());
    platform::plantFileFault(history_file::path(), platform::FileFaultAt::Open, EMFILE, 1000);
    std::string said;
    auto saved = history_file::replaceRecord({"'id':-1,"}, avatar_record::defaultRecord(2));
    said += saved ? "saved\n" : saved.error().message + "\n";
    auto seeded = history_file::seed();
    said += seeded ? "seeded\n" : seeded.error().message + "\n";
    platform::Error why;
    said += history_file::readListing(&why) ? "listed\n" : why.message + "\n";
    platform::clearFileFaults();
    const std::string reason = "cannot read " + history_file::path().string() + ": Too many open files\n";
    EXPECT_EQ(said, reason + reason + reason);
    EXPECT_EQ(testsupport::readFile(history_file::path()), before);
    EXPECT_EQ(*platform::listDirectory(home.path() / "Documents"), std::vector<std::string>{"usefile.txt"});
}

// A file far over its limit is refused by its size with the size and the limit, for the listing as for a save
// (which keeps it aside).
TEST_F(HistoryFileTest, AFileOverItsLimitIsRefusedByItsSize) {
    ASSERT_TRUE(testsupport::writeSparseFile(history_file::path(), std::uint64_t(1) << 40));
    platform::Error why;
    bool started = false;
    EXPECT_FALSE(history_file::readListing([&](std::uint64_t) { started = true; }, [](std::string_view) {}, &why));
    EXPECT_FALSE(started);
    EXPECT_EQ(why.message, "cannot read " + history_file::path().string() +
                               ": 1099511627776 bytes, over the limit of 268435456 bytes");
    ASSERT_TRUE(history_file::replaceRecord({"'id':-1,"}, avatar_record::defaultRecord(1)));
    EXPECT_EQ(std::filesystem::file_size(home.path() / "Documents" / "usefile.txt.unreadable-1"), std::uint64_t(1) << 40);
    EXPECT_EQ(history_file::read(), defaults({1, 1, 2, 3, 4}));
}

// A file that holds no records when a save reads it (damaged in its middle, which the launch's look at its ends
// passes; not a property list; missing; an empty array) is seeded before the save writes: the file then holds what a
// clean home's holds after the same save, the five records with the saved man in the first place. A damaged file is
// kept aside first.
TEST_F(HistoryFileTest, ASaveIntoAFileWithNoRecordsSeedsTheDefaultsFirst) {
    const std::string man = avatar_record::singleRecord(1, 1, avatar_record::defaultSingleParts(1));
    const std::vector<std::string> keys = {"'id':-1,'count':1", "'id':1,'count':1"};
    ASSERT_TRUE(history_file::seed());
    ASSERT_TRUE(history_file::replaceRecord(keys, man));
    const std::string clean = testsupport::readFile(history_file::path());

    std::vector<std::string> many(40, avatar_record::defaultRecord(1));
    ASSERT_TRUE(history_file::write(many));
    std::string middle = testsupport::readFile(history_file::path());
    middle.replace(middle.find("</string>", middle.size() / 2), 9, "</strin>");
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no file
        bool keptAside;
    };
    const Case cases[] = {
        {"damaged in its middle", middle, true},
        {"not a property list", std::string("\x01\x02garbage"), true},
        {"no file", std::nullopt, false},
        {"an empty array", platform::writeXmlTextArray({})->str(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.path() / "Documents");
        std::filesystem::create_directories(home.path() / "Documents");
        if (c.bytes) testsupport::writeFile(history_file::path(), *c.bytes);
        if (c.keptAside && c.bytes == middle) {
            // The home screen leaves it: its ends are whole.
            EXPECT_EQ(*history_file::seed(), history_file::SeedOutcome::Nothing);
            EXPECT_EQ(testsupport::readFile(history_file::path()), middle);
        }
        platform::LogCapture log;
        auto saved = history_file::replaceRecord(keys, man);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, history_file::ReplaceOutcome::Replaced);
        EXPECT_EQ(testsupport::readFile(history_file::path()), clean);
        const auto aside = home.path() / "Documents" / "usefile.txt.unreadable-1";
        EXPECT_EQ(std::filesystem::exists(aside), c.keptAside);
        if (c.keptAside) {
            EXPECT_EQ(testsupport::readFile(aside), *c.bytes);
        }
    }
}

// A launch learns that a long history needs no seeding from the file's two ends; a file whose ends do not show it is
// read whole, as before.
TEST_F(HistoryFileTest, SeedingLooksOnlyAtTheEndsOfALongHistory) {
    std::vector<std::string> many(2000, avatar_record::defaultRecord(0));
    ASSERT_TRUE(history_file::write(many));
    const std::string whole = testsupport::readFile(history_file::path());
    const std::size_t middle = whole.find("</string>", whole.size() / 2);
    ASSERT_NE(middle, std::string::npos);
    std::string thirdNotText = whole;
    const std::size_t third = thirdNotText.find("<string>", thirdNotText.find("<string>", whole.find("<array>")) + 1);
    thirdNotText.replace(thirdNotText.find("<string>", third + 1), 8, "<integer>7</integer><string>");
    struct Case {
        const char* what;
        std::string bytes;
        history_file::SeedOutcome outcome;
        bool keptAside;
    };
    const std::vector<Case> cases = {
        {"whole", whole, history_file::SeedOutcome::Nothing, false},
        // Damage in the middle is not looked at here; the history screen and the next save read the whole file.
        {"damaged in the middle", std::string(whole).replace(middle, 9, "</strin>"), history_file::SeedOutcome::Nothing,
         false},
        {"cut short", whole.substr(0, whole.size() - 30), history_file::SeedOutcome::SeededAll, true},
        // Still a property-list array, whatever its entries hold: read whole, counted, left alone.
        {"a number among the first entries", thirdNotText, history_file::SeedOutcome::Nothing, false},
        // Read whole (the ends do not show the written form), and the reader takes it.
        {"text after the property list", whole + "x", history_file::SeedOutcome::Nothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.path() / "Documents");
        std::filesystem::create_directories(home.path() / "Documents");
        testsupport::writeFile(history_file::path(), c.bytes);
        auto outcome = history_file::seed();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, c.outcome);
        EXPECT_EQ(std::filesystem::exists(home.path() / "Documents" / "usefile.txt.unreadable-1"), c.keptAside);
        if (!c.keptAside) {
            EXPECT_EQ(testsupport::readFile(history_file::path()), c.bytes);
        }
    }
}

TEST_F(HistoryFileTest, ReplaceRules) {
    ASSERT_TRUE(history_file::seed());
    auto& gd = GeneralData::sharedInstance();
    gd.setEdit_ind(1);
    auto others = history_file::read();

    // A new man replaces record -1 in place; saving again replaces the same record.
    auto outcome = history_file::replaceRecord({"'id':-1,'count':1", "'id':1,'count':1"}, "{'id':1,'count':1,'x':1}");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, history_file::ReplaceOutcome::Replaced);
    EXPECT_EQ(gd.edit_ind(), 0);
    history_file::replaceRecord({"'id':-1,'count':1", "'id':1,'count':1"}, "{'id':1,'count':1,'y':1}");
    auto records = *history_file::read();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], "{'id':1,'count':1,'y':1}");
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(records[i], (*others)[i]);

    // Id 11 is not matched by the key of id 1; with no match the record is appended.
    ASSERT_TRUE(history_file::write({"{'id':11,'count':1,'z':1}"}));
    EXPECT_EQ(*history_file::replaceRecord({"'id':1,'count':1"}, "{'id':1,'count':1,'w':1}"),
              history_file::ReplaceOutcome::Appended);
    EXPECT_EQ(history_file::read(),
              (std::vector<std::string>{"{'id':11,'count':1,'z':1}", "{'id':1,'count':1,'w':1}"}));

    // firstOnly stops at the first match.
    ASSERT_TRUE(history_file::write({"{'id':2,'count':1,'a':1}", "{'id':2,'count':1,'b':1}"}));
    history_file::replaceRecord({"'id':2,'count':1"}, "new", true);
    EXPECT_EQ(history_file::read(), (std::vector<std::string>{"new", "{'id':2,'count':1,'b':1}"}));

    // A text that holds the key but is no record is not what a save edits: it stays, and the record after it is
    // replaced.
    ASSERT_TRUE(history_file::write({"'id':2,'count':1 a", "{'id':2,'count':1,'b':1}"}));
    history_file::replaceRecord({"'id':2,'count':1"}, "new", true);
    EXPECT_EQ(history_file::read(), (std::vector<std::string>{"'id':2,'count':1 a", "new"}));
}

// An entry that is not a record (a number, a dictionary, an empty text, a record text cut short) at every place of
// files of 1, 2, 3 and 5 entries: the file is never set aside for it, seeding counts it like any entry, the listing
// skips it where it stands, and a save replaces the record it is meant for and writes the odd entry back in its place.
TEST_F(HistoryFileTest, AnEntryThatIsNoRecordKeepsItsPlaceAndTheAvatarsAroundIt) {
    const std::string man = avatar_record::singleRecord(1, 1, avatar_record::defaultSingleParts(1));
    const std::string woman = avatar_record::singleRecord(2, 0, avatar_record::defaultSingleParts(0));
    const std::vector<std::string> goods = {man, woman, avatar_record::defaultRecord(2), avatar_record::defaultRecord(3)};
    avatar_record::PersonParts newMan = avatar_record::defaultSingleParts(1);
    newMan.hair = 2;
    const std::string savedMan = avatar_record::singleRecord(1, 1, newMan);
    struct Bad {
        const char* what;
        platform::Value entry;
    };
    const Bad bads[] = {
        {"a number", platform::Value(7)},
        {"a dictionary", platform::Value(platform::Dictionary{})},
        {"an empty text", platform::Value("")},
        // Holds the new man's key, but is not a record: the save leaves it alone.
        {"a record cut short", platform::Value("{'id':1,'count':1,'personTagA':{'sexual':")},
    };
    const auto aside = home.path() / "Documents" / "usefile.txt.unreadable-1";
    auto fileEntries = [] {
        auto value = platform::readPropertyList(testsupport::readFile(history_file::path()));
        return value && value->isArray() ? *value->arrayIf() : platform::Array{platform::Value("not an array")};
    };
    for (const Bad& bad : bads) {
        for (std::size_t count : {1u, 2u, 3u, 5u}) {
            for (std::size_t place = 0; place < count; ++place) {
                SCOPED_TRACE(std::string(bad.what) + " at " + std::to_string(place + 1) + " of " +
                             std::to_string(count));
                platform::Array entries(goods.begin(), goods.begin() + static_cast<std::ptrdiff_t>(count - 1));
                entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place), bad.entry);
                auto bytes = platform::writePropertyList(platform::Value(entries), platform::PlistFormat::Xml);
                ASSERT_TRUE(bytes);
                testsupport::writeFile(history_file::path(), std::string(bytes->view()));

                EXPECT_TRUE(history_file::readFile());
                EXPECT_EQ(history_file::readFileCount(), static_cast<int>(count));
                auto seeded = history_file::seed();
                ASSERT_TRUE(seeded);
                if (count == 2) {
                    EXPECT_EQ(*seeded, history_file::SeedOutcome::AppendedPairs);
                    for (int i = 2; i < avatar_record::kDefaultRecordCount; ++i) {
                        entries.emplace_back(avatar_record::defaultRecord(i));
                    }
                } else {
                    EXPECT_EQ(*seeded, history_file::SeedOutcome::Nothing);
                    EXPECT_EQ(testsupport::readFile(history_file::path()), std::string(bytes->view()));
                }
                EXPECT_EQ(fileEntries(), entries);
                EXPECT_FALSE(std::filesystem::exists(aside));

                auto listing = history_file::readListing();
                ASSERT_TRUE(listing);
                std::vector<std::string> records;
                for (const auto& entry : entries) {
                    if (entry != bad.entry) records.push_back(entry.toString());
                }
                EXPECT_EQ(listing->records, records);
                ASSERT_EQ(listing->skipped.size(), 1u);
                EXPECT_EQ(listing->skipped.front().position, place + 1);

                // A new man is saved: his record is replaced where it stands (appended when there is none).
                auto saved = history_file::replaceRecord({"'id':-1,'count':1", "'id':1,'count':1"}, savedMan);
                ASSERT_TRUE(saved);
                auto stands = std::find(entries.begin(), entries.end(), platform::Value(man));
                EXPECT_EQ(*saved, stands == entries.end() ? history_file::ReplaceOutcome::Appended
                                                          : history_file::ReplaceOutcome::Replaced);
                if (stands == entries.end()) {
                    entries.emplace_back(savedMan);
                } else {
                    *stands = platform::Value(savedMan);
                }
                EXPECT_EQ(fileEntries(), entries);
                EXPECT_FALSE(std::filesystem::exists(aside));
            }
        }
    }
}

TEST_F(HistoryFileTest, FailedWriteIsReportedAndKeepsEditIndex) {
    ASSERT_TRUE(history_file::seed());
    auto& gd = GeneralData::sharedInstance();
    gd.setEdit_ind(1);
    // Put a plain file where the Documents folder was: no write can succeed (this holds for root too).
    std::filesystem::remove_all(home.path() / "Documents");
    testsupport::writeFile(home.path() / "Documents", "not a folder");
    auto outcome = history_file::replaceRecord({"'id':-1,'count':1"}, "x");
    EXPECT_FALSE(outcome);
    EXPECT_EQ(gd.edit_ind(), 1);
}

// The listing handed over as the file is read: a written file in one pass; a file that turns out to be in another
// form part-way through is read whole and handed over again from the start; every form gives the same listing.
TEST_F(HistoryFileTest, ListingIsHandedOverAsTheFileIsRead) {
    const std::vector<std::string> records = defaults({0, 1, 2});
    struct Read {
        int starts = 0;
        std::vector<std::string> records;
        std::optional<std::vector<history_file::SkippedEntry>> skipped;
    };
    auto read = [] {
        Read r;
        r.skipped = history_file::readListing(
            [&](std::uint64_t) {
                ++r.starts;
                r.records.clear();
            },
            [&](std::string_view record) { r.records.emplace_back(record); });
        return r;
    };
    ASSERT_TRUE(history_file::write({records[0], "hello", records[1], records[2]}));
    const std::string written = testsupport::readFile(history_file::path());
    Read plain = read();
    EXPECT_EQ(plain.starts, 1);
    EXPECT_EQ(plain.records, records);
    ASSERT_TRUE(plain.skipped);
    ASSERT_EQ(plain.skipped->size(), 1u);
    EXPECT_EQ(plain.skipped->front().position, 2u);
    EXPECT_EQ(plain.skipped->front().description, "the text \"hello\"");

    // A reference the block reader does not take, in the last text: two records were handed over before.
    std::string other = written;
    const std::size_t last = other.rfind("'id':-3");
    other.replace(last, 4, "&apos;id&apos;");  // the same text written another way
    testsupport::writeFile(history_file::path(), other);
    Read again = read();
    EXPECT_EQ(again.starts, 2);
    EXPECT_EQ(again.records, records);
    ASSERT_TRUE(again.skipped);
    EXPECT_EQ(again.skipped->size(), 1u);

    auto binary = platform::writePropertyList(
        platform::Value(platform::Array{records[0], "hello", records[1], records[2]}), platform::PlistFormat::Binary);
    ASSERT_TRUE(binary);
    testsupport::writeFile(history_file::path(), std::string(binary->view()));
    EXPECT_EQ(read().records, records);
    EXPECT_EQ(history_file::readListing()->records, records);

    testsupport::writeFile(history_file::path(), written.substr(0, written.size() / 2));  // cut short
    EXPECT_FALSE(read().skipped);
    std::filesystem::remove(history_file::path());
    EXPECT_FALSE(read().skipped);
    EXPECT_FALSE(history_file::readListing());
}

}  // namespace
