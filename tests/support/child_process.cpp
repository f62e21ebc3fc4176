// Starting and stopping the programs a test runs, by process id and process
// group; see child_process.h.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

// Launches a program by fork and exec, reads its output against a deadline, and ends it together
// with its process group. Both start overloads drop any child already held, choose the output
// descriptors and meet in launch, which after the fork waits on a pipe for the outcome of the
// exec. From then on pid_ stands for a child not yet reaped: running looks at it without reaping,
// and only stop reaps it and resets pid_, so a signal can't reach a reused id.
extern char** environ;

namespace {

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// nanosleep writes the time left back into ts, so an interrupted sleep resumes instead of starting
// over; 1500 ms becomes 1 s and 500,000,000 ns.
void sleepMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(pid_t parent, const char* dir, int in, int out, int errors, int report,
                            char* const* argv, char* const* envp) {
    // launch makes the same call from the parent; whichever side runs first creates the group.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the prctl; if it died earlier, getppid
    // already differs and the child leaves by itself.
    if (getppid() != parent) _exit(127);
    // Blocked and ignored signals survive an exec, so without this the program could inherit a
    // mask that holds back SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    int err = 0;
    // dup2 leaves close-on-exec off on its copies, so 0 to 2 outlive the exec although their
    // sources may carry the flag.
    if (chdir(dir) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errors, 2) < 0) {
        err = errno;
    } else {
        // Everything else stays with the test: a socket the test closes must
        // really close.
        int keep = report;
        // The report pipe stays open for a failed exec; its own close-on-exec flag shuts it when
        // the exec succeeds.
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != keep) close(fd);
        }
        execve(argv[0], argv, envp);
        err = errno;
    }
    ssize_t ignored = write(report, &err, sizeof err);
    (void)ignored;
    // _exit skips exit handlers and the flushing of stdio buffers copied from the test.
    _exit(127);
}

// The ELF machine a program is built for (0 when it is no ELF file).
int elfMachine(const char* path) {
    unsigned char header[20] = {};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t got = read(fd, header, sizeof header);
    close(fd);
    if (got != sizeof header || std::memcmp(header,
                                            "\x7f"
                                            "ELF",
                                            4) != 0)
        return 0;
    // Byte 5 gives the byte order, 2 being big-endian, and bytes 18 and 19 the machine:
    // little-endian 3E 00 gives 62.
    return header[5] == 2 ? header[18] << 8 | header[19] : header[18] | header[19] << 8;
}

// A test of a cross build runs under the target's emulator, which the kernel
// does not call by itself: a program of the same build the test starts
// (the same machine as the test's own) goes through the emulator too.
// CR_TEST_EMULATOR holds the emulator's command, its words split on blanks.
std::vector<std::string> emulated(const std::vector<std::string>& argv) {
    const char* emulator = std::getenv("CR_TEST_EMULATOR");
    if (emulator == nullptr || *emulator == '\0' ||
        elfMachine(argv[0].c_str()) != elfMachine("/proc/self/exe")) {
        return argv;
    }
    std::vector<std::string> command;
    std::string words(emulator);
    // Repeated blanks yield no empty words: in "a  b" the second blank is found at `at` itself, so
    // nothing is pushed.
    for (size_t at = 0; at < words.size();) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        if (end > at) command.push_back(words.substr(at, end - at));
        at = end + 1;
    }
    // execve does not search PATH, so the emulator's full path is needed here.
    command[0] = findProgram(command[0]);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

}  // namespace

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& logPath, const std::vector<std::string>& env,
                         std::string& error) {
    stop();
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        error = "cannot open " + logPath + ": " + std::strerror(errno);
        return false;
    }
    bool started = launch(argv, dir, log, log, env, error);
    close(log);
    return started;
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         bool keepErrors) {
    stop();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    int err = keepErrors ? dup(2) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string error;
    bool started = err >= 0 && launch(argv, ".", pipeFds[1], err, {}, error);
    if (err >= 0) close(err);
    // While this copy of the write end stayed open, readAll would never see the end of the output.
    close(pipeFds[1]);
    if (!started) {
        close(pipeFds[0]);
        return false;
    }
    out_ = pipeFds[0];
    return true;
}

