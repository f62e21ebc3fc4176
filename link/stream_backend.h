// The raw byte-stream driver of tcp: and serial:: a TNC in terminal mode at the
// far end interprets the command lines itself, so every character handed over
// goes out unchanged and every byte that comes in is a received character.
//
// Ready means the stream takes more bytes now (little is queued). When the
// endpoint goes away the driver reports "*** TNC LOST", opens the endpoint
// again in the background with a growing pause and reports "*** TNC
// RESTORED". Meanwhile ready answers at once (a ready wait never hangs on an
// endpoint that is gone), and the texts handed over are kept, in order, after
// those that had not wholly gone out (a text the loss cut short is kept from
// its start), to go out once the endpoint is back. Texts are kept while fewer
// than kKeptLimit bytes are: a text that does not fit is refused whole, with
// the notice kNotSentNotice among the received text.
//
// A subclass says how the endpoint is opened, read and written; this class
// only moves bytes between descriptors and buffers.
//
//   state     event                                 action                    next
//   closed    present(): the endpoint opens         poll source added         open
//   closed    present(): it does not                (present() is false)      closed
//   open      read or write fails, hang-up when     close, keep what waits    waiting
//             nothing more can be read              (from the start of the
//                                                   text cut short), "*** TNC
//                                                   LOST"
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
#include <deque>

#include "console/wait.h"
#include "link/byte_queue.h"
#include "link/driver.h"
#include "link/receive_buffer.h"
#include "link/retry_pause.h"

class StreamBackend : public DriverBackend, public PollSource {
  public:
    // Queued bytes above which the driver is not ready.
    static constexpr size_t kSendLimit = 4096;
    // How long opening the endpoint may take.
    static constexpr int kOpenTimeoutMs = 2000;
    // Most bytes kept for the endpoint while it is lost.
    static constexpr size_t kKeptLimit = 64 * 1024;
    // Received-text notice for a text refused because the kept bytes are full.
    static constexpr const char* kNotSentNotice = "*** TESTO NON INVIATO: TNC ASSENTE";

    ~StreamBackend() override;

    bool present() override;
    Text failure() const override { return failure_; }
    bool status() override { return !received_.empty(); }
    uint8_t getCharacter() override { return received_.empty() ? 0 : received_.take(); }
    uint16_t boundaries() override { return received_.boundaries(); }
    uint16_t connection() override { return received_.marked(); }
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
    // What prepare(), openEndpoint() or finishOpen() says when it fails, for
    // failure().
    void failedBecause(const Text& why) { failure_ = why; }

  private:
    enum class State { closed, opening, open, waiting };
    State state_ = State::closed;
    int fd_ = -1;
    bool started_ = false;
    int64_t deadline_ = -1;  // opening: give up; waiting: next attempt
    ReceiveBuffer received_;
    ByteQueue queued_;  // bytes not yet written; kept across a loss
    // Where the texts in queued_ not yet wholly written start (the first one
    // may have begun to go out), the last being the text handed over now.
    std::deque<size_t> textStarts_;
    bool refusing_ = false;  // lost: the text handed over now is refused
    RetryPause pause_;
    Text failure_;

    void readAvailable();
    void writeQueued();
    void lost();
    void attempt();
    void opened();
    static void closeEndpoint(int fd);
};
