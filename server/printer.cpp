// The printer as a file or device opened for appending, written with write(2),
// and the choice between it and a CUPS destination.
#include "server/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "server/printer_cups.h"

namespace {

class FilePrinter : public Printer {
  public:
    explicit FilePrinter(int fd) : fd_(fd) {}
    ~FilePrinter() override { ::close(fd_); }
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;

    // A printout reaches the file or device whole, in one write(2) at its end.
    bool write(const Text& bytes) override {
        pending_ += bytes;
        return true;
    }

    bool endPrintout() override {
        size_t done = 0;
        bool ok = true;
        while (done < pending_.size()) {
            ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
        pending_.clear();
        return ok;
    }

  private:
    int fd_;
    Text pending_;
};

}  // namespace

std::unique_ptr<Printer> openPrinter(const Text& value) {
    if (value.starts_with(kCupsPrefix))
        return openCupsPrinter(value.substr(Text(kCupsPrefix).size()));
    const Text path = value.empty() ? Text(kDefaultPrinter) : value;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<FilePrinter>(fd);
}
