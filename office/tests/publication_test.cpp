// Publishing: the issue's stamp and numbering, its PDF's text against the
// classification `crresults show` prints, the issue printed again unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "board/board_export.h"
#include "board/office_read.h"
#include "office/tests/office_fixture.h"

namespace {

// The text of a PDF as poppler's pdftotext lays it out.
std::string pdfText(const std::string& pdf) {
    // -layout keeps the cells of a table row on one line, which the comparison with the printed
    // rows relies on. The last "-" sends the text to standard output, where the pipe reads it.
    std::string command = "pdftotext -layout -enc UTF-8 '" + pdf + "' -";
    std::string text;
    // When the pipe can't be opened the text stays empty, and the callers' searches in it fail.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        pclose(p);
    }
    return text;
}

// The lines of a text that hold anything, each with its runs of blanks made
// one: a PDF reader lays columns out by their place on the page, not by
// counting blanks.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        // A last line without a line end runs to the end of the text. The next start is then one
        // past the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        std::string words;
        for (char c : line) {
            // pdftotext ends a page with a form feed, which would otherwise stick to the first
            // line of the next page.
            if (c == '\f') continue;
            // A blank is kept only after a word, so leading blanks vanish and runs shrink to one:
            // "  1   101" becomes "1 101".
            if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
        }
        while (!words.empty() && words.back() == ' ') words.pop_back();
        // Blank lines are dropped, so the indexes the tests use count only lines that hold text.
        if (!words.empty()) lines.push_back(words);
    }
    return lines;
}

// GoogleTest builds this afresh for each test, so each starts with two stages timed, entries read,
// two decisions taken and nothing issued yet. The tests' expected places, gaps and issue numbers
// all follow from the data set here.
class Publication : public ::testing::Test, public OfficeFixture {
  public:
    Publication() {
        // Over both stages 101 takes 8:00.0, 102 takes 8:09.0 and 103 takes 8:22.5 before its
        // penalty. On stage 2 alone 102 is first, so the stage and the standings have different
        // leaders. 104 starts stage 1 but gets no finish time.
        start(" 1", "1", {"101", "102", "103", "104"}, 1000);
        finish(" 1", "1", {{"101", "5.00.0"}, {"102", "5.10.0"}, {"103", "5.02.5"}}, 1400);
        start(" 2", "1", {"101", "102", "103"}, 2000);
        finish(" 2", "1", {{"101", "3.00.0"}, {"102", "2.59.0"}, {"103", "3.20.0"}}, 2400);
        done({"entries", write("iscritti.csv",
                               "numero;pilota;navigatore;classe\n"
                               "101;Nicolò Rossi;Luca Bà;A1\n102;Verdi;Neri;A1\n"
                               "103;Gialli;Blu;N2\n104;Forlì;Bianchi;N2\n")});
        // With "-" in place of a stage number the ten seconds belong to no stage: 103 still shows
        // 3:20.0 on stage 2.
        done({"penalty", "103", "-", "10s", "--reason", "ritardo al CO 2"});
        done({"status", "104", "NP", "--reason", "non presentata al via"});
    }
};

