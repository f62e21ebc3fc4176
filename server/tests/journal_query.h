// Reading the results journal in tests: every row of a query on a read-only
// connection of its own, each column as text (BLOBs as their bytes, numbers in
// decimal).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "console/text.h"

using Rows = std::vector<std::vector<Text>>;

inline Rows query(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    Rows rows;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::vector<Text> row;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            const char* bytes = static_cast<const char*>(sqlite3_column_blob(s, c));
            row.emplace_back(bytes ? Text(bytes, sqlite3_column_bytes(s, c)) : Text{});
        }
        rows.push_back(row);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}