bool ChildProcess::launch(const std::vector<std::string>& argv, const std::string& dir, int out,
                          int err, const std::vector<std::string>& env, std::string& error) {
    if (argv.empty() || access(argv[0].c_str(), X_OK) != 0) {
        error = "cannot run " + (argv.empty() ? std::string("(nothing)") : argv[0]);
        return false;
    }
    // Strings and pointer arrays are all built before the fork, since the child may not allocate.
    // With TZ=UTC in env, an inherited TZ=CET is left out.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const std::string& extra : env) replaced = replaced || nameOf(extra) == nameOf(entry);
        if (!replaced) environment.push_back(entry);
    }
    for (const std::string& extra : env) environment.push_back(extra);
    std::vector<std::string> command = emulated(argv);
    std::vector<char*> args;
    // These pointers lead into command's strings, so command must stay unchanged until the fork.
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2] = {-1, -1};
    if (in < 0 || pipe2(report, O_CLOEXEC) != 0) {
        error = "cannot prepare " + argv[0] + ": " + std::strerror(errno);
        if (in >= 0) close(in);
        return false;
    }
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        execChild(parent, dir.c_str(), in, out, err, report[1], args.data(), envp.data());
    }
    // Saved at once, because the closes below may overwrite errno.
    int forkErrno = errno;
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
        // Blocks until the exec closes the pipe, which reads as 0 bytes, or the child's errno
        // arrives.
        n = read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {
        // pid_ is already set, so this reaps the child that failed.
        stop();
        error = "cannot run " + argv[0] + ": " + std::strerror(childErrno);
        return false;
    }
    return true;
}

std::string ChildProcess::readLine(int timeoutMs) {
    return readUntil(timeoutMs, true);
}

std::string ChildProcess::readAll(int timeoutMs) {
    return readUntil(timeoutMs, false);
}

std::string ChildProcess::readUntil(int timeoutMs, bool oneLine) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // Recomputed each round, so output that trickles in can't extend the deadline: 400 ms into
        // a 1000 ms limit, poll gets 600.
        if (left.count() <= 0) break;
        pollfd p{out_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char c[4096];
        // A line is read byte by byte, because anything taken past the line break would be lost to
        // the next call.
        ssize_t n = read(out_, c, oneLine ? 1 : sizeof c);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(c, static_cast<size_t>(n));
        if (oneLine && c[0] == '\n') break;
    }
    return got;
}

int ChildProcess::wait(int timeoutMs) {
    if (pid_ < 0) return -1;
    // Nothing is read from the pipe here, so a child with much output must be drained first or it
    // blocks until the timeout.
    for (int waited = 0; running() && waited < timeoutMs; waited += 10) sleepMs(10);
    // Noted before stop, whose SIGTERM could make a late child exit normally and pass for one that
    // ended in time.
    const bool ended = !running();
    int status = stop(0);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

bool ChildProcess::running() const {
    if (pid_ < 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child unreaped, and with WNOHANG si_pid stays 0 while it still runs.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;
    }
    return info.si_pid == 0;
}

int ChildProcess::stop(int graceMs) {
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    if (pid_ < 0) return -1;
    // The leader is not reaped yet, so the group id is still ours.
    kill(-pid_, SIGTERM);
    // Only the leader is watched; group members that outlast it get the SIGKILL below, which must
    // come before waitpid frees the id.
    for (int waited = 0; waited < graceMs && running(); waited += 10) sleepMs(10);
    kill(-pid_, SIGKILL);
    int status = -1;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

std::string findProgram(const std::string& name) {
    // Without this, the candidate would be a bare directory, which can pass the X_OK check.
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The `<=` admits an empty last entry, which means the current folder: "/bin:" tries /bin,
    // then "." at start 5.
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
