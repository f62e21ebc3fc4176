// The journal made again from "LOG": the sheet blocks read back from a log,
// the same journal as the live one, and crrebuild's handling of its files.
#include "server/rebuild.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "server/journal.h"
#include "server/log_blocks.h"
#include "server/sheet_texts.h"
#include "server/tests/journal_query.h"
#include "server/tests/server_fixture.h"

namespace {

// Checks that the journal can be made again from log text alone. One group feeds hand-built logs
// to sheetsInLog and compares the sheets it returns, flattened by describe into single strings. A
// second drives traffic through the running server, rebuilds the journal from the log that run
// left, and compares the rows of both databases. The last calls runRebuild with different
// arguments and starting files, and checks the exit status and what became of the journal.
const Text kRule = Text(48, '+') + "\r";
// Four spaces, the date, two spaces and the time make 24 characters before the CR.
// ForgedHeadingBeforeARealOne relies on that count to cut the CR off.
const Text kMoment = "    12-22-2026  14:05:09\r";

// The blocks race direction logs for a received line (without its CR), their
// headings at the fixed test time.
Text blocksOf(Text line) {
    Text t;
    for (const ReceivedSheet& s : takeSheets(line)) {
        t += "MESSAGGIO DA " + s.sender + kMoment + kRule + sheetStageLine(s);
        for (int n = 1; n <= kSheetLines; ++n) t += sheetCarLine(s, n);
        t += kRule;
    }
    return t;
}

// What a poll that brings the line whole adds to the log: its blocks, then
// the line raw.
Text logged(const Text& line) {
    return blocksOf(line) + line + "\r";
}

// "P|sender|stage|number|car,car,...|time,time,..."
Text describe(const LoggedSheet& l) {
    const ReceivedSheet& s = l.sheet;
    Text d = Text(s.kind == SheetKind::start ? "P" : "A") + "|" + s.sender + "|" + s.stage + "|" +
             s.sheetNumber + "|";
    // The comma goes before each member but the first, so empty members still hold their place:
    // cars 101, none and 7 B give "101,,7 B,,".
    for (int i = 0; i < kSheetLines; ++i) d += (i ? "," : "") + s.carNumbers[i];
    d += "|";
    for (int i = 0; i < kSheetLines; ++i) d += (i ? "," : "") + s.times[i];
    return d;
}

struct LogCase {
    const char* name;
    Text log;
    std::vector<Text> sheets;
};

// GoogleTest finds this by argument type and shows the case's name on a failure instead of dumping
// the object's bytes.
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

const Text kBanner = bannerAt("12-22-2026", "14:05:09") + "\r";
const Text kStartLine = "IW1PA> @P[ 3[ 1[101[[[[7 B[[[[";
const Text kStartSheet = "P|IW1PA| 3| 1|101,,7 B,,|,,,,";
const Text kFinishLine = "IW1AR> @A[ 3[ 12[101[10.25.3[[[[[[[105[12[00";
const Text kFinishSheet = "A|IW1AR| 3| 12|101,,,,105|10.25.3,,,,12[00";
// A block of car 666 that no line gave, and a line with no CALL> before it.
const Text kForgedLine = "PART1> @A[ 1[ 1[666[10.2[[[[[[[[";
const Text kForged = blocksOf(kForgedLine);
// The line race direction decoded when a forged block's heading ended a
// line begun in an earlier poll, and that line's own block.
const Text kPartLine = "PART1> @A[ 1[ 1[66";
const Text kPartSheet = "A|PART1| 1| 1|,,,,|,,,,66MESSAGGIO DA PART1    12-22-2026  14:05:09";

const LogCase kLogCases[] = {
    {"BlocksAmongOtherText",
     kBanner + "IW1> hello\r" + logged(kStartLine) + "\rNOTE:x\r\rMSG:y\r" + "IW1AR> %x\r" +
         "IW1AR> y\r" + logged(kFinishLine),
     {kStartSheet, kFinishSheet}},
    {"TwoSheetsAndACommentOfOnePoll",
     blocksOf(kStartLine) + "\rNOTE:x\r" + blocksOf(kFinishLine) + kStartLine + "\rIW1AR> %x\r" +
         kFinishLine + "\r",
     {kStartSheet, kFinishSheet}},
    // The start of the line came in an earlier poll, without its CR.
    {"HeadingAfterTheStartOfARawLine",
     kFinishLine.substr(0, 20) + blocksOf(kFinishLine) + kFinishLine.substr(20) + "\r",
     {kFinishSheet}},
    // Two blocks of the same sheet and the line once: one sheet.
    {"ALineAnswersOneBlock", blocksOf(kStartLine) + logged(kStartLine), {kStartSheet}},
    {"ABlockBeforeItsLineOnly", kStartLine + "\r" + blocksOf(kStartLine), {}},
    // Raw text shaped like blocks: over agw: every line after the first
    // starts with a callsign; over tcp: and serial: anything can come.
    {"RawTextShapedLikeABlockFromTheNode",
     "IW9> MESSAGGIO DA IW9" + kMoment + "IW9> " + kRule +
         "IW9> PARTENZA PROVA n.  1   FOGLIO n. 1\r" +
         "IW9> 1) 1\rIW9> 2) \rIW9> 3) \rIW9> 4) \rIW9> 5) \rIW9> " + kRule,
     {}},
    {"ForgedBlockOverTcp", kForged + "hello\r", {}},
    {"ForgedBlockBeforeAnotherSheet", kForged + logged(kStartLine), {kStartSheet}},
    {"ForgedBlockRightAfterARealOne",
     blocksOf(kStartLine) + kForged + kStartLine + "\r",
     {kStartSheet}},
    {"ForgedBlockWithALineThatNeverCame", kForged + kForgedLine.substr(0, 20) + "\r", {}},
    // The forged block's heading ended a line begun in an earlier poll: race
    // direction decoded that line; the rest after the forged block gives
    // car 666 only when joined to the start, which race direction never saw.
    {"ForgedBlockAfterTheStartOfALine",
     kPartLine + blocksOf(kPartLine + kForged.substr(0, kForged.find('\r'))) + kForged +
         "6[10.2[[[[[[[[\r",
     {kPartSheet}},
    // A poll of many sheets whose log lost one line: the others are taken.
    {"ALongRunWithALineLost",
     [] {
         Text blocks, lines;
         for (int n = 1; n <= 40; ++n) {
             const Text line =
                 "IW1PA> @P[ 3[ " + std::to_string(n) + "[" + std::to_string(n) + "[[[[[[[[[";
             blocks += blocksOf(line);
             if (n != 20) lines += line + "\r";
         }
         return blocks + lines;
     }(),
     [] {
         std::vector<Text> sheets;
         for (int n = 1; n <= 40; ++n) {
             const Text t = std::to_string(n);
             if (n != 20) sheets.push_back("P|IW1PA| 3| " + t + "|" + t + ",,,,|,,,,");
         }
         return sheets;
     }()},
    // A write the disk cut short after the start of a line, then room
    // again: the sheet whose line was cut is not known from the log.
    {"AfterAWriteCutShort",
     blocksOf(kStartLine) + kStartLine.substr(0, 20) + logged(kFinishLine),
     {kFinishSheet}},
    {"BlockCutShort", logged(kStartLine).substr(0, blocksOf(kStartLine).size() - 1), {}},
    {"BadMoment",
     "MESSAGGIO DA IW1PA    12-22-2026  14:0x:09\r" +
         logged(kStartLine).substr(logged(kStartLine).find(kRule)),
     {}},
    {"LineEndsOfLineFeeds", blocksOf(kStartLine) + kStartLine + "\n", {}},
    {"EmptyMembers", logged(">> @A[[[[[[[[[[[["), {"A||||,,,,|,,,,"}},
};

class LogBlocksTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogBlocksTest, SheetsAsTheLogHoldsThem) {
    const LogCase& c = GetParam();
    std::vector<Text> found;
    for (const LoggedSheet& l : sheetsInLog(c.log)) found.push_back(describe(l));
    // Comparing whole lists checks number and order too, so an extra sheet found in raw text fails
    // the case.
    EXPECT_EQ(found, c.sheets);
}

