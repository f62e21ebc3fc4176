// Starting and stopping the programs a test runs, by process id and process
// group; see child_process.h.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

void sleepMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(pid_t parent, const char* dir, int in, int log, int report,
                            char* const* argv, char* const* envp) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    int err = 0;
    if (chdir(dir) != 0 || dup2(in, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) {
        err = errno;
    } else {
        // Everything else stays with the test: a socket the test closes must
        // really close.
        int keep = report;
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != keep) close(fd);
        }
        execve(argv[0], argv, envp);
        err = errno;
    }
    ssize_t ignored = write(report, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& logPath, const std::vector<std::string>& env,
                         std::string& error) {
    stop();
    if (argv.empty() || access(argv[0].c_str(), X_OK) != 0) {
        error = "cannot run " + (argv.empty() ? std::string("(nothing)") : argv[0]);
        return false;
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const std::string& extra : env) replaced = replaced || nameOf(extra) == nameOf(entry);
        if (!replaced) environment.push_back(entry);
    }
    for (const std::string& extra : env) environment.push_back(extra);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2] = {-1, -1};
    if (log < 0 || in < 0 || pipe2(report, O_CLOEXEC) != 0) {
        error = "cannot prepare " + argv[0] + ": " + std::strerror(errno);
        if (log >= 0) close(log);
        if (in >= 0) close(in);
        return false;
    }
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) execChild(parent, dir.c_str(), in, log, report[1], args.data(), envp.data());
    int forkErrno = errno;
    close(log);
    close(in);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        error = std::string("fork: ") + std::strerror(forkErrno);
        return false;
    }
    // Also here, so that the group exists before anyone signals it.
    setpgid(child, child);
    pid_ = child;
    int childErrno = 0;
    ssize_t n;
    do {
        n = read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {
        stop();
        error = "cannot run " + argv[0] + ": " + std::strerror(childErrno);
        return false;
    }
    return true;
}

bool ChildProcess::running() const {
    if (pid_ < 0) return false;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;
    }
    return info.si_pid == 0;
}

int ChildProcess::stop(int graceMs) {
    if (pid_ < 0) return -1;
    // The leader is not reaped yet, so the group id is still ours.
    kill(-pid_, SIGTERM);
    for (int waited = 0; waited < graceMs && running(); waited += 10) sleepMs(10);
    kill(-pid_, SIGKILL);
    int status = -1;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

std::string findProgram(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = dir.empty() ? std::string(".") : dir;
        candidate += '/';
        candidate += name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}
