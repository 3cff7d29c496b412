// avatar-tool analytics: prints the analytics reporter's event store of a home folder, read-only.
//
//   avatar-tool analytics --home DIR
//
// A store left by a process killed in the middle of a write has a hot rollback journal beside it, which SQLite must
// play back before the database can be read, and playing it back needs writing. The store itself is never written
// here: the database and its journal are copied to a temporary folder, the copy is opened the way the application
// opens it (read-write, so SQLite rolls the interrupted write back), and the copy is printed; the tool says so.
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

// Copies the database and what SQLite keeps beside it (journal, write-ahead log) into `folder`; answers the copy.
std::optional<std::filesystem::path> copyStore(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code error;
    const auto copy = folder / file.filename();
    for (const char* suffix : {"", "-journal", "-wal"}) {
        const std::filesystem::path from = file.string() + suffix;
        if (*suffix && !std::filesystem::exists(from)) continue;
        std::filesystem::copy_file(from, copy.string() + suffix, error);
        if (error) return std::nullopt;
    }
    return copy;
}

}  // namespace

int runAnalyticsCommand(const CommandArguments& args) {
    if (args.size() != 2 || args[0] != "--home") {
        std::cerr << kUsage;
        return 2;
    }
    const std::filesystem::path file = std::filesystem::path(args[1]) / "Documents" / TAL4JCStore::kDatabaseName;
    if (!std::filesystem::exists(file)) {
        std::cerr << "avatar-tool analytics: no event store at " << file.string() << "\n";
        return 1;
    }
    // SQLite would wait for good on a pipe planted at the name: only a regular file is opened.
    if (auto regular = platform::openRegularFile(file, platform::kAnyFileLength); !regular) {
        std::cerr << "avatar-tool analytics: " << regular.error().message << "\n";
        return 1;
    }
    std::filesystem::path read = file;
    TemporaryFolder temporary;
    std::error_code error;
    const std::filesystem::path journal = file.string() + "-journal";
    if (std::filesystem::exists(journal) && std::filesystem::file_size(journal, error) > 0 && !error) {
        std::string pattern = (std::filesystem::temp_directory_path(error) / "avatar-analytics-XXXXXX").string();
        if (!error && ::mkdtemp(pattern.data())) temporary.path = pattern;
        auto copy = temporary.path.empty() ? std::nullopt : copyStore(file, temporary.path);
        if (!copy) {
            std::cerr << "avatar-tool analytics: cannot copy " << file.string() << " and its journal to read them\n";
            return 1;
        }
        read = *copy;
    }
    sqlite3* db = nullptr;
    const int flags = read == file ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(read.string().c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::cerr << "avatar-tool analytics: cannot open " << file.string() << ": " << sqlite3_errmsg(db) << "\n";
        sqlite3_close(db);
        return 1;
    }
    std::cout << "database: " << file.string() << "\n";
    if (read != file) {
        std::cout << "journal: " << journal.string()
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
