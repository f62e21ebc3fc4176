// The board's page: received texts as data, the stage chosen, a journal that
// cannot be read; and the page served by crboard --web in a real browser.
#include "board/board_page.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

#include "board/board_faces.h"
#include "board/tests/board_fixture.h"
#include "tests/support/child_process.h"

namespace {

// The part of a page between the opening of the list with this class in the
// section of this stage and the end of that list.
std::string listOf(const std::string& page, const std::string& stage, const std::string& list) {
    // The stage is matched as the page writes it in the attribute, with its padding: " 3", not
    // "3". An empty result means that the section or the list was not found, and the tests compare
    // with "" to prove a list absent. A table without its closing tag gives the rest of the page.
    size_t section = page.find("data-prova=\"" + stage + "\"");
    if (section == std::string::npos) return "";
    size_t at = page.find("class=\"lista " + list + "\"", section);
    if (at == std::string::npos) return "";
    size_t end = page.find("</table>", at);
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool hasCar(const std::string& list, const std::string& car) {
    // Matching the whole cell keeps car 1 from being found inside 101. The car must be given as
    // the page writes it, already escaped and in UTF-8; a cell that also holds the "?" flag does
    // not match.
    return list.find("<td class=\"auto\">" + car + "</td>") != std::string::npos;
}

TEST(PageText, EscapedAndEncoded) {
    EXPECT_EQ(htmlEscape("<a href=\"x\">&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
    // The two bytes of a UTF-8 letter pass through untouched, since only markup characters are
    // replaced.
    EXPECT_EQ(htmlEscape("101 \xc3\xa9"), "101 \xc3\xa9");
    // Encoding works byte by byte: a space becomes %20 and not a plus sign, and 0xff becomes %FF
    // even though it is not valid UTF-8 alone.
    EXPECT_EQ(percentEncode(" 3"), "%203");
    EXPECT_EQ(percentEncode("a&b=\xff"), "a%26b%3D%FF");
}

TEST(Page, ReceivedTextsAreDataNeverMarkup) {
    JournalFixture j;
    // Markup is put in each kind of text a sheet brings: car numbers here, then a time and the
    // name of the control in the finish sheet below.
    j.start(" 3", " 1", {"<script>alert(1)</script>", "7\x82", "\x01\x1bX"}, 1000);
    j.finish(" 3", " 2", {{"101", "\"><img src=x onerror=alert(1)>"}}, 1100, "I1<b>");
    std::string stage = "3";
    // The clock is passed in, so ages are exact: the sheet came at 1000, the page is drawn 600
    // seconds later with a limit of 5 minutes, and the cars are therefore 10 minutes old and
    // marked late.
    std::string page = journalPage(j.path, &stage, 1000 + 60 * 10, 5).html;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // The raw control byte must be nowhere in the page, not just absent from the car's cell; its
    // glyph takes its place.
    EXPECT_EQ(page.find('\x1b'), std::string::npos);
    std::string onStage = listOf(page, " 3", "in-prova");
    EXPECT_TRUE(hasCar(onStage, "&lt;script&gt;alert(1)&lt;/script&gt;")) << onStage;
    EXPECT_TRUE(hasCar(onStage, "7\xc3\xa9"));                  // é from code page 437
    EXPECT_TRUE(hasCar(onStage, "\xe2\x98\xba\xe2\x86\x90X"));  // glyphs for 1 and ESC
    EXPECT_NE(onStage.find("<tr class=\"fuori-tempo\">"), std::string::npos) << "10 min past 5";
    // An odd time is still shown, escaped, so that the operator can see what was received.
    EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos);
    EXPECT_NE(page.find("href=\"/?prova=3\""), std::string::npos);
}

TEST(Page, OneStageOrEvery) {
    JournalFixture j;
    j.start(" 3", " 1", {"31"}, 1000);
    j.start(" 4", " 1", {"41"}, 1000);
    // Car 40 has no start sheet. The front page gives only a count of such arrivals, while the
    // page of the stage lists the car itself.
    j.finish(" 4", " 1", {{"40", "9.00"}}, 1000);
    // A null stage asks for the front page; a pointer to a name asks for that one page. The empty
    // string further down is thus an unknown name and not a request for the front page.
    std::string every = journalPage(j.path, nullptr, 1000, 30).html;
    EXPECT_TRUE(hasCar(listOf(every, " 3", "in-prova"), "31"));
    EXPECT_TRUE(hasCar(listOf(every, " 4", "in-prova"), "41"));
    EXPECT_EQ(listOf(every, " 4", "arrivati"), "") << "every stage at a glance";
    EXPECT_NE(every.find("ARRIVATI SENZA PARTENZA 1"), std::string::npos);
    EXPECT_NE(every.find("<a href=\"/?prova=4\">TUTTA LA PROVA  4</a>"), std::string::npos);
    // The journal holds the stage padded to two characters, but a link or a typed address may
    // leave the padding out; both spellings must open the same page.
    for (std::string name : {"4", " 4"}) {
        PageAnswer answer = journalPage(j.path, &name, 1000, 30);
        EXPECT_EQ(answer.status, 200);
        std::string one = answer.html;
        EXPECT_EQ(listOf(one, " 3", "in-prova"), "") << name;
        EXPECT_TRUE(hasCar(listOf(one, " 4", "in-prova"), "41")) << name;
        EXPECT_TRUE(hasCar(listOf(one, " 4", "arrivati"), "40")) << name;
    }
    // Only the leading padding is forgiven. A trailing space, a name still percent-encoded and a
    // word that merely begins with TOTALE are refused with a page that leads back to the board.
    for (std::string unknown : {"9", "abc", "", "%203", "3 ", "TOTALE2"}) {
        PageAnswer answer = journalPage(j.path, &unknown, 1000, 30);
        EXPECT_EQ(answer.status, 404) << unknown;
        EXPECT_NE(answer.html.find("NON TROVATA"), std::string::npos);
        EXPECT_NE(answer.html.find("<a href=\"/\">TORNA AL TABELLONE</a>"), std::string::npos);
        EXPECT_EQ(answer.html.find("data-prova"), std::string::npos) << unknown;
    }
}

TEST(Page, FrontPageShowsTheStandingsAndEachStagesLeaders) {
    JournalFixture j;
    j.start(" 1", " 1", {"7", "8", "9"}, 1000);
    // Car 8 totals 10:00.0 + 5:00.0 = 15:00.0 and car 7 totals 9:59.9 + 5:01.0 = 15:00.9, hence
    // the gap of 0:00.9. Car 9 has an unreadable time on stage 1 and none on stage 2, so it stands
    // apart with both stages missing and a total of 0:00.0.
    j.finish(" 1", " 1", {{"8", "10.00.0"}, {"7", "9.59.9"}, {"9", "x"}}, 1100);
    j.finish(" 2", " 1", {{"8", "5.00.0"}, {"7", "5.01.0"}}, 1200);
    j.finish(" 2", " 2", {{"X1", "6.00.0"}}, 1250);  // a car number with a letter
    std::string page = journalPage(j.path, nullptr, 1300, 30).html;
    EXPECT_NE(page.find("<section class=\"generale\">"), std::string::npos);
    size_t at = page.find("class=\"lista totale\"");
    ASSERT_NE(at, std::string::npos);
    std::string total = page.substr(at, page.find("</table>", at) - at);
    EXPECT_NE(total.find("<tr><td>1</td><td class=\"auto\">8</td><td>15:00.0</td>"),
              std::string::npos)
        << total;
    EXPECT_NE(total.find("<tr><td>2</td><td class=\"auto\">7</td><td>15:00.9</td>"
                         "<td>+0:00.9</td>"),
              std::string::npos);
    // Car 7 leads this stage by a tenth although it is second overall, which tells the stage's
    // leaders from the general standings.
    std::string leaders = listOf(page, " 1", "classifica");
    EXPECT_NE(leaders.find("<td>1</td><td class=\"auto\">7</td><td>9:59.9</td>"), std::string::npos)
        << leaders;
    at = page.find("class=\"lista incomplete\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(page.find("<td class=\"auto\">9</td><td>0:00.0</td><td> 1, 2</td>", at),
              std::string::npos);
    EXPECT_NE(page.find("TEMPI ILLEGGIBILI 1"), std::string::npos);
    // Searching from the start of the incomplete list ties the row to that list: X1 has 6:00.0
    // from stage 2 and lacks stage 1.
    EXPECT_NE(page.find("<td class=\"auto\">X1 <span class=\"da-vedere\">?</span></td>"
                        "<td>6:00.0</td><td> 1</td>",
                        at),
              std::string::npos)
        << "flagged, shown as received";

    std::string name = "1";
    std::string stage = journalPage(j.path, &name, 1300, 30).html;
    EXPECT_NE(listOf(stage, " 1", "illeggibili").find("<td class=\"auto\">9</td><td>x</td>"),
              std::string::npos);
    // TOTALE is accepted where a stage name goes and opens the whole standings.
    std::string totale = "TOTALE";
    PageAnswer all = journalPage(j.path, &totale, 1300, 30);
    EXPECT_EQ(all.status, 200);
    EXPECT_NE(all.html.find("class=\"lista totale\""), std::string::npos);
}

TEST(Page, WhatTheOfficeDecidedAndTheLateAndClearMarks) {
    JournalFixture j;
    j.start(" 1", " 1", {"7", "8"}, 1000);
    j.finish(" 1", " 1", {{"7", "5.00.0"}, {"8", "5.10.0"}}, 1400);
    j.start(" 2", " 1", {"7", "8", "9"}, 2000);
    Office office;
    // Car 8 retired on stage 2, so its result on stage 1 stays, but on stage 2 it is shown as
    // retired instead of late.
    office.statuses.push_back({1, "8", CarStatus::retired, "2", "motore"});
    // Penalties are in hundredths of a second: 1000 is 10.0 seconds, which takes car 7 on stage 1
    // from 5:00.0 to 5:10.0.
    office.penalties.push_back({2, "7", "1", 1000, "partenza anticipata"});
    std::string name = "2";
    // At 31 minutes after the start and with a limit of 30, the cars still running are late. Car 8
    // started on the same sheet, so its missing late mark comes from the office's decision and not
    // from its age.
    std::string two = journalPage(j.path, &name, 2000 + 31 * 60, 30, PageLinks::web, office).html;
    std::string onStage = listOf(two, " 2", "in-prova");
    EXPECT_NE(onStage.find("<tr class=\"fuori-tempo\"><td class=\"auto\">7</td><td>31&prime; "
                           "IN RITARDO</td>"),
              std::string::npos)
        << onStage;
    EXPECT_NE(onStage.find("<td class=\"auto\">8</td><td>RITIRATA</td>"), std::string::npos);
    // Cars 8 and 9 share a start time, so number order alone would put 8 first; the retired car
    // must go below those still expected.
    EXPECT_LT(onStage.find(">9<"), onStage.find(">8<")) << "the retired last";
    name = "1";
    std::string one = journalPage(j.path, &name, 3000, 30, PageLinks::web, office).html;
    // Both cars that started stage 1 have a finish there, so its heading carries the clear mark.
    EXPECT_NE(one.find("PROVA  1 &middot; PROVA LIBERA"), std::string::npos);
    std::string classification = listOf(one, " 1", "classifica");
    EXPECT_NE(classification.find("<td>5:10.0 (PENALIT&Agrave; 0:10.0)</td>"), std::string::npos)
        << classification;
    std::string front = journalPage(j.path, nullptr, 3000, 30, PageLinks::web, office).html;
    EXPECT_NE(front.find("<td class=\"auto\">8</td><td>RITIRATA</td><td>2</td><td>motore</td>"),
              std::string::npos);
}

TEST(Page, CrewsClassesReasonsAndTheLiveClassificationNotOfficial) {
    JournalFixture j;
    j.start(" 1", " 1", {"7", "8", "9"}, 1000);
    // The finish sheet says 008 and the entry list says 8. Leading zeros must not split them, or
    // the car would lose its class and crew; the page shows the number of the entry.
    j.finish(" 1", " 1", {{"7", "5.00.0"}, {"008", "5.10.0"}, {"9", "5.30.0"}}, 1400);
    Office office;
    office.entries = {{"7", "Rossi", "Bianchi", "", "A"},
                      {"8", "Citt\xc3\xa0 <b>", "", "", "A"},
                      {"9", "Neri", "Galli", "", "B"}};
    // The first penalty belongs to stage 1 and makes car 7's time there 5:00.0 + 0:30.0 = 5:30.0.
    // The second names no stage, so it leaves car 9's stage time at 5:30.0 and counts only in the
    // total.
    office.penalties = {{1, "7", "1", 3000, "partenza \"anticipata\""},
                        {2, "9", "", 6000, "ritardo al CO"}};
    office.latest = {2, "CLASSIFICA PROVVISORIA N. 2 dopo la PS 1", "2027-01-03 10:15:00"};
    std::string name = "1";
    std::string one = journalPage(j.path, &name, 3000, 30, PageLinks::web, office).html;
    std::string classification = listOf(one, " 1", "classifica");
    EXPECT_NE(classification.find("<th>CLASSE</th><th>DISTACCO CLASSE</th><th>EQUIPAGGIO</th>"),
              std::string::npos);
    // The leader has empty cells for its gaps, overall and in class. With no second name in the
    // entry, the crew is written without a slash.
    EXPECT_NE(classification.find("<td class=\"auto\">8</td><td>5:10.0</td><td></td><td></td>"
                                  "<td>A 1</td><td></td><td>Citt\xc3\xa0 &lt;b&gt;</td></tr>"),
              std::string::npos)
        << "the entry's number, its class and crew, escaped" << classification;
    // Cars 7 and 9 are level at 5:30.0 and share position 2. In class they part: 7 is 20.0 seconds
    // behind 8 in A, while 9 is first in B.
    EXPECT_NE(classification.find("<td>A 2</td><td>+0:20.0</td><td>Rossi / Bianchi</td></tr>"
                                  "<tr><td>2</td><td class=\"auto\">9</td>"),
              std::string::npos)
        << "second in A, level with 9 first in B" << classification;
    std::string decisions = listOf(one, " 1", "decisioni");
    EXPECT_NE(decisions.find("<td class=\"auto\">7</td><td>PENALITA&#39; 0:30.0</td>"
                             "<td>partenza &quot;anticipata&quot;</td>"),
              std::string::npos)
        << decisions;
    // The page says on its own face that it is not official and names the latest issue, so that a
    // reader can tell the live order from the published one.
    std::string mark =
        "<p class=\"non-ufficiale\">CLASSIFICA NON UFFICIALE &middot; ULTIMA PUBBLICATA: "
        "CLASSIFICA PROVVISORIA N. 2 dopo la PS 1, 2027-01-03 10:15:00</p>";
    EXPECT_NE(one.find(mark), std::string::npos);

    std::string front = journalPage(j.path, nullptr, 3000, 30, PageLinks::web, office).html;
    EXPECT_NE(front.find(mark), std::string::npos) << "above the standings";
    std::string standings = front.substr(front.find("class=\"lista totale\""));
    // Car 9's total is 5:30.0 + 1:00.0 = 6:30.0: 1:20.0 behind the leader at 5:10.0 and 1:00.0
    // behind car 7 at 5:30.0, the two gaps in the row.
    EXPECT_NE(standings.find("<td class=\"auto\">9</td><td>6:30.0 (PENALIT&Agrave; 1:00.0)</td>"
                             "<td>+1:20.0</td><td>+1:00.0</td><td>B 1</td><td></td>"
                             "<td>Neri / Galli</td></tr><"),
              std::string::npos)
        << standings;
    EXPECT_NE(standings.find("<td>A 2</td><td>+0:20.0</td><td>Rossi / Bianchi</td></tr><tr>"),
              std::string::npos);
    EXPECT_NE(front.find("<td class=\"auto\">9</td><td>PENALITA&#39; 1:00.0</td>"
                         "<td>ritardo al CO</td>"),
              std::string::npos)
        << "the penalty on no stage, with its reason";
    // A default issue stands for nothing published yet, and the mark must then say so instead of
    // leaving the place empty.
    office.latest = OfficeIssue{};
    front = journalPage(j.path, nullptr, 3000, 30, PageLinks::web, office).html;
    EXPECT_NE(front.find("CLASSIFICA NON UFFICIALE &middot; NESSUNA CLASSIFICA PUBBLICATA"),
              std::string::npos);
}

// Every list of the front page's standings says when it is cut, and the
// link to the whole standings is there whichever list was cut.
TEST(Page, FrontPageListsApartSayWhenTheyAreCut) {
    // The results are built by hand and given straight to frontPage, without a journal, because
    // only the length of the lists matters here.
    JournalView view;
    view.readable = true;
    JournalResults r;
    r.standings.stages = {" 1"};
    // Three more than the page shows, counted from the constant, so the expected remainder stays 3
    // if the constant changes. Both lists are cut at once, and each must tell its own remainder.
    for (size_t i = 0; i < kStandingsShown + 3; ++i) {
        r.standings.apart.push_back(CarApart{std::to_string(100 + i), CarStatus::retired, "", ""});
        r.standings.notEntered.push_back(std::to_string(500 + i));
    }
    std::string page = frontPage(view, r, 1000, 30, PageLinks::web);
    for (const char* list : {"fuori-classifica", "non-iscritte"}) {
        size_t at = page.find(std::string("class=\"lista ") + list + "\"");
        ASSERT_NE(at, std::string::npos) << list;
        std::string table = page.substr(at, page.find("</table>", at) - at);
        EXPECT_NE(table.find("E ALTRE 3"), std::string::npos) << list;
    }
    EXPECT_NE(page.find("TUTTA LA CLASSIFICA GENERALE"), std::string::npos);
}

TEST(Page, MissingSheetNumbersOfEachControl) {
    JournalFixture j;
    // Sheets 1, 2 and 5 of one control leave 3 and 4 out, written as the range 3-4. The front page
    // counts controls with a gap, not missing sheets, so the same case gives 1 there.
    for (const char* n : {" 1", " 2", " 5"}) j.finish(" 3", n, {{"1", "1.00"}}, 1000, "ARR1");
    std::string name = "3";
    std::string page = journalPage(j.path, &name, 1300, 30).html;
    EXPECT_NE(listOf(page, " 3", "mancanti").find("<td>A ARR1</td><td>3-4</td>"), std::string::npos)
        << page;
    EXPECT_NE(journalPage(j.path, nullptr, 1300, 30).html.find("CONTROLLI CON FOGLI MANCANTI 1"),
              std::string::npos);
}

TEST(Page, AJournalThatCannotBeReadIsSaid) {
    // The directory is empty, so the file does not exist; the page must name the path it looked
    // for.
    ScratchDir dir;
    std::string page = journalPage(dir.file("results.db"), nullptr, 1000, 30).html;
    EXPECT_NE(
        page.find("<p class=\"problema\">ARCHIVIO " + dir.file("results.db") + " NON TROVATO</p>"),
        std::string::npos);
}

// The page as a browser shows it: crboard --web on a free port, read with
// headless Chromium.
class BrowserTest : public ::testing::Test {
  protected:
    std::string chromium;
    JournalFixture j;
    ChildProcess board;
    std::string address;

    void SetUp() override {
        for (const char* c : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
            if (access(c, X_OK) == 0) chromium = c;
        }
        // A skip in SetUp also keeps the test body from running, so a machine without the browser
        // reports these tests as skipped, not failed.
        if (chromium.empty()) GTEST_SKIP() << "no chromium here (apt-get install -y chromium)";
        // Port 0 lets the system choose a free one, so runs side by side do not collide. The real
        // port is known only from the line crboard prints, which must be read before a browser can
        // be sent there.
        ASSERT_TRUE(board.start(CR_BIN_DIR "/crboard", {"--web", "0", "--db", j.path}));
        std::string line = board.readLine(20000);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex("http://127\\.0\\.0\\.1:[0-9]+/")))
            << line;
        // The address ends with a slash, so a query such as "?prova=3" can be appended as it is.
        address = m.str();
    }

