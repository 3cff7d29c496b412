// The event store on a real SQLite file: the schema, reopening, the size limit, exact texts, a damaged file, batch
// sizes and the user record.

#include "tests/TAL/reporter_fixture.h"

#include "TAL/tal4jc_event.h"
#include "TAL/tal4jc_helper.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/file_size_limits.h"

#include <algorithm>
#include <sqlite3.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using taltest::ReporterTest;

class StoreTest : public ReporterTest {
protected:
    std::shared_ptr<TAL4JCCustomEvent> customEvent(const std::string& id, std::uint32_t ts) {
        auto event = std::make_shared<TAL4JCCustomEvent>();
        event->eventID = id;
        event->setTs(ts);
        return event;
    }
    void store(const std::shared_ptr<TAL4JCEvent>& event) {
        TAL4JCStore::getInstance()->storeEvent(event, nullptr);
        tal4jcWaitUntilIdle();
    }
};

TEST_F(StoreTest, TablesAreCreatedWithTheirStatements) {
    TAL4JCStore::getInstance();
    tal4jcWaitUntilIdle();
    const auto rows = taltest::query(database(), "select name, sql from sqlite_master where type = 'table' order by name");
    std::map<std::string, std::string> tables;
    for (const auto& row : rows) tables[row[0]] = row[1];
    EXPECT_EQ(tables["events"],
              "CREATE TABLE events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, status INTEGER, "
              "send_count INTEGER, ts INTEGER)");
    EXPECT_EQ(tables["user"], "CREATE TABLE user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))");
    EXPECT_EQ(tables["config"],
              "CREATE TABLE config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, PRIMARY KEY(type))");
    EXPECT_EQ(platform::UserDefaults::standard()->integerForKey("TAL4JC_SDK_DB_VER"), 1);
}

// The store's own statements find their rows through an index (or the row id), never by reading the whole table or
// sorting it; a database made before the indexes existed gets them (and the write-ahead log) when it opens.
TEST_F(StoreTest, EveryQueryOfTheStoreUsesAnIndex) {
    {
        platform::createDirectories(database().parent_path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "create table events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, "
                               "status INTEGER, send_count INTEGER, ts INTEGER);"
                               "insert into events(content, status, send_count, ts) values('{}', 2, 0, 9)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    TAL4JCStore::getInstance();
    tal4jcWaitUntilIdle();
    EXPECT_EQ(TAL4JCStore::getInstance()->storedEventCount(), 1u);
    EXPECT_EQ(taltest::query(database(), "pragma journal_mode"), (std::vector<std::vector<std::string>>{{"wal"}}));
    const auto indexes = taltest::query(database(), "select name, sql from sqlite_master where type = 'index' and "
                                                    "sql is not null order by name");
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0][1], "CREATE INDEX events_status_ts on events(status, ts)");
    EXPECT_EQ(indexes[1][1], "CREATE INDEX events_ts on events(ts)");

    struct Case {
        const char* statement;
        const char* index;  // what the plan must search with
    } cases[] = {
        {"select count(*) from events where status=1", "COVERING INDEX events_status_ts (status=?)"},
        {"select event_id, content, status, send_count,ts from events where status = 1 order by ts limit 30",
         "INDEX events_status_ts (status=?)"},
        {"delete from events where ts in (select min(ts) from events)", "INDEX events_ts (ts=?)"},
        {"update events set status=1  where status = 2", "INDEX events_status_ts (status=?)"},
        {"update events set status = 2 where event_id = 7", "INTEGER PRIMARY KEY (rowid=?)"},
        {"delete from events where event_id = 7", "INTEGER PRIMARY KEY (rowid=?)"},
    };
    for (const auto& c : cases) {
        std::string plan;
        for (const auto& row : taltest::query(database(), std::string("explain query plan ") + c.statement))
            plan += row.back() + "\n";
        EXPECT_NE(plan.find(std::string("SEARCH events USING ") + c.index), std::string::npos) << c.statement << "\n"
                                                                                               << plan;
        EXPECT_EQ(plan.find("SCAN events"), std::string::npos) << c.statement << "\n" << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.statement << "\n" << plan;
    }
}

