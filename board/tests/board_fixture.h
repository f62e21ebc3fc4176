// A results journal prepared for a board test: a scratch folder, the journal
// open in it, and sheets recorded at chosen arrival times.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/journal.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sheet_lines.h"

class JournalFixture {
  public:
    ScratchDir dir;
    std::string path = dir.file("results.db");

    JournalFixture() { EXPECT_TRUE(journalOpen(path.c_str())); }
    ~JournalFixture() { journalClose(); }

    // Records a sheet decoded from its delivered line.
    void record(const Text& sender, SheetKind kind, const Text& stage, const Text& number,
                const std::vector<CarLine>& lines, int64_t arrived) {
        EXPECT_TRUE(journalSheet(decodedSheet(sender, kind, stage, number, lines), arrived));
    }
    void start(const Text& stage, const Text& number, const std::vector<Text>& cars,
               int64_t arrived, const Text& sender = "I1PA") {
        std::vector<CarLine> lines;
        for (const Text& c : cars) lines.push_back({c, ""});
        record(sender, SheetKind::start, stage, number, lines, arrived);
    }
    void finish(const Text& stage, const Text& number, const std::vector<CarLine>& lines,
                int64_t arrived, const Text& sender = "I1AR") {
        record(sender, SheetKind::finish, stage, number, lines, arrived);
    }
};
