// The entry list's CSV: the files spreadsheets write, and each fault that
// refuses a file whole with its line.
#include "office/entry_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Each case reads a whole file held in memory and compares the entry numbers in file order, the
// first entry's driver and the last entry's class. Looking at both ends of the list shows that the
// columns still line up after quoted fields, blank lines and CR LF.
TEST(EntryList, FilesSpreadsheetsWrite) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> numbers;
        std::string driverOfFirst;
        // Empty where the file has no class column: a column left out reads as an empty string and
        // is no fault.
        std::string classOfLast;
    } cases[] = {
        {"comma, English names",
         "number,driver,codriver,car,class\n1,Rossi,Bianchi,Clio,A1\n2,Verdi,Neri,Punto,N2\n",
         {"1", "2"},
         "Rossi",
         "N2"},
        {"semicolon, Italian names in capitals, CR LF",
         "NUMERO;Pilota;NAVIGATORE;Vettura;Classe;Gruppo;Scuderia\r\n7;Rossi;Bianchi;Clio;A1;A;"
         "Rally Team\r\n",
         {"7"},
         "Rossi",
         "A1"},
        {"byte-order mark",
         "\xEF\xBB\xBFnumero;pilota\n12;Nicol\xC3\xB2\n",
         {"12"},
         "Nicol\xC3\xB2",
         ""},
        {"Windows-1252 letters (not valid UTF-8)",
         "numero;pilota;classe\n3;B\xE0 Forl\xEC;\x80 A\n",
         {"3"},
         "B\xC3\xA0 Forl\xC3\xAC",
         "\xE2\x82\xAC A"},
        {"quoted fields, doubled quotes, separator and line end inside",
         "numero,pilota,scuderia\n\"5\",\"Rossi \"\"Il Lupo\"\", Mario\",\"Team\nSud\"\n6,Verdi,\n",
         {"5", "6"},
         "Rossi \"Il Lupo\", Mario",
         ""},
        {"blank lines and blanks around fields, extra columns passed over",
         "numero , note , pilota\n\n 8 , x , Rossi \n\n",
         {"8"},
         "Rossi",
         ""},
        {"numero column alone", "numero\n1\n2\n3\n", {"1", "2", "3"}, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<OfficeEntry> entries;
        std::string problem;
        // ASSERT and not EXPECT, because a refused file leaves no entries, and front() and back()
        // below need at least one.
        ASSERT_TRUE(readEntryList(c.bytes, entries, problem)) << c.what << ": " << problem;
        std::vector<std::string> numbers;
        for (const OfficeEntry& e : entries) numbers.push_back(e.number);
        EXPECT_EQ(numbers, c.numbers) << c.what;
        EXPECT_EQ(entries.front().driver, c.driverOfFirst) << c.what;
        EXPECT_EQ(entries.back().carClass, c.classOfLast) << c.what;
    }
}

// The line end inside the quotes belongs to the team's name and must not end the row, so the
// second entry still starts at its own number.
TEST(EntryList, TeamAndLineEndInsideAQuotedField) {
    std::vector<OfficeEntry> entries;
    std::string problem;
    ASSERT_TRUE(readEntryList("numero,scuderia\n1,\"Team\nSud\"\n2,Nord\n", entries, problem));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].team, "Team\nSud");
    EXPECT_EQ(entries[1].team, "Nord");
}

TEST(EntryList, TheSampleOfTheReadme) {
    // Binary mode hands the reader the bytes as they are on disk, with no line-end translation on
    // Windows. If the file can't be opened the text stays empty, and the read below refuses it for
    // its missing row of names.
    std::ifstream in(std::string(CR_SOURCE_DIR) + "/doc/examples/iscritti.csv", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::vector<OfficeEntry> entries;
    std::string problem;
    ASSERT_TRUE(readEntryList(bytes.str(), entries, problem)) << problem;
    // ASSERT, since the checks below index up to entry 3.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].driver, "Nicol\xC3\xB2 Verdi");
    EXPECT_EQ(entries[1].team, "Rally Team \"Il Lupo\"");
    EXPECT_EQ(entries[3].team, "Corse; Passione");
    EXPECT_EQ(entries[0].car, "\xC5\xA0koda Fabia RS");
}

TEST(EntryList, RefusedWholeWithTheLine) {
    struct Case {
        const char* what;
        std::string bytes;
        // Compared in full, so a change to a message's wording, line number or quoted value has to
        // be made here too.
        std::string problem;
    } cases[] = {
        {"duplicate number", "numero;pilota\n1;A\n2;B\n1;C\n", "RIGA 4: NUMERO 1 GIA' ISCRITTO"},
        {"same number by value", "numero\n12\n012\n", "RIGA 3: NUMERO 012 GIA' ISCRITTO"},
        {"empty number", "numero;pilota\n1;A\n ;B\n", "RIGA 3: NUMERO VUOTO"},
        {"no numero column", "pilota;navigatore\nA;B\n",
         "RIGA 1: MANCA LA COLONNA numero (O number)"},
        {"column named twice", "numero;number\n1;1\n", "RIGA 1: COLONNA numero RIPETUTA"},
        {"stray quote", "numero,pilota\n1,Ro\"ssi\n", "RIGA 2: VIRGOLETTE FUORI POSTO"},
        {"text after a closing quote", "numero,pilota\n1,\"Rossi\" M\n",
         "RIGA 2: VIRGOLETTE FUORI POSTO"},
        {"quote left open", "numero,pilota\n1,A\n2,\"Rossi\n3,B\n",
         "RIGA 3: VIRGOLETTE NON CHIUSE"},
        {"mixed separators", "numero;pilota\n1;A\n2,B\n",
         "RIGA 3: 1 CAMPI INVECE DI 2 (SEPARATORE ;)"},
        {"both separators in the first row", "numero;pilota,classe\n1;A,B\n",
         "RIGA 1: SEPARATORI MISTI (, E ;)"},
        {"too many fields", "numero,pilota\n1,A,B\n", "RIGA 2: 3 CAMPI INVECE DI 2 (SEPARATORE ,)"},
        {"neither UTF-8 nor Windows-1252", "numero,pilota\n1,A\n2,\x81\n",
         "RIGA 3: CODIFICA NON RICONOSCIUTA (NE' UTF-8 NE' WINDOWS-1252)"},
        {"names only", "numero,pilota\n", "RIGA 2: NESSUN ISCRITTO"},
        {"empty file", "", "RIGA 1: MANCA LA RIGA DEI NOMI DELLE COLONNE"},
    };
    for (const Case& c : cases) {
        std::vector<OfficeEntry> entries;
        std::string problem;
        EXPECT_FALSE(readEntryList(c.bytes, entries, problem)) << c.what;
        EXPECT_EQ(problem, c.problem) << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
    }
}

}  // namespace
