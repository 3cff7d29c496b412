// avatar-tool analytics: prints the analytics reporter's event store of a home folder, read-only.
//
//   avatar-tool analytics --home DIR
//
// The store is never read where it is: SQLite would write beside it (a hot rollback journal is played back, a
// write-ahead log's index is written) and would wait for good on a named pipe planted at one of its names. Every file
// of the store, the database and what SQLite keeps beside it (the journal, the write-ahead log and the log's index),
// is first checked the way the application's reader checks a file: only a regular file, never a link at its name,
// opened without waiting, within kMaxAnalyticsStoreFileLength. Anything else there (a pipe, a folder, a link, a file
// over the limit) ends the command with a message that says what it is (the application keeps such a journal, log
// or index aside at its next launch). The database, its journal and its log are then copied (within the same limit) to a temporary
// folder, the copy is opened the way the application opens it (read-write, so SQLite rolls an interrupted write back
// and takes in the log), and the copy is printed; a store left with a hot journal says so.
//
// Prints the database's path, the number of events by status (1 waiting, 2 being sent), each event row (id, status,
// failed uploads, creation time and its JSON text), the user row and the online configuration rows.

#include "tools/commands.h"

#include "TAL/tal4jc_store.h"

#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kUsage = "usage: avatar-tool analytics --home DIR\n";

using Row = std::vector<std::string>;

bool query(sqlite3* db, const char* sql, const std::function<void(const Row&)>& onRow) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const auto* text = sqlite3_column_text(statement, c);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        onRow(row);
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

// A temporary folder removed with everything in it when it goes.
struct TemporaryFolder {
    std::filesystem::path path;
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// The files SQLite keeps beside the database, by the suffix of their names; the log's index is rebuilt from the log
// and is not copied.
struct Companion {
    const char* suffix;
    bool copied;
};
constexpr Companion kCompanions[] = {{"-journal", true}, {"-wal", true}, {"-shm", false}};

int fail(const std::string& message) {
    std::cerr << "avatar-tool analytics: " << message << "\n";
    return 1;
}

// Opens one file of the store the way the application's reader would: what stands in the way is the message. The
// application checks the files beside the database the same way before it opens the store, and keeps aside what
// fails (`companion`: the message says so).
platform::Result<platform::RegularFile> openStoreFile(const std::filesystem::path& path, bool companion) {
    auto file = platform::openRegularFile(path, platform::kMaxAnalyticsStoreFileLength, platform::LinkAtName::Refuse);
    if (!file && companion && platform::isUnusableFile(file.error())) {
        return platform::Error{file.error().domain, file.error().code,
                               file.error().message + " (the application keeps it aside and makes a new one)"};
    }
    return file;
}

// Copies an opened file of the store to `to`, never more than its limit.
platform::Status copyStoreFile(const platform::RegularFile& from, const std::filesystem::path& to) {
    auto bytes = from.readAll();
    if (!bytes) return bytes.error();
    return platform::writeFileAtomically(to, *bytes, platform::Durability::Replaced);
}

}  // namespace

int runAnalyticsCommand(const CommandArguments& args) {
    if (args.size() != 2 || args[0] != "--home") {
        std::cerr << kUsage;
        return 2;
    }
    const std::filesystem::path home = args[1];
    if (!platform::isDirectory(home)) return fail("no home folder at " + home.string());
    const std::filesystem::path file = home / "Documents" / TAL4JCStore::kDatabaseName;
    readingFile(file.string());
    if (!platform::fileExists(file)) return fail("no event store at " + file.string());
    auto database = openStoreFile(file, false);
    if (!database) return fail(database.error().message);
    std::vector<std::pair<std::string, platform::RegularFile>> beside;  // (suffix, file) to copy
    bool hotJournal = false;
    for (const Companion& companion : kCompanions) {
        const std::filesystem::path path = file.string() + companion.suffix;
        if (!platform::fileExists(path)) continue;
        auto opened = openStoreFile(path, true);
        if (!opened) return fail(opened.error().message);
        if (std::string_view(companion.suffix) == "-journal") hotJournal = opened->size() > 0;
        if (companion.copied) beside.emplace_back(companion.suffix, std::move(*opened));
    }

    TemporaryFolder temporary;
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "avatar-analytics-XXXXXX").string();
    if (error || !::mkdtemp(pattern.data())) return fail("cannot make a temporary folder to read the store from");
    temporary.path = pattern;
    const std::filesystem::path read = temporary.path / file.filename();
    if (auto copied = copyStoreFile(*database, read); !copied) return fail(copied.error().message);
    for (const auto& [suffix, opened] : beside) {
        if (auto copied = copyStoreFile(opened, read.string() + suffix); !copied)
            return fail(copied.error().message);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(read.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::cerr << "avatar-tool analytics: cannot open " << file.string() << ": " << sqlite3_errmsg(db) << "\n";
        sqlite3_close(db);
        return 1;
    }
    std::cout << "database: " << file.string() << "\n";
    if (hotJournal) {
        std::cout << "journal: " << file.string() << "-journal"
                  << " left by an interrupted write; read from a copy with that write rolled back (the store is not "
                     "changed)\n";
    }
    // A store whose making was cut off (the process ended between creating the file and its tables) holds no tables
    // yet: the reporter makes them the next time it starts. That is an empty store, not a broken one.
    int tables = 0;
    bool ok = query(db, "select count(*) from sqlite_master where type = 'table' and name in ('events', 'user', 'config')",
                    [&tables](const Row& row) { tables = std::atoi(row[0].c_str()); });
    if (ok && tables == 0) {
        std::cout << "no tables yet: the store was created but not set up (no events)\n";
        sqlite3_close(db);
        return 0;
    }
    ok = ok && query(db, "select status, count(*) from events group by status order by status", [](const Row& row) {
        const char* name = row[0] == "1" ? " (waiting)" : row[0] == "2" ? " (sending)" : "";
        std::cout << "status " << row[0] << name << ": " << row[1] << " events\n";
    });
    ok = ok && query(db, "select event_id, status, send_count, ts, content from events order by event_id",
                     [](const Row& row) {
                         std::cout << "event " << row[0] << " status " << row[1] << " send_count " << row[2] << " ts "
                                   << row[3] << ": " << row[4] << "\n";
                     });
    ok = ok && query(db, "select uid, user_type, app_ver, ts from user", [](const Row& row) {
        std::cout << "user " << row[0] << " user_type " << row[1] << " app_ver " << row[2] << " ts " << row[3] << "\n";
    });
    ok = ok && query(db, "select type, version, md5sum, content from config order by type", [](const Row& row) {
        std::cout << "config type " << row[0] << " version " << row[1] << " md5sum " << row[2] << ": " << row[3]
                  << "\n";
    });
    if (!ok) std::cerr << "avatar-tool analytics: " << sqlite3_errmsg(db) << "\n";
    sqlite3_close(db);
    return ok ? 0 : 1;
}