TEST_F(StoreTest, TextsAreStoredWholeQuotesAndLengthIncluded) {
    store(customEvent("it's \"quoted\"", 5));
    store(customEvent(std::string(5000, 'x'), 6));
    const auto rows = events();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], customEvent("it's \"quoted\"", 5)->toJsonString());
    EXPECT_NE(rows[0][1].find("\"ei\":\"it's \\\"quoted\\\"\""), std::string::npos);
    EXPECT_GT(rows[1][1].size(), 5000u);
    EXPECT_EQ(rows[1][1], customEvent(std::string(5000, 'x'), 6)->toJsonString());
    EXPECT_EQ(rows[0][2], "1");
    EXPECT_EQ(rows[0][3], "0");
    EXPECT_EQ(rows[0][4], "5");
    EXPECT_EQ(TAL4JCStore::getInstance()->storedEventCount(), 2u);
}

TEST_F(StoreTest, EventsLeftSendingWaitAgainAfterReopening) {
    store(customEvent("a", 1));
    store(customEvent("b", 2));
    auto store = TAL4JCStore::getInstance();
    store->updateEvents({TAL4JCStoreEvent{1, 1, "", 0, 1}, TAL4JCStoreEvent{2, 1, "", 0, 2}}, 2);
    tal4jcWaitUntilIdle();
    EXPECT_EQ(store->storedEventCount(), 0u);
    TAL4JC::resetForTesting();
    auto reopened = TAL4JCStore::getInstance();
    tal4jcWaitUntilIdle();
    EXPECT_EQ(reopened->storedEventCount(), 2u);
    for (const auto& row : events()) EXPECT_EQ(row[2], "1");
}

TEST_F(StoreTest, AtTheLimitEveryEventOfTheOldestTimeGoesFirst) {
    TAL4JCConfig::getInstance().setMaxStoreEventCount(4);
    store(customEvent("old1", 10));
    store(customEvent("old2", 10));
    store(customEvent("mid", 11));
    store(customEvent("new", 12));
    ASSERT_EQ(events().size(), 4u);
    store(customEvent("newest", 13));
    const auto rows = events();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][4], "11");
    EXPECT_EQ(rows[2][4], "13");
}

TEST_F(StoreTest, TheDefaultLimitIs1024WaitingEvents) {
    TAL4JCStore::getInstance();
    tal4jcWaitUntilIdle();
    TAL4JC::resetForTesting();
    std::string sql = "BEGIN;";
    for (std::uint32_t i = 0; i < 1024; ++i)
        sql += "insert into events(content, status, send_count, ts) values('{}', 1, 0, " + std::to_string(100 + i / 2) + ");";
    taltest::execute(database(), sql + "COMMIT;");
    auto store = TAL4JCStore::getInstance();
    tal4jcWaitUntilIdle();
    ASSERT_EQ(store->storedEventCount(), 1024u);
    this->store(customEvent("e", 5000));
    EXPECT_EQ(taltest::query(database(), "select count(*) from events")[0][0], "1023");
    EXPECT_EQ(taltest::query(database(), "select min(ts) from events")[0][0], "101");
}

// Whatever sits at the database's name and cannot serve as the store is moved aside, logged with
// its new name, and a new database is made; a link is never written through.
TEST_F(StoreTest, WhatCannotBeOpenedIsMovedAsideAndReplaced) {
    const auto outside = dir_.path() / "outside.db";
    const std::string garbage(4096, 'g');
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases = {
        {"not a database", [&] {
             ASSERT_TRUE(platform::writeFileAtomically(database(), garbage).ok());
         }},
        {"a folder", [&] { std::filesystem::create_directories(database() / "inner"); }},
        {"a link to a file outside the home", [&] {
             ASSERT_TRUE(platform::writeFileAtomically(outside, garbage).ok());
             std::filesystem::create_symlink(outside, database());
         }},
        // An empty file is an empty database to SQLite: through a second name it would take the events.
        {"a hard link to an empty file outside the home", [&] {
             std::filesystem::remove(outside.string() + "-empty");
             testsupport::writeFile(outside.string() + "-empty", "");
             ASSERT_EQ(::link((outside.string() + "-empty").c_str(), database().c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        TAL4JC::resetForTesting();
        std::filesystem::remove_all(platform::Home::documents());
        std::filesystem::create_directories(platform::Home::documents());
        c.plant();
        platform::LogCapture log;
        store(customEvent("after", 7));
        const auto rows = events();
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_NE(rows[0][1].find("after"), std::string::npos) << c.name;
        const std::filesystem::path aside = database().string() + ".unreadable-1";
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside))) << c.name;
        bool logged = false;
        for (const auto& line : log.messages("analytics")) logged = logged || line.find(aside.string()) != std::string::npos;
        EXPECT_TRUE(logged) << c.name;
        if (std::string(c.name) == "not a database") {
            const auto lines = log.messages("analytics");
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "the analytics database cannot be used: file is not a database"),
                      lines.end());
            ASSERT_TRUE(platform::readFile(aside, platform::kAnyFileLength).ok());
            EXPECT_EQ(platform::readFile(aside, platform::kAnyFileLength)->str(), garbage);
        }
    }
    EXPECT_EQ(platform::readFile(outside, platform::kAnyFileLength)->str(), garbage);
    EXPECT_EQ(platform::readFile(outside.string() + "-empty", platform::kAnyFileLength)->str(), "");
}