TEST_F(Publication, ThePdfHoldsTheRowsShowPrints) {
    std::string said = done({"publish", "provisional", "--out", dir.file("out")});
    EXPECT_NE(said.find("CLASSIFICA PROVVISORIA N. 1 dopo la PS 2: EMESSA"), std::string::npos)
        << said;
    std::string pdf = dir.file("out/classifica-1.pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf));
#ifdef _WIN32
    // The skip leaves the test here, so on Windows the issue's message and the PDF's existence are
    // still checked.
    GTEST_SKIP() << "the PDF's text is read with pdftotext, in the Linux build's run";
#endif
    std::vector<std::string> inPdf = linesOf(pdfText(pdf));
    // The lines are joined again so that a block of several rows is found only if they follow one
    // another without a gap.
    std::string all;
    for (const std::string& l : inPdf) all += l + "\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"show"}, {"show", "TOTALE", "--class", "N2"}, {"show", "2"}}) {
        // The rows under the mark and the list's title, in the same order
        // and together.
        std::vector<std::string> rows = linesOf(done(args));
        EXPECT_EQ(rows.at(0),
                  "CLASSIFICA NON UFFICIALE - ULTIMA EMESSA: CLASSIFICA PROVVISORIA N. 1 dopo la "
                  "PS 2 (2027-01-15 08:00:00)");
        std::string block;
        // Starts at 2 because rows 0 and 1 are the mark and the list's title; the column names and
        // all the rows after them must match.
        for (size_t i = 2; i < rows.size(); ++i) block += rows[i] + "\n";
        EXPECT_NE(all.find(block), std::string::npos) << block << "---\n" << all;
    }
    EXPECT_EQ(inPdf.front(), "CLASSIFICA PROVVISORIA N. 1 dopo la PS 2");
    EXPECT_EQ(inPdf.at(1), "Emessa il 15/01/2027 alle 08:00:00 da Rossi");
    EXPECT_NE(all.find("Nicolò Rossi / Luca Bà"), std::string::npos) << all;
    EXPECT_NE(all.find("ritardo al CO 2"), std::string::npos);
    EXPECT_NE(all.find("NON PARTITA"), std::string::npos);
    EXPECT_NE(all.find("IL DIRETTORE DI GARA"), std::string::npos);
    // The leading line end ties the match to the start of a row. After the class A1 comes the
    // place in it: 101 is second there as well, one second behind 102's 2:59.0.
    EXPECT_NE(all.find("\n2 101 Nicolò Rossi / Luca Bà A1 2 3:00.0 +0:01.0\n"), std::string::npos)
        << "the stage's results with each car's place in its class";
}

TEST_F(Publication, AStageGivesEachCarsPlaceInItsClass) {
    std::vector<std::string> all = linesOf(done({"show", "2"}));
    // The mark, the title, the column names and three cars; 104 has no time on this stage and gets
    // no row.
    ASSERT_EQ(all.size(), 6u) << done({"show", "2"});
    EXPECT_EQ(all[2], "POS NUM EQUIPAGGIO CLASSE POS.CL. TEMPO DISTACCO");
    EXPECT_EQ(all[3], "1 102 Verdi / Neri A1 1 2:59.0");
    // Third overall but first in N2, with the gap taken from the stage's leader: 3:20.0 less
    // 2:59.0 is 21 seconds.
    EXPECT_EQ(all[5], "3 103 Gialli / Blu N2 1 3:20.0 +0:21.0");
    // A class alone is its own list, as in the standings: its places and gaps.
    std::vector<std::string> a1 = linesOf(done({"show", "2", "--class", "A1"}));
    EXPECT_EQ(a1.at(1), "PS 2 CLASSE A1");
    EXPECT_EQ(a1.at(2), "POS NUM EQUIPAGGIO CLASSE TEMPO DISTACCO");
    EXPECT_EQ(a1.at(4), "2 101 Nicolò Rossi / Luca Bà A1 3:00.0 +0:01.0");
    std::vector<std::string> n2 = linesOf(done({"show", "2", "--class", "N2"}));
    // Within its class 103 leads, so the gap of 21 seconds goes, and so does the column for the
    // place in class.
    EXPECT_EQ(n2.at(3), "1 103 Gialli / Blu N2 3:20.0") << "third on the stage, first in N2";
}

