// A fixture for the station on the screen model: a fake driver, the station's
// records in their start state, and a temporary current folder for
// "crpost.cfg" (the previous folder is restored afterwards).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/keyboard.h"
#include "link/driver.h"
#include "station/outbox_traffic.h"
#include "station/records.h"
#include "station/station.h"
#include "tests/support/console_fixture.h"
#include "tests/support/fake_driver.h"

class StationTest : public ConsoleTest {
  protected:
    FakeDriver driver;
    std::filesystem::path folder;
    std::filesystem::path previousFolder;

    void SetUp() override {
        ConsoleTest::SetUp();
        settings = StationSettings{};
        sheet = Sheet{};
        fillRoleLabel();
        outboxReset();
        useDriver(&driver);
        previousFolder = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "crpost-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::filesystem::current_path(folder);
    }

    void TearDown() override {
        outboxReset();
        std::filesystem::current_path(previousFolder);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        useDriver(nullptr);
        ConsoleTest::TearDown();
    }

    // A station started afresh in a new folder: no outbox, nothing remembered.
    void freshOutbox() {
        outboxReset();
        for (const char* f : {"outbox.db", "outbox.db-wal", "outbox.db-shm"}) std::remove(f);
    }

    // Writes "crpost.cfg" in the current folder, byte for byte.
    void writeConfig(const Text& bytes) {
        FILE* f = std::fopen("crpost.cfg", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Runs the start-up to the main screen with the configuration page's six
    // fields confirmed by `pageKeys` (one key per character), the clock
    // disarmed so that no real second disturbs row 1, and the driver's record
    // of sent texts emptied.
    void startStation(const Text& pageKeys = "\r\r\r\r\r\r") {
        typeText(pageKeys);
        ASSERT_TRUE(stationCheckDriver(&driver));
        armClockTick(nullptr);
        stationSetUp();
        forgetSent();
    }

    void forgetSent() {
        driver.texts.clear();
        driver.sent.clear();
        driver.readyQueries = 0;
        driver.sendCalls = 0;
        driver.statusCalls = 0;
    }

    // Runs passes of the main loop while keys or received characters wait;
    // false when a pass ended the program.
    bool runPasses() {
        for (int guard = 0; guard < 10000; ++guard) {
            if (pendingKeys() == 0 && driver.incoming.empty()) return true;
            if (!stationPass()) return false;
        }
        ADD_FAILURE() << "the main loop did not settle";
        return true;
    }
};
