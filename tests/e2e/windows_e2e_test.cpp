// The Windows programs (make windows) under Wine, against the Linux ones:
// crbase.exe as race direction on a Linux crnode, taking a finish sheet from a
// Linux crpost, must leave LOG and its printer file byte for byte as the Linux
// crbase does and acknowledge the sheet at the control; crnode.exe must carry
// a rally between a Linux crbase and a Linux crpost; crresults.exe must
// decide and publish as the Linux crresults does. Skipped, with the
// reason, where Wine or the Windows build is missing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/agw_test_client.h"
#include "tests/support/crnode_process.h"
#include "tests/support/file_text.h"
#include "tests/support/rally_sheet.h"
#include "tests/support/tmux_session.h"

namespace {

const std::string kWindowsBuild = CR_SOURCE_DIR "/build-windows";
const std::string kWine = "/usr/lib/wine/wine64";

class WindowsPrograms : public ::testing::Test {
  protected:
    std::string folder;

    void SetUp() override {
        if (!std::filesystem::exists(kWine)) GTEST_SKIP() << "Wine (wine64) is not installed";
        for (const char* exe : {"crbase.exe", "crnode.exe", "crboard.exe", "crpost.exe",
                                "crrebuild.exe", "crresults.exe"}) {
            if (!std::filesystem::exists(kWindowsBuild + "/bin/" + exe)) {
                GTEST_SKIP() << "no Windows build in " << kWindowsBuild << " (make windows)";
            }
        }
        char pattern[] = "/tmp/windows-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The build's Wine configuration, made once whichever test comes first
        // (it takes a while); then each Windows program through a script, so
        // that it starts like the Linux one.
        ASSERT_EQ(std::system(("bash " + std::string(CR_SOURCE_DIR) +
                               "/tools/windows/wine_prefix.sh " + kWindowsBuild)
                                  .c_str()),
                  0);
        for (const char* program :
             {"crbase", "crnode", "crboard", "crpost", "crrebuild", "crresults"}) {
            std::ofstream(folder + "/" + program + ".sh")
                << "#!/bin/sh\nexec env WINEPREFIX=" << kWindowsBuild
                << "/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= " << kWine << " "
                << kWindowsBuild << "/bin/" << program << ".exe \"$@\"\n";
            std::filesystem::permissions(folder + "/" + program + ".sh",
                                         std::filesystem::perms::owner_all);
        }
        ASSERT_EQ(std::system((folder + "/crnode.sh --help >/dev/null 2>&1").c_str()), 0);
    }

