// The stop signals taken by the thread that waits for them.
#include "board/stop_signals.h"

#ifdef _WIN32
#include <winsock_base.h>

namespace {

// Windows runs console handlers on a thread of their own and passes them no pointer of the
// caller's, so this file-wide event is where onConsoleEvent and wait meet: the constructor makes
// it, the handler sets it, the destructor closes it.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    SetEvent(stopEvent);
    return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
    // Manual reset, initially unset: once a stop has come the event stays set, so a stop that
    // arrives before wait is called is not lost.
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    CloseHandle(stopEvent);
    stopEvent = nullptr;
}

bool StopSignals::wait(int32_t seconds) {
    DWORD wait = seconds < 0 ? INFINITE : static_cast<DWORD>(seconds) * 1000;
    return WaitForSingleObject(stopEvent, wait) == WAIT_OBJECT_0;
}
#else
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace {

sigset_t stopSet() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    return stops;
}

}  // namespace

StopSignals::StopSignals() {
    sigset_t stops = stopSet();
    // sigtimedwait needs these signals blocked; left unblocked, their default action would end the
    // process instead of waking wait.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

StopSignals::~StopSignals() = default;

bool StopSignals::wait(int32_t seconds) {
    sigset_t stops = stopSet();
    timespec wait{seconds, 0};
    for (;;) {
        int got = sigtimedwait(&stops, nullptr, seconds < 0 ? nullptr : &wait);
        if (got > 0) return true;
        // EAGAIN is the time running out; another failure, such as an interruption by a different
        // signal, goes round again.
        if (got < 0 && errno == EAGAIN) return false;
    }
}
#endif