// A database that cannot be used (here a folder at its name, which SQLite leaves the log beside) moves aside with its
// write-ahead log and the log's index, under the names that pair them with the copy, and counts with them in the
// bound on copies kept aside: past the count the oldest copy goes with its log.
TEST_F(StoreTest, ADatabaseSetAsideTakesItsLogAndGoesWithIt) {
    const std::string db = database().string();
    std::filesystem::create_directories(database().parent_path());
    for (int n = 1; n <= 3; ++n) {
        testsupport::writeFile(db + ".unreadable-" + std::to_string(n), "old database");
        testsupport::writeFile(db + ".unreadable-" + std::to_string(n) + "-wal", "old log");
    }
    testsupport::writeFile(database() / "inner", "not a database");
    testsupport::writeFile(db + "-wal", "log");
    testsupport::writeFile(db + "-shm", "index");
    platform::LogCapture log;
    store(customEvent("after", 7));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(testsupport::readFile(db + ".unreadable-4/inner"), "not a database");
    EXPECT_EQ(testsupport::readFile(db + ".unreadable-4-wal"), "log");
    EXPECT_EQ(testsupport::readFile(db + ".unreadable-4-shm"), "index");
    EXPECT_FALSE(std::filesystem::exists(db + ".unreadable-1"));
    EXPECT_FALSE(std::filesystem::exists(db + ".unreadable-1-wal"));
    EXPECT_TRUE(std::filesystem::exists(db + ".unreadable-2-wal"));
    const auto lines = log.messages("analytics");
    const std::string first = db + ".unreadable-1";
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "the analytics database moved aside to " + db + ".unreadable-4 (with its -wal, -shm)"),
              lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.starts_with("removed " + first + ", " + first + "-wal (19 bytes)");
                            }),
              1);
}

// A companion that cannot go aside with a database that cannot be used (here a folder at its name, which SQLite
// leaves its log beside) is never left beside a new database (SQLite would take an old log for the new file's own):
// the database stays where it is with its companions, the log says why, and no event is stored that launch.
TEST_F(StoreTest, ACompanionThatCannotGoAsideKeepsTheDatabaseInPlace) {
    const std::string db = database().string();
    testsupport::writeFile(database() / "inner", "not a database");
    testsupport::writeFile(db + "-wal", "an old log");
    platform::plantFileFault(db + "-wal", platform::FileFaultAt::MoveAside, EPERM, 1000);
    platform::LogCapture log;
    store(customEvent("after", 7));
    EXPECT_EQ(testsupport::readFile(database() / "inner"), "not a database");
    EXPECT_EQ(testsupport::readFile(db + "-wal"), "an old log");
    std::vector<std::string> items;
    const auto names = platform::listDirectory(database().parent_path());
    ASSERT_TRUE(names.ok());
    for (const std::string& name : *names)
        if (name.starts_with(TAL4JCStore::kDatabaseName)) items.push_back(name);
    EXPECT_EQ(items, (std::vector<std::string>{TAL4JCStore::kDatabaseName,
                                               std::string(TAL4JCStore::kDatabaseName) + "-wal"}));
    const auto lines = log.messages("analytics");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "the analytics database could not be moved aside: cannot move " + db +
                            "-wal aside with it: " + std::strerror(EPERM) +
                            "; the file and its companions stay where they were"),
              lines.end())
        << ::testing::PrintToString(lines);
}

