// crboard's entry: options, then the face; and the CSV face.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "board/board_console.h"
#include "board/board_csv.h"
#include "board/board_export.h"
#include "board/board_faces.h"
#include "board/journal_read.h"
#include "board/office_read.h"
#include "board/results.h"

namespace {

// Whether the entry list has a car of the class.
bool hasClass(const Office& office, const std::string& carClass) {
    return std::any_of(office.entries.begin(), office.entries.end(),
                       [&](const OfficeEntry& e) { return e.carClass == carClass; });
}

// Says what stops the CSV on standard error; the exit status.
int failed(const std::string& problem) {
    std::cerr << "crboard: " << problem << "\n";
    return 1;
}

}  // namespace

int runBoardCsv(const BoardOptions& options) {
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    Office office = readOffice(officeBeside(options.path));
#ifdef _WIN32
    // The CSV's own CR LF line ends, not turned into CR CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (!options.carClass.empty() && !hasClass(office, options.carClass)) {
        return failed("CLASSE " + options.carClass + " NON TROVATA NEGLI ISCRITTI");
    }
    if (options.stage == kStandingsName) {
        JournalResults r;
        JournalView view = readResults(options.path, now, options.limitMinutes, office, r);
        if (!view.readable) return failed(view.problem);
        std::cout << standingsCsv(
            options.carClass.empty() ? r.standings : standings(r.tally, office, options.carClass),
            office);
    } else {
        StageBoard board;
        JournalView view =
            readStageBoard(options.path, options.stage, now, options.limitMinutes, office, board);
        if (!view.readable) return failed(view.problem);
        if (board.stage.empty()) return failed("PROVA " + options.stage + " NON TROVATA");
        std::cout << stageCsv(board, classifyStage(board, office), office);
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

int runBoard(int argc, const char* const* argv) {
    // A reader that goes away mid-answer (a browser's connection, a pipe into
    // head) makes a write fail, never ends the program.
#ifndef _WIN32
    signal(SIGPIPE, SIG_IGN);
#endif
    BoardOptions options;
    std::string problem;
    if (!parseBoardOptions(argc, argv, options, problem)) {
        std::cerr << "crboard: " << problem << "\n" << kBoardUsage << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << kBoardUsage << "\n";
        return 0;
    }
    switch (options.face) {
        case BoardFace::web:
            return runBoardWeb(options);
        case BoardFace::csv:
            return runBoardCsv(options);
        case BoardFace::exported:
            return runBoardExport(options);
        case BoardFace::screen:
            break;
    }
    return runBoardScreen(options);
}
