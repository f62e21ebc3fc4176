// The log file, written with write(2) and synced with fsync(2) (on Windows
// with FlushFileBuffers, through _commit).
#include "server/log.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>

#include "console/clock.h"
#include "console/errortrap.h"

namespace {

#ifdef _WIN32
// Binary (no CR LF translation: the bytes are the log's own), not inherited.
constexpr int kLogOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_BINARY | O_NOINHERIT;
// FlushFileBuffers, which is what _commit calls.
int syncFile(int f) {
    return ::_commit(f);
}
#else
constexpr int kLogOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
int syncFile(int f) {
    return ::fsync(f);
}
#endif

int fd = -1;
bool faulty = false;
bool unsynced = false;
unsigned failures = 0;
unsigned syncs = 0;
// Texts logged since the last write: they reach the file in one write before
// anything can reach the terminal (writePendingLog runs before every screen
// flush) and at the end of every pass at the latest.
Text pending;
constexpr size_t kPendingLimit = 64 * 1024;

bool writeAll(const Text& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void noteOutcome(bool ok) {
    faulty = !ok;
    if (ok) return;
    ++failures;
    raiseError();
}

}  // namespace

void openLog() {
    closeLog();
    pending.clear();
    fd = ::open(kLogFile, kLogOpenFlags, 0666);
    faulty = false;
    unsynced = false;
    if (fd < 0) raiseError();
}

void closeLog() {
    writePendingLog();
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void logText(const Text& text) {
    if (text.empty()) return;
    pending += text;
    if (pending.size() >= kPendingLimit) writePendingLog();
}

void writePendingLog() {
    if (pending.empty()) return;
    noteOutcome(fd >= 0 && writeAll(pending));
    pending.clear();
    unsynced = true;
}

void syncLog() {
    writePendingLog();
    if (!unsynced) return;
    unsynced = false;
    // A good sync does not clear the fault of a write that failed; a file that
    // cannot be synced at all (EINVAL: a device) is no fault.
    if (fd < 0 || (syncFile(fd) != 0 && errno != EINVAL)) {
        noteOutcome(false);
    } else {
        ++syncs;
    }
}

bool logFault() {
    return faulty;
}

unsigned logSyncs() {
    return syncs;
}

unsigned logFailures() {
    return failures;
}

int logDescriptor() {
    return fd;
}

void writeStartBanner() {
    const Text stars = Text(70, '*') + kCR;
    logText(stars);
    logText("Server avviato " + dateText() + "  " + timeText() + kCR);
    logText(stars);
    logText(Text(1, kCR));
}
