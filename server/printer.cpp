// The printer as a file, device or FIFO opened for appending and written
// without blocking through the queue of printouts, and the choice between it
// and a CUPS destination.
#include "server/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "console/clock.h"
#include "server/printer_cups.h"
#include "server/printer_worker.h"

namespace {

// A device that says it takes data and then does not (a parallel port has
// no readiness to wait for) is tried again at this pace instead.
constexpr int64_t kRetryMs = 250;

class DescriptorPrinter final : public Printer, public PollSource {
  public:
    DescriptorPrinter(int fd, size_t queueBytes) : fd_(fd), queue_(queueBytes) {}
    ~DescriptorPrinter() override { ::close(fd_); }
    DescriptorPrinter(const DescriptorPrinter&) = delete;
    DescriptorPrinter& operator=(const DescriptorPrinter&) = delete;

    // A printout is handed over whole, at its end.
    bool write(const Text& bytes) override {
        pending_ += bytes;
        return true;
    }

    bool endPrintout() override {
        queue_.take(std::move(pending_), monotonicMilliseconds());
        pending_.clear();
        drain();
        return true;
    }

    bool failing() const override { return queue_.failing(); }
    long notPrinted() const override { return queue_.lost(); }
    bool holding() const override { return !queue_.empty(); }
    bool stalled() const override { return queue_.stalled(monotonicMilliseconds()); }
    PollSource* pollSource() override { return this; }

    void finish(int milliseconds) override {
        const int64_t end = monotonicMilliseconds() + milliseconds;
        bool saidReady = false;
        for (;;) {
            const Drained d = drain();
            const int64_t left = end - monotonicMilliseconds();
            if (queue_.empty() || left <= 0) return;
            if (saidReady && !d.progress) {
                ::poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, 20)));
                saidReady = false;
                continue;
            }
            pollfd p{fd_, POLLOUT, 0};
            saidReady = ::poll(&p, 1, static_cast<int>(left)) > 0;
        }
    }

    // Watched for POLLOUT while printouts wait, unless the descriptor has
    // shown that its readiness means nothing; then tried at kRetryMs.
    int pollFd() const override { return !queue_.empty() && retryAt_ < 0 ? fd_ : -1; }
    short pollEvents() const override { return POLLOUT; }
    int64_t pollDeadline() const override { return queue_.empty() ? -1 : retryAt_; }
    void pollReady(short) override {
        const Drained d = drain();
        retryAt_ = d.stalled && !d.progress ? monotonicMilliseconds() + kRetryMs : -1;
    }

  private:
    struct Drained {
        bool stalled = false;   // the descriptor takes no more now
        bool progress = false;  // some bytes were written
    };

    // Writes queued printouts, front first, until the queue is empty or the
    // descriptor takes no more. A printout whose write fails is lost and the
    // next one is tried.
    Drained drain() {
        Drained d;
        while (!queue_.empty()) {
            const std::string_view rest = queue_.rest();
            const ssize_t n = ::write(fd_, rest.data(), rest.size());
            if (n > 0) {
                queue_.wrote(static_cast<size_t>(n), monotonicMilliseconds());
                d.progress = true;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                d.stalled = true;
                break;
            } else {
                queue_.loseFront(monotonicMilliseconds());
            }
        }
        return d;
    }

    int fd_;
    PrintoutQueue queue_;
    Text pending_;          // the printout under way
    int64_t retryAt_ = -1;  // when to try again without watching; -1: watch
};

}  // namespace

std::unique_ptr<Printer> printerOnDescriptor(int fd, size_t queueBytes) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return std::make_unique<DescriptorPrinter>(fd, queueBytes);
}

std::unique_ptr<Printer> openPrinter(const Text& value) {
    if (value.starts_with(kCupsPrefix)) {
        std::unique_ptr<Printer> cups = openCupsPrinter(value.substr(Text(kCupsPrefix).size()));
        if (!cups) return nullptr;
        return printerOnItsOwnThread(std::move(cups));
    }
    const Text path = value.empty() ? Text(kDefaultPrinter) : value;
    // Opened without blocking: a FIFO without its reader is not there
    // (ENXIO), a serial line needs no carrier.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    return printerOnDescriptor(fd);
}