// The classification shown is the engine's with the decisions in force: a
// penalty that changes the leader, a retirement and its revocation.
TEST_F(Publication, TheBoardsExportCarriesEveryIssueWhereverItsPdfWasWritten) {
    // Two issues of the same standings, so the PDFs differ in where they were written while the
    // board must offer both.
    done({"publish", "provisional", "--out", dir.file("out")});    // away from the journal
    done({"publish", "provisional", "--out", dir.path.string()});  // beside it
    Office decided = readOffice(office);
    ASSERT_EQ(decided.issues.size(), 2u);
    ScratchDir site;
    std::string problem;
    ASSERT_TRUE(exportBoard(path, site.path.string(), 1800000000, 30, problem, decided)) << problem;
    std::string kept;
    ASSERT_TRUE(readOfficePdf(office, 1, kept));
    // The first PDF is compared with the bytes kept in office.db and the second with the file on
    // disk, so the two sources are both covered.
    EXPECT_EQ(read((site.path / "classifica-1.pdf").string()), kept) << "as office.db keeps it";
    EXPECT_EQ(read((site.path / "classifica-2.pdf").string()), read(dir.file("classifica-2.pdf")));
    std::string index = read((site.path / "index.html").string());
    size_t one = index.find("<a href=\"classifica-1.pdf\">CLASSIFICA PROVVISORIA N. 1");
    EXPECT_NE(one, std::string::npos) << index;
    EXPECT_LT(one, index.find("<a href=\"classifica-2.pdf\">CLASSIFICA PROVVISORIA N. 2"));
    // The mark names the latest issue, number 2, though the index links them both.
    EXPECT_NE(index.find("CLASSIFICA NON UFFICIALE &middot; ULTIMA PUBBLICATA: CLASSIFICA "
                         "PROVVISORIA N. 2"),
              std::string::npos);
}

TEST_F(Publication, ShowsTheDecisionsInForce) {
    // Row 3 is the leader's, after the mark, the title and the column names. Six characters take
    // in the place, the car's number and the blank after it.
    auto firstRow = [&] { return linesOf(done({"show"})).at(3); };
    EXPECT_EQ(firstRow().substr(0, 6), "1 101 ") << firstRow();
    done({"penalty", "101", "2", "1m", "--reason", "taglio di percorso"});
    // The minute takes 101 from 8:00.0 to 9:00.0, behind 102's 8:09.0.
    EXPECT_EQ(firstRow().substr(0, 6), "1 102 ") << firstRow();
    done({"status", "103", "RIT", "--stage", "2", "--reason", "motore"});
    std::string shown = done({"show"});
    EXPECT_NE(shown.find("RITIRATA PS 2"), std::string::npos) << shown;
    // The number counts the constructor's three commands as well: after them come this test's
    // penalty as 4 and the retirement as 5. A command added to the constructor would shift it.
    done({"revoke", "5", "--reason", "ripartita"});
    EXPECT_EQ(done({"show"}).find("RITIRATA"), std::string::npos);
}

