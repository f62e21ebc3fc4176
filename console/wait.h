// The one wait of every program: a single poll(2) on the terminal and the
// other registered file descriptors (the link) until input arrives or the next
// timer (the clock event, a key-sequence or reconnect deadline) is due.
//
// Before it sleeps the wait flushes the screen to the terminal, so every change
// is shown before the program waits; after it wakes it lets each ready source
// do its input and output, then runs a due clock event. An idle program spends
// its time here and uses no processor.
#pragma once

#include <cstdint>

// Something the wait watches: a file descriptor and/or a deadline.
class PollSource {
  public:
    virtual ~PollSource() = default;
    // The descriptor to watch, or -1 for none at the moment.
    virtual int pollFd() const = 0;
    // poll(2) events wanted on pollFd() (POLLIN, POLLOUT).
    virtual short pollEvents() const = 0;
    // Called after poll when pollFd() is ready, with its revents, or when the
    // deadline has passed (revents 0). Does non-blocking work only.
    virtual void pollReady(short revents) = 0;
    // Monotonic milliseconds at which pollReady(0) is wanted; -1 for none.
    virtual int64_t pollDeadline() const { return -1; }
};

// Registers / unregisters a source. Sources are not owned.
void addPollSource(PollSource* source);
void removePollSource(PollSource* source);

// Called before every sleep: shows pending screen changes (the renderer sets it).
void setBeforeWait(void (*flush)());

// The platform seam of the wait, replaced in tests by a scripted version.
class Waiter {
  public:
    virtual ~Waiter() = default;
    virtual void wait() = 0;
};

// Installs a waiter; nullptr restores the poll(2) waiter.
void setWaiter(Waiter* waiter);

// Waits once: until a source is ready, a deadline passes or the clock event is
// due; then services the sources and runs a due clock event.
void waitForEvent();

// Services the sources that are ready now, without sleeping.
void serviceNow();
