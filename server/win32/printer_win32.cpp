// The printer on Windows: a file or device opened for appending and written
// with one WriteFile per printout, or a Windows printer by name
// (printer_cups_win32.cpp). A file is written at once; a device or a pipe
// (PRN, LPT1, a named pipe), whose writes wait for the far end, and a printer
// by name, whose spooler can keep a job waiting, are served by a thread of
// their own (printer_worker.h), as a CUPS destination is on Linux.
#include <winsock_base.h>

#include <cstring>

#include "server/printer.h"
#include "server/printer_cups.h"
#include "server/printer_worker.h"

namespace {

class FilePrinter : public Printer {
  public:
    explicit FilePrinter(HANDLE file) : file_(file) {}
    ~FilePrinter() override { CloseHandle(file_); }
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;

    // A printout reaches the file or device whole, in one write at its end.
    bool write(const Text& bytes) override {
        pending_ += bytes;
        return true;
    }

    bool endPrintout() override {
        size_t done = 0;
        bool ok = true;
        while (done < pending_.size()) {
            DWORD chunk = pending_.size() - done > (1u << 30)
                              ? (1u << 30)
                              : static_cast<DWORD>(pending_.size() - done);
            DWORD n = 0;
            if (!WriteFile(file_, pending_.data() + done, chunk, &n, nullptr) || n == 0) {
                ok = false;
                break;
            }
            done += n;
        }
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
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    std::unique_ptr<Printer> printer = std::make_unique<FilePrinter>(file);
    if (disk) return printer;
    return printerOnItsOwnThread(std::move(printer));
}