    // The DOM of the page after the browser has loaded it.
    std::string renderedPage(const std::string& query = "") {
        // Each load gets its own browser profile, so nothing kept from an earlier load can stand
        // in for the page served now.
        ScratchDir profile;
        std::vector<std::string> args = {"--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile.path.string()};
        // Chromium refuses to start as root with its sandbox on, as happens in many containers.
        if (geteuid() == 0) args.push_back("--no-sandbox");
        args.push_back("--dump-dom");
        args.push_back(address + query);
        ChildProcess browser;
        EXPECT_TRUE(browser.start(chromium, args));
        std::string dom = browser.readAll(90000);
        EXPECT_EQ(browser.wait(30000), 0);
        return dom;
    }
};

TEST_F(BrowserTest, ACarStandsOnTheStageUntilItsFinishArrives) {
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    j.start(" 3", " 1", {"101", "102"}, now - 60);
    std::string dom = renderedPage();
    ASSERT_NE(dom.find("TABELLONE"), std::string::npos) << dom.substr(0, 500);
    EXPECT_TRUE(hasCar(listOf(dom, " 3", "in-prova"), "101")) << dom;
    EXPECT_FALSE(hasCar(listOf(dom, " 3", "arrivati"), "101"));

    // Written while crboard is running: the next load must show it without a restart, with 101
    // moved between the lists and 102 left where it was.
    j.finish(" 3", " 1", {{"101", "10.25.3"}}, now);
    dom = renderedPage("?prova=3");
    std::string finished = listOf(dom, " 3", "arrivati");
    EXPECT_TRUE(hasCar(finished, "101")) << dom;
    // The list of arrivals repeats the time as the sheet gave it, with dots; the classification
    // writes it as 10:25.3.
    EXPECT_NE(finished.find("<td>10.25.3</td>"), std::string::npos) << finished;
    EXPECT_FALSE(hasCar(listOf(dom, " 3", "in-prova"), "101"));
    EXPECT_TRUE(hasCar(listOf(dom, " 3", "in-prova"), "102"));

    board.signal(SIGTERM);
    EXPECT_EQ(board.wait(10000), 0) << "crboard --web ends on SIGTERM";
}

TEST_F(BrowserTest, TheStandingsFollowTheFinishSheets) {
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    j.start(" 1", " 1", {"101", "102"}, now - 600);
    // After stage 1, car 101 leads by 4.7 seconds.
    j.finish(" 1", " 1", {{"101", "10.25.3"}, {"102", "10.30.0"}}, now - 60);
    std::string dom = renderedPage();
    size_t at = dom.find("class=\"lista totale\"");
    ASSERT_NE(at, std::string::npos) << dom.substr(0, 500);
    EXPECT_NE(dom.find("<tr><td>1</td><td class=\"auto\">101</td><td>10:25.3</td>", at),
              std::string::npos)
        << dom.substr(at, 600);

    // Stage 2: 102 makes up the gap and more.
    j.start(" 2", " 1", {"101", "102"}, now - 300);
    // The totals become 10:30.0 + 5:00.0 = 15:30.0 for 102 and 10:25.3 + 5:10.0 = 15:35.3 for 101,
    // so the order turns and the gap is 5.3 seconds.
    j.finish(" 2", " 1", {{"101", "5.10.0"}, {"102", "5.00.0"}}, now);
    dom = renderedPage();
    at = dom.find("class=\"lista totale\"");
    ASSERT_NE(at, std::string::npos);
    std::string total = dom.substr(at, dom.find("</table>", at) - at);
    EXPECT_NE(total.find("<tr><td>1</td><td class=\"auto\">102</td><td>15:30.0</td><td></td>"),
              std::string::npos)
        << total;
    EXPECT_NE(total.find("<tr><td>2</td><td class=\"auto\">101</td><td>15:35.3</td>"
                         "<td>+0:05.3</td>"),
              std::string::npos);
    // The position of the rows is checked too, since the numbers in them alone would not show that
    // the table was sorted.
    EXPECT_LT(total.find(">102<"), total.find(">101<"));
}

}  // namespace
