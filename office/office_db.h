// The results office's file, office.db, as crresults writes it: opening (and
// making) it, the entry list, the stages' settings, the rules, the record of
// decisions and the published issues. The tables are those of
// board/office_read.h, which the board reads; WAL mode, every commit synced.
// A file that is not the office's is never opened for writing; another
// program holding the write lock is waited for kOfficeWaitMilliseconds, then
// the write is refused. Every value reaches SQLite as a bound parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/office.h"

struct sqlite3;

// How long a write waits for another writer before it gives up.
inline constexpr int kOfficeWaitMilliseconds = 3000;

// The office's file, open for writing. One per program.
struct OfficeFile {
    sqlite3* db = nullptr;
    std::string path;
    std::string problem;  // the last failure, for the operator
    OfficeFile() = default;
    OfficeFile(const OfficeFile&) = delete;
    OfficeFile& operator=(const OfficeFile&) = delete;
    ~OfficeFile();
};

// Opens the office's file at path, making it with its tables when missing or
// empty. False, with file.problem, when it cannot be opened or made, when it
// is another program's file or of another layout, or when another writer
// holds it past the wait.
bool openOfficeFile(OfficeFile& file, const std::string& path);

// A write transaction (BEGIN IMMEDIATE, waiting for another writer as above);
// commitWrite makes it lasting, on disk when it returns true. A write that
// fails is rolled back whole. False with file.problem on failure.
bool beginWrite(OfficeFile& file);
bool commitWrite(OfficeFile& file);
void rollbackWrite(OfficeFile& file);

// One decision on the record. `revokes` names the decision a revocation
// revokes; `revokedBy` is filled when reading (0: in force, or not revocable).
struct Decision {
    int64_t id = 0;
    int64_t at = 0;  // Unix seconds
    std::string by;
    std::string kind;  // penalty, status, time, revoke, entries, stage, rules
    std::string car;
    std::string stage;
    std::string status;  // RIT, NP, SQ
    std::optional<int64_t> hundredths;
    std::string valueText;  // the value as the office typed it
    std::string before;
    std::string after;
    std::string reason;
    std::optional<int64_t> revokes;
    int64_t revokedBy = 0;
};

// Within a write: adds the decision and returns its number, or 0 on failure.
int64_t addDecision(OfficeFile& file, const Decision& d);

// Every decision, oldest first, with the revocation of each. Empty with
// file.problem set when the reading failed.
std::vector<Decision> readDecisions(OfficeFile& file);

// The decision numbered id, if there is one.
std::optional<Decision> decisionNumbered(OfficeFile& file, int64_t id);

// Within a write: the entry list replaced by `entries`, in their order.
bool replaceEntries(OfficeFile& file, const std::vector<OfficeEntry>& entries);

// Within a write: a stage's settings, replacing earlier ones.
bool setStage(OfficeFile& file, const OfficeStage& stage);

// Within a write: the rules.
bool setRules(OfficeFile& file, const OfficeRules& rules);

// One published issue, whole.
struct Publication {
    int64_t number = 0;
    std::string kind;  // provisional, official
    std::string after;
    std::string stamp;
    int64_t issuedAt = 0;
    std::string by;
    std::string text;  // as printed
    std::string pdf;   // the PDF's bytes
};

// The number the next issue takes (1 for the first).
int64_t nextIssue(OfficeFile& file);

// Within a write: the issue stored.
bool addPublication(OfficeFile& file, const Publication& p);

// The issue numbered n, if there is one.
std::optional<Publication> publicationNumbered(OfficeFile& file, int64_t n);
