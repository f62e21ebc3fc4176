// Two real soundcard TNCs (Direwolf) on one machine, joined by a simulated
// 1200-baud radio channel, for the tests and benchmarks that go over the air.
//
// In a fresh temporary folder it writes an ALSA configuration whose transmit
// "sound cards" are ALSA's file plugin writing into FIFOs, and one Direwolf
// configuration per TNC (audio in from udp:PORT, out to its FIFO, AGW on a
// free TCP port, KISS off, the channel timing below). It starts the audio
// relay (build/bin/audio_relay) first, so the FIFOs have a reader, then both
// TNCs, and waits until each AGW port answers a version query. Everything it
// starts it stops again, by process id and process group, also when the test
// fails or throws (destructor) and when the test process dies (the children
// die with it).
//
// Direwolf 1.6 binds its AGW and audio ports on all interfaces; the relay
// only ever sends to 127.0.0.1.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

// Channel timing for quick tests on the ideal simulated channel: 50 ms
// TXDELAY, 20 ms TXTAIL, no random wait before a transmission (PERSIST 255,
// SLOTTIME 10 ms), a 2 s acknowledgement timer and 5 retries, so a connect
// and a few lines take a few seconds and a connect that nobody answers fails
// in about ten.
inline constexpr const char* kFastChannelTiming =
    "TXDELAY 5\nTXTAIL 2\nPERSIST 255\nSLOTTIME 1\nFRACK 2\nRETRY 5\n";

struct RadioLoopOptions {
    std::string relayProgram;     // the audio_relay program (required)
    std::string direwolfProgram;  // empty: "direwolf" found on PATH
    // Configuration lines for channel 0 of both TNCs (later lines win).
    std::string channelConfig = kFastChannelTiming;
    bool keepFolder = false;  // leave the temporary folder (logs) behind
};

class RadioLoop {
  public:
    static constexpr int kTncs = 2;  // TNC 0 is "A", TNC 1 is "B"

    explicit RadioLoop(RadioLoopOptions options);
    // Stops everything started (stop()).
    ~RadioLoop();
    RadioLoop(const RadioLoop&) = delete;
    RadioLoop& operator=(const RadioLoop&) = delete;

    // The Direwolf program on PATH; empty when Direwolf is not installed.
    static std::string findDirewolf();

    // Starts the channel and both TNCs; true once both AGW ports answer.
    // False with the reason and the logs in error; whatever was started is
    // stopped again. Ports that another program took meanwhile are detected
    // and the start is tried again with others.
    bool start(std::string& error);
    // Stops both TNCs and the relay (by process group, SIGTERM then SIGKILL)
    // and removes the temporary folder unless keepFolder. Safe to repeat.
    void stop();

    // The AGW TCP port of TNC 0 or 1 on 127.0.0.1.
    int agwPort(int tnc) const { return tncs_[tnc].agwPort; }
    // The process id of TNC 0 or 1, -1 when it is not running.
    pid_t tncPid(int tnc) const { return tncs_[tnc].process.pid(); }
    // Stops TNC 0 or 1 alone (the far side then hears nothing more from it).
    void stopTnc(int tnc);
    // Starts TNC 0 or 1 again on the same ports (after stopTnc, or stopping it
    // first); true once its AGW port answers again.
    bool restartTnc(int tnc, std::string& error);

    // The temporary folder holding configurations and logs.
    const std::string& folder() const { return folder_; }
    // The last lines of every log, for a failure message.
    std::string logs() const;

  private:
    struct Tnc {
        char name = 'A';
        int agwPort = 0;
        int udpPort = 0;
        size_t logStart = 0;  // where this run's lines begin in its log
        ChildProcess process;
    };
    bool startOnce(std::string& error);
    // Starts the TNC's process; awaitTnc then waits until its AGW port answers.
    bool launchTnc(Tnc& tnc, std::string& error);
    bool awaitTnc(Tnc& tnc, std::string& error);
    void stopProcesses();

    RadioLoopOptions options_;
    std::string direwolf_;
    std::string folder_;
    ChildProcess relay_;
    std::array<Tnc, kTncs> tncs_;
};
