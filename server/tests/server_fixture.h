// A fixture for crbase's tests: the console in its start state, a fake driver,
// and a fresh temporary folder as the current folder (for "prn", "LOG" and
// "crbase.cfg"), left again afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/keyboard.h"
#include "console/text.h"
#include "link/driver.h"
#include "server/config_page.h"
#include "server/printer.h"
#include "server/reception.h"
#include "server/server.h"
#include "tests/support/console_fixture.h"
#include "tests/support/fake_driver.h"

// The whole content of a file in the current folder ("" when missing).
inline Text fileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Writes a file in the current folder.
inline void writeFile(const std::string& name, const Text& content) {
    std::ofstream out(name, std::ios::binary);
    out << content;
}

// The start banner for a date and time.
inline Text bannerAt(const Text& date, const Text& time) {
    const Text stars = Text(70, '*') + "\r";
    return stars + "Server avviato " + date + "  " + time + "\r" + stars + "\r";
}

class ServerTest : public ConsoleTest {
  protected:
    FakeDriver driver;
    std::string folder;  // the temporary folder, current while the test runs

    void SetUp() override {
        ConsoleTest::SetUp();
        char pattern[] = "/tmp/crbase-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(chdir(folder.c_str()), 0);
        unsetenv("CR_PRINTER");
        serverSettings = ServerSettings{};
        resetReception();
        useDriver(&driver);
    }

    void TearDown() override {
        serverEnd();
        useDriver(nullptr);
        unsetenv("CR_PRINTER");
        EXPECT_EQ(chdir("/"), 0);
        std::filesystem::remove_all(folder);
        ConsoleTest::TearDown();
    }

    // The start-up as runServer makes it, on the screen model: the checks, then
    // the rest when they pass.
    bool startServer() {
        if (!serverChecks()) return false;
        serverSetUp();
        return true;
    }

    // Runs the start-up with ENTER for each field of the configuration page,
    // then forgets what the link set-up sent.
    void startUp() {
        pushKeys({"\r", "\r", "\r"});
        ASSERT_TRUE(startServer());
        driver.sent.clear();
        driver.texts.clear();
    }

    // One pass of the main loop with text received before it.
    void passWith(const Text& received) {
        driver.receive(received);
        ASSERT_TRUE(serverPass());
    }

    // The log without the banner of a start at the fixed test time.
    Text logAfterBanner() const {
        Text log = fileText("LOG");
        Text banner = bannerAt("12-22-2026", "14:05:09");
        if (log.compare(0, banner.size(), banner) != 0) return "(no banner) " + log;
        return log.substr(banner.size());
    }
};
