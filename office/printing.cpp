// Through the printer of race direction's printouts (server/printer.h).
#include "office/printing.h"

#include "console/cp437.h"
#include "server/printer.h"

namespace {

// What the printer is given at most to take a printout queued for a slow
// device before the program ends.
constexpr int kPrintingMs = 5000;

// The text in code page 437, its line ends kept as they are.
Text printed(const std::string& text) {
    Text out;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        out += cp437FromUtf8(text.substr(from, end - from));
        if (end < text.size()) out += '\n';
        from = end + 1;
    }
    return out;
}

}  // namespace

bool printPublication(const std::string& printer, const std::string& text, std::string& problem) {
    std::unique_ptr<Printer> p = openPrinter(printer);
    std::string name = printer.empty() ? kDefaultPrinter : printer;
    if (!p) {
        problem = "STAMPANTE NON COLLEGATA (" + name + ")";
        return false;
    }
    bool ok = p->write(printed(text) + "\f") && p->endPrintout();
    p->finish(kPrintingMs);
    if (!ok || p->failing() || p->notPrinted() > 0) {
        problem = "STAMPA NON RIUSCITA SU " + name;
        return false;
    }
    return true;
}