TEST_F(Publication, PrintedAgainUnchangedAndNumberedInOneSequence) {
    done({"publish", "provisional", "--out", dir.file("out")});
    // Taken while the printer's file holds the first issue alone, before the second is sent to the
    // same printer.
    std::string printed = read(printer);
    EXPECT_EQ(printed.rfind("CLASSIFICA PROVVISORIA N. 1 dopo la PS 2\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("Nicol\x95 Rossi / Luca B\x85"), std::string::npos);  // code page 437
    EXPECT_EQ(printed.back(), '\f');

    // Later decisions change the next issue, never an earlier one.
    done({"penalty", "101", "2", "1m", "--reason", "taglio di percorso"});
    // An hour on, so the second issue's time can be told from the first's.
    context.now += 3600;
    // An official issue takes the next number after a provisional one, even when it covers fewer
    // stages.
    std::string said = done({"publish", "official", "--after", "1", "--out", dir.file("out")});
    EXPECT_NE(said.find("CLASSIFICA UFFICIALE N. 2 dopo la PS 1: EMESSA"), std::string::npos);
    EXPECT_EQ(readOffice(office).latest.stamp, "CLASSIFICA UFFICIALE N. 2 dopo la PS 1");
    EXPECT_EQ(done({"show"}).substr(0, done({"show"}).find('\n')),
              "CLASSIFICA NON UFFICIALE - ULTIMA EMESSA: CLASSIFICA UFFICIALE N. 2 dopo la PS 1 "
              "(2027-01-15 09:00:00)");

    std::string first = dir.file("out/classifica-1.pdf");
    std::string pdf = read(first);
    // The board finds every issue, and each one's PDF, in office.db.
    Office o = readOffice(office);
    ASSERT_EQ(o.issues.size(), 2u);
    EXPECT_EQ(o.issues[0].stamp, "CLASSIFICA PROVVISORIA N. 1 dopo la PS 2");
    EXPECT_EQ(o.issues[0].issuedAt, "2027-01-15 08:00:00");
    std::string stored;
    EXPECT_TRUE(readOfficePdf(office, 1, stored));
    EXPECT_EQ(stored, pdf);
    EXPECT_FALSE(readOfficePdf(office, 3, stored));
    // Both files are removed so that what is read below can only come from the new print.
    std::filesystem::remove(first);
    std::filesystem::remove(printer);
    EXPECT_NE(done({"print", "1", "--out", dir.file("out")}).find("STAMPATA DI NUOVO"),
              std::string::npos);
    // Byte for byte the same, although 101 has since been given a penalty and the clock has moved
    // on an hour.
    EXPECT_EQ(read(printer), printed);
    EXPECT_EQ(read(first), pdf);
}

TEST_F(Publication, LongLinesBrokenToThePaper) {
    // About 355 characters, more than three times the longest printed line allowed below.
    std::string reason;
    for (int i = 1; i <= 40; ++i) reason += "parola" + std::to_string(i) + " ";
    done({"penalty", "102", "1", "5s", "--reason", reason + "fine"});
    done({"publish", "provisional", "--out", dir.file("out")});
    std::string printed = read(printer);
    size_t from = 0;
    for (size_t end; (end = printed.find('\n', from)) != std::string::npos; from = end + 1) {
        // The printed text has one byte to a character, as code page 437 does, so the byte count
        // is the width in characters.
        EXPECT_LE(end - from, 110u) << printed.substr(from, end - from);
    }
#ifdef _WIN32
    GTEST_SKIP() << "the PDF's text is read with pdftotext, in the Linux build's run";
#endif
    std::string all = pdfText(dir.file("out/classifica-1.pdf"));
    EXPECT_NE(all.find("parola1 parola2"), std::string::npos);
    // Finding the last words shows that the reason was broken over lines and not cut short.
    EXPECT_NE(all.find("parola40 fine"), std::string::npos) << all;
}

TEST_F(Publication, RefusedLeavesNoIssue) {
    Ran r = run({"publish", "provisional", "--after", "9", "--out", dir.file("out")});
    EXPECT_EQ(r.status, 1);
    // The journal has sheets for stages 1 and 2 only.
    EXPECT_NE(r.err.find("NESSUN FOGLIO DELLA PROVA 9"), std::string::npos) << r.err;
    EXPECT_EQ(run({"publish", "final"}).status, 1);
    EXPECT_EQ(run({"print", "1"}).status, 1);
    // A refusal must come before the output folder is made.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
    EXPECT_EQ(readOffice(office).latest.number, 0);
    done({"publish", "provisional", "--out", dir.file("out")});
    // The refused attempts used up no number, so the first issue that succeeds is still number 1.
    EXPECT_EQ(readOffice(office).latest.number, 1);
}

TEST_F(Publication, APrinterThatFailsIsSaid) {
    // The folder doesn't exist, so the printer's file can't be opened.
    context.printer = dir.file("no/such/folder/prn");
    Ran r = run({"publish", "provisional", "--out", dir.file("out")});
    // The status reports the failed print, not a failed issue: the issue stands under number 1,
    // and the message gives the command that prints it again instead of publishing a second one.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("EMESSA"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("STAMPANTE NON COLLEGATA"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("crresults print 1"), std::string::npos) << r.err;
    EXPECT_EQ(readOffice(office).latest.number, 1);
}

}  // namespace
