// The raw byte-stream driver of tcp: and serial:: a TNC in terminal mode at the
// far end interprets the command lines itself, so every character handed over
// goes out unchanged and every byte that comes in is a received character.
//
// Ready means the stream takes more bytes now (little is queued). When the
// endpoint goes away the driver reports "*** TNC LOST", drops what is handed
// over meanwhile (so a ready wait never hangs), opens the endpoint again in the
// background with a growing pause and reports "*** TNC RESTORED".
//
// A subclass says how the endpoint is opened, read and written; this class
// only moves bytes between descriptors and buffers.
//
//   state     event                                 action                    next
//   closed    present(): the endpoint opens         poll source added         open
//   closed    present(): it does not                (present() is false)      closed
//   open      read or write fails, hang-up when     close, drop what waits,   waiting
//             nothing more can be read              "*** TNC LOST"
//   waiting   the pause is over: opening starts     -                         opening
//             (done at once: as "opened" below)
//   waiting   the pause is over: opening fails      a longer pause            waiting
//   opening   writable and finishOpen()             "*** TNC RESTORED",       open
//                                                   pause back to the first
//   opening   fails, or 2 s gone                    close, a longer pause     waiting
//   any       shutdown()                            write what waits (a       closed
//                                                   while), close
#pragma once

#include <cstdint>

#include "console/wait.h"
#include "link/driver.h"
#include "link/receive_buffer.h"

class StreamBackend : public DriverBackend, public PollSource {
  public:
    // Queued bytes above which the driver is not ready.
    static constexpr size_t kSendLimit = 4096;
    // How long opening the endpoint may take.
    static constexpr int kOpenTimeoutMs = 2000;

    ~StreamBackend() override;

    bool present() override;
    bool status() override { return !received_.empty(); }
    uint8_t getCharacter() override { return received_.empty() ? 0 : received_.take(); }
    void sendCharacter(uint8_t code) override;
    bool ready() override;
    void service() override;
    void shutdown() override;

    int pollFd() const override { return fd_; }
    short pollEvents() const override;
    void pollReady(short revents) override;
    int64_t pollDeadline() const override;

  protected:
    enum class Open { failed, done, pending };
    // Once, at start: everything opening needs (resolving a name...).
    virtual bool prepare() = 0;
    // Starts opening the endpoint; fd is set unless failed. pending: fd is
    // usable once writable and finishOpen() says so.
    virtual Open openEndpoint(int& fd) = 0;
    virtual bool finishOpen(int fd) = 0;
    // Non-blocking transfer: the count, 0 for nothing now, -1 for gone.
    virtual long readSome(int fd, char* bytes, size_t count) = 0;
    virtual long writeSome(int fd, const char* bytes, size_t count) = 0;

  private:
    enum class State { closed, opening, open, waiting };
    State state_ = State::closed;
    int fd_ = -1;
    bool started_ = false;
    int64_t deadline_ = -1;  // opening: give up; waiting: next attempt
    ReceiveBuffer received_;
    Text queued_;
    size_t queuedStart_ = 0;
    RetryPause pause_;

    void readAvailable();
    void writeQueued();
    void lost();
    void attempt();
    void opened();
    static void closeEndpoint(int fd);
};