    void TearDown() override {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // Makes the folders of one rally under `name`: race direction's and a
    // finish control's.
    std::string rallyFolder(const std::string& name) {
        return makeRallyFolders(folder + "/" + name);
    }
};

// The sheet alone, one line on the link: how lines that come together are
// split between polls is a matter of timing, and changes the order of the log.
TEST_F(WindowsPrograms, RaceDirectionOnWindowsLogsAndPrintsAsOnLinux) {
    const std::string linux = rallyFolder("linux");
    const std::string windows = rallyFolder("windows");
    {
        CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
        ASSERT_TRUE(node.ok());
        sendFinishSheet(linux, CR_BIN_DIR "/crbase", CR_BIN_DIR "/crpost", node, "", "");
    }
    {
        CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
        ASSERT_TRUE(node.ok());
        sendFinishSheet(windows, folder + "/crbase.sh", CR_BIN_DIR "/crpost", node, "", "");
    }
    const std::string linuxLog = fileText(linux + "/direzione/LOG");
    ASSERT_NE(linuxLog.find("ARR1> @A[ 3[ 1[17[11.02.7[4[11.03.0[251[11.05.9[[[[\r"),
              std::string::npos)
        << linuxLog;
    EXPECT_EQ(withoutTimes(fileText(windows + "/direzione/LOG")), withoutTimes(linuxLog));
    const std::string linuxPaper = fileText(linux + "/direzione/prn");
    ASSERT_NE(linuxPaper.find("1) 17   TEMPO  11.02.7\r\n"), std::string::npos) << linuxPaper;
    EXPECT_EQ(withoutTimes(fileText(windows + "/direzione/stampa.txt")), withoutTimes(linuxPaper));
    EXPECT_FALSE(std::filesystem::exists(windows + "/direzione/prn"));
}

// crnode.exe under a flood: race direction reading nothing holds back the
// control that sends to it (the frames wait on the control's link, as 'Y'
// tells), the control still talks to others meanwhile, and once race
// direction reads, every byte arrives and nothing waits any more.
TEST_F(WindowsPrograms, CrnodeOnWindowsHoldsASenderBackWhileItsReceiverReadsNothing) {
    CrnodeProcess node(folder + "/crnode.sh", {"--node", "NET"});
    ASSERT_TRUE(node.ok());
    const uint16_t port = static_cast<uint16_t>(node.port());
    AgwTestClient direz(port, 4096);
    AgwTestClient sender(port);
    AgwTestClient other(port);
    ASSERT_TRUE(direz.joinNode("DIREZ", "NET"));
    ASSERT_TRUE(sender.joinNode("SEND", "NET"));
    ASSERT_TRUE(other.joinNode("OTHER", "NET"));

    const std::string line = "s DIREZ " + std::string(4000, 'y') + "\r";
    std::string chunk;
    for (int i = 0; i < 4; ++i) chunk += line;
    size_t sent = 0;
    long first = 0;
    long last = 0;
    while (sent < 64 * 1024 * 1024 && last < 3) {
        ASSERT_TRUE(sender.send('D', "SEND", "NET", chunk));
        sent += chunk.size();
        last = sender.outstanding("SEND", "NET");
        ASSERT_GE(last, 0) << "no answer to Y after " << sent << " bytes";
        if (first == 0) first = last;
    }
    EXPECT_GE(last, 3);
    EXPECT_LT(first, last);
    other.send('D', "OTHER", "NET", "s SEND meanwhile\r");
    EXPECT_EQ(sender.data("NET", "SEND"), "OTHER> meanwhile\r");

    const size_t expected = sent / line.size() * (line.size() - 2);
    EXPECT_EQ(direz.dataBytes("NET", "DIREZ", expected).size(), expected);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sender.outstanding("SEND", "NET") != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(sender.outstanding("SEND", "NET"), 0);
}

// The names of the files in `dir`, hidden ones too, in order.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// crrebuild.exe rebuilds the journal from race direction's LOG, and
// crboard.exe --export writes the board's files from it, again over the ones
// it wrote before: the CSV files are those of the Linux programs byte for
// byte, with their own CR LF, and nothing half-written is left.
TEST_F(WindowsPrograms, RebuildAndExportOnWindowsAsOnLinux) {
    const std::string root = rallyFolder("rally");
    {
        CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
        ASSERT_TRUE(node.ok());
        sendFinishSheet(root, CR_BIN_DIR "/crbase", CR_BIN_DIR "/crpost", node, "", "");
    }
    const std::string dir = root + "/direzione";
    auto run = [&dir](const std::string& command) {
        return std::system(("cd " + dir + " && " + command + " >/dev/null 2>&1").c_str());
    };
    std::filesystem::create_directory(dir + "/windows-board");
    std::filesystem::create_directory(dir + "/linux-board");
    ASSERT_EQ(run(folder + "/crrebuild.sh --db windows.db"), 0);
    ASSERT_EQ(run(CR_BIN_DIR "/crrebuild --db linux.db"), 0);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(run(folder + "/crboard.sh --db windows.db --export windows-board"), 0) << round;
    }
    ASSERT_EQ(run(CR_BIN_DIR "/crboard --db linux.db --export linux-board"), 0);

