// The CSV for the results office: quoting, formula neutralising, the rows of
// a stage, and the --csv face of the real program.
#include "board/board_csv.h"

#include <gtest/gtest.h>

#include "board/journal_read.h"
#include "board/results.h"
#include "board/tests/board_fixture.h"
#include "tests/support/child_process.h"

namespace {

// The checks climb from a single field to the whole program: csvField alone, then stageCsv and
// standingsCsv on journals that JournalFixture records and readJournal or readResults reads back,
// and last crboard run as a child process. Rows are compared as exact text, so column order,
// quotes, empty columns and the CRLF at each row's end are all held fixed. OfficeRally gives the
// two tests with crews and decisions the same starting data, which each may alter in its own copy.
TEST(CsvField, QuotedAndNeutralised) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"101", "\"101\""},        {"", "\"\""},
        {"a\"b", "\"a\"\"b\""},    {"a,b\r\nc", "\"a,b\r\nc\""},
        {"=1+2", "\"'=1+2\""},     {"+39", "\"'+39\""},
        {"-3", "\"'-3\""},         {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},     {"\r=1", "\"'\r=1\""},
        {" =1", "\"' =1\""},  // a spreadsheet skips the blanks before a formula
        {"   +39", "\"'   +39\""}, {"  @A1", "\"'  @A1\""},
        {" -3", "\"' -3\""},       {"  101", "\"  101\""},
        {"   ", "\"   \""},        {" 1=2", "\" 1=2\""},
        {"1=2", "\"1=2\""},        {"\"=1", "\"\"\"=1\""},
    };
    for (const Case& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

TEST(StageCsv, OneRowPerLineOfTheBoard) {
    // Car 101 arrives twice, 102 once and =2+3 not at all, so this one start sheet feeds the
    // finish, repeat and late rows below.
    JournalFixture j;
    j.start(" 3", " 1", {"101", "=2+3", "102"}, 1000);
    // One sheet with four kinds of line: a good time, a car number with a byte outside ASCII and a
    // time that cannot be read, a time without a car, and a time without tenths. The byte 0x82
    // must come out as the UTF-8 pair c3 a9.
    j.finish(" 3", " 4", {{"101", "10.25.3"}, {"7\x82", "-1"}, {"", "10.40.0"}, {"102", "10.20"}},
             1600);
    // The same time for 101 in another spelling is still a second arrival: it gets its own row,
    // without position or gap. Numbers 4 and 6 are the only finish sheets from I1AR, which leaves
    // 1-3 and 5 to be reported missing.
    j.finish(" 3", " 6", {{"101", "10:25.3"}}, 1700, "I1AR");
    Text stage = " 3";
    JournalView view = readJournal(j.path, &stage);
    // The clock stands 45 minutes after the start sheet and the limit is 30, so =2+3, with no
    // finish, is late and MINUTI says 45.
    StageBoard board = buildStageBoard(stage, view.sheets, 1000 + 45 * 60, 30);
    std::string csv = stageCsv(board, classifyStage(board));
    std::string when1000 = dateTimeText(1000), when1600 = dateTimeText(1600),
                when1700 = dateTimeText(1700);
    // The order of the rows is checked too: ranked finishes, the repeat, the unreadable time, the
    // late car, the starts, the line without a car, the missing sheets. The gap of 101 is 625.30 -
    // 620.00 = 5.30. Car numbers and times are quoted text, so they pass through the apostrophe
    // rule: =2+3 and -1 both gain one.
    EXPECT_EQ(csv,
              "\"PROVA\",\"STATO\",\"POSIZIONE\",\"AUTO\",\"TEMPO\",\"SECONDI\",\"DISTACCO\","
              "\"FOGLIO\",\"MITTENTE\",\"RIGA\",\"ARRIVO FOGLIO\",\"MINUTI\",\"DA VEDERE\","
              "\"PILOTA\",\"NAVIGATORE\",\"CLASSE\",\"MOTIVO\",\"POSIZIONE CLASSE\",\"DISTACCO "
              "CLASSE\"\r\n"
              "3,\"ARRIVATO\",1,\"102\",\"10.20\",620.00,0.00,4,\"I1AR\",4,\"" +
                  when1600 +
                  "\",,\"\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"ARRIVATO\",2,\"101\",\"10.25.3\",625.30,5.30,4,\"I1AR\",1,\"" +
                  when1600 +
                  "\",,\"\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"ARRIVATO ANCORA\",,\"101\",\"10:25.3\",625.30,,6,\"I1AR\",1,\"" +
                  when1700 +
                  "\",,\"\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"TEMPO ILLEGGIBILE\",,\"7\xc3\xa9\",\"'-1\",,,4,\"I1AR\",2,\"" +
                  when1600 +
                  "\",,\"NUMERO\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"IN RITARDO\",,\"'=2+3\",\"\",,,1,\"I1PA\",2,\"" +
                  when1000 +
                  "\",45,\"NUMERO\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"PARTITO\",,\"101\",\"\",,,1,\"I1PA\",1,\"" +
                  when1000 +
                  "\",,\"\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"PARTITO\",,\"'=2+3\",\"\",,,1,\"I1PA\",2,\"" +
                  when1000 +
                  "\",,\"NUMERO\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"PARTITO\",,\"102\",\"\",,,1,\"I1PA\",3,\"" +
                  when1000 +
                  "\",,\"\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"RIGA NON ATTRIBUITA\",,\"\",\"10.40.0\",640.00,,4,\"I1AR\",3,\"" +
                  when1600 +
                  "\",,\"\",\"\",\"\",\"\",\"\",,\r\n"
                  "3,\"FOGLI MANCANTI ARRIVO\",,\"\",\"\",,,\"1-3, "
                  "5\",\"I1AR\",,\"\",,\"\",\"\",\"\",\"\",\"\",,\r\n");
}

TEST(StandingsCsv, ClassifiedThenIncomplete) {
    JournalFixture j;
    j.finish(" 1", " 1", {{"1", "10.00.0"}, {"2", "9.00.0"}, {"3", "9.30.0"}}, 1000);
    // Cars 1 and 2 have both stages: 10:00.0 + 5:00.0 = 15:00.0 and 9:00.0 + 7:00.5 = 16:00.5, a
    // gap of 60.50. Car 3 lacks stage 2 and 3B lacks stage 1, so neither gets a position, and 3B
    // with 60.00 is listed above 3 with 570.00.
    j.finish(" 2", " 1", {{"1", "5.00.0"}, {"2", "7.00.5"}, {"3B", "1.00.0"}}, 2000);
    JournalResults r;
    ASSERT_TRUE(readResults(j.path, 3000, 30, Office{}, r).readable);
    std::string csv = standingsCsv(r.standings);
    EXPECT_EQ(
        csv,
        "\"STATO\",\"POSIZIONE\",\"AUTO\",\"TEMPO\",\"SECONDI\",\"DISTACCO\",\"PROVE\","
        "\"PROVE MANCANTI\",\"DA VEDERE\",\"CLASSE\",\"POSIZIONE CLASSE\",\"DISTACCO CLASSE\","
        "\"PILOTA\",\"NAVIGATORE\",\"PENALITA\",\"MOTIVO\"\r\n"
        "\"CLASSIFICATO\",1,\"1\",\"15:00.0\",900.00,0.00,2,\"\",\"\",\"\",,,\"\",\"\",,\"\"\r\n"
        "\"CLASSIFICATO\",2,\"2\",\"16:00.5\",960.50,60.50,2,\"\",\"\",\"\",,,\"\",\"\",,\"\"\r\n"
        "\"INCOMPLETO\",,\"3B\",\"1:00.0\",60.00,,1,\"1\",\"NUMERO\",\"\",,,\"\",\"\",,\"\"\r\n"
        "\"INCOMPLETO\",,\"3\",\"9:30.0\",570.00,,1,\"2\",\"\",\"\",,,\"\",\"\",,\"\"\r\n");
}

// A rally with the office's entry list and decisions: the crews, classes,
// reasons, and the marks of each stage.
struct OfficeRally {
    JournalFixture j;
    Office office;

    OfficeRally() {
        j.start(" 1", " 1", {"1", "2", "3"}, 1000);
        j.finish(" 1", " 1", {{"1", "5.00.0"}, {"2", "5.10.0"}, {"3", "5.20.0"}}, 1400);
        j.start(" 2", " 1", {"1", "2", "3"}, 2000);
        office.entries = {{"1", "Rossi", "Bianchi", "", "A"},
                          {"2", "Verdi", "Neri", "", "B"},
                          {"3", "Galli", "", "", "A"}};
        // Amounts are in hundredths of a second: 3000 is 30 seconds on stage 1. The second penalty
        // names no stage, so it counts in the standings but leaves the stage time of car 3 alone.
        office.penalties = {{1, "1", "1", 3000, "partenza anticipata"},
                            {3, "3", "", 1000, "=ritardo"}};
        office.statuses = {{2, "2", CarStatus::retired, "2", "uscita di strada"}};
    }
};

TEST(StageCsv, TheOfficesCrewsAndDecisionsAndTheStagesMarks) {
    OfficeRally r;
    Text stage = " 1";
    JournalView view = readJournal(r.j.path, &stage);
    StageBoard one = buildStageBoard(stage, view.sheets, 3000, 30, r.office);
    std::string csv = stageCsv(one, classifyStage(one, r.office), r.office);
    // The offset just past the header's CRLF, so the next check proves that PROVA LIBERA is the
    // first row and not merely present.
    size_t second = csv.find("\r\n") + 2;
    EXPECT_EQ(
        csv.find("1,\"PROVA LIBERA\",,\"\",\"\",,,,\"\",,\"\",,\"\",\"\",\"\",\"\",\"\",,\r\n"),
        second)
        << csv;
    // With the penalty car 1 has 300 + 30 = 330.00, against 310.00 for car 2 and 320.00 for car 3:
    // 20.00 behind the winner and 10.00 behind the first of class A.
    EXPECT_NE(
        csv.find("1,\"ARRIVATO\",3,\"1\",\"5.00.0\",330.00,20.00,1,\"I1AR\",1,\"" +
                 dateTimeText(1400) + "\",,\"\",\"Rossi\",\"Bianchi\",\"A\",\"\",2,10.00\r\n"),
        std::string::npos)
        << "third on the stage, second in A behind 3" << csv;
    EXPECT_NE(csv.find("\"Verdi\",\"Neri\",\"B\",\"\",1,0.00\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("1,\"DECISIONE\",,\"1\",\"PENALITA' 0:30.0\",30.00,,,\"\",,\"\",,\"\","
                       "\"Rossi\",\"Bianchi\",\"A\",\"partenza anticipata\",,\r\n"),
              std::string::npos)
        << csv;

    stage = " 2";
    view = readJournal(r.j.path, &stage);
    // 31 minutes after the start, one over the limit: car 1 is late, while car 2, started on the
    // same sheet, is shown as retired instead.
    StageBoard two = buildStageBoard(stage, view.sheets, 2000 + 31 * 60, 30, r.office);
    csv = stageCsv(two, classifyStage(two, r.office), r.office);
    EXPECT_EQ(csv.find("PROVA LIBERA"), std::string::npos);
    EXPECT_NE(csv.find("2,\"IN RITARDO\",,\"1\""), std::string::npos);
    EXPECT_NE(csv.find("2,\"RITIRATA\",,\"2\""), std::string::npos);
    EXPECT_NE(csv.find("2,\"DECISIONE\",,\"2\",\"RITIRATA\",,,,\"\",,\"\",,\"\",\"Verdi\","
                       "\"Neri\",\"B\",\"uscita di strada\",,\r\n"),
              std::string::npos)
        << csv;
}

TEST(StandingsCsv, ClassesCrewsPenaltiesAndReasons) {
    OfficeRally r;
    // Without this car 2 would still be retired; the test needs it classified, as the leader.
    r.office.statuses.clear();
    JournalResults results;
    ASSERT_TRUE(readResults(r.j.path, 3000, 30, r.office, results).readable);
    std::string csv = standingsCsv(results.standings, r.office);
    EXPECT_NE(csv.find("\"CLASSIFICATO\",1,\"2\",\"5:10.0\",310.00,0.00,1,\"\",\"\",\"B\",1,0.00,"
                       "\"Verdi\",\"Neri\",,\"\"\r\n"),
              std::string::npos)
        << csv;
    // Cars 1 and 3 tie on 330.00, as 300 + 30 and 320 + 10, yet 3 is placed ahead. Stage 2 has no
    // finishes, so PROVE counts one stage and nobody is incomplete.
    EXPECT_NE(csv.find("\"CLASSIFICATO\",3,\"1\",\"5:30.0\",330.00,20.00,1,\"\",\"\",\"A\",2,0.00,"
                       "\"Rossi\",\"Bianchi\",,\"\"\r\n"),
              std::string::npos)
        << "3 leads class A by 0.00: its 5:20.0 and 10 s on no stage" << csv;
    EXPECT_NE(csv.find("\"DECISIONE\",,\"3\",\"PENALITA' 0:10.0\",,,,\"\",\"\",\"A\",,,\"Galli\","
                       "\"\",10.00,\"'=ritardo\"\r\n"),
              std::string::npos)
        << csv;
    // Standings for one class are numbered afresh: car 3, second overall, becomes first.
    std::string classA = standingsCsv(standings(results.tally, r.office, "A"), r.office);
    EXPECT_EQ(classA.find("\"2\""), std::string::npos) << "class A alone";
    EXPECT_NE(classA.find("\"CLASSIFICATO\",1,\"3\""), std::string::npos) << classA;
}

struct Ran {
    // Stays -1 when the program cannot be started, which matches none of the exit statuses
    // expected below.
    int status = -1;
    std::string out;
};

Ran crboard(const std::vector<std::string>& args) {
    ChildProcess p;
    Ran r;
    if (!p.start(CR_BIN_DIR "/crboard", args)) return r;
    // The output is read before the wait, so a child that writes more than a pipe holds is not
    // left stuck while this side waits for its end.
    r.out = p.readAll(20000);
    r.status = p.wait(20000);
    return r;
}

TEST(CsvFace, WritesTheStageNamedOrSaysWhyNot) {
    JournalFixture j;
    j.start(" 3", " 1", {"101"}, 1000);
    Ran ok = crboard({"--db", j.path, "--csv", "3"});
    EXPECT_EQ(ok.status, 0);
    // The program uses the real clock, and a start recorded at 1000 is long past the limit, so the
    // car is late whenever the test runs.
    EXPECT_NE(ok.out.find("3,\"IN RITARDO\",,\"101\""), std::string::npos) << ok.out;
    Ran total = crboard({"--db", j.path, "--csv", "TOTALE"});
    EXPECT_EQ(total.status, 0);
    EXPECT_EQ(total.out.find("\"STATO\",\"POSIZIONE\",\"AUTO\""), 0u) << total.out;
    EXPECT_EQ(crboard({"--db", j.path, "--csv", "TOTALE", "--class", "A"}).status, 1)
        << "no entry list has class A";
    // The same --class is accepted with TOTALE and refused with a stage: status 2 is for a command
    // line that makes no sense, status 1 for something named that is not there, such as stage 4 or
    // none.db.
    EXPECT_EQ(crboard({"--db", j.path, "--csv", "3", "--class", "A"}).status, 2);

    EXPECT_EQ(crboard({"--db", j.path, "--csv", "4"}).status, 1);
    EXPECT_EQ(crboard({"--db", j.dir.file("none.db"), "--csv", "3"}).status, 1);
    EXPECT_EQ(crboard({"--db", j.path, "--csv", "3", "--web", "0"}).status, 2);
    EXPECT_EQ(crboard({"--limit", "x"}).status, 2);
}

}  // namespace
