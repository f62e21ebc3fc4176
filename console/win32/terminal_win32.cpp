// The console taken over by a program on Windows: the renderer on a screen
// buffer of its own, keys read as console input events and mapped to their
// DOS form (console/console_keys.h), resizes, and the console given back as it
// was found (its buffer, its modes) on every way out the process allows
// (stopTerminal, exit, Ctrl-Break or closing the window, a crash, an abort).
//
// The console's input is read by a thread that blocks on it and hands the
// events over through a loopback socket pair, so that the one wait of the
// program (console/wait.h) sleeps on sockets alone and is woken by a key as
// by link data: an idle program uses no processor.
#include <winsock_base.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "console/console_keys.h"
#include "console/cp437.h"
#include "console/keyboard.h"
#include "console/renderer.h"
#include "console/terminal.h"
#include "console/wait.h"
#include "win32/socket_pair.h"

namespace {

bool started = false;
bool exitHookSet = false;
HANDLE input = INVALID_HANDLE_VALUE;
DWORD foundInputMode = 0;
bool haveInputMode = false;
UINT foundOutputCodePage = 0;

int wakePair[2] = {-1, -1};  // [0] read by the wait, [1] written by the reader
HANDLE stopReading = nullptr;
std::thread reader;
std::mutex eventsLock;
std::deque<INPUT_RECORD> events;

// The reader thread: waits for console input or the stop, moves what came
// into the queue and wakes the wait with one byte.
void readConsoleInput() {
    HANDLE both[2] = {stopReading, input};
    for (;;) {
        DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0 + 1) return;
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!ReadConsoleInputW(input, records, 64, &count)) return;
        if (count == 0) continue;
        {
            std::lock_guard<std::mutex> hold(eventsLock);
            // A flood of input stays bounded: the oldest events go first.
            for (DWORD i = 0; i < count; ++i) events.push_back(records[i]);
            while (events.size() > 4096) events.pop_front();
        }
        char one = 1;
        send(static_cast<SOCKET>(wakePair[1]), &one, 1, 0);
    }
}

class ConsoleInput : public PollSource {
  public:
    int pollFd() const override { return wakePair[0]; }
    short pollEvents() const override { return POLLIN; }
    void pollReady(short) override {
        char buf[256];
        while (recv(static_cast<SOCKET>(wakePair[0]), buf, sizeof buf, 0) > 0) {
        }
        std::deque<INPUT_RECORD> taken;
        {
            std::lock_guard<std::mutex> hold(eventsLock);
            taken.swap(events);
        }
        bool resized = false;
        std::vector<Text> keys;
        for (const INPUT_RECORD& r : taken) {
            if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                resized = true;
            } else if (r.EventType == KEY_EVENT) {
                const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
                ConsoleKeyEvent e;
                e.down = k.bKeyDown != FALSE;
                e.repeat = k.wRepeatCount;
                e.virtualKey = k.wVirtualKeyCode;
                e.character = static_cast<char16_t>(k.uChar.UnicodeChar);
                e.controlState = k.dwControlKeyState;
                consoleKeys(e, keys);
            }
        }
        for (const Text& k : keys) pushKey(k);
        if (resized) resizeRenderer(0, 0);
    }
};

ConsoleInput consoleInput;

BOOL WINAPI onConsoleEvent(DWORD) {
    // Ctrl-Break, the window closed, logoff: the console is given back; the
    // default handling (ending the process) follows.
    stopTerminal();
    return FALSE;
}

void onExit() {
    stopTerminal();
}

// A crash or an abort: the console's own buffer and input modes back, with
// two calls that need nothing of the program's state.
void restoreAfterCrash() {
    if (!started) return;
    SetConsoleActiveScreenBuffer(GetStdHandle(STD_OUTPUT_HANDLE));
    if (haveInputMode) SetConsoleMode(input, foundInputMode);
}

LONG WINAPI onCrash(EXCEPTION_POINTERS*) {
    restoreAfterCrash();
    return EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int) {
    restoreAfterCrash();
}

bool isConsole(DWORD which) {
    DWORD mode;
    HANDLE h = GetStdHandle(which);
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

}  // namespace

void printPlainLine(const Text& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        std::wstring line;
        for (unsigned char c : text) line.push_back(static_cast<wchar_t>(cp437Glyph(c)));
        line += L"\r\n";
        DWORD written;
        WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    // Not a console (a pipe, a file): the glyphs in UTF-8.
    std::string line = cp437Display(text, true);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

bool startTerminal() {
    if (started) return true;
    if (!isConsole(STD_INPUT_HANDLE) || !isConsole(STD_OUTPUT_HANDLE)) return false;
    std::fflush(stdout);
    input = GetStdHandle(STD_INPUT_HANDLE);
    haveInputMode = GetConsoleMode(input, &foundInputMode) != 0;
    if (!makeSocketPair(wakePair)) return false;
    setSocketNonBlocking(wakePair[0]);
    stopReading = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopReading == nullptr || !startRenderer(stdout, stdin, nullptr, true)) {
        if (stopReading != nullptr) CloseHandle(stopReading);
        stopReading = nullptr;
        closeSocket(wakePair[0]);
        closeSocket(wakePair[1]);
        wakePair[0] = wakePair[1] = -1;
        return false;
    }
    // Keys as events: no line editing, no echo, Ctrl-C a key like any other.
    SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    FlushConsoleInputBuffer(input);
    foundOutputCodePage = GetConsoleOutputCP();
    started = true;
    reader = std::thread(readConsoleInput);
    addPollSource(&consoleInput);
    setBeforeWait(flushScreen);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (!exitHookSet) {
        SetUnhandledExceptionFilter(onCrash);
        std::signal(SIGABRT, onAbort);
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
    removePollSource(&consoleInput);
    setBeforeWait(nullptr);
    SetEvent(stopReading);
    if (reader.joinable()) reader.join();
    CloseHandle(stopReading);
    stopReading = nullptr;
    stopRenderer();
    if (haveInputMode) SetConsoleMode(input, foundInputMode);
    if (foundOutputCodePage != 0) SetConsoleOutputCP(foundOutputCodePage);
    closeSocket(wakePair[0]);
    closeSocket(wakePair[1]);
    wakePair[0] = wakePair[1] = -1;
    std::lock_guard<std::mutex> hold(eventsLock);
    events.clear();
}

void holdWindowForMessage() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1 || !isConsole(STD_INPUT_HANDLE)) return;
    printPlainLine(kPressAKey);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(in);
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(in, &record, 1, &count)) return;
        if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}
