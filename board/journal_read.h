// Reading race direction's results journal (results.db, written by crbase)
// without ever writing to it, while crbase goes on writing: the stages named
// so far and the sheets of one stage or of all, as recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/text.h"
#include "link/record_types.h"

// One car line of a recorded sheet: its place on the sheet (1-5) and the car
// and time texts as received (code page 437 bytes).
struct JournalLine {
    int16_t position = 0;
    Text car;
    Text time;
};

// A recorded sheet. Texts as received; times in Unix seconds.
struct JournalSheet {
    SheetKind kind = SheetKind::start;
    Text stage;
    Text number;
    Text sender;
    int64_t arrived = 0;                 // first arrival
    int64_t lastArrived = 0;             // latest arrival of an identical copy
    int32_t repeats = 0;                 // identical copies that came again
    bool numberReused = false;           // an earlier sheet had this key and other lines
    std::optional<int32_t> numberValue;  // the sheet number, when its text is a number
    std::vector<JournalLine> lines;
};

// What one reading found.
struct JournalView {
    bool readable = false;
    Text problem;                      // when not readable: why, for the operator
    std::vector<Text> stages;          // every stage named by a sheet, in stage order
    Text latestStage;                  // the stage of the sheet recorded last
    std::vector<JournalSheet> sheets;  // the sheets read, in order of arrival
};

// Reads the journal at path in one read transaction: the stages, and the
// sheets of `stage` (of every stage when `stage` is null). A missing file, a
// file that is not a journal, a journal of another layout (crbase migrates an
// earlier one when it opens it), or one that cannot be read gives readable
// false and a problem text; an empty file is a journal without sheets.
JournalView readJournal(const std::string& path, const Text* stage);

struct sqlite3;

// What a reading does on the journal's connection, within its read
// transaction (bound parameters only), once the view has the stages.
using JournalReader = std::function<bool(sqlite3* db, const JournalView& view)>;

// Reads the journal as readJournal does, without its sheets: the stages, then
// whatever `more` reads. When `more` returns false the view is not readable
// and its problem says what SQLite said. `more` is not called when the
// journal cannot be read or is of another layout.
JournalView readJournalThen(const std::string& path, const JournalReader& more);

struct sqlite3_stmt;

// Within a reader, the sheets of one stage after another (the query made
// once for them all).
class StageSheets {
  public:
    explicit StageSheets(sqlite3* db);
    ~StageSheets();
    StageSheets(const StageSheets&) = delete;
    StageSheets& operator=(const StageSheets&) = delete;

    // The sheets of `stage`, in order of arrival, each with its lines, handed
    // to `each` one by one as they are read (so that no more than one is
    // held: each is read into the one before). False when SQLite fails.
    bool read(const Text& stage, const std::function<void(const JournalSheet&)>& each);

  private:
    sqlite3_stmt* query_ = nullptr;
};

// The value of a text that is a number as controls send stage and sheet
// numbers: a sign position (a blank, or '-') then up to nine digits (" 3"
// is 3); nothing for any other text.
std::optional<int64_t> controlNumber(const Text& t);

// Stage order: numbers by value (the stage texts as controls send them, a
// sign position then digits), then any other text by its bytes.
bool stageBefore(const Text& a, const Text& b);

// Whether a stage text is the stage the operator named ("3" names " 3").
bool stageNamed(const Text& stage, const std::string& name);

// The stage of `stages` that `name` names: the text itself, else the one
// stageNamed finds; null when none.
const Text* namedStage(const std::vector<Text>& stages, const std::string& name);

// What says that the journal (or the results office's file beside it) has
// changed: each file's place, size and time of change. A journal in WAL mode
// changes in its -wal file first; both are watched.
struct FileStamp {
    bool present = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
};

struct JournalStamp {
    FileStamp files[4];  // the journal, its -wal, office.db, its -wal
    bool operator==(const JournalStamp&) const = default;
};

// The stamp of the journal at path and of office.db in its folder.
JournalStamp journalStamp(const std::string& path);
