// The board as static files: what an export writes, and the files served by
// a real nginx while they are replaced.
#include "board/board_export.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "board/board_csv.h"
#include "board/board_page.h"
#include "board/journal_read.h"
#include "board/tests/board_fixture.h"
#include "tests/support/child_process.h"

namespace {

// Boards are exported to scratch folders, by exportBoard directly or by crboard, and the files on
// disk are compared with the journal they came from; the last test fetches them through nginx
// while a second thread keeps replacing them. The path is the same throughout: JournalFixture
// records sheets, an export turns them into files, and contentOf reads those back byte for byte. A
// file that cannot be opened reads as an empty string, so a missing file fails a comparison rather
// than stopping the test.
std::string contentOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Export, EveryFileWithLinksBetweenThem) {
    JournalFixture j;
    j.start(" 1", " 1", {"7", "8"}, 1000);
    j.finish(" 1", " 1", {{"8", "10.00.0"}, {"7", "9.59.9"}}, 1100);
    // The stage name 1X is not a number, so it must appear in file names as it is and in the JSON
    // as a quoted string, where stage 1 is a bare number.
    j.start("1X", " 1", {"\x82"}, 1200);
    ScratchDir out;
    std::string problem;
    ASSERT_TRUE(exportBoard(j.path, out.path.string(), 1300, 30, problem)) << problem;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out.path)) {
        names.push_back(e.path().filename().string());
    }
    // A directory iterator gives names in no set order, so they are sorted before being compared
    // with the full list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"classifica.json", "index.html", "prova-1.csv",
                                               "prova-1.html", "prova-1X.csv", "prova-1X.html",
                                               "totale.csv", "totale.html"}))
        << "nothing hidden left behind";
    std::string index = contentOf(out.path / "index.html");
    EXPECT_NE(index.find("href=\"prova-1.html\""), std::string::npos);
    EXPECT_NE(index.find("href=\"prova-1X.html\""), std::string::npos);
    EXPECT_NE(index.find("href=\"totale.html\""), std::string::npos);
    // A link with a query needs a program to answer it; between static files the links must be
    // plain file names.
    EXPECT_EQ(index.find("?prova="), std::string::npos);
    EXPECT_NE(contentOf(out.path / "prova-1.html").find("href=\"index.html\""), std::string::npos);
    // The file is compared whole, so the order of the keys counts too. Car 8 is 600.00 - 599.90 =
    // 0.10 behind. Stage 1 is free because both starters have arrived; 1X has a car still out,
    // only 100 seconds after its start, so it is neither free nor late, and without a finish it is
    // not among the stages counted in prove.
    EXPECT_EQ(contentOf(out.path / "classifica.json"),
              "{\"aggiornato\":\"" + dateTimeText(1300) +
                  "\",\"ufficiale\":false,\"avviso\":\"CLASSIFICA NON UFFICIALE\","
                  "\"ultima_pubblicata\":null,\"prove\":[1],\"classificate\":["
                  "{\"posizione\":1,\"auto\":\"7\",\"totale\":\"9:59.9\",\"secondi\":599.90,"
                  "\"distacco\":0.00,\"penalita\":0.00},"
                  "{\"posizione\":2,\"auto\":\"8\",\"totale\":\"10:00.0\",\"secondi\":600.00,"
                  "\"distacco\":0.10,\"penalita\":0.00}],\"incomplete\":[],\"fuori_classifica\":[],"
                  "\"non_iscritte\":[],\"decisioni\":[],\"stato_prove\":["
                  "{\"prova\":1,\"libera\":true,\"annullata\":false,\"in_ritardo\":[]},"
                  "{\"prova\":\"1X\",\"libera\":false,\"annullata\":false,\"in_ritardo\":[]}]}\n");
    std::string csv = contentOf(out.path / "prova-1X.csv");
    // The row must follow the header at once. An empty file fails too: both searches would give
    // npos, and adding 2 makes them differ.
    EXPECT_EQ(csv.find("\"1X\",\"IN PROVA\",,\"\xc3\xa9\""), csv.find("\r\n") + 2) << csv;

    // A folder that is not there is made, with its parents.
    std::filesystem::path made = out.path / "a" / "b";
    ASSERT_TRUE(exportBoard(j.path, made.string(), 1300, 30, problem)) << problem;
    EXPECT_TRUE(std::filesystem::exists(made / "index.html"));

    // One that cannot be made, or a file that cannot be put in place: said,
    // and the front page, which comes last, not written.
    std::string blocked = (out.path / "index.html" / "x").string();
    // index.html is an ordinary file here, so no folder can be made beneath it, whatever rights
    // the test runs with.
    EXPECT_FALSE(exportBoard(j.path, blocked, 1300, 30, problem));
    EXPECT_EQ(problem.find("non si puo' creare la cartella " + blocked), 0u) << problem;
    ScratchDir other;
    // A folder that already has the name of a page stands in the way of that file. The stage pages
    // come before the front page, so the failure must leave no index.html.
    std::filesystem::create_directory(other.path / "prova-1X.html");
    EXPECT_FALSE(exportBoard(j.path, other.path.string(), 1300, 30, problem));
    EXPECT_EQ(problem.find("non si puo' scrivere " + other.path.string() + "/prova-1X.html"), 0u)
        << problem;
    EXPECT_FALSE(std::filesystem::exists(other.path / "index.html"));
}

