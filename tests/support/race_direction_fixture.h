// crbase end to end against a raw TCP peer standing in for the TNC
// (CR_DRIVER=tcp:...), with its printer ("paper"), its "LOG" and its
// "crbase.cfg" in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/tcp_peer.h"
#include "tests/support/tmux_session.h"

// What crbase sends the TNC to set up the link, as its configuration gives it.
inline const std::string kSetUp =
    "\x1bs 1\r\x1b"
    "d\r\x1bi DIREZ\r\x1b"
    "C NET\r";

class RaceDirectionOverTcp : public ::testing::Test {
  protected:
    // receiveBuffer: the peer's, as TcpPeer takes it (0: the system's).
    explicit RaceDirectionOverTcp(int receiveBuffer = 0) : peer(receiveBuffer) {}

    std::string folder;
    TcpPeer peer;
    std::string linkSetUp;  // what crbase sent the peer up to its set-up

    void SetUp() override {
        char pattern[] = "/tmp/crbase-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_NE(peer.port(), 0);
        std::ofstream(folder + "/crbase.cfg") << "DIREZIONE DIREZ\nNET NET\n";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string paperPath() const { return folder + "/paper"; }

    TmuxOptions options() const {
        TmuxOptions o;
        o.cwd = folder;
        o.env = {"CR_DRIVER=tcp:127.0.0.1:" + std::to_string(peer.port()),
                 "CR_PRINTER=" + paperPath()};
        return o;
    }

    // Takes crbase through its configuration page to the working screen.
    void reachWorkingScreen(TmuxSession& s) {
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(peer.accept()) << s.capture();
        ASSERT_TRUE(s.waitForText("NET        >NET")) << s.lastCapture;
        s.sendKeys({"Enter", "Enter", "Enter"});
        ASSERT_TRUE(peer.readUntil(kSetUp)) << peer.received;
        linkSetUp = peer.received;
        peer.received.clear();
        ASSERT_TRUE(s.waitForText("STAZIONE SERVER")) << s.lastCapture;
    }
};
