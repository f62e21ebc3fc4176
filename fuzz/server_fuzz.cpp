// Fuzz target: everything race direction receives, in pieces as the driver
// hands them over, through the main loop's steps: serverPoll (line assembly,
// recognition, decodeSheetLine, sheet blocks, printer, journal queue), the raw
// text in the message window, finishReception (the log synced, the pass's
// sheets committed to the journal, the acknowledgements sent), the clock in
// row 1; with the log, the printer and the results journal as files in a
// scratch folder. The first byte chooses the pieces, the rest is what arrives.
//
// Checked after every piece: every received character was taken and nothing
// else; the line buffer holds only codes 32-255, at most its limit, exactly the
// tail of the stream since its last CR; `messageColour` is back to 15; no
// console call or file write failed; row 1 shows the title and the clock
// only; the window keeps its place and mark. At the end: the driver got one
// acknowledgement per sheet, each a plain addressed line without control
// characters (no received byte can make a command line for the driver); the
// log holds exactly what the window showed; the journal recorded every sheet
// (as a sheet of its own or a repeat), its texts as received; the sheets read
// back from the log are the sheets decoded, in order.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "link/driver.h"
#include "link/formats.h"
#include "server/journal.h"
#include "server/journal_queue.h"
#include "server/log.h"
#include "server/log_blocks.h"
#include "server/printout.h"
#include "server/reception.h"
#include "server/title_row.h"
#include "tests/support/fake_driver.h"

namespace {

constexpr uint8_t kMark = 219;

Text shown;
void showAndLog(const Text& text) {
    shown += text;
    logText(text);
}

Text fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// What the server should make of the stream: the line buffer as it must be,
// and the number of sheets (acknowledgements) of the lines completed so far.
struct Model {
    Text line;
    bool overflowed = false;
    size_t sheets = 0;
    std::vector<ReceivedSheet> decoded;

    void take(uint8_t code) {
        if (code > 31) {
            if (line.size() < kLineBufferLimit) {
                line.push_back(static_cast<char>(code));
            } else {
                overflowed = true;
            }
        }
        if (code != kCR) return;
        if (!overflowed) {
            // Each sheet of a line decoded from empty members.
            Text l = line;
            if (isStartSheetLine(l)) {
                decoded.emplace_back();
                decodeSheetLine(l, SheetKind::start, decoded.back());
                ++sheets;
            }
            if (isFinishSheetLine(l)) {
                decoded.emplace_back();
                decodeSheetLine(l, SheetKind::finish, decoded.back());
                ++sheets;
            }
        }
        line.clear();
        overflowed = false;
    }
};

void checkAcknowledgement(const Text& sent) {
    const Text marker = " RICEVUTO FOGLIO N. ";
    FUZZ_CHECK(sent.size() > 2 + marker.size() && sent.compare(0, 2, "s ") == 0);
    FUZZ_CHECK(sent.back() == kCR);
    for (size_t i = 0; i + 1 < sent.size(); ++i) FUZZ_CHECK(codeAt(sent, i) >= 32);
    FUZZ_CHECK(sent.find(marker) != Text::npos);
}

// The results journal, opened once per process (creating it costs more than
// the rest of an input), and a connection of the target's own to it that
// empties it before each input and looks at it afterwards.
sqlite3* journalReader(const std::string& path) {
    static sqlite3* db = [&path] {
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
        FUZZ_CHECK(journalOpen(path.c_str()));
        sqlite3* d = nullptr;
        FUZZ_CHECK(sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK);
        sqlite3_busy_timeout(d, 1000);
        return d;
    }();
    return db;
}

void emptyJournal(sqlite3* db) {
    FUZZ_CHECK(sqlite3_exec(db, "DELETE FROM line; DELETE FROM sheet;", nullptr, nullptr,
                            nullptr) == SQLITE_OK);
}

// Every text of the journal is at most a line long and free of control
// characters; every sheet is there once or counted as a repeat.
void checkJournal(sqlite3* db, size_t sheets) {
    const char* const queries[] = {"SELECT stage, number, sender FROM sheet",
                                   "SELECT car, time FROM line"};
    for (const char* sql : queries) {
        sqlite3_stmt* st = nullptr;
        FUZZ_CHECK(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st, i));
                const int n = sqlite3_column_bytes(st, i);
                FUZZ_CHECK(static_cast<size_t>(n) <= kLineBufferLimit);
                for (int j = 0; j < n; ++j) FUZZ_CHECK(bytes[j] >= 32);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_stmt* st = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db, "SELECT count(*) + coalesce(sum(repeats), 0) FROM sheet", -1,
                                  &st, nullptr) == SQLITE_OK);
    FUZZ_CHECK(sqlite3_step(st) == SQLITE_ROW);
    FUZZ_CHECK(static_cast<size_t>(sqlite3_column_int64(st, 0)) == sheets);
    sqlite3_finalize(st);
}

