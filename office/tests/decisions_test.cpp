// The office's decisions through crresults's commands: what each records,
// before and after, what is in force for the board, and every refusal
// leaving the record as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

#include "board/office_read.h"
#include "office/tests/office_fixture.h"
#ifndef _WIN32
#include "tests/support/child_process.h"
#endif

namespace {

// The starting point of the tests below: stage 1 with three cars started and their finish times
// received, and an entry list loaded. Loading the list is decision 1, so the first decision a test
// makes is number 2, and the numbers given to revoke count from there.
class Decisions : public ::testing::Test, public OfficeFixture {
  public:
    Decisions() {
        start(" 1", "1", {"101", "102", "103"}, 1000);
        // 101 is ten seconds ahead of 102, and 103 is four hundredths behind 101. The board test
        // at the end relies on that lead when a penalty of one minute turns the order round.
        finish(" 1", "1", {{"101", "5.00.0"}, {"102", "5.10.0"}, {"103", "5.00.04"}}, 1400);
        done({"entries", write("iscritti.csv",
                               "numero;pilota;navigatore;classe\n101;Rossi;Bianchi;A1\n"
                               "102;Verdi;Neri;A1\n103;Gialli;Blu;N2\n")});
    }
};

TEST_F(Decisions, RefusedWithTheReasonAndNothingRecorded) {
    // These become decisions 2 and 3. They give the cases below a decision that is already revoked
    // and a revocation with a known number.
    done({"penalty", "101", "1", "10s", "--reason", "falsa partenza"});
    done({"revoke", "2", "--reason", "errore"});
    const std::string before = done({"log", "--csv"});
    // One refused command line and a part of the message it must give. The texts are searched for
    // and not compared whole, so the rest of a message may change.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"penalty", "999", "1", "10s", "--reason", "x"}, "LA VETTURA 999 NON E' NELL'ELENCO"},
        {{"penalty", "101", "1", "10s"}, "MOTIVO"},
        {{"penalty", "101", "1", "10s", "--reason", "  "}, "MOTIVO"},
        {{"penalty", "101", "1", "10x", "--reason", "x"}, "DURATA ILLEGGIBILE: 10x"},
        {{"penalty", "101", "1", "0s", "--reason", "x"}, "DURATA ILLEGGIBILE: 0s"},
        {{"penalty", "101", "9", "10s", "--reason", "x"}, "NESSUN FOGLIO DELLA PROVA 9"},
        {{"time", "101", "1", "5.99.0", "--reason", "x"}, "TEMPO ILLEGGIBILE: 5.99.0"},
        {{"time", "101", "1", "5.00.0"}, "MOTIVO"},
        {{"status", "101", "XX", "--reason", "x"}, "STATO SCONOSCIUTO XX"},
        {{"status", "999", "RIT", "--reason", "x"}, "NON E' NELL'ELENCO"},
        {{"revoke", "2", "--reason", "ancora"}, "LA DECISIONE N. 2 E' GIA' REVOCATA DALLA N. 3"},
        {{"revoke", "1", "--reason", "x"}, "LA DECISIONE N. 1 NON SI REVOCA"},
        {{"revoke", "99", "--reason", "x"}, "NESSUNA DECISIONE N. 99"},
        {{"revoke", "2"}, "MOTIVO"},
        {{"stage", "1", "--cancel"}, "MOTIVO"},
        {{"rules", "--tiebreak", "middle"}, "--tiebreak first O last"},
        {{"penalty", "101", "1", "10s", "--reason", "x", "--by", " "}, "CHI DECIDE"},
        {{"penalty", "101", "1", "--reason", "x"}, "ARGOMENTI ERRATI"},
        {{"penalty", "101", "1", "10s", "--reason", "x", "--bogus"}, "OPZIONE SCONOSCIUTA"},
    };
    // Each refusal must give status 1 and its reason on err, and leave out empty, so that a script
    // reading the output does not take a refusal for a result.
    for (const Case& c : cases) {
        Ran r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // The log is compared once, after all the cases. A single decision recorded by any of them
    // would add a row and show here.
    EXPECT_EQ(done({"log", "--csv"}), before);
}

// Makes decisions 2 to 8, one after another, and compares the whole CSV, so that numbering, order,
// quoting and the before and after texts are all held. The clock is the fixture's, which is why
// each row has the same time.
TEST_F(Decisions, TheLogListsEveryDecisionWithBeforeAndAfter) {
    journalClose();  // everything received is in the journal's file
    const std::string received = read(path);
    done({"penalty", "101", "1", "1m30s", "--reason", "falsa partenza"});
    done({"penalty", "101", "-", "10s", "--reason", "ritardo al CO 2", "--by", "Bianchi"});
    done({"time", "103", "1", "5.00.1", "--reason", "errore di battitura"});
    done({"status", "102", "RIT", "--stage", "1", "--reason", "uscita di strada"});
    done({"revoke", "5", "--reason", "rientrata"});
    done({"stage", "1", "--name", "Monte Grappa", "--max", "12"});
    done({"rules", "--tiebreak", "last"});
    // Row 6 revokes row 5: it takes over the car and the stage, swaps the before and after texts,
    // and names 5, while row 5 gains 6 in its last column. The apostrophe in '+1:30.00 is part of
    // the field and keeps a spreadsheet from reading the plus sign as a formula.
    EXPECT_EQ(
        done({"log", "--csv"}),
        "numero,ora,chi,cosa,vettura,prova,prima,dopo,motivo,revoca,revocata_da\r\n"
        "1,\"2027-01-15 08:00:00\",\"Rossi\",\"ISCRITTI\",\"\",\"\",\"0 ISCRITTI\","
        "\"3 ISCRITTI\",\"ELENCO DA " +
            dir.file("iscritti.csv") +
            "\",,\r\n"
            "2,\"2027-01-15 08:00:00\",\"Rossi\",\"PENALITA'\",\"101\",\"1\",\"NESSUNA\","
            "\"'+1:30.00\",\"falsa partenza\",,\r\n"
            "3,\"2027-01-15 08:00:00\",\"Bianchi\",\"PENALITA'\",\"101\",\"\",\"NESSUNA\","
            "\"'+0:10.00\",\"ritardo al CO 2\",,\r\n"
            "4,\"2027-01-15 08:00:00\",\"Rossi\",\"TEMPO\",\"103\",\"1\",\"5.00.04\","
            "\"5:00.10\",\"errore di battitura\",,\r\n"
            "5,\"2027-01-15 08:00:00\",\"Rossi\",\"STATO\",\"102\",\"1\",\"IN GARA\","
            "\"RITIRATA PS 1\",\"uscita di strada\",,6\r\n"
            "6,\"2027-01-15 08:00:00\",\"Rossi\",\"REVOCA\",\"102\",\"1\",\"RITIRATA PS 1\","
            "\"IN GARA\",\"rientrata\",5,\r\n"
            "7,\"2027-01-15 08:00:00\",\"Rossi\",\"PROVA\",\"\",\"1\","
            "\"SENZA NOME, MASSIMO DEL TABELLONE, VALIDA\","
            "\"\"\"Monte Grappa\"\", MASSIMO 12 MIN, VALIDA\",\"IMPOSTAZIONI DELLA PROVA\",,\r\n"
            "8,\"2027-01-15 08:00:00\",\"Rossi\",\"REGOLE\",\"\",\"\","
            "\"SPAREGGIO DALLA PRIMA PROVA, TEMPI AL DECIMO\","
            "\"SPAREGGIO DALL'ULTIMA PROVA, TEMPI AL DECIMO\",\"REGOLE DEL RALLY\",,\r\n");
    std::string text = done({"log"});
    EXPECT_NE(text.find("N. 5  2027-01-15 08:00:00  Rossi  STATO  VETTURA 102  PS 1\n"
                        "      PRIMA: IN GARA\n      DOPO:  RITIRATA PS 1\n"
                        "      MOTIVO: uscita di strada\n      REVOCATA DALLA N. 6\n"),
              std::string::npos)
        << text;
    // What race direction received is as it was.
    EXPECT_EQ(read(path), received);
}

// The commands make decisions 2 to 10: penalties 2 and 3, the revocation 4, times 5 and 6,
// statuses 7 and 8, the stage 9 and the rules 10. The revocations further down use these numbers,
// so a command added among them shifts those that follow.
TEST_F(Decisions, OnlyDecisionsInForceReachTheBoard) {
    done({"penalty", "101", "1", "10s", "--reason", "falsa partenza"});
    done({"penalty", "102", "-", "1m", "--reason", "ritardo"});
    done({"revoke", "3", "--reason", "errore"});
    done({"time", "103", "1", "5.00.1", "--reason", "prima correzione"});
    done({"time", "103", "1", "5.00.2", "--reason", "seconda correzione"});
    done({"status", "102", "RIT", "--stage", "1", "--reason", "motore"});
    done({"status", "102", "SQ", "--reason", "verifiche"});
    done({"stage", "1", "--cancel", "--reason", "nebbia"});
    done({"rules", "--precision", "hundredths"});

    // Set to something else first, so that the check below proves readOffice cleared it and did
    // not merely leave it alone.
    std::string problem = "unset";
    Office o = readOffice(office, &problem);
    EXPECT_EQ(problem, "");
    ASSERT_EQ(o.entries.size(), 3u);
    EXPECT_EQ(o.entries[2].number, "103");
    EXPECT_EQ(o.entries[2].carClass, "N2");
    ASSERT_EQ(o.penalties.size(), 1u);
    EXPECT_EQ(o.penalties[0].car, "101");
    EXPECT_EQ(o.penalties[0].stage, " 1");  // as the sheets name it
    // Ten seconds in hundredths. The penalty on 102 was revoked by decision 4 and is gone from the
    // list, which is why just one is left.
    EXPECT_EQ(o.penalties[0].hundredths, 1000);
    ASSERT_EQ(o.times.size(), 1u);  // the later correction stands
    // 5.00.2 is 5 minutes and 0.2 seconds: 300.2 seconds, or 30020 hundredths. The text beside it
    // is kept as it was typed.
    EXPECT_EQ(o.times[0].hundredths, 30020);
    EXPECT_EQ(o.times[0].text, "5.00.2");
    ASSERT_EQ(o.statuses.size(), 1u);
    EXPECT_EQ(o.statuses[0].status, CarStatus::disqualified);
    ASSERT_EQ(o.stages.size(), 1u);
    EXPECT_TRUE(o.stages[0].cancelled);
    EXPECT_EQ(o.rules.precision, Precision::hundredths);
    // The command set the precision alone, so the tiebreak still has its starting value.
    EXPECT_EQ(o.rules.tiebreak, Tiebreak::first);

    // Revoking the later decisions brings the earlier ones back in force.
    done({"revoke", "6", "--reason", "errore"});
    done({"revoke", "8", "--reason", "errore"});
    // A cancelled stage comes back through a new decision of its own, not through a revocation.
    // The stage stays in the list with cancelled now false.
    done({"stage", "1", "--restore", "--reason", "nebbia diradata"});
    o = readOffice(office);
    ASSERT_EQ(o.times.size(), 1u);
    EXPECT_EQ(o.times[0].hundredths, 30010);
    ASSERT_EQ(o.statuses.size(), 1u);
    EXPECT_EQ(o.statuses[0].status, CarStatus::retired);
    EXPECT_EQ(o.statuses[0].stage, " 1");
    EXPECT_FALSE(o.stages[0].cancelled);
}

TEST_F(Decisions, AnEntryListReplacedWholeOrNotAtAll) {
    std::string list = dir.file("iscritti.csv");
    Ran r = run({"entries", write("rotto.csv", "numero;pilota\n1;A\n1;B\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rotto.csv: RIGA 3: NUMERO 1 GIA' ISCRITTO"), std::string::npos) << r.err;
    EXPECT_EQ(readOffice(office).entries.size(), 3u);
    // The new list replaces the three cars and is not added to them. Its heading is "number" where
    // the fixture's was "numero", and both are accepted.
    EXPECT_NE(done({"entries", write("nuovo.csv", "number\n7\n")}).find("1 ISCRITTI (PRIMA 3"),
              std::string::npos);
    Office o = readOffice(office);
    ASSERT_EQ(o.entries.size(), 1u);
    EXPECT_EQ(o.entries[0].number, "7");
}

// With no entry list, the cars are those on the stage's sheets. 14 is on none and is refused,
// while "012" finds the car received as " 12" and is recorded in the sheet's form, so that the
// penalty meets the car's times.
TEST(DecisionsWithoutAList, TheCarAsASheetNamesIt) {
    OfficeFixture f;
    f.start(" 1", "1", {" 12", "13"}, 1000);
    EXPECT_EQ(f.run({"penalty", "14", "1", "10s", "--reason", "x"}).status, 1);
    f.done({"penalty", "012", "1", "10s", "--reason", "falsa partenza"});
    Office o = readOffice(f.office);
    ASSERT_EQ(o.penalties.size(), 1u);
    EXPECT_EQ(o.penalties[0].car, " 12");
}

TEST(OfficeFile, AnotherProgramsFileIsNeverTakenForIt) {
    OfficeFixture f;
    f.start(" 1", "1", {"101"}, 1000);
    std::string text = f.write("testo.db", "not a database at all\n");
    // Two files that are not the office's: the journal itself and a plain text. Each is tried with
    // commands that read and commands that write, and all must refuse with the same message.
    for (const std::string& other : {f.path, text}) {
        std::string bytes = f.read(other);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"log"},
                 {"penalty", "101", "1", "10s", "--reason", "x"},
                 {"show"},
                 {"publish", "provisional", "--out", f.dir.file("out")}}) {
            std::vector<std::string> line = {"--office", other};
            line.insert(line.end(), args.begin(), args.end());
            std::ostringstream out, err;
            EXPECT_EQ(runResults(line, f.context, out, err), 1) << args[0];
            EXPECT_NE(err.str().find("NON E' UN ARCHIVIO DELL'UFFICIO RISULTATI"),
                      std::string::npos)
                << err.str();
        }
        // Compared byte by byte after all the commands, so that even a table or a header added
        // while opening the file would be noticed.
        EXPECT_EQ(f.read(other), bytes);
        std::string problem;
        // The board's own way in must refuse as well, and hand back an empty office rather than
        // part of one.
        Office o = readOffice(other, &problem);
        EXPECT_NE(problem.find("NON E' UN ARCHIVIO"), std::string::npos);
        EXPECT_TRUE(o.entries.empty());
    }
}