    const std::vector<std::string> names = filesIn(dir + "/linux-board");
    EXPECT_EQ(filesIn(dir + "/windows-board"), names);
    int csvFiles = 0;
    for (const std::string& name : names) {
        if (!name.ends_with(".csv")) continue;
        ++csvFiles;
        const std::string linuxCsv = fileText(dir + "/linux-board/" + name);
        EXPECT_NE(linuxCsv.find("\r\n"), std::string::npos) << name;
        EXPECT_EQ(fileText(dir + "/windows-board/" + name), linuxCsv) << name;
    }
    EXPECT_EQ(csvFiles, 2);  // the stage's and the standings'
}

// The text of a PDF as poppler's pdftotext lays it out, without the line
// that gives the time of issue.
std::string pdfTextWithoutIssueTime(const std::string& pdf) {
    const std::string text = pdf + ".txt";
    if (std::system(("pdftotext -layout -enc UTF-8 " + pdf + " " + text).c_str()) != 0) return "";
    std::istringstream in(fileText(text));
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Emessa il ") == std::string::npos) kept += line + "\n";
    }
    return kept;
}

// crresults.exe keeps the office's record beside a journal and publishes as
// the Linux crresults does: a decision by the login name (Windows's USERNAME,
// which Wine takes from the Unix user), a PDF with the Linux one's text, and
// its printout in stampa.txt.
TEST_F(WindowsPrograms, TheResultsOfficeOnWindowsDecidesAndPublishesAsOnLinux) {
    const std::string root = rallyFolder("office");
    {
        CrnodeProcess node(CR_BIN_DIR "/crnode", {"--node", "NET"});
        ASSERT_TRUE(node.ok());
        sendFinishSheet(root, CR_BIN_DIR "/crbase", CR_BIN_DIR "/crpost", node, "", "");
    }
    const std::string dir = root + "/direzione";
    auto run = [](const std::string& at, const std::string& command) {
        return std::system(
            ("cd " + at + " && env -u CR_OPERATOR -u CR_PRINTER " + command + " >>said.txt 2>&1")
                .c_str());
    };
    // Each program's own journal, made from race direction's LOG.
    for (const char* side : {"windows", "linux"}) {
        std::filesystem::create_directory(dir + "/" + side);
        ASSERT_EQ(run(dir, CR_BIN_DIR "/crrebuild --db " + std::string(side) + "/results.db"), 0);
    }
    for (const auto& [at, crresults] :
         {std::pair{dir + "/windows", folder + "/crresults.sh"},
          std::pair{dir + "/linux", std::string(CR_BIN_DIR "/crresults")}}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(run(at, crresults + " penalty 17 - 10s --reason 'ritardo al CO 2'"), 0);
        EXPECT_EQ(run(at, crresults + " publish provisional --out uscita"), 0);
        EXPECT_EQ(std::system(("cd " + at + " && " + crresults + " log --csv >log.csv").c_str()),
                  0);
    }
    const std::string windows = dir + "/windows", linux = dir + "/linux";
    const std::string login = getpwuid(getuid())->pw_name;
    EXPECT_NE(fileText(windows + "/log.csv").find(",\"" + login + "\",\"PENALITA'\",\"17\""),
              std::string::npos)
        << fileText(windows + "/log.csv") << fileText(windows + "/said.txt");
    const std::string linuxPdf = pdfTextWithoutIssueTime(linux + "/uscita/classifica-1.pdf");
    ASSERT_NE(linuxPdf.find("CLASSIFICA PROVVISORIA N. 1"), std::string::npos) << linuxPdf;
    EXPECT_NE(linuxPdf.find("ritardo al CO 2"), std::string::npos) << linuxPdf;
    EXPECT_EQ(pdfTextWithoutIssueTime(windows + "/uscita/classifica-1.pdf"), linuxPdf);
    const std::string printed = fileText(windows + "/stampa.txt");
    EXPECT_EQ(printed.rfind("CLASSIFICA PROVVISORIA N. 1", 0), 0u) << printed;
    EXPECT_EQ(printed.size(), fileText(linux + "/prn").size());
    EXPECT_FALSE(std::filesystem::exists(windows + "/prn"));
}