// A damaged database's companions either go aside with it or, when SQLite removes them first (a journal or log whose
// header is not valid is of no use to it), are said: nothing that lay beside the database vanishes unlogged.
TEST_F(StoreTest, ADamagedDatabasesCompanionsGoAsideOrAreSaid) {
    const std::string db = database().string();
    std::filesystem::create_directories(database().parent_path());
    testsupport::writeFile(db, std::string(4096, 'g'));
    testsupport::writeFile(db + "-journal", std::string(600, 'j'));
    testsupport::writeFile(db + "-wal", std::string(700, 'w'));
    platform::LogCapture log;
    store(customEvent("after", 7));
    ASSERT_EQ(events().size(), 1u);
    const auto lines = log.messages("analytics");
    for (const auto& companion : {std::pair{std::string("-journal"), 600}, std::pair{std::string("-wal"), 700}}) {
        const std::string& suffix = companion.first;
        const int bytes = companion.second;
        SCOPED_TRACE(suffix);
        const bool aside = testsupport::readFile(db + ".unreadable-1" + suffix) == std::string(bytes, suffix[1]);
        const bool said = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("SQLite removed ") && line.find(", " + db + suffix + " (" + std::to_string(bytes) +
                                                                    " bytes), found beside the database") !=
                                                              std::string::npos;
        });
        EXPECT_TRUE(aside || said) << ::testing::PrintToString(lines);
    }
}

// A database left in rollback mode and damaged where only a statement reaches it (the events table's root page; its
// header, schema and indexes whole) opens, and the store's own switch to the write-ahead log rewrites its header. The
// damage the first insert meets is the database's: it is moved aside as it was found (not "changed since it was
// read; left as it is"), a new one is made and set up, and the next event goes into it.
TEST_F(StoreTest, ADatabaseDamagedInRollbackModeIsSetAsideAtTheFirstDamage) {
    store(customEvent("before", 1));
    TAL4JC::resetForTesting();
    taltest::execute(database(), "PRAGMA journal_mode=DELETE");
    std::string values;
    for (int i = 0; i < 500; ++i)
        values += (i ? "," : "") + std::string("('") + std::string(300, 'a' + i % 26) + "', 0, 0, " + std::to_string(i + 2) + ")";
    taltest::execute(database(), "insert into events(content, status, send_count, ts) values " + values);
    ASSERT_EQ(taltest::query(database(), "PRAGMA journal_mode")[0][0], "delete");
    const auto pageSize = std::stoul(taltest::query(database(), "PRAGMA page_size")[0][0]);
    const auto root = std::stoul(taltest::query(database(), "select rootpage from sqlite_master where name = 'events'")[0][0]);
    const auto pages = std::stoul(taltest::query(database(), "PRAGMA page_count")[0][0]);
    ASSERT_GT(root, 1u);
    ASSERT_LT(root, pages);
    {
        std::string bytes = testsupport::readFile(database());
        bytes.replace((root - 1) * pageSize, pageSize, std::string(pageSize, '\xA5'));
        testsupport::writeFile(database(), bytes);
    }
    const std::string damaged = testsupport::readFile(database());

    platform::LogCapture log;
    store(customEvent("met the damage", 600));
    store(customEvent("after", 601));
    const auto lines = log.messages("analytics");
    std::string said;
    for (const auto& line : lines) said += line + "\n";
    EXPECT_EQ(said.find("left as it is"), std::string::npos) << said;
    const std::filesystem::path aside = database().string() + ".unreadable-1";
    EXPECT_NE(said.find("moved aside to " + aside.string()), std::string::npos) << said;
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(testsupport::readFile(aside).substr(100), damaged.substr(100));  // as found, past the header's counters
    const auto rows = events();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0][1].find("after"), std::string::npos);
    EXPECT_EQ(TAL4JCStore::getInstance()->getStoredEventsNum(), 1u);
}

