/*
 * Runs a private CUPS scheduler in a temporary folder, with one cups-pdf queue, so that tests can
 * print and look at the result. The constructor checks what is needed, writes the fixed
 * configuration once and then calls start, up to three times, each with a new port; when this
 * fails the reason is left in whyNot_. Jobs are counted and the queue is switched over the
 * scheduler's socket, while documents, PDFs and logs are read straight from the folder. The
 * destructor stops the scheduler before it removes the folder.
 */
#include "tests/support/cups_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kServerBin = "/usr/lib/cups";
constexpr const char* kCupsPdfBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kCupsPdfPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd";

// A file that cannot be read gives empty text, which writeConfiguration takes as a missing PPD.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushed before the state is looked at, since an error such as a full disk may show only
    // then.
    return static_cast<bool>(out.flush());
}

// A loopback port that was free a moment ago.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    // The port stays 0, which lets the system choose one; getsockname then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    // Closed again so that cupsd can bind the port.
    close(s);
    return port;
}

// A connection to the scheduler's socket, closed when it goes.
struct Connection {
    // Null when the connection failed, so it is checked before each use.
    http_t* http;
    explicit Connection(const std::string& socket)
        : http(httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 2000,
                            nullptr)) {}
    ~Connection() {
        if (http) httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// The number of the queue's jobs of a kind, -1 when the scheduler does not
// answer.
int countJobs(const std::string& socket, int which) {
    Connection c(socket);
    if (!c.http) return -1;
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, not just this one's.
    const int n = cupsGetJobs2(c.http, &jobs, CupsServer::kQueue, 0, which);
    cupsFreeJobs(n, jobs);
    return n;
}

// The job number in a cups-pdf file name "job_N-title.pdf".
long jobNumberOf(const fs::path& pdf) {
    const std::string name = pdf.filename().string();
    // "job_12-title.pdf" gives 12, as strtol stops at the "-". Other names give 0 and so sort
    // first.
    return name.rfind("job_", 0) == 0 ? std::strtol(name.c_str() + 4, nullptr, 10) : 0;
}

// Runs a program (no shell) and gives what it wrote on standard output.
std::string runForOutput(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return "";
    std::vector<char*> argv;
    // execvp wants writable char pointers. They point into this copy, which has to stay as it is
    // until the exec.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The copy on descriptor 1 has no close-on-exec flag and stays open; the pipe's own
        // descriptors close at the exec.
        dup2(pipeFds[1], 1);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The loop below ends only when no write end is open, so this one has to go first.
    close(pipeFds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    // Waits only after the output has been read to its end; the other way round, a program that
    // filled the pipe would never finish. If fork failed there is nobody to wait for and the
    // result is empty.
    if (pid > 0) waitpid(pid, nullptr, 0);
    return out;
}

}  // namespace

CupsServer::CupsServer(const std::string& textFilter) {
    // These checks come before anything is created, so on a return here folder_ is still empty and
    // the destructor removes nothing.
    for (const char* needed : {kCupsd, kCupsPdfBackend, kCupsPdfPpd, "/usr/bin/gs",
                               "/usr/bin/pdftotext", textFilter.c_str()}) {
        if (!fs::exists(needed)) {
            whyNot_ = std::string("cannot run a CUPS scheduler here: ") + needed + " is missing";
            return;
        }
    }
    if (geteuid() != 0) {
        whyNot_ = "cannot run a CUPS scheduler here: cupsd and cups-pdf need root";
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "cr-cups-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        whyNot_ = "cannot make a temporary folder";
        return;
    }
    // mkdtemp has put the real name into pattern. folder_ is set only now, so the destructor
    // removes only a folder that was made here.
    folder_ = pattern;
    if (!writeConfiguration(textFilter)) {
        whyNot_ = "cannot write the scheduler's configuration in " + folder_;
        return;
    }
    // The port is only free until cupsd binds it; another test may take it
    // first, and then cupsd is started again on another one.
    for (int attempt = 0; attempt < 3 && !ok(); ++attempt) start();
    // The log is copied into the message because its file goes with the folder.
    if (!ok()) whyNot_ = "cannot run a CUPS scheduler here; its log says:\n" + logTail();
}

CupsServer::~CupsServer() {
    stop();
    if (!folder_.empty()) {
        // With an error code remove_all does not throw for a file it cannot remove, which in a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

bool CupsServer::writeConfiguration(const std::string& textFilter) {
    const fs::path f = folder_;
    // mkdtemp makes the folder with mode 0700; the call below widens it to 0755.
    std::error_code e;
    // cupsd hands jobs to its filters as user lp, who must reach into it.
    fs::permissions(f,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    e);
    for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state", "log", "bin/filter", "pdf",
                            "pdfspool", "pdflog", "pdftmp"}) {
        fs::create_directories(f / sub, e);
    }
    // cupsd finds its filters only in the filter folder of its programs'
    // folder: that is a folder of its own here, holding just the tests' text
    // filter (so that no other way from text to the printer is there); the
    // rest (backends, cups-exec) are Debian's.
    for (const auto& entry : fs::directory_iterator(kServerBin, e)) {
        // "filter" is left out because bin/filter already exists as a real folder, made above.
        if (entry.path().filename() != "filter") {
            fs::create_directory_symlink(entry.path(), f / "bin" / entry.path().filename(), e);
        }
    }
    // The name it gets here must match the program named in tests.convs below.
    fs::copy_file(textFilter, f / "bin/filter/text-filter", e);
    if (e) return false;

    const std::string d = folder_;
    // The configuration, spool, cache, state and log folders all lie in folder_, so this scheduler
    // shares none of them with one the system may run. DataDir remains the installed one. The port
    // is not in this file, so it need not be written again for another attempt.
    bool ok = writeText(f / "cups-files.conf",
                        "ServerRoot " + d + "/etc\nRequestRoot " + d + "/spool\nTempDir " + d +
                            "/spool/tmp\nCacheDir " + d + "/cache\nStateDir " + d +
                            "/state\nServerBin " + d +
                            "/bin\nDataDir /usr/share/cups\n"
                            "ErrorLog " +
                            d + "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                            "/log/page_log\nPrintcap " + d +
                            "/printcap\nUser lp\nGroup lp\nSystemGroup root\nFileDevice No\n");
    ok = ok && writeText(f / "etc/printers.conf",
                         std::string("<DefaultPrinter ") + kQueue +
                             ">\nInfo tests\nDeviceURI cups-pdf:/\nState Idle\nAccepting Yes\n"
                             "Shared No\n</DefaultPrinter>\n");
    // Text jobs go through the filter of the tests, straight to PostScript.
    ok = ok && writeText(f / "etc/tests.convs",
                         "text/plain application/vnd.cups-postscript 0 text-filter\n");
    // cups-pdf takes its settings from the queue's PPD after its own file in
    // /etc/cups: its output, spool, log and temporary folders. A PPD value
    // cannot hold a "/", so they are named relative to cupsd's working folder,
    // which is this folder; each must exist already. Its group is lp (the one
    // its own file names may be missing), and Label 1 puts the job number in
    // front of each PDF's name.
    std::string ppd = fileText(kCupsPdfPpd);
    if (ppd.empty()) return false;
    // The added options must begin on a line of their own.
    if (ppd.back() != '\n') ppd += '\n';
    const std::pair<const char*, const char*> settings[] = {
        {"Out", "pdf"},      {"Spool", "pdfspool"}, {"Log", "pdflog"},
        {"GSTmp", "pdftmp"}, {"Grp", "lp"},         {"Label", "1"}};
    // Each setting becomes a PPD option with a single choice, which is also its default. For Out
    // the lines are *OpenUI *Out: PickOne, *DefaultOut: pdf, *Out pdf: "" and *CloseUI: *Out.
    for (const auto& [keyText, valueText] : settings) {
        const std::string key = keyText, value = valueText;
        ppd += "*OpenUI *" + key + ": PickOne\n*Default" + key + ": " + value + "\n*" + key + " " +
               value + ": \"\"\n*CloseUI: *" + key + "\n";
    }
    // cupsd finds a queue's PPD by the queue's name, so this name and the one in printers.conf
    // must stay the same.
    return ok && writeText(f / "etc/ppd" / (std::string(kQueue) + ".ppd"), ppd);
}

// Makes one attempt on a newly chosen port. True means that the scheduler answers on its socket
// and knows the queue; on false no process is left behind.
bool CupsServer::start() {
    port_ = freePort();
    if (port_ == 0) return false;
    const std::string d = folder_;
    // Written on each attempt, as it holds the port. jobDocuments needs PreserveJobFiles, without
    // which the documents would go once printed, and jobCount needs the history to count finished
    // jobs.
    if (!writeText(fs::path(d) / "cupsd.conf",
                   "Listen " + socket() + "\nListen 127.0.0.1:" + std::to_string(port_) +
                       "\nLogLevel info\nBrowsing No\nBrowseLocalProtocols none\n"
                       "DefaultAuthType None\nWebInterface No\nPreserveJobFiles Yes\n"
                       "PreserveJobHistory Yes\n<Location />\n  Order allow,deny\n  Allow all\n"
                       "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                       "  </Limit>\n</Policy>\n")) {
        return false;
    }
    const std::string conf = d + "/cupsd.conf";
    const std::string files = d + "/cups-files.conf";
    const std::string out = d + "/log/cupsd.out";
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The child gets a process group of its own, so that stop() can reach its filters and
        // backends. The parent makes the same call, so the group exists whichever of the two runs
        // first.
        setpgid(0, 0);
        // The relative folder names in the PPD depend on this.
        if (chdir(d.c_str()) != 0) _exit(127);
        int devnull = open("/dev/null", O_RDWR);
        int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(devnull, 0);
        dup2(log, 1);
        dup2(log, 2);
        // -f keeps cupsd in the foreground; otherwise it would go on in another process and pid_
        // would name one that had ended.
        execl(kCupsd, "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    pid_ = pid;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        // This waitpid also reaps the process, so its id may be used again; pid_ is cleared to
        // keep stop() from signalling a stranger.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;  // it ended: no socket, or the port was taken
            return false;
        }
        {
            Connection c(socket());
            if (c.http) {
                // A scheduler that answers may not have the queue yet, so the queue itself is
                // asked for.
                cups_dest_t* dest = cupsGetNamedDest(c.http, kQueue, nullptr);
                if (dest) {
                    cupsFreeDests(1, dest);
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Thirty seconds went by without the queue; the process is still running and has to be ended
    // before another attempt.
    stop();
    return false;
}

void CupsServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    bool ended = false;
    // Up to 500 rounds of 10 ms, so about 5 s to end in good order before SIGKILL.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    kill(-pid_, SIGKILL);  // filters or backends it left behind
    // Makes a second call do nothing, such as the destructor's after a failed start.
    pid_ = -1;
}

bool CupsServer::setAccepting(bool accepting) const {
    Connection c(socket());
    if (!c.http) return false;
    ipp_t* request = ippNewRequest(accepting ? IPP_OP_CUPS_ACCEPT_JOBS : IPP_OP_CUPS_REJECT_JOBS);
    char uri[HTTP_MAX_URI];
    // The URI only names the queue; the request itself travels over the connection in c.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", kQueue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    // cupsDoRequest frees the request, so only the answer is deleted here. The outcome is read
    // from cupsLastError.
    ippDelete(cupsDoRequest(c.http, request, "/admin/"));
    // The success codes run from IPP_STATUS_OK to this one; a refusal by the scheduler is above
    // it.
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

int CupsServer::jobCount() const {
    // Finished jobs count too. The result is -1 when no connection can be made.
    return countJobs(socket(), CUPS_WHICHJOBS_ALL);
}

std::vector<std::string> CupsServer::jobDocuments() const {
    std::vector<fs::path> files;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(fs::path(folder_) / "spool", e)) {
        const std::string name = entry.path().filename().string();
        // The spool holds a job's first document as d, the job number and -001, such as
        // d00012-001. Control files begin with c and are passed over.
        if (name.size() > 1 && name[0] == 'd' && name.ends_with("-001")) {
            files.push_back(entry.path());
        }
    }
    // The job numbers are padded with zeros, so the order of the names is the order of the jobs.
    std::sort(files.begin(), files.end());
    std::vector<std::string> documents;
    for (const auto& f : files) documents.push_back(fileText(f));
    return documents;
}

std::vector<std::string> CupsServer::pdfFiles() const {
    std::vector<fs::path> files;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(fs::path(folder_) / "pdf", e)) {
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    }
    // Sorted by number because by name job_10 would come before job_9.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return jobNumberOf(a) < jobNumberOf(b); });
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.string());
    return paths;
}

bool CupsServer::waitForPdfs(size_t count, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Enough files alone will not do, as a PDF may still be being written while its job is
        // active. A scheduler that does not answer counts as -1, not 0, so the wait then runs to
        // its time limit.
        if (pdfFiles().size() >= count && countJobs(socket(), CUPS_WHICHJOBS_ACTIVE) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string CupsServer::logTail() const {
    std::string log = fileText(fs::path(folder_) / "log/cupsd.out") +
                      fileText(fs::path(folder_) / "log/error_log");
    // Keeps the last 3000 bytes: of 3500 the first 500 are cut. error_log comes second, so its end
    // is what is kept.
    return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
}

std::string pdfText(const std::string& path) {
    // The "-" sends the text to standard output, where runForOutput collects it, and -layout keeps
    // columns side by side. If pdftotext cannot be run the result is empty.
    return runForOutput({"pdftotext", "-layout", path, "-"});
}