TEST(Export, ThePublishedIssuesTheOfficesMarksAndTheLateCars) {
    JournalFixture j;
    j.start(" 1", " 1", {"7", "8"}, 1000);
    j.finish(" 1", " 1", {{"7", "5.00.0"}, {"8", "5.10.0"}}, 1400);
    j.start(" 2", " 1", {"7", "8"}, 2000);
    for (const char* name : {"classifica-2.pdf", "classifica-10.pdf", "classifica-x.pdf",
                             "classifica-.pdf", "altro.pdf"}) {
        // Each file's content carries its own name, so a copy placed under the wrong name would
        // show. They lie beside the journal, which is where the export finds them; only the names
        // with a number between classifica- and .pdf are taken.
        std::ofstream(j.dir.file(name), std::ios::binary) << "%PDF " << name;
    }
    Office office;
    office.entries = {{"7", "Rossi", "Bianchi", "", "A"}, {"8", "Verdi", "", "", "A"}};
    // The quotes in the reason check that the JSON escapes them.
    office.statuses = {{1, "8", CarStatus::retired, "2", "motore \"rotto\""}};
    office.issues = {{2, "CLASSIFICA PROVVISORIA N. 2 dopo la PS 1", "2027-01-03 10:15:00"},
                     {10, "CLASSIFICA UFFICIALE N. 10 dopo la PS 1", "2027-01-03 18:00:00"}};
    // The JSON takes ultima_pubblicata from this field, so it has to be set along with the list.
    office.latest = office.issues.back();
    ScratchDir out;
    std::string problem;
    // The clock is 31 minutes after the start of stage 2, one past the limit, so car 7 is reported
    // late with 31 minutes.
    ASSERT_TRUE(exportBoard(j.path, out.path.string(), 2000 + 31 * 60, 30, problem, office))
        << problem;
    EXPECT_EQ(contentOf(out.path / "classifica-2.pdf"), "%PDF classifica-2.pdf");
    EXPECT_EQ(contentOf(out.path / "classifica-10.pdf"), "%PDF classifica-10.pdf");
    EXPECT_FALSE(std::filesystem::exists(out.path / "classifica-x.pdf"));
    EXPECT_FALSE(std::filesystem::exists(out.path / "altro.pdf"));
    std::string index = contentOf(out.path / "index.html");
    size_t two = index.find(
        "<a href=\"classifica-2.pdf\">CLASSIFICA PROVVISORIA N. 2 dopo la PS "
        "1</a> &middot; 2027-01-03 10:15:00");
    size_t ten = index.find("<a href=\"classifica-10.pdf\">CLASSIFICA UFFICIALE N. 10");
    EXPECT_NE(two, std::string::npos) << index;
    // Sorted as text, classifica-10 would come before classifica-2; the links must follow the
    // numbers.
    EXPECT_LT(two, ten) << "by number";

    std::string json = contentOf(out.path / "classifica.json");
    EXPECT_NE(json.find("\"ufficiale\":false,\"avviso\":\"CLASSIFICA NON UFFICIALE\","
                        "\"ultima_pubblicata\":{\"numero\":10,\"intestazione\":\"CLASSIFICA "
                        "UFFICIALE N. 10 dopo la PS 1\",\"emessa\":\"2027-01-03 18:00:00\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(
        json.find("{\"posizione\":1,\"auto\":\"7\",\"totale\":\"5:00.0\",\"secondi\":300.00,"
                  "\"distacco\":0.00,\"penalita\":0.00,\"classe\":\"A\",\"posizione_classe\":1,"
                  "\"distacco_classe\":0.00,\"pilota\":\"Rossi\",\"navigatore\":\"Bianchi\"}"),
        std::string::npos)
        << json;
    // Car 8 finished stage 1, but its retirement takes it out of the ranking, and it is listed
    // with the stage and the reason instead.
    EXPECT_NE(json.find("{\"auto\":\"8\",\"stato\":\"RITIRATA\",\"prova\":\"2\","
                        "\"motivo\":\"motore \\\"rotto\\\"\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"stato_prove\":[{\"prova\":1,\"libera\":true,\"annullata\":false,"
                        "\"in_ritardo\":[]},{\"prova\":2,\"libera\":false,\"annullata\":false,"
                        "\"in_ritardo\":[{\"auto\":\"7\",\"minuti\":31}]}]"),
              std::string::npos)
        << "the retired car is not late" << json;

    // A published PDF that cannot be read is said, and the front page not written.
    std::filesystem::create_directory(j.dir.file("classifica-3.pdf"));
    // A new folder is needed: out already holds an index.html from the export above, which would
    // defeat the last check.
    ScratchDir other;
    EXPECT_FALSE(exportBoard(j.path, other.path.string(), 3000, 30, problem, office));
    EXPECT_NE(problem.find("classifica-3.pdf"), std::string::npos) << problem;
    EXPECT_FALSE(std::filesystem::exists(other.path / "index.html"));
}

std::map<std::string, std::string> filesIn(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        files[e.path().filename().string()] = contentOf(e.path());
    }
    return files;
}

