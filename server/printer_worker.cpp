// The printing thread in front of a printer that can block.
#include "server/printer_worker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/clock.h"

namespace {

// What the program's thread and the printing thread share. It lives as long
// as either of them holds it, so a thread let go at the end finds it intact.
struct Shared {
    Shared(std::unique_ptr<Printer> p, size_t queueBytes)
        : behind(std::move(p)), queue(queueBytes) {}
    std::unique_ptr<Printer> behind;  // touched by the printing thread only
    std::mutex mutex;
    std::condition_variable work;     // a printout came, or the end
    std::condition_variable settled;  // a printout left the queue
    PrintoutQueue queue;
    bool ending = false;
};

// The printing thread: the queued printouts, front first, each printed whole
// or lost.
void serve(std::shared_ptr<Shared> s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->work.wait(lock, [&] { return s->ending || !s->queue.empty(); });
        if (s->ending) return;
        const Text printout = s->queue.front();
        lock.unlock();
        bool printed = s->behind->write(printout);
        printed = s->behind->endPrintout() && printed;
        lock.lock();
        if (printed) {
            s->queue.wrote(printout.size(), monotonicMilliseconds());
        } else {
            s->queue.loseFront(monotonicMilliseconds());
        }
        s->settled.notify_all();
    }
}

class ThreadPrinter final : public Printer {
  public:
    ThreadPrinter(std::unique_ptr<Printer> behind, size_t queueBytes, int settleMs)
        : shared_(std::make_shared<Shared>(std::move(behind), queueBytes)),
          settleMs_(settleMs),
          thread_(serve, shared_) {}
    ~ThreadPrinter() override { finish(0); }
    ThreadPrinter(const ThreadPrinter&) = delete;
    ThreadPrinter& operator=(const ThreadPrinter&) = delete;

    bool write(const Text& bytes) override {
        held_ += bytes;
        return true;
    }

    bool endPrintout() override {
        if (held_.empty()) return true;
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            const bool idle = shared_->queue.empty();
            shared_->queue.take(std::move(held_), monotonicMilliseconds());
            held_.clear();
            shared_->work.notify_one();
            if (idle && settleMs_ > 0) {
                shared_->settled.wait_for(lock, std::chrono::milliseconds(settleMs_),
                                          [&] { return shared_->queue.empty(); });
            }
        }
        return true;
    }

    bool failing() const override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return shared_->queue.failing();
    }

    long notPrinted() const override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return shared_->queue.lost();
    }

    bool holding() const override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return !shared_->queue.empty();
    }

    bool stalled() const override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return shared_->queue.stalled(monotonicMilliseconds());
    }

    void finish(int milliseconds) override {
        if (!thread_.joinable()) return;
        endPrintout();  // what was written after the last end is printed too
        bool idle = false;
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            idle = shared_->settled.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                             [&] { return shared_->queue.empty(); });
            shared_->ending = true;
        }
        shared_->work.notify_all();
        if (idle) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }

  private:
    std::shared_ptr<Shared> shared_;
    int settleMs_;
    std::thread thread_;
    Text held_;  // the printout under way
};

}  // namespace

std::unique_ptr<Printer> printerOnItsOwnThread(std::unique_ptr<Printer> behind, size_t queueBytes,
                                               int settleMs) {
    return std::make_unique<ThreadPrinter>(std::move(behind), queueBytes, settleMs);
}