TEST(OfficeFile, MissingIsEmptyAndLeftMissing) {
    OfficeFixture f;
    std::string problem = "unset";
    Office o = readOffice(f.office, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(o.entries.empty() && o.penalties.empty() && o.latest.number == 0);
    EXPECT_EQ(f.done({"log"}), "NESSUNA DECISIONE\n");
    // Neither the board's read nor the log may create the file. Opening a database for writing
    // would have done so.
    EXPECT_FALSE(std::filesystem::exists(f.office));
}

TEST(OfficeFile, AnotherWriterIsWaitedForThenRefused) {
    OfficeFixture f;
    f.start(" 1", "1", {"101"}, 1000);
    f.done({"penalty", "101", "1", "10s", "--reason", "x"});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(f.office.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without a change to the data. The command
    // then meets a writer at work, while what was committed before can still be read.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto from = std::chrono::steady_clock::now();
    Ran r = f.run({"penalty", "101", "1", "20s", "--reason", "y"});
    auto waited = std::chrono::steady_clock::now() - from;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("IN USO DA UN ALTRO PROGRAMMA"), std::string::npos) << r.err;
    // A generous upper bound: the command may wait for the other writer, but must give up and not
    // hang.
    EXPECT_LT(waited, std::chrono::seconds(10));
    // The board still reads what was committed.
    EXPECT_EQ(readOffice(f.office).penalties.size(), 1u);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    f.done({"penalty", "101", "1", "20s", "--reason", "y"});
    // Two and not three: the refused command left nothing behind, and the same command went
    // through once the lock was released.
    EXPECT_EQ(readOffice(f.office).penalties.size(), 2u);
}

TEST(OfficeFile, DecisionsAreNeverChangedOrDeleted) {
    OfficeFixture f;
    f.start(" 1", "1", {"101"}, 1000);
    f.done({"penalty", "101", "1", "10s", "--reason", "x"});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(f.office.c_str(), &db), SQLITE_OK);
    // The statements go through a plain SQLite connection, past the program's own code, so the
    // refusal has to come from the database file itself.
    EXPECT_NE(sqlite3_exec(db, "UPDATE decision SET hundredths = 0", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "DELETE FROM decision", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(readOffice(f.office).penalties.at(0).hundredths, 1000);
}

#ifndef _WIN32  // the test's child processes are POSIX's
// The installed program: who decides and where it prints come from its
// surroundings, and its exit status says whether it did.
TEST(Program, TakesTheOperatorFromTheEnvironment) {
    OfficeFixture f;
    f.start(" 1", "1", {"101"}, 1000);
    // Runs the built program as a child with its own environment and returns its exit status.
    // Output goes to a file, and the refusal checked at the end shows that the error text lands
    // there too.
    auto crresults = [&](const std::vector<std::string>& args, const std::string& output) {
        std::vector<std::string> argv = {CR_BIN_DIR "/crresults", "--db", f.path, "--office",
                                         f.office};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess p;
        std::string error;
        EXPECT_TRUE(p.start(argv, f.dir.path.string(), output, {"CR_OPERATOR=Anna Neri"}, error))
            << error;
        return p.wait(20000);
    };
    std::string said = f.dir.file("said.txt");
    EXPECT_EQ(crresults({"penalty", "101", "1", "10s", "--reason", "falsa partenza"}, said), 0);
    EXPECT_EQ(crresults({"penalty", "999", "1", "10s", "--reason", "x"}, said), 1);
    std::string log = f.dir.file("log.csv");
    EXPECT_EQ(crresults({"log", "--csv"}, log), 0);
    // No --by was given, so the name in the log can come from CR_OPERATOR alone, which is set for
    // the child and not for the test.
    EXPECT_NE(f.read(log).find(",\"Anna Neri\",\"PENALITA'\",\"101\""), std::string::npos)
        << f.read(log);
    EXPECT_NE(f.read(said).find("crresults: LA VETTURA 999"), std::string::npos) << f.read(said);
}

// crboard finds the office's decisions beside the journal by itself: its
// standings are those the office's penalty makes.
TEST_F(Decisions, TheBoardReadsTheOfficeBesideTheJournal) {
    journalClose();
    // Starts a new board each time, so the second reading cannot rest on anything the first one
    // held. The board is given the journal's path and no path for the office file.
    auto standings = [&] {
        ChildProcess board;
        EXPECT_TRUE(board.start(CR_BIN_DIR "/crboard", {"--csv", "TOTALE", "--db", path}));
        std::string csv = board.readAll(20000);
        board.stop();
        return csv;
    };
    const std::string before = standings();
    // The CSV lists the cars in the order of the standings, so the place where a number is first
    // found in the text tells who is ahead.
    EXPECT_LT(before.find("\"101\""), before.find("\"102\"")) << before;
    done({"penalty", "101", "1", "1m", "--reason", "falsa partenza"});
    const std::string after = standings();
    // The minute takes 101 from 5:00.0 to 6:00.0, behind 102 at 5:10.0. The crew's name, checked
    // below, comes from the entry list, which is in the office file as well.
    EXPECT_GT(after.find("\"101\""), after.find("\"102\"")) << after;
    EXPECT_NE(after.find("Rossi"), std::string::npos) << after;
}

#endif

}  // namespace