// What sits at the names of the database's journal, write-ahead log or log index and can never be that file (a
// pipe, which is not waited on, a folder, a link, a file with another hard link, a file over the store's limit) is
// kept aside once, logged, before SQLite opens anything: the store goes on with its events, the next opening finds
// nothing to say, and the file outside the home a link or a hard link leads to stays as it was.
TEST_F(StoreTest, WhatCannotBeTheJournalOrTheLogIsKeptAsideOnce) {
    const auto outside = dir_.path() / "outside";
    struct Kind {
        const char* what;
        std::function<void(const std::filesystem::path&)> plant;
        const char* said;
    };
    const std::vector<Kind> kinds = {
        {"a pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file (a named pipe)"},
        {"a folder", [](const auto& p) { std::filesystem::create_directories(p / "inner"); }, "Is a directory"},
        {"a link", [&](const auto& p) { std::filesystem::create_symlink(outside, p); }, "a link, not followed"},
        {"a hard link", [&](const auto& p) { ASSERT_EQ(::link(outside.c_str(), p.c_str()), 0); }, "2 hard links"},
        {"a sparse file of 1 TiB", [](const auto& p) { ASSERT_TRUE(testsupport::writeSparseFile(p, std::uint64_t(1) << 40)); },
         "1099511627776 bytes, over the limit of 67108864 bytes"},
    };
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(suffix) + ": " + kind.what);
            TAL4JC::resetForTesting();
            std::filesystem::remove_all(platform::Home::documents());
            std::filesystem::create_directories(platform::Home::documents());
            testsupport::writeFile(outside, "outside");
            store(customEvent("before", 1));
            TAL4JC::resetForTesting();
            const std::filesystem::path companion = database().string() + suffix;
            std::filesystem::remove(companion);
            kind.plant(companion);
            const auto planted = std::filesystem::symlink_status(companion).type();
            for (int opening = 0; opening < 2; ++opening) {
                platform::LogCapture log;
                store(customEvent("after", 2 + opening));
                const auto lines = log.messages("analytics");
                const auto count = [&](const std::string& part) {
                    return std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
                };
                EXPECT_EQ(count(std::string("cannot be used: ")), opening == 0 ? 1 : 0) << opening;
                EXPECT_EQ(count(kind.said), opening == 0 ? 1 : 0) << opening;
                EXPECT_EQ(count("moved aside to " + companion.string() + ".unreadable-1"), opening == 0 ? 1 : 0);
                EXPECT_EQ(events().size(), 2u + static_cast<std::size_t>(opening));
                TAL4JC::resetForTesting();
            }
            EXPECT_EQ(std::filesystem::symlink_status(companion.string() + ".unreadable-1").type(), planted);
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(companion.string() + ".unreadable-2")));
            EXPECT_EQ(testsupport::readFile(outside), "outside");
            std::filesystem::remove(outside);
        }
    }
}

