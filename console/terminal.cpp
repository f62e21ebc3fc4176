// The terminal taken over by a program: the renderer on standard output, keys
// read from standard input through the key parser, resizes, and the terminal
// given back on every way out (normal end, exit, a terminating signal, a
// crash). Both inputs are sources of the one wait: an idle program sleeps in
// poll(2) and is woken only by a key, a resize or a due timer.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/clock.h"
#include "console/cp437.h"
#include "console/keyboard.h"
#include "console/keyparser.h"
#include "console/renderer.h"
#include "console/signals.h"
#include "console/wait.h"

namespace {

constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                            SIGABRT, SIGBUS,  SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

bool started = false;
bool exitHookSet = false;
volatile sig_atomic_t mustRestore = 0;
termios foundModes{};
bool haveFoundModes = false;
struct sigaction previousActions[kSignalCount];
struct sigaction previousWinch;
int resizePipe[2] = {-1, -1};

// Copies of the restore bytes, for the signal handlers.
char restoreCopy[256];
size_t restoreCopyLength = 0;

bool localeIsUtf8() {
    static bool known = false, utf8 = false;
    if (!known) {
        std::setlocale(LC_CTYPE, "");
        const char* set = nl_langinfo(CODESET);
        utf8 = set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
        known = true;
    }
    return utf8;
}

// Gives the terminal back with async-signal-safe calls only.
void restoreFromSignal() {
    if (!mustRestore) return;
    mustRestore = 0;
    size_t done = 0;
    while (done < restoreCopyLength) {
        ssize_t n = write(STDOUT_FILENO, restoreCopy + done, restoreCopyLength - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (haveFoundModes) tcsetattr(STDIN_FILENO, TCSANOW, &foundModes);
}

void onSignal(int sig) {
    restoreFromSignal();
    // The handler was reset on entry (SA_RESETHAND): the default action follows.
    raise(sig);
}

void onResize(int) {
    int saved = errno;
    char c = 1;
    if (write(resizePipe[1], &c, 1) < 0) {
        // The pipe is full: a resize is already waiting.
    }
    errno = saved;
}

void onExit() {
    stopTerminal();
}

// Keys from standard input. Reads only when poll says there are bytes, so a
// read never blocks, and standard input keeps its file flags.
class KeyInput : public PollSource {
  public:
    KeyParser parser;
    bool open = true;
    int64_t lastBytesAt = 0;

    int pollFd() const override { return open ? STDIN_FILENO : -1; }
    short pollEvents() const override { return POLLIN; }
    int64_t pollDeadline() const override {
        return keyBytesPending(parser) ? lastBytesAt + kEscapeWaitMs : -1;
    }
    void pollReady(short revents) override {
        std::vector<Text> keys;
        if (revents & POLLIN) {
            char buf[512];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                feedKeyBytes(parser, std::string_view(buf, static_cast<size_t>(n)), keys);
                lastBytesAt = monotonicMilliseconds();
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                open = false;  // the terminal is gone: nothing more to read
            }
        } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
            open = false;
        } else if (revents == 0 && keyBytesPending(parser) &&
                   monotonicMilliseconds() >= lastBytesAt + kEscapeWaitMs) {
            flushKeyBytes(parser, keys);
        }
        for (const Text& k : keys) pushKey(k);
    }
};

// Resizes, signalled through a pipe by the SIGWINCH handler.
class ResizeInput : public PollSource {
  public:
    int pollFd() const override { return resizePipe[0]; }
    short pollEvents() const override { return POLLIN; }
    void pollReady(short) override {
        char buf[64];
        while (read(resizePipe[0], buf, sizeof buf) > 0) {
        }
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            resizeRenderer(ws.ws_row, ws.ws_col);
        }
    }
};

KeyInput keyInput;
ResizeInput resizeInput;

void installHandlers() {
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(kSignals[i], &sa, &previousActions[i]);
    }
    struct sigaction sa {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &previousWinch);
}

void removeHandlers() {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previousActions[i], nullptr);
    sigaction(SIGWINCH, &previousWinch, nullptr);
}

}  // namespace

void printPlainLine(const Text& text) {
    std::string line = cp437Display(text, localeIsUtf8());
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

bool startTerminal() {
    if (started) return true;
    ignoreWriteSignals();
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    bool utf8 = localeIsUtf8();
    std::fflush(stdout);
    haveFoundModes = tcgetattr(STDIN_FILENO, &foundModes) == 0;
    if (pipe2(resizePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Our handlers go in first, so that the terminal library leaves them alone.
    installHandlers();
    if (!startRenderer(stdout, stdin, nullptr, utf8)) {
        removeHandlers();
        close(resizePipe[0]);
        close(resizePipe[1]);
        resizePipe[0] = resizePipe[1] = -1;
        return false;
    }
    size_t length = 0;
    const char* bytes = rendererRestoreBytes(&length);
    restoreCopyLength = length < sizeof restoreCopy ? length : sizeof restoreCopy;
    std::memcpy(restoreCopy, bytes, restoreCopyLength);
    mustRestore = 1;
    started = true;
    keyInput.parser = KeyParser{};
    keyInput.open = true;
    addPollSource(&keyInput);
    addPollSource(&resizeInput);
    setBeforeWait(flushScreen);
    if (!exitHookSet) {
        std::atexit(onExit);
        exitHookSet = true;
    }
    return true;
}

void flushScreen() {
    renderScreen();
}

void stopTerminal() {
    if (!started) return;
    started = false;
    removePollSource(&keyInput);
    removePollSource(&resizeInput);
    setBeforeWait(nullptr);
    mustRestore = 0;
    stopRenderer();
    if (haveFoundModes) tcsetattr(STDIN_FILENO, TCSANOW, &foundModes);
    removeHandlers();
    close(resizePipe[0]);
    close(resizePipe[1]);
    resizePipe[0] = resizePipe[1] = -1;
}

void holdWindowForMessage() {}