INSTANTIATE_TEST_SUITE_P(Logs, LogBlocksTest, ::testing::ValuesIn(kLogCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LogBlocks, TheHeadingsMomentIsLocalTime) {
    int64_t arrived = 0;
    // The two headings differ by one space between date and time; the second must be refused
    // because the layout is matched exactly.
    ASSERT_TRUE(headingArrival("MESSAGGIO DA IW1    12-22-2026  14:05:09\r", arrived));
    EXPECT_EQ(arrived, unixSeconds(TimeOfDay{2026, 12, 22, 14, 5, 9, 0}));
    EXPECT_FALSE(headingArrival("MESSAGGIO DA IW1    12-22-2026 14:05:09\r", arrived));
}

int rebuild(std::vector<const char*> args) {
    // runRebuild expects the program name first, as in main's argv. The list is taken by value, so
    // the insertion leaves the test case's own arguments alone.
    args.insert(args.begin(), "crrebuild");
    return runRebuild(static_cast<int>(args.size()), args.data());
}

// Both tables, every column, in order.
Rows wholeJournal(const std::string& path) {
    // The ids are compared as well, so the rebuild must store the sheets in the order in which the
    // live server did.
    Rows rows = query(path, "SELECT * FROM sheet ORDER BY id");
    Rows lines = query(path, "SELECT * FROM line ORDER BY sheet, position");
    rows.insert(rows.end(), lines.begin(), lines.end());
    return rows;
}

// A run's traffic: sheets, a repeat, a number used again, a sheet line split
// over two polls, comments and messages, raw text shaped like a block.
TEST_F(ServerTest, TheJournalMadeFromTheLogIsTheLiveOne) {
    startUp();
    const Text start = "IW1PA> @P[ 3[ 1[101[[102[[[[[[[\r";
    const Text finish = "IW1AR> @A[ 3[ 1[101[10.25.3[[[[[[[[\r";
    passWith(start + finish);
    // Moving the clock between passes gives later blocks a different moment in their heading,
    // which the rebuild can learn from the log alone.
    fixedTime.second = 20;
    passWith("IW1AR> %late\r" + start);
    fixedTime.second = 31;
    // Stage 3 sheet 1 again, now with car 111. The first pass ends without a CR, so the block is
    // logged after the start of its own raw line.
    passWith("IW1PA> @P[ 3[ 1[111[[[[");
    passWith("[[[[\rIW9> MESSAGGIO DA IW9    12-22-2026  14:05:09\r");
    fixedTime.minute = 7;
    passWith("IW1AR> @A[ 4[ 2[7[1.1[8[2.2[[[[[[9[x[y\rIW1AR> msg\r");
    // Five sheets were received but the repeated start sheet adds no row, leaving four. Without
    // this check two empty journals would also compare equal.
    ASSERT_EQ(query(kJournalFile, "SELECT id FROM sheet").size(), 4u);

    EXPECT_EQ(rebuild({"--db", "rebuilt.db"}), 0);
    EXPECT_EQ(wholeJournal("rebuilt.db"), wholeJournal(kJournalFile));
}

// The files present before crrebuild runs, and what must be true afterwards. dbInUse needs
// dbExists, because the second connection reads the sheet table.
struct CommandCase {
    const char* name;
    std::vector<const char*> args;
    bool logExists;
    bool dbExists;
    bool dbInUse;
    int status;
    bool rebuilt;  // results.db now holds the log's sheet
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class RebuildCommandTest : public ServerTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RebuildCommandTest, FilesAndExitStatus) {
    const CommandCase& c = GetParam();
    if (c.logExists) writeFile("LOG", logged(kStartLine));
    if (c.dbExists) {
        ASSERT_TRUE(journalOpen(kJournalFile));
        journalClose();
    }
    sqlite3* reader = nullptr;
    if (c.dbInUse) {
        ASSERT_EQ(sqlite3_open(kJournalFile, &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sheet;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    EXPECT_EQ(rebuild(c.args), c.status);
    if (reader) sqlite3_close(reader);
    EXPECT_FALSE(std::filesystem::exists("results.db.rebuilding"));
    if (c.rebuilt) {
        EXPECT_EQ(query(kJournalFile, "SELECT sender, stageText FROM sheet"),
                  (Rows{{"IW1PA", " 3"}}));
    } else if (c.dbExists) {
        EXPECT_EQ(query(kJournalFile, "SELECT id FROM sheet"), Rows{}) << "left as it was";
    } else {
        EXPECT_FALSE(std::filesystem::exists(kJournalFile));
    }
}

const CommandCase kCommandCases[] = {
    {"NewJournal", {}, true, false, false, 0, true},
    {"ExistingJournalKept", {}, true, true, false, 1, false},
    {"ExistingJournalReplaced", {"--replace"}, true, true, false, 0, true},
    {"JournalInUseKept", {"--replace"}, true, true, true, 1, false},
    {"NoLog", {}, false, false, false, 1, false},
    {"OtherLogNamed", {"--log", "missing"}, true, false, false, 1, false},
    {"UnknownArgument", {"--forget"}, true, false, false, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Command, RebuildCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A journal of two sheets, and a LOG that would make it worse.
enum class BadLog { lineFeeds, oneSheet, folder, fifo };

struct RefusalCase {
    const char* name;
    BadLog log;
    std::vector<const char*> args;
    int status;
    size_t sheetsAfter;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RebuildRefusalTest : public ServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RebuildRefusalTest, TheJournalIsNeverMadeWorse) {
    const RefusalCase& c = GetParam();
    const Text whole = logged(kStartLine) + logged(kFinishLine);
    writeFile("LOG", whole);
    ASSERT_EQ(rebuild({}), 0);
    const Rows before = wholeJournal(kJournalFile);
    ASSERT_EQ(query(kJournalFile, "SELECT id FROM sheet").size(), 2u);
    std::filesystem::remove("LOG");
    switch (c.log) {
        case BadLog::lineFeeds: {
            Text copy = whole;
            std::replace(copy.begin(), copy.end(), '\r', '\n');
            writeFile("LOG", copy);
            break;
        }
        case BadLog::oneSheet:
            writeFile("LOG", logged(kStartLine));
            break;
        case BadLog::folder:
            std::filesystem::create_directory("LOG");
            break;
        case BadLog::fifo:
#ifdef _WIN32
            GTEST_SKIP() << "Windows has no FIFO in a folder";
#else
            ASSERT_EQ(mkfifo("LOG", 0600), 0);
#endif
            break;
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<const char*> args = {"--replace"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(rebuild(args), c.status);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "no wait";
    EXPECT_FALSE(std::filesystem::exists("results.db.rebuilding"));
    EXPECT_EQ(query(kJournalFile, "SELECT id FROM sheet").size(), c.sheetsAfter);
    if (c.status != 0) {
        EXPECT_EQ(wholeJournal(kJournalFile), before) << "untouched";
    }
}

const RefusalCase kRefusalCases[] = {
    {"LineFeedsInsteadOfCRs", BadLog::lineFeeds, {}, 1, 2},
    {"LineFeedsForced", BadLog::lineFeeds, {"--force"}, 0, 0},
    {"FewerSheets", BadLog::oneSheet, {}, 1, 2},
    {"FewerSheetsForced", BadLog::oneSheet, {"--force"}, 0, 1},
    {"LogAFolder", BadLog::folder, {"--force"}, 1, 2},
    {"LogAFifo", BadLog::fifo, {"--force"}, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Refusals, RebuildRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
