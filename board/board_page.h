// The board as a web page for a projector at race direction: large type,
// refreshing itself every few seconds. The front page: the overall standings
// and every stage at a glance (its leaders, the cars on it, how many lines
// need a look); one stage in full: its classification, on the stage,
// finished, started, finished without start, unreadable and differing times,
// lines without a car, missing sheet numbers, sheets that came again.
// Received texts are converted from code page 437 and HTML-escaped: they are
// data, never markup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/journal_read.h"
#include "board/office.h"
#include "board/results.h"
#include "board/stage_board.h"

inline constexpr int kPageRefreshSeconds = 5;
inline constexpr size_t kStandingsShown = 50;  // the standings on the front page
// The most rows of one list on a stage's page (the CSV has every one): a
// page's size is bounded whatever the journal holds.
inline constexpr size_t kPageRows = 1000;

// Where a page's links lead: the pages crboard --web serves ("/",
// "/?prova=3", "/?prova=TOTALE"), or the files of an export ("index.html",
// "prova-3.html", "totale.html").
enum class PageLinks { web, files };

// A page and its HTTP status.
struct PageAnswer {
    int status = 200;
    std::string html;
};

// An issue the results office published, as the front page lists it: its
// PDF's file (beside the page) and its stamp and time of issue (UTF-8; empty
// when the office's record does not say).
struct PublishedIssue {
    int64_t number = 0;
    std::string file;
    std::string stamp;
    std::string issuedAt;
};

// Every page shows what the results office gives: the crews and classes of
// its entry list beside the cars, its decisions with their reasons, and,
// above each classification, that it is not the office's (kNotOfficial) with
// the latest issue.
//
// The front page: the overall standings (their first kStandingsShown cars),
// and each stage's leaders, cars on the stage and how much needs a look.
// `view` is the reading `r` was worked out from (its problem is shown when it
// is not readable). `now` is the time of the page. The issues `published`
// are listed with a link to each.
std::string frontPage(const JournalView& view, const JournalResults& r, int64_t now,
                      int32_t limitMinutes, PageLinks links, const Office& office = Office{},
                      const std::vector<PublishedIssue>& published = {});

// The overall standings in full.
std::string standingsPage(const JournalView& view, const Standings& standings, int64_t now,
                          int32_t limitMinutes, PageLinks links, const Office& office = Office{});

// One stage in full: its classification, on the stage, finished, started,
// and every list that needs a look, each list up to kPageRows rows.
std::string stagePage(const JournalView& view, const StageBoard& board,
                      const StageClassification& classification, int64_t now, int32_t limitMinutes,
                      PageLinks links, const Office& office = Office{});
// The same with the office's entry list looked up already (one for every
// stage of an export).
std::string stagePage(const JournalView& view, const StageBoard& board,
                      const StageClassification& classification, int64_t now, int32_t limitMinutes,
                      PageLinks links, const Office& office, const Entries& entries);

// Reads the journal at path and gives the page asked for: the front page when
// `stage` is null; the standings for "TOTALE"; else the stage it names
// (exactly, or as the operator writes it: "3" for " 3"), or 404 with the
// short page when it names none.
PageAnswer journalPage(const std::string& path, const std::string* stage, int64_t now,
                       int32_t limitMinutes, PageLinks links = PageLinks::web,
                       const Office& office = Office{});

// The file a stage's page is exported to: "prova-3.html", "prova-1X.html"; a
// stage text with anything but letters and digits (after the sign position
// of a number) by its bytes in hexadecimal ("prova-x332f31.html" for "3/1").
std::string stageFileName(const Text& stage);

// The text with &, <, >, " and ' written as character references.
std::string htmlEscape(const std::string& text);

// Every byte of the text that is not a letter or digit as %XX, for a query
// value.
std::string percentEncode(const Text& text);
