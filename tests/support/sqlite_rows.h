#pragma once
// Rows of a query on an SQLite database file, opened read-only: each column as text ("" for NULL). No rows when the
// file cannot be opened or the statement fails. For tests that look into a store the code under test wrote (the
// test program links SQLite through the library it tests).

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::vector<std::string>> sqliteRows(const std::filesystem::path& file, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto* text = sqlite3_column_text(statement, c);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

}  // namespace testsupport
