// crboard's entry: options, then the face; and the CSV face.
#include <cstdio>
#include <ctime>
#include <iostream>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "board/board_console.h"
#include "board/board_csv.h"
#include "board/board_faces.h"
#include "board/journal_read.h"

int runBoardCsv(const BoardOptions& options) {
    JournalView view = readJournal(options.path, nullptr);
    if (!view.readable) {
        std::cerr << "crboard: " << view.problem << "\n";
        return 1;
    }
    const Text* stage = nullptr;
    for (const Text& s : view.stages) {
        if (s == options.stage) stage = &s;
    }
    for (const Text& s : view.stages) {
        if (!stage && stageNamed(s, options.stage)) stage = &s;
    }
    if (!stage) {
        std::cerr << "crboard: PROVA " << options.stage << " NON TROVATA\n";
        return 1;
    }
    int64_t now = static_cast<int64_t>(std::time(nullptr));
#ifdef _WIN32
    // The CSV's own CR LF line ends, not turned into CR CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::cout << stageCsv(buildStageBoard(*stage, view.sheets, now, options.limitMinutes));
    std::cout.flush();
    return std::cout ? 0 : 1;
}

int runBoard(int argc, const char* const* argv) {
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
        case BoardFace::screen:
            break;
    }
    return runBoardScreen(options);
}