TEST(Export, EachStageAsItsOwnReadingGivesIt) {
    // Stages with finishes, cars on the stage and a repeat, so that every
    // stage's files differ.
    JournalFixture j;
    for (int stage = 1; stage <= 4; ++stage) {
        Text s = " " + std::to_string(stage);
        for (int n = 1; n <= 3; ++n) {
            std::vector<Text> cars;
            std::vector<CarLine> lines;
            for (int c = 0; c < 4; ++c) {
                int car = n * 10 + c;
                cars.push_back(std::to_string(car));
                // Every third car is left without a finish, and the stage number shifts which
                // ones: on stage 3 it is 12, since 12 + 3 divides by 3. The time depends on the
                // stage as well: car 10 on stage 3 gets 5 + 30 % 7 = 7 minutes, written 7.10.5.
                if ((car + stage) % 3) {
                    lines.push_back({std::to_string(car), std::to_string(5 + (car * stage) % 7) +
                                                              "." + std::to_string(10 + c) + ".5"});
                }
            }
            j.start(s, " " + std::to_string(n), cars, 1000 + stage * 10 + n);
            j.finish(s, " " + std::to_string(n), lines, 2000 + stage * 10 + n);
        }
        j.start(s, " 1", {"10", "11", "12", "13"}, 3000 + stage);  // the same sheet again
    }
    ScratchDir out;
    std::string problem;
    ASSERT_TRUE(exportBoard(j.path, out.path.string(), 4000, 30, problem)) << problem;
    std::map<std::string, std::string> files = filesIn(out.path);
    // Four files for the whole rally (index.html, classifica.json, totale.html and totale.csv) and
    // a page and a CSV for each of the four stages.
    ASSERT_EQ(files.size(), 4u + 2 * 4);
    Text stage = " 3";
    // Stage 3 is read again by itself and built with the export's clock and limit. The two results
    // must agree to the byte, so sheets of another stage leaking into the export would show.
    JournalView v = readJournal(j.path, &stage);
    StageBoard b = buildStageBoard(stage, v.sheets, 4000, 30);
    StageClassification c = classifyStage(b);
    EXPECT_EQ(files[stageFileName(stage)], stagePage(v, b, c, 4000, 30, PageLinks::files));
    EXPECT_EQ(files["prova-3.csv"], stageCsv(b, c));
}

