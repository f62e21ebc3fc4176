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

    bool write(const Text& bytes) override {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

  private:
    int fd_;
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