TEST_F(WindowsPrograms, CrnodeOnWindowsCarriesARallyBetweenLinuxPrograms) {
    const std::string root = rallyFolder("node");
    CrnodeProcess node(folder + "/crnode.sh", {"--node", "NET"});
    ASSERT_TRUE(node.ok()) << "crnode.exe did not start listening";
    sendFinishSheet(root, CR_BIN_DIR "/crbase", CR_BIN_DIR "/crpost", node, "pista umida",
                    "a dopo");
    const std::string log = fileText(root + "/direzione/LOG");
    EXPECT_NE(log.find("ARR1> @A[ 3[ 1[17[11.02.7[4[11.03.0[251[11.05.9[[[[\r"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ARR1> %pista umida\r"), std::string::npos) << log;

    // The journal of that run read by crboard.exe: the same CSV as on Linux.
    const std::string journal = root + "/direzione/results.db";
    const std::string linuxCsv = folder + "/linux.csv", windowsCsv = folder + "/windows.csv";
    ASSERT_EQ(
        std::system((CR_BIN_DIR "/crboard --db " + journal + " --csv 3 >" + linuxCsv).c_str()), 0);
    ASSERT_EQ(
        std::system((folder + "/crboard.sh --db " + journal + " --csv 3 >" + windowsCsv).c_str()),
        0);
    const std::string csv = fileText(linuxCsv);
    EXPECT_NE(csv.find("\"17\""), std::string::npos) << csv;
    EXPECT_EQ(fileText(windowsCsv), csv);
}

TEST_F(WindowsPrograms, RaceDirectionOnWindowsSurvivesACrnodeRestart) {
    const std::string root = rallyFolder("restart");
    auto node = std::make_unique<CrnodeProcess>(CR_BIN_DIR "/crnode",
                                                std::vector<std::string>{"--node", "NET"});
    ASSERT_TRUE(node->ok());
    const int port = node->port();
    TmuxOptions o;
    o.env = {"CR_DRIVER=" + node->driver()};
    o.cwd = root + "/direzione";
    TmuxSession race("exec " + folder + "/crbase.sh", o);
    ASSERT_TRUE(race.waitForText("NET        >NET", 60000)) << race.lastCapture;
    race.sendKeys({"Enter", "Enter", "Enter"});
    ASSERT_TRUE(race.waitForText("(1) CONNECTED to NET", 20000)) << race.lastCapture;

    node->stop();
    ASSERT_TRUE(race.waitForText("*** TNC LOST", 20000)) << race.lastCapture;
    node = std::make_unique<CrnodeProcess>(CR_BIN_DIR "/crnode",
                                           std::vector<std::string>{"--node", "NET"}, port);
    ASSERT_TRUE(node->ok());
    ASSERT_TRUE(race.waitForText("*** TNC RESTORED", 30000)) << race.lastCapture;
    // Connected again from the main screen, as on a real TNC, and still
    // taking sheets.
    race.sendKeys({"Escape"});
    // Wine's console reads the terminal's bytes: an Esc followed at once by a
    // letter would be Alt and the letter.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    race.sendText("C NET");
    race.sendKeys({"Enter"});
    bool again = false;
    for (int i = 0; i < 400 && !again; ++i) {
        const std::string screen = race.capture();
        const size_t first = screen.find("(1) CONNECTED to NET");
        again = first != std::string::npos &&
                screen.find("(1) CONNECTED to NET", first + 1) != std::string::npos;
        if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(again) << race.lastCapture;
    o.cwd = root + "/arrivo";
    TmuxSession control("exec " CR_BIN_DIR "/crpost", o);
    ASSERT_TRUE(control.waitForText("DIREZIONE  >DIREZ")) << control.lastCapture;
    for (int i = 0; i < 6; ++i) control.sendKeys({"Enter"});
    ASSERT_TRUE(control.waitForText("CONNECTED to NET")) << control.lastCapture;
    ASSERT_TRUE(typeSheet(control, true, {"9"}, {"12.00.1"}, "", "")) << control.lastCapture;
    ASSERT_TRUE(control.waitForText("DIREZ> RICEVUTO FOGLIO N.  1", 20000)) << control.lastCapture;
    EXPECT_TRUE(race.waitForText("ARR1> @A[ 3[ 1[9[12.00.1[", 20000)) << race.lastCapture;
    race.sendKeys({"M-x"});
    EXPECT_TRUE(race.waitForExit(30000)) << race.lastCapture;
}

// Reads what the program sends to the far end of a pseudo-terminal until
// `wanted` has come, for twenty seconds at most.
std::string readUntil(int fd, const std::string& wanted) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST_F(WindowsPrograms, ControlOnWindowsTalksToATncOnASerialPort) {
    // The TNC is this test at the far end of a pseudo-terminal, which Wine
    // offers to the program as COM7.
    int tnc = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(tnc, 0);
    ASSERT_EQ(grantpt(tnc), 0);
    ASSERT_EQ(unlockpt(tnc), 0);
    const std::string port = kWindowsBuild + "/wine-prefix/dosdevices/com7";
    std::filesystem::remove(port);
    std::filesystem::create_symlink(ptsname(tnc), port);

    const std::string root = folder + "/serial";
    std::filesystem::create_directories(root);
    std::ofstream(root + "/crpost.cfg")
        << "NOMINATIVO IW2ABC\nSTAZIONE ARRIVO\nPROVA 3\nNET NODO\nDIREZIONE DIREZ1\n";
    TmuxOptions o;
    o.env = {"CR_DRIVER=serial:COM7:1200"};
    o.cwd = root;
    TmuxSession control("exec " + folder + "/crpost.sh", o);
    EXPECT_TRUE(control.waitForText("DIREZIONE  >DIREZ1", 60000)) << control.lastCapture;
    for (int i = 0; i < 6; ++i) control.sendKeys({"Enter"});
    const std::string setUp =
        "\x1bs 1\r\x1b"
        "d\r\x1bi IW2ABC\r\x1b"
        "C NODO\r";
    EXPECT_NE(readUntil(tnc, setUp).find(setUp), std::string::npos);
    const std::string connected = "*** CONNECTED to NODO\r\n";
    EXPECT_EQ(write(tnc, connected.data(), connected.size()),
              static_cast<ssize_t>(connected.size()));
    EXPECT_TRUE(control.waitForText("*** CONNECTED to NODO", 20000)) << control.lastCapture;
    control.sendText("x");
    EXPECT_NE(readUntil(tnc, "x").find("x"), std::string::npos);
    control.sendKeys({"M-x"});
    EXPECT_TRUE(control.waitForExit(30000)) << control.lastCapture;
    std::filesystem::remove(port);
    close(tnc);
}

TEST_F(WindowsPrograms, AFloodOnTheLinkNeverStarvesTheKeyboardOnWindows) {
    // A raw TCP peer that pours in text as fast as the program takes it.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string chunk;
    for (int i = 0; i < 2000; ++i) chunk += "piena " + std::to_string(10000 + i) + "\r\n";
    std::atomic<bool> stop{false};
    std::atomic<long> poured{0};
    std::thread flooder([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) return;
        int c = accept(listener, nullptr, nullptr);
        size_t at = 0;
        while (!stop) {
            pollfd w{c, POLLOUT, 0};
            if (poll(&w, 1, 100) != 1) continue;
            ssize_t n = send(c, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            poured += n;
            at = (at + static_cast<size_t>(n)) % chunk.size();
        }
        close(c);
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        int fd;
        ~Join() {
            stop = true;
            thread.join();
            close(fd);
        }
    } join{stop, flooder, listener};

    const std::string root = folder + "/flood";
    std::filesystem::create_directories(root);
    std::ofstream(root + "/crpost.cfg") << "NOMINATIVO IW2ABC\nNET NODO\nDIREZIONE DIREZ1\n";
    TmuxOptions o;
    o.env = {"CR_DRIVER=tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
    o.cwd = root;
    TmuxSession control("exec " + folder + "/crpost.sh", o);
    ASSERT_TRUE(control.waitForText("DIREZIONE  >DIREZ1", 60000)) << control.lastCapture;
    for (int i = 0; i < 6; ++i) control.sendKeys({"Enter"});
    ASSERT_TRUE(control.waitForText("piena 1", 20000)) << control.lastCapture;
    const long before = poured;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(poured.load(), before) << "the program stopped reading";
    // ALT-X still ends the program at once.
    control.sendKeys({"M-x"});
    EXPECT_TRUE(control.waitForExit(10000)) << control.lastCapture;
}

// A console as Windows opens one for a program, which only a terminal gives
// under Wine: the screen's buffer and window are 80x25 while it is shown and
// given back after (the Windows unit test that needs a console, run here in
// one), and a program that ends with a message in a console of its own asks
// for a key before it goes.
TEST_F(WindowsPrograms, TheConsoleIs80x25AndALastMessageWaitsForAKey) {
    const std::string out = folder + "/screen_test.out";
    TmuxOptions wide;
    wide.width = 130;
    wide.height = 35;
    {
        TmuxSession screenTest(
            "env WINEPREFIX=" + kWindowsBuild +
                "/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= " + kWine + " " +
                kWindowsBuild + "/tests/console_tests.exe --gtest_filter='WindowsScreen.*' > " +
                out + " 2>&1",
            wide);
        ASSERT_TRUE(screenTest.waitForExit(60000)) << screenTest.lastCapture;
    }
    std::ifstream in(out);
    const std::string result((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(result.find("[  PASSED  ] 1 test."), std::string::npos) << result;
    EXPECT_EQ(result.find("SKIPPED"), std::string::npos) << result;

    TmuxOptions o;
    o.env = {"CR_DRIVER=agw:127.0.0.1:1"};
    o.cwd = folder;
    TmuxSession control("exec " + folder + "/crpost.sh", o);
    ASSERT_TRUE(control.waitForText("Premere un tasto per chiudere la finestra.", 60000))
        << control.lastCapture;
    EXPECT_NE(control.lastCapture.find("CR_DRIVER=agw:127.0.0.1:1"), std::string::npos)
        << control.lastCapture;
    EXPECT_FALSE(control.waitForExit(1000)) << control.lastCapture;  // still waiting
    control.sendKeys({"x"});
    EXPECT_TRUE(control.waitForExit(10000)) << control.lastCapture;
}

// What Notepad and PowerShell write: a crpost.cfg in UTF-8 with a byte-order
// mark, one in UTF-16 ("Unicode", PowerShell's >), and one saved as
// crpost.cfg.txt, each read by the Windows program as on Linux.
TEST_F(WindowsPrograms, NotepadConfigurationFilesAreReadAsOnLinux) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string settings = "NOMINATIVO IW2ABC\r\nSTAZIONE PARTENZA\r\nDIREZIONE DIREZ1\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char ch : settings) utf16 += std::string{ch, '\0'};
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"utf8", "crpost.cfg", "\xEF\xBB\xBF" + settings, "NOMINATIVO >IW2ABC"},
        {"utf16", "crpost.cfg", utf16, "STAZIONE   >PARTENZA"},
        {"txt", "crpost.cfg.txt", settings,
         "crpost.cfg NON TROVATO: C'E' crpost.cfg.txt, VA RINOMINATO crpost.cfg"},
    };
    for (const Case& c : cases) {
        const std::string root = folder + "/" + c.name;
        std::filesystem::create_directories(root);
        std::ofstream(root + "/" + c.file, std::ios::binary) << c.bytes;
        TmuxOptions o;
        o.env = {"CR_DRIVER=tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
        o.cwd = root;
        TmuxSession control("exec " + folder + "/crpost.sh", o);
        EXPECT_TRUE(control.waitForText(c.shown, 60000)) << c.name << "\n" << control.lastCapture;
        EXPECT_TRUE(control.waitForText("DIREZIONE  >", 10000)) << control.lastCapture;
    }
    close(listener);
}

}  // namespace