TEST(Export, TheFaceExportsOnceOrUntilStopped) {
    JournalFixture j;
    j.start(" 1", " 1", {"7"}, 1000);
    ScratchDir out;
    ChildProcess once;
    ASSERT_TRUE(once.start(CR_BIN_DIR "/crboard", {"--db", j.path, "--export", out.path.string()}));
    EXPECT_EQ(once.wait(20000), 0);
    EXPECT_TRUE(std::filesystem::exists(out.path / "prova-1.html"));

    // Removing a page makes each new export visible: the file comes back only when something
    // writes it again.
    std::filesystem::remove(out.path / "prova-1.html");
    ChildProcess every;
    ASSERT_TRUE(every.start(CR_BIN_DIR "/crboard",
                            {"--db", j.path, "--export", out.path.string(), "--every", "1"}));
    // The loop ends as soon as the page is there; the 20 seconds only bound a failure, and the
    // check after it tells the two apart.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(out.path / "prova-1.html") &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(std::filesystem::exists(out.path / "prova-1.html"));

    // Nothing changed: nothing written again; a sheet more: exported.
    std::filesystem::remove(out.path / "prova-1.html");
    // Long enough for a repeat of one second to come round at least twice, so a page still absent
    // means that the turns were skipped and not merely awaited.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(std::filesystem::exists(out.path / "prova-1.html")) << "an idle board writes";
    // The sheet is recorded by this process while crboard runs in another, so the change has to be
    // noticed through the journal itself.
    j.start(" 1", " 2", {"8"}, 1010);
    until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(out.path / "prova-1.html") &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(std::filesystem::exists(out.path / "prova-1.html"));
    every.signal(SIGTERM);
    // A stop counts as a normal end: the program must exit by itself with 0, not be killed by the
    // signal.
    EXPECT_EQ(every.wait(10000), 0);
}

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is 0, which asks the system for any free one; getsockname then tells
    // which it was. The socket is closed before returning so that nginx can bind that port.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// nginx of its own on a free loopback port, serving a folder.
struct Nginx {
    ScratchDir prefix;
    ChildProcess process;
    int port = 0;
    std::string problem;