// An open of the database that fails for the process's own trouble says nothing about it: out of descriptors (every
// open SQLite makes of it fails with EMFILE, while the folder can still be changed), an open that failed without a
// system error, an error SQLite met on its way to a file that reads fine, SQLite out of memory. The database is not
// kept aside, and its bytes stay as they were.
TEST_F(StoreTest, AnOpenThatFailsForTheProcesssOwnTroubleLeavesTheDatabaseWhereItIs) {
    store(customEvent("kept", 1));
    TAL4JC::resetForTesting();
    const auto snapshot = [] {
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(platform::Home::documents()))
            entries.push_back(entry.path().filename().string() + "=" + testsupport::readFile(entry.path()));
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const std::vector<std::string> before = snapshot();
    struct Case {
        const char* what;
        std::function<void()> trouble, over;
    };
    const auto path = TAL4JCStore().databasePath();
    const auto plant = [&](int code) {
        return [&, code] { platform::plantFileFault(path, platform::FileFaultAt::OpenInPlace, code, 1000); };
    };
    const auto clear = [] { platform::clearFileFaults(); };
    const Case cases[] = {
        {"out of descriptors", plant(EMFILE), clear},
        {"an open without a system error", plant(0), clear},
        // What SQLite's own walk of the path meets when a folder changes under it (a link read that raced gives
        // EINVAL): the file itself reads fine, so it was not what failed.
        {"a folder that changed under SQLite", plant(EINVAL), clear},
        {"SQLite out of memory", [] { sqlite3_hard_heap_limit64(sqlite3_memory_used() + 1); },
         [] { sqlite3_hard_heap_limit64(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::LogCapture log;
        c.trouble();
        const bool opened = TAL4JCStore::getInstance()->getDB() != nullptr;
        c.over();
        EXPECT_FALSE(opened);
        const auto lines = log.messages("analytics");
        std::string said;
        for (const auto& line : lines) said += line + "\n";
        EXPECT_EQ(said.find("moved aside"), std::string::npos) << said;
        EXPECT_NE(said.find("the analytics database cannot be read: "), std::string::npos) << said;
        EXPECT_EQ(snapshot(), before);
        TAL4JCStore::resetForTesting();
    }
    // With the trouble over, the same database opens and holds its event.
    EXPECT_NE(TAL4JCStore::getInstance()->getDB(), nullptr);
    EXPECT_EQ(TAL4JCStore::getInstance()->getStoredEventsNum(), 1u);
}

// SQLite opens and removes the store's files by their paths (the database, its write-ahead log and its index). With
// the Documents folder swapped for a link to a folder outside the home while the database is open, closing it (which
// removes the log and the index by name) and opening it again touch nothing outside: each such open or removal goes
// through the home's folders one by one and meets the link.
TEST_F(StoreTest, ADocumentsFolderSwappedForALinkSendsNoFileOfTheStoreOutside) {
    namespace fs = std::filesystem;
    store(customEvent("before", 1));  // open, with its write-ahead log and index
    ASSERT_TRUE(fs::exists(database().string() + "-wal"));
    const fs::path documents = platform::Home::documents();
    const fs::path outside = dir_.path() / "outside";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        testsupport::writeFile(outside / (std::string(TAL4JCStore::kDatabaseName) + suffix), "bait");
    const auto snapshot = [&] {
        std::vector<std::string> entries;
        for (const auto& e : fs::directory_iterator(outside))
            entries.push_back(e.path().filename().string() + "=" + testsupport::readFile(e.path()));
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto before = snapshot();
    fs::rename(documents, dir_.path() / "Documents.real");
    fs::create_directory_symlink(outside, documents);
    platform::LogCapture log;
    TAL4JCStore::getInstance()->closeDB();
    store(customEvent("after", 2));
    EXPECT_EQ(snapshot(), before);
    // Refused on the way (SQLite's own check of the path, or the home's folder step), and the folder that changed
    // is no fault of the database: it stays as it is.
    const auto lines = log.messages("analytics");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("the analytics database cannot be read: ") == 0 && line.ends_with("; left as it is");
    }));
    fs::remove(documents);
    fs::rename(dir_.path() / "Documents.real", documents);
    EXPECT_TRUE(fs::exists(database()));
    EXPECT_FALSE(fs::exists(database().string() + ".unreadable-1"));
}

// An event whose text cannot be written as JSON is not stored (an empty row would spoil its batch); the others are.
TEST_F(StoreTest, AnEventThatCannotBeWrittenIsNotStored) {
    platform::LogCapture log;
    store(customEvent("good", 1));
    store(customEvent("bad \xff", 2));
    auto nested = customEvent("deep", 3);
    platform::Value deep = platform::Array{};
    for (int i = 0; i < 600; ++i) {
        platform::Array array;
        array.push_back(std::move(deep));
        deep = platform::Value(std::move(array));
    }
    nested->kvs = platform::Dictionary{{"deep", deep}};
    store(nested);
    store(customEvent("good too", 4));
    const auto rows = events();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0][1].find("\"good\""), std::string::npos);
    EXPECT_NE(rows[1][1].find("\"good too\""), std::string::npos);
    EXPECT_EQ(TAL4JCStore::getInstance()->storedEventCount(), 2u);
    int refused = 0;
    for (const auto& line : log.messages("analytics")) refused += line.find("cannot be written as JSON") != std::string::npos;
    EXPECT_EQ(refused, 2);
}

TEST_F(StoreTest, BatchesLoadMaxLoadEventCountWhateverTheRequest) {
    startCollector();
    auto store = TAL4JCStore::getInstance();
    for (std::uint32_t i = 0; i < 40; ++i) store->storeEvent(customEvent("e" + std::to_string(i), 100 + i), nullptr);
    tal4jcWaitUntilIdle();
    store->sendCachedEvents(5);
    tal4jcWaitUntilIdle();
    // 30 events went in one upload; 10 wait, fewer than 5? no: 10 >= 5, so a follow-up batch took them too.
    const auto seen = uploads();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(events().empty());

    for (std::uint32_t i = 0; i < 3; ++i) store->storeEvent(customEvent("f", 200 + i), nullptr);
    tal4jcWaitUntilIdle();
    store->sendCachedEvents(-1);
    tal4jcWaitUntilIdle();
    EXPECT_EQ(uploads().size(), 3u);
    EXPECT_TRUE(events().empty());
}

