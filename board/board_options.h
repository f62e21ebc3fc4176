// crboard's command line: where the journal is, the limit past which a car on
// the stage is marked, and which face to show.
//
//   crboard [--db PATH] [--limit MINUTES]
//           [--web PORT | --csv STAGE | --csv TOTALE [--class CLASS]
//            | --export DIR [--every SECONDS]]
#pragma once

#include <cstdint>
#include <string>

enum class BoardFace { screen, web, csv, exported };

inline constexpr int32_t kDefaultLimitMinutes = 30;
inline constexpr int32_t kLongestLimitMinutes = 24 * 60;
inline constexpr int32_t kLongestEverySeconds = 24 * 3600;

struct BoardOptions {
    std::string path = "results.db";
    int32_t limitMinutes = kDefaultLimitMinutes;  // 0: none
    BoardFace face = BoardFace::screen;
    int32_t port = 0;          // --web; 0 takes a free port
    std::string stage;         // --csv
    std::string carClass;      // --class: the standings of that class alone
    std::string exportDir;     // --export
    int32_t everySeconds = 0;  // --every; 0: export once
    bool help = false;         // --help
};

// What --csv takes for the overall standings instead of a stage.
inline constexpr const char* kStandingsName = "TOTALE";

// The usage line.
extern const char* const kBoardUsage;

// Reads the arguments after the program name into options. Returns false
// with a message in problem when an option is unknown, lacks its value or
// has a value out of range, when more than one of --web, --csv and --export
// is given, --every without --export, or --class without --csv TOTALE.
bool parseBoardOptions(int argc, const char* const* argv, BoardOptions& options,
                       std::string& problem);
