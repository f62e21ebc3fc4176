// The CSV for the results office: quoting, formula neutralising, the rows of
// a stage, and the --csv face of the real program.
#include "board/board_csv.h"

#include <gtest/gtest.h>

#include "board/journal_read.h"
#include "board/tests/board_fixture.h"
#include "tests/support/child_process.h"

namespace {

TEST(CsvField, QuotedAndNeutralised) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"101", "\"101\""},     {"", "\"\""},
        {"a\"b", "\"a\"\"b\""}, {"a,b\r\nc", "\"a,b\r\nc\""},
        {"=1+2", "\"'=1+2\""},  {"+39", "\"'+39\""},
        {"-3", "\"'-3\""},      {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},  {"\r=1", "\"'\r=1\""},
        {" =1", "\" =1\""},  // only the first character counts
        {"1=2", "\"1=2\""},     {"\"=1", "\"\"\"=1\""},
    };
    for (const Case& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

TEST(StageCsv, OneRowPerLineOfTheBoard) {
    JournalFixture j;
    j.start(" 3", " 1", {"101", "=2+3"}, 1000);
    j.finish(" 3", " 4", {{"101", "10.25.3"}, {"7\x82", "-1"}, {"", "10.40.0"}}, 1600);
    Text stage = " 3";
    JournalView view = readJournal(j.path, &stage);
    std::string csv = stageCsv(buildStageBoard(stage, view.sheets, 1000 + 45 * 60, 30));
    std::string when1000 = dateTimeText(1000), when1600 = dateTimeText(1600);
    EXPECT_EQ(
        csv,
        "\"PROVA\",\"STATO\",\"AUTO\",\"TEMPO\",\"FOGLIO\",\"MITTENTE\",\"RIGA\","
        "\"ARRIVO FOGLIO\",\"MINUTI\"\r\n"
        "\" 3\",\"ARRIVATO\",\"101\",\"10.25.3\",\" 4\",\"I1AR\",\"1\",\"" +
            when1600 +
            "\",\"\"\r\n"
            "\" 3\",\"ARRIVATO SENZA PARTENZA\",\"7\xc3\xa9\",\"'-1\",\" 4\",\"I1AR\",\"2\",\"" +
            when1600 +
            "\",\"\"\r\n"
            "\" 3\",\"IN PROVA\",\"'=2+3\",\"\",\" 1\",\"I1PA\",\"2\",\"" +
            when1000 +
            "\",\"45\"\r\n"
            "\" 3\",\"PARTITO\",\"101\",\"\",\" 1\",\"I1PA\",\"1\",\"" +
            when1000 +
            "\",\"\"\r\n"
            "\" 3\",\"PARTITO\",\"'=2+3\",\"\",\" 1\",\"I1PA\",\"2\",\"" +
            when1000 +
            "\",\"\"\r\n"
            "\" 3\",\"RIGA NON ATTRIBUITA\",\"\",\"10.40.0\",\" 4\",\"I1AR\",\"3\",\"" +
            when1600 + "\",\"\"\r\n");
}

struct Ran {
    int status = -1;
    std::string out;
};

Ran crboard(const std::vector<std::string>& args) {
    ChildProcess p;
    Ran r;
    if (!p.start(CR_BIN_DIR "/crboard", args)) return r;
    r.out = p.readAll(20000);
    r.status = p.wait(20000);
    return r;
}

TEST(CsvFace, WritesTheStageNamedOrSaysWhyNot) {
    JournalFixture j;
    j.start(" 3", " 1", {"101"}, 1000);
    Ran ok = crboard({"--db", j.path, "--csv", "3"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("\" 3\",\"IN PROVA\",\"101\""), std::string::npos) << ok.out;

    EXPECT_EQ(crboard({"--db", j.path, "--csv", "4"}).status, 1);
    EXPECT_EQ(crboard({"--db", j.dir.file("none.db"), "--csv", "3"}).status, 1);
    EXPECT_EQ(crboard({"--db", j.path, "--csv", "3", "--web", "0"}).status, 2);
    EXPECT_EQ(crboard({"--limit", "x"}).status, 2);
}

}  // namespace