bool sameSheet(const ReceivedSheet& a, const ReceivedSheet& b) {
    bool same = a.kind == b.kind && a.sender == b.sender && a.stage == b.stage &&
                a.sheetNumber == b.sheetNumber;
    for (int i = 0; i < kSheetLines; ++i) {
        same = same && a.carNumbers[i] == b.carNumbers[i] &&
               (a.kind == SheetKind::start || a.times[i] == b.times[i]);
    }
    return same;
}

// The sheets read back from the log (what crrebuild and crbase's start take)
// are exactly those decoded, in order.
void checkLogReading(const Text& log, const std::vector<ReceivedSheet>& decoded) {
    const std::vector<LoggedSheet> logged = sheetsInLog(log);
    FUZZ_CHECK(logged.size() == decoded.size());
    for (size_t i = 0; i < logged.size(); ++i) FUZZ_CHECK(sameSheet(logged[i].sheet, decoded[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzInScratchFolder inScratch;
    const std::string& folder = fuzzScratchFolder();
    const std::string printerPath = folder + "/prn";
    const std::string journalPath = folder + "/" + kJournalFile;
    ::unlink(kLogFile);
    ::unlink(printerPath.c_str());

    // Race direction after its start-up: printer and log open, the working
    // screen drawn, the window from row 2.
    fuzzResetConsole();
    selectWindowVariant(WindowVariant::server);
    selectEditorVariant(EditorVariant::server);
    FakeDriver driver;
    useDriver(&driver);
    openPrinterChannel(printerPath);
    openLog();
    sqlite3* journal = journalReader(journalPath);
    emptyJournal(journal);
    FUZZ_CHECK(errorFlag == 0);
    shown.clear();
    setLogHandOff(showAndLog);
    resetReception();
    drawWorkingScreen();
    drawClock();
    const Screen start = screen;

    Model model;
    FuzzSplitter splitter(data[0], data + 1, size - 1);
    Text piece;
    while (splitter.next(piece)) {
        driver.receive(piece);
        serverPoll();
        FUZZ_CHECK(receivedText == piece);
        FUZZ_CHECK(driver.incoming.empty());
        for (char ch : piece) model.take(static_cast<uint8_t>(ch));
        FUZZ_CHECK(lineBuffer == model.line);
        FUZZ_CHECK(lineBuffer.size() <= kLineBufferLimit);
        FUZZ_CHECK(messageColour == 15);
        FUZZ_CHECK(!journalFailed());

        showMessage(receivedText);
        finishReception();
        FUZZ_CHECK(journalWaiting() == 0 && !journalFailed());
        drawClock();
        FUZZ_CHECK(errorFlag == 0);
        FUZZ_CHECK(std::memcmp(start.cells[0], screen.cells[0], sizeof screen.cells[0]) == 0);
        FUZZ_CHECK(windowRow >= 2 && windowRow <= kRows);
        FUZZ_CHECK(windowColumn >= 1 && windowColumn <= kColumns);
        FUZZ_CHECK(cellAt(windowRow, windowColumn).code == kMark);
        FUZZ_CHECK(screen.areaTop == 2 && screen.areaBottom == kRows);
    }

    // One acknowledgement per decoded sheet, and nothing else sent.
    size_t acknowledgements = 0;
    for (const Text& sent : driver.sentTexts()) {
        if (sent.empty()) continue;
        checkAcknowledgement(sent);
        ++acknowledgements;
    }
    FUZZ_CHECK(acknowledgements == model.sheets);
    FUZZ_CHECK(driver.sent.find('\x1b') == Text::npos);

    closeLog();
    closePrinterChannel();
    FUZZ_CHECK(fileText(kLogFile) == shown);
    checkJournal(journal, model.sheets);
    checkLogReading(fileText(kLogFile), model.decoded);
    setLogHandOff(nullptr);
    useDriver(nullptr);
    return 0;
}
