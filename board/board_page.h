// The board as a web page for a projector at race direction: large type,
// refreshing itself every few seconds. Every stage at a glance (its counts,
// the cars on it, how many lines need a look), or one stage in full: on the
// stage, finished, started, finished without start, lines without a car,
// sheets that came again.
// Received texts are converted from code page 437 and HTML-escaped: they are
// data, never markup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/journal_read.h"
#include "board/stage_board.h"

inline constexpr int kPageRefreshSeconds = 5;

// The whole page. `view` is what the journal reading found (its problem is
// shown when it is not readable); `boards` the stages to show, in order;
// `selected` the stage asked for, shown in full (null: every stage at a
// glance). `now` is the time of the page.
std::string boardPage(const JournalView& view, const std::vector<StageBoard>& boards,
                      const Text* selected, int64_t now, int32_t limitMinutes);

// Reads the journal at path and gives its page: the stage named `stage`
// (exactly, or as the operator writes it: "3" for " 3"), or every stage when
// it is null. A stage the journal does not name shows every stage.
std::string journalPage(const std::string& path, const std::string* stage, int64_t now,
                        int32_t limitMinutes);

// The text with &, <, >, " and ' written as character references.
std::string htmlEscape(const std::string& text);

// Every byte of the text that is not a letter or digit as %XX, for a query
// value.
std::string percentEncode(const Text& text);
