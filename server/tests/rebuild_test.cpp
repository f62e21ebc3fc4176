// The journal made again from "LOG": the sheet blocks read back from a log,
// the same journal as the live one, and crrebuild's handling of its files.
#include "server/rebuild.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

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

// A block as the server logs it, its heading at the fixed test time.
Text block(SheetKind kind, const Text& sender, const Text& stage, const Text& number,
           std::vector<Text> cars, std::vector<Text> times = {}) {
    ReceivedSheet s;
    s.kind = kind;
    s.sender = sender;
    s.stage = stage;
    s.sheetNumber = number;
    // Members beyond the given cars stay empty, so a case lists just the leading ones. A case may
    // give at most kSheetLines cars, the number describe reads back.
    for (size_t i = 0; i < cars.size(); ++i) s.carNumbers[i] = cars[i];
    for (size_t i = 0; i < times.size(); ++i) s.times[i] = times[i];
    Text t = "MESSAGGIO DA " + sender + kMoment + kRule + sheetStageLine(s);
    // Car lines are numbered from 1, while carNumbers and times are indexed from 0.
    for (int n = 1; n <= kSheetLines; ++n) t += sheetCarLine(s, n);
    return t + kRule;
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
// The gap at car 2, the leading spaces in " 3" and " 1" and the space inside "7 B" must all come
// back unchanged from the log.
const Text kStartBlock = block(SheetKind::start, "IW1PA", " 3", " 1", {"101", "", "7 B"});
const Text kStartSheet = "P|IW1PA| 3| 1|101,,7 B,,|,,,,";
// The last time holds a "[", the separator of the raw sheet line. Inside a logged block it is
// plain text and must survive reading.
const Text kFinishBlock = block(SheetKind::finish, "IW1AR", " 3", " 12", {"101", "", "", "", "105"},
                                {"10.25.3", "", "", "", "12[00"});
const Text kFinishSheet = "A|IW1AR| 3| 12|101,,,,105|10.25.3,,,,12[00";

// A heading may begin in the middle of a line, and where two share one line the later counts: the
// forged one has lost its CR, so it runs into the real heading, and the sheet is still IW1PA's. A
// block lacking just its final CR gives no sheet, nor does one with a letter in its time. A
// complete block with every member empty does give one.
const LogCase kLogCases[] = {
    {"BlocksAmongOtherText",
     kBanner + "IW1> hello\r" + kStartBlock + "IW1PA> @P[ 3[ 1[101[[[[7 B[[[[\r" +
         "\rNOTE:x\r\rMSG:y\r" + kFinishBlock + "IW1AR> ...\r",
     {kStartSheet, kFinishSheet}},
    // The start of the sheet's line came in an earlier poll, without its CR.
    {"HeadingAfterTheStartOfARawLine",
     "IW1AR> @A[ 3[ 12[101[10" + kFinishBlock + ".25.3\r",
     {kFinishSheet}},
    // Raw text can open a line with anything, but every later line starts
    // with its sender's callsign.
    {"RawTextShapedLikeABlock",
     "IW9> MESSAGGIO DA IW9" + kMoment + "IW9> " + kRule +
         "IW9> PARTENZA PROVA n.  1   FOGLIO n. 1\r" +
         "IW9> 1) 1\rIW9> 2) \rIW9> 3) \rIW9> 4) \rIW9> 5) \rIW9> " + kRule,
     {}},
    {"ForgedHeadingBeforeARealOne",
     "IW9> MESSAGGIO DA FAKE" + kMoment.substr(0, 24) + kStartBlock,
     {kStartSheet}},
    {"BlockCutShort", kStartBlock.substr(0, kStartBlock.size() - 1), {}},
    {"BadMoment",
     "MESSAGGIO DA X    12-22-2026  14:0x:09\r" + kStartBlock.substr(kStartBlock.find(kRule)),
     {}},
    {"EmptyMembers", block(SheetKind::finish, "", "", "", {}), {"A||||,,,,|,,,,"}},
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
    if (c.logExists) writeFile("LOG", kStartBlock);
    if (c.dbExists) {
        // Opening and closing creates a journal with its tables but no rows, so one left untouched
        // can be told from one rebuilt out of kStartBlock.
        ASSERT_TRUE(journalOpen(kJournalFile));
        journalClose();
    }
    sqlite3* reader = nullptr;
    if (c.dbInUse) {
        ASSERT_EQ(sqlite3_open(kJournalFile, &reader), SQLITE_OK);
        // SQLite puts off reading the file until the first statement, so the query is what makes
        // this connection really use the journal.
        ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sheet;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    EXPECT_EQ(rebuild(c.args), c.status);
    // The connection has to stay open until rebuild returns; closed earlier, JournalInUseKept
    // would be the same as ExistingJournalReplaced.
    if (reader) sqlite3_close(reader);
    // The working file must be gone after a failure as well as after a success.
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

// Status 0 means rebuilt, 1 that the journal could not be made or was kept, and 2 an argument not
// understood. OtherLogNamed has a good "LOG" in place, which shows that a missing named log is not
// replaced by the default one.
const CommandCase kCommandCases[] = {
    {"NewJournal", {}, true, false, false, 0, true},
    {"ExistingJournalKept", {}, true, true, false, 1, false},
    {"ExistingJournalReplaced", {"--replace"}, true, true, false, 0, true},
    {"JournalInUseKept", {"--replace"}, true, true, true, 1, false},
    {"NoLog", {}, false, false, false, 1, false},
    {"OtherLogNamed", {"--log", "missing"}, true, false, false, 1, false},
    {"UnknownArgument", {"--force"}, true, false, false, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Command, RebuildCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
