// The printer on Windows: a file or device opened for appending and written
// with one WriteFile per printout, or a Windows printer by name
// (printer_cups_win32.cpp). A file is written at once. A device or a pipe
// (PRN, LPT1, a named pipe), whose writes wait for the far end, and a printer
// by name, whose spooler can keep a job waiting, are written by the printing
// thread (printer_worker.h) through its queue of printouts, as a CUPS
// destination is on Linux.
#include <winsock_base.h>

#include <cstring>
#include <memory>

#include "server/printer.h"
#include "server/printer_cups.h"
#include "server/printer_queue.h"
#include "server/printer_worker.h"

namespace {

// A printout handed to a device with nothing waiting has this long to be
// written before the program goes on without it: a device that fails at once
// is known at once, as on Linux, and one that is only slow holds the program
// up no longer than this.
constexpr int kSettleMs = 100;

// Writes all of `bytes` to `handle`; false when a write fails.
bool writeWhole(HANDLE handle, const Text& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk =
            bytes.size() - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size() - done);
        DWORD n = 0;
        if (!WriteFile(handle, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

// A file, or a device behind the printing thread: each printout reaches it
// whole, in one write at its end.
class HandlePrinter final : public Printer {
  public:
    explicit HandlePrinter(HANDLE file) : file_(file) {}
    ~HandlePrinter() override { CloseHandle(file_); }
    HandlePrinter(const HandlePrinter&) = delete;
    HandlePrinter& operator=(const HandlePrinter&) = delete;

    bool write(const Text& bytes) override {
        pending_ += bytes;
        return true;
    }

    bool endPrintout() override {
        const bool ok = writeWhole(file_, pending_);
        pending_.clear();
        return ok;
    }

  private:
    HANDLE file_;
    Text pending_;
};

// True when `path` names a named pipe: \\.\pipe\NAME or \\?\pipe\NAME,
// either slash, any case.
bool namesAPipe(const Text& path) {
    if (path.size() < 9) return false;
    auto slash = [](char c) { return c == '\\' || c == '/'; };
    if (!slash(path[0]) || !slash(path[1]) || (path[2] != '.' && path[2] != '?') ||
        !slash(path[3]) || !slash(path[8])) {
        return false;
    }
    return _strnicmp(path.c_str() + 4, "pipe", 4) == 0;
}

}  // namespace

std::unique_ptr<Printer> openPrinter(const Text& value) {
    if (value.starts_with(kSpoolerPrefix)) {
        std::unique_ptr<Printer> spooler =
            openCupsPrinter(value.substr(Text(kSpoolerPrefix).size()));
        if (!spooler) return nullptr;
        return printerOnItsOwnThread(std::move(spooler));
    }
    const Text path = value.empty() ? Text(kDefaultPrinter) : value;
    // Appending only: every write lands at the end, whatever else writes to
    // the file. A device (PRN, LPT1) that refuses to be opened that way is
    // opened for writing as it is; so is a named pipe, for which the right to
    // append is another right (to make an instance of the pipe) and writes
    // would fail.
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!namesAPipe(path)) {
        file = CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_PATH_NOT_FOUND) {
        file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Never a file that way: its writes would land over earlier printouts.
        if (file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
    }
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (GetFileType(file) == FILE_TYPE_DISK) return std::make_unique<HandlePrinter>(file);
    return printerOnItsOwnThread(std::make_unique<HandlePrinter>(file), kPrinterQueueBytes,
                                 kSettleMs);
}