    // Returns true only once nginx has answered a request; otherwise problem holds the reason,
    // which the test gives when it skips.
    bool start(const std::string& root) {
        const char* program = "/usr/sbin/nginx";
        if (access(program, X_OK) != 0) {
            problem = "no nginx here (apt-get install -y nginx)";
            return false;
        }
        port = freePort();
        std::string p = prefix.path.string();
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before nginx reads it. With daemon off nginx stays the child that was
        // started, so signals and waits reach it. The temporary paths lie under the prefix so that
        // an ordinary user can run it. As root, workers would otherwise switch to another user,
        // who might not be able to read the scratch folders.
        std::ofstream(prefix.path / "nginx.conf")
            << "daemon off; worker_processes 1; pid " << p << "/nginx.pid; error_log " << p
            << "/error.log;" << (geteuid() == 0 ? " user root;" : "")
            << "\nevents { worker_connections 128; }\nhttp { access_log off;"
            << " client_body_temp_path " << p << "/body; proxy_temp_path " << p << "/proxy;"
            << " fastcgi_temp_path " << p << "/fastcgi; uwsgi_temp_path " << p << "/uwsgi;"
            << " scgi_temp_path " << p << "/scgi;"
            << " types { text/html html; application/json json; text/csv csv; }"
            << " server { listen 127.0.0.1:" << port << "; root " << root << "; } }\n";
        if (!process.start(program, {"-p", p, "-c", p + "/nginx.conf"})) {
            problem = "nginx does not start";
            return false;
        }
        httplib::Client client("127.0.0.1", port);
        for (int i = 0; i < 500; ++i) {
            // Any HTTP answer will do, even an error status, as it shows that the port is being
            // served. 500 tries 20 ms apart give nginx at least ten seconds.
            if (client.Get("/")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        problem = "nginx does not answer: " + contentOf(prefix.path / "error.log");
        return false;
    }
    ~Nginx() {
        // nginx is stopped and waited for here because the members, the prefix folder among them,
        // are destroyed only after this body ends.
        process.signal(SIGTERM);
        process.wait(10000);
    }
};

TEST(Export, ServedByNginxAndNeverHalfWritten) {
    // Two states of the journal: a short one and a long one, so that a file
    // read while it is written would show.
    JournalFixture j;
    j.start(" 1", " 1", {"1"}, 1000);
    // The journal is closed while its file is copied, so the copy is not taken from a file in use,
    // and then opened again for the long state.
    journalClose();
    std::string shortJournal = j.dir.file("short.db");
    std::filesystem::copy_file(j.path, shortJournal);
    ASSERT_TRUE(journalOpen(j.path.c_str()));
    for (int n = 1; n <= 400; ++n) {
        std::vector<CarLine> lines;
        for (int c = 0; c < 5; ++c) {
            // No number repeats: sheet n holds cars 5n to 5n + 4, so 400 sheets give 2000
            // different cars, 5 to 2004.
            int car = n * 5 + c;
            lines.push_back({std::to_string(car), std::to_string(10 + car % 40) + ".25.3"});
        }
        j.finish(" 1", " " + std::to_string(n), lines, 1100 + n);
    }
    journalClose();

    ScratchDir out;
    std::string dir = out.path.string(), problem;
    // Both states are exported once with nobody else writing, and the pages kept as references.
    // The writer below uses the same clock and limit, so each later export must reproduce one of
    // the two exactly.
    ASSERT_TRUE(exportBoard(shortJournal, dir, 5000, 30, problem)) << problem;
    std::string shortPage = contentOf(out.path / "totale.html");
    ASSERT_TRUE(exportBoard(j.path, dir, 5000, 30, problem)) << problem;
    std::string longPage = contentOf(out.path / "totale.html");
    // The lengths must be far apart, or a mixture of the two pages would be harder to tell from a
    // whole one.
    ASSERT_GT(longPage.size(), 10 * shortPage.size());

    Nginx nginx;
    if (!nginx.start(dir)) GTEST_SKIP() << nginx.problem;

    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::string p;
        // Even turns write the long board, odd turns the short one. done is looked at only between
        // exports, so the last one is finished before the thread ends.
        for (int i = 0; !done; ++i) exportBoard(i % 2 ? shortJournal : j.path, dir, 5000, 30, p);
    });
    httplib::Client client("127.0.0.1", nginx.port);
    int shortSeen = 0, longSeen = 0, other = 0;
    for (int i = 0; i < 300; ++i) {
        auto r = client.Get("/totale.html");
        ASSERT_TRUE(r) << "fetch " << i;
        ASSERT_EQ(r->status, 200);
        // A fetched page has to equal one reference or the other in full; one cut short or mixed
        // matches neither and is counted in other.
        if (r->body == shortPage) {
            ++shortSeen;
        } else if (r->body == longPage) {
            ++longSeen;
        } else {
            ++other;
        }
    }
    done = true;
    writer.join();
    EXPECT_EQ(other, 0) << "a half-written page was served";
    EXPECT_GT(shortSeen + longSeen, 0);
    // The writer has been joined, so no export is under way and a name beginning with a dot can
    // only be a leftover.
    for (const auto& e : std::filesystem::directory_iterator(out.path)) {
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    }
    auto json = client.Get("/classifica.json");
    ASSERT_TRUE(json);
    // The type comes from the types block in the configuration above, which maps json to it.
    EXPECT_EQ(json->get_header_value("Content-Type"), "application/json");
}

}  // namespace