TEST_F(StoreTest, TheUserRecordIsCreatedOnceAndMarkedOnANewCalendarDate) {
    auto helper = TAL4JCHelper::getInstance();
    auto user = helper->getUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userType, 0);
    EXPECT_EQ(user->uid, helper->getEnv().deviceid);
    EXPECT_EQ(user->tagTime, 1400000000u);
    auto rows = taltest::query(database(), "select uid, user_type, app_ver, ts from user");
    ASSERT_EQ(rows.size(), 1u);

    // Exactly one year later: the same day of the year, but another date.
    clock_->advance(365 * 86400.0);
    user = helper->getUser();
    EXPECT_EQ(user->userType, 2);
    EXPECT_EQ(user->tagTime, 1400000000u + 365 * 86400u);
    tal4jcWaitUntilIdle();
    rows = taltest::query(database(), "select user_type, ts from user");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"2", std::to_string(1400000000u + 365 * 86400u)}));
}

// A record left by another version of the application: the first read marks the user (type 2), takes the version
// and the time, and writes all three into the row.
TEST_F(StoreTest, ANewApplicationVersionMarksTheUserAndIsWrittenBack) {
    TAL4JCStore::getInstance();
    tal4jcWaitUntilIdle();
    auto helper = TAL4JCHelper::getInstance();
    const TAL4JCEnv& env = helper->getEnv();
    ASSERT_NE(env.app_version, "0.9");
    taltest::execute(database(), "insert into user values('" + env.deviceid + "', 0, '0.9', 1399999000)");
    clock_->advance(60);
    const auto user = helper->getUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userType, 2);
    EXPECT_EQ(user->appVer, env.app_version);
    EXPECT_EQ(user->tagTime, 1400000060u);
    tal4jcWaitUntilIdle();
    EXPECT_EQ(taltest::query(database(), "select user_type, app_ver, ts from user"),
              (std::vector<std::vector<std::string>>{{"2", env.app_version, "1400000060"}}));
}

}  // namespace

