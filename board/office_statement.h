// One prepared statement of the results office's file, for the program that
// writes it and the board that reads it: bound values only, finalized when it
// goes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "console/cp437.h"

// Prepares its SQL on construction, takes values through chained binds (parameters count from 1),
// then is stepped: by run() for a write, or by the caller through s for rows, whose columns count
// from 0. A failed prepare leaves s null, which the binds and run() check; the column readers do
// not, so they need ok() and a step that gave a row.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
    }
    ~Statement() { sqlite3_finalize(s); }
    // A copy would finalize the same handle a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return s != nullptr; }
    Statement& bind(int i, const std::string& t) {
        // SQLITE_TRANSIENT has SQLite copy the text during the call, so a temporary may be passed.
        if (s) sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, int64_t n) {
        if (s) sqlite3_bind_int64(s, i, n);
        return *this;
    }
    Statement& bind(int i, const std::optional<int64_t>& n) {
        if (s && n) sqlite3_bind_int64(s, i, *n);
        if (s && !n) sqlite3_bind_null(s, i);
        return *this;
    }
    Statement& blob(int i, const std::string& bytes) {
        if (s) {
            sqlite3_bind_blob(s, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    // False also when the step gives a row or a constraint refuses the write.
    bool run() { return s && sqlite3_step(s) == SQLITE_DONE; }
    std::string text(int column) const {
        const unsigned char* t = sqlite3_column_text(s, column);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    }
    std::string bytes(int column) const {
        const void* b = sqlite3_column_blob(s, column);
        // The explicit length keeps zero bytes inside the blob.
        return b ? std::string(static_cast<const char*>(b),
                               static_cast<size_t>(sqlite3_column_bytes(s, column)))
                 : std::string();
    }
    // A car or stage text, back in the bytes the sheets carry.
    Text received(int column) const { return cp437FromUtf8(text(column)); }
    int64_t number(int column) const { return sqlite3_column_int64(s, column); }
    std::optional<int64_t> maybe(int column) const {
        // SQLite reads NULL as integer 0, so the type is tested first to tell it from a stored 0.
        if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
        return number(column);
    }
};
