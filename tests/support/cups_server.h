// A CUPS scheduler of a test's own: Debian's cupsd, configured in a fresh
// temporary folder and listening only on a socket in that folder and on a free
// loopback port, with one queue "pdf" (also the default destination) on the
// cups-pdf virtual printer, which writes each job as a PDF into the folder.
// Text jobs are rendered by cups_text_filter (see its source), so that the
// text of each PDF can be read back with pdftotext. Job documents are kept as
// received.
//
// cupsd runs as root (cups-pdf needs it), in a process group of its own; when
// the object goes it is stopped by its pid, anything left of that group is
// killed, and the folder is removed.
//
//   CupsServer cups(CR_BIN_DIR "/cups_text_filter");
//   if (!cups.ok()) GTEST_SKIP() << cups.whyNot();
//   setenv("CUPS_SERVER", cups.socket().c_str(), 1);
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class CupsServer {
  public:
    static constexpr const char* kQueue = "pdf";

    // Sets up the folder and starts cupsd; waits until it answers for the
    // queue. ok() tells whether that worked, whyNot() why not.
    explicit CupsServer(const std::string& textFilter);
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& whyNot() const { return whyNot_; }

    // The scheduler's socket: the CUPS_SERVER value that reaches it.
    std::string socket() const { return folder_ + "/cups.sock"; }
    int port() const { return port_; }

    // Makes the queue accept or refuse new jobs; false when the scheduler
    // did not do it.
    bool setAccepting(bool accepting) const;

    // How many jobs the scheduler has been given (each keeps a control file).
    int jobCount() const;

    // The documents of the jobs as the scheduler received them, in job order.
    std::vector<std::string> jobDocuments() const;

    // The PDFs cups-pdf wrote, in job order.
    std::vector<std::string> pdfFiles() const;

    // Waits until cups-pdf has written `count` PDFs and every job has
    // ended, for at most timeoutMs; true when it did.
    bool waitForPdfs(size_t count, int timeoutMs = 60000) const;

    // The end of the scheduler's error log (for failure messages).
    std::string logTail() const;

  private:
    bool writeConfiguration(const std::string& textFilter);
    bool start();
    void stop();

    std::string folder_;
    std::string whyNot_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The text of a PDF as pdftotext reads it in layout mode ("" when it cannot).
std::string pdfText(const std::string& path);