namespace {

using ToolTest = taltest::ReporterTest;

TEST_F(ToolTest, PrintsTheStore) {
    setOffline();
    TAL4JCConfig::getInstance().setJy("55");
    TAL4JC::startWithAppkey("k");
    tal4jcWaitUntilIdle();
    TAL4JCHelper::getInstance()->getUser();
    tal4jcWaitUntilIdle();
    const auto run = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                             {"analytics", "--home", platform::Home::path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("status 1 (waiting): 2 events\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("event 2 status 1 send_count 0 ts 1400000000: {\"ts\":1400000000"), std::string::npos);
    EXPECT_NE(run.out.find("\"jy\":\"55\"}\n"), std::string::npos);
    EXPECT_NE(run.out.find("user " + TAL4JCHelper::getInstance()->getEnv().deviceid + " user_type 0"), std::string::npos);

    const auto missing = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                                 {"analytics", "--home", (dir_.path() / "nowhere").string()});
    EXPECT_EQ(missing.exitCode, 1);
}

// What cannot be the database's journal (a pipe, which is not waited on, a sparse file of 1 TiB, a folder, a link)
// ends the tool at once with a message that says what it is: nothing is copied, so nothing past the limit is written
// to the temporary folder, and the store is left as it was.
TEST_F(ToolTest, SomethingThatCannotBeTheJournalIsSaidAtOnceAndNothingIsCopied) {
    setOffline();
    TAL4JC::startWithAppkey("k");
    tal4jcWaitUntilIdle();
    TAL4JC::resetForTesting();
    const auto temporary = dir_.path() / "tmp";
    std::filesystem::create_directories(temporary);
    const char* const previous = std::getenv("TMPDIR");
    const std::string kept = previous ? previous : "";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const std::filesystem::path journal = database().string() + "-journal";
    struct Kind {
        const char* what;
        std::function<void()> plant;
        const char* said;
    };
    const std::vector<Kind> kinds = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, ": not a regular file (a named pipe)"},
        {"a sparse file of 1 TiB", [&] { ASSERT_TRUE(testsupport::writeSparseFile(journal, std::uint64_t(1) << 40)); },
         ": 1099511627776 bytes, over the limit of 67108864 bytes"},
        {"a folder", [&] { std::filesystem::create_directories(journal / "inner"); }, ": Is a directory"},
        {"a link", [&] { std::filesystem::create_symlink(database(), journal); }, ": a link, not followed"},
    };
    const std::string before = testsupport::readFile(database());
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        std::filesystem::remove_all(journal);
        kind.plant();
        const auto run = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                                 {"analytics", "--home", platform::Home::path().string()}, {}, 5);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("avatar-tool analytics: cannot read " + journal.string() + kind.said), std::string::npos)
            << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
        EXPECT_EQ(testsupport::readFile(database()), before);
    }
    std::filesystem::remove_all(journal);
    if (previous) {
        ::setenv("TMPDIR", kept.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

// A store whose making was cut off between the file and its tables is an empty store to the tool, not an error.
TEST_F(ToolTest, ReadsAStoreCreatedButNotSetUp) {
    const auto home = dir_.path() / "cut-off";
    const auto store = home / "Documents" / "kestrel_analysis_jc.db";
    std::filesystem::create_directories(store.parent_path());
    taltest::execute(store, "pragma journal_mode=wal");
    const auto run = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                             {"analytics", "--home", home.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("no tables yet"), std::string::npos) << run.out;
}

// A store left with a hot journal (a process killed in the middle of a write) is read: the tool reads a copy with
// the interrupted write rolled back, says so, and leaves the store and its journal as they were.
TEST_F(ToolTest, ReadsAStoreLeftWithAHotJournal) {
    setOffline();
    TAL4JC::startWithAppkey("k");
    tal4jcWaitUntilIdle();
    TAL4JC::resetForTesting();
    const std::string waiting = taltest::query(database(), "select count(*) from events where status=1")[0][0];
    ASSERT_NE(waiting, "0");
    // A write caught half way: a transaction that has spilled pages into the database is copied, with its journal,
    // while still open; the copy is what a killed process leaves. (The store keeps a write-ahead log; a store made by
    // an older version, with a rollback journal, is what can be left this way.)
    const auto crashed = dir_.path() / "crashed";
    std::filesystem::create_directories(crashed / "Documents");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "pragma journal_mode=delete; pragma cache_size=2; begin; with recursive n(i) as (select 1 union all select i+1 from n "
                           "where i<400) insert into events(content, status, send_count, ts) select "
                           "printf('%0900d', i), 1, 0, i from n; update events set content='x'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto store = crashed / "Documents" / TAL4JCStore::kDatabaseName;
    std::filesystem::copy_file(database(), store);
    std::filesystem::copy_file(database().string() + "-journal", store.string() + "-journal");
    sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string before = platform::readFile(store, platform::kAnyFileLength)->str();
    const std::string journal = platform::readFile(store.string() + "-journal", platform::kAnyFileLength)->str();
    ASSERT_GT(journal.size(), 0u);

    const auto run = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                             {"analytics", "--home", crashed.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("status 1 (waiting): " + waiting + " events\n"), std::string::npos) << run.out.substr(0, 400);
    EXPECT_NE(run.out.find("journal: " + store.string() + "-journal left by an interrupted write"), std::string::npos);
    EXPECT_EQ(run.out.find("'x'"), std::string::npos);
    EXPECT_EQ(platform::readFile(store, platform::kAnyFileLength)->str(), before);
    EXPECT_EQ(platform::readFile(store.string() + "-journal", platform::kAnyFileLength)->str(), journal);
}

// A store left by a killed process with events still in its write-ahead log: the tool reads them, and the database
// file stays as it was.
TEST_F(ToolTest, ReadsAStoreLeftWithItsWriteAheadLog) {
    setOffline();
    TAL4JC::startWithAppkey("k");
    tal4jcWaitUntilIdle();
    auto store = TAL4JCStore::getInstance();
    const auto crashed = dir_.path() / "crashed";
    std::filesystem::create_directories(crashed / "Documents");
    const auto copy = crashed / "Documents" / TAL4JCStore::kDatabaseName;
    // Copied while the store is open: what a kill leaves.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::copy_file(database().string() + suffix, copy.string() + suffix);
    const std::string waiting = std::to_string(store->getStoredEventsNum());
    ASSERT_NE(waiting, "0");
    ASSERT_GT(std::filesystem::file_size(copy.string() + "-wal"), 0u);
    const std::string before = platform::readFile(copy, platform::kAnyFileLength)->str();

    const auto run = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                             {"analytics", "--home", crashed.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("status 1 (waiting): " + waiting + " events\n"), std::string::npos) << run.out.substr(0, 400);
    EXPECT_EQ(platform::readFile(copy, platform::kAnyFileLength)->str(), before);
}

}  // namespace
