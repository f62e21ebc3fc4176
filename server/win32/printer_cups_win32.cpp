// On Windows a printer by name stands where a CUPS destination does on Linux:
// CR_PRINTER "printer:NAME" (or "printer:" for the default printer). What is
// written between two ends of a printout is held and then sent as one job
// through the spooler, its bytes as they are (the RAW data type: code page 437
// and the control codes CR, LF, FF go to the printer unchanged, as on DOS).
// The printer's name is only ever handed to the spooler.
//
// The printer must exist when it is opened (at start-up). A job the spooler
// refuses later makes endPrintout() fail; that printout is lost and the next
// one is tried afresh.
#include <winsock_base.h>
#include <winspool.h>

#include <string>

#include "console/cp437.h"
#include "server/printer_cups.h"

namespace {

constexpr char kJobTitle[] = "crbase";

// Sends one printout as one RAW job; false when the spooler did not take it whole.
bool submitJob(const std::string& name, const Text& bytes) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<char*>(name.c_str()), &printer, nullptr)) return false;
    DOC_INFO_1A doc{};
    doc.pDocName = const_cast<char*>(kJobTitle);
    doc.pDatatype = const_cast<char*>("RAW");
    bool printed = false;
    if (StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&doc)) != 0) {
        if (StartPagePrinter(printer)) {
            DWORD written = 0;
            printed = WritePrinter(printer, const_cast<char*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size()), &written) &&
                      written == bytes.size();
            EndPagePrinter(printer);
        }
        printed = EndDocPrinter(printer) && printed;
    }
    ClosePrinter(printer);
    return printed;
}

class SpoolerPrinter final : public Printer {
  public:
    explicit SpoolerPrinter(std::string name) : name_(std::move(name)) {}
    // What was written after the last printout's end is printed too.
    ~SpoolerPrinter() override { endPrintout(); }
    SpoolerPrinter(const SpoolerPrinter&) = delete;
    SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;

    bool write(const Text& bytes) override {
        held_ += bytes;
        return true;
    }

    bool endPrintout() override {
        if (held_.empty()) return true;
        Text printout;
        printout.swap(held_);
        return submitJob(name_, printout);
    }

  private:
    std::string name_;
    Text held_;
};

}  // namespace

std::string printoutText(const Text& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<uint8_t>(byte);
        if (code < 32) {
            text.push_back(byte);
        } else {
            appendUtf8(text, cp437Glyph(code));
        }
    }
    return text;
}

std::unique_ptr<Printer> openCupsPrinter(const Text& destination) {
    std::string name = destination;
    if (name.empty()) {
        char found[512];
        DWORD size = sizeof found;
        if (!GetDefaultPrinterA(found, &size)) return nullptr;
        name = found;
    }
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<char*>(name.c_str()), &printer, nullptr)) return nullptr;
    ClosePrinter(printer);
    return std::make_unique<SpoolerPrinter>(std::move(name));
}
