// The printer as a CUPS destination: one text/plain job per printout.
#include "server/printer_cups.h"

#include <cups/cups.h>

#include <cstdint>

#include "console/cp437.h"

namespace {

constexpr int kConnectMs = 5000;       // to reach the server
constexpr double kAnswerSeconds = 10;  // for each answer of the server
constexpr const char* kJobTitle = "crbase";

// A connection of its own to the CUPS server, closed when it goes. (libcups
// ignores SIGPIPE once it is first used, so a server that hangs up while a job
// is written gives a failed write, not the end of the program.)
class Connection {
  public:
    Connection()
        : http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             kConnectMs, nullptr)) {
        if (http_) httpSetTimeout(http_, kAnswerSeconds, nullptr, nullptr);
    }
    ~Connection() {
        if (http_) httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http() const { return http_; }

  private:
    http_t* http_;
};

// Sends one document as one job to the destination; false when CUPS did not
// take it. A job left half made is cancelled.
bool submitJob(const std::string& destination, const std::string& document) {
    Connection server;
    if (!server.http()) return false;
    const char* name = destination.c_str();
    const int job = cupsCreateJob(server.http(), name, kJobTitle, 0, nullptr);
    if (job <= 0) return false;
    bool printed = false;
    if (cupsStartDocument(server.http(), name, job, kJobTitle, CUPS_FORMAT_TEXT, 1) ==
        HTTP_STATUS_CONTINUE) {
        const bool sent = cupsWriteRequestData(server.http(), document.data(), document.size()) ==
                          HTTP_STATUS_CONTINUE;
        // The answer is read even after a failed write, to end the request.
        printed = cupsFinishDocument(server.http(), name) <= IPP_STATUS_OK_EVENTS_COMPLETE && sent;
    }
    if (!printed) cupsCancelJob2(server.http(), name, job, 0);
    return printed;
}

class CupsPrinter final : public Printer {
  public:
    explicit CupsPrinter(std::string destination) : destination_(std::move(destination)) {}
    // What was written after the last printout's end is printed too.
    ~CupsPrinter() override { endPrintout(); }
    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    bool write(const Text& bytes) override {
        held_ += bytes;
        return true;
    }

    bool endPrintout() override {
        if (held_.empty()) return true;
        const std::string document = printoutText(held_);
        held_.clear();
        return submitJob(destination_, document);
    }

  private:
    std::string destination_;
    Text held_;  // the printout so far, as written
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
    Connection server;
    if (!server.http()) return nullptr;
    cups_dest_t* dest = cupsGetNamedDest(
        server.http(), destination.empty() ? nullptr : destination.c_str(), nullptr);
    if (!dest) return nullptr;
    std::string name = dest->name;
    cupsFreeDests(1, dest);
    return std::make_unique<CupsPrinter>(std::move(name));
}
