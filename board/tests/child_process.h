// A program run by a test: its arguments passed as they are (no shell), its
// standard output read through a pipe with a time bound, in a process group
// of its own that is ended, all of it, when the test is done with it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // Starts program with args; standard error goes to /dev/null unless
    // keepErrors. Returns false when it cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               bool keepErrors = false) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(fds[1], 1);
            if (!keepErrors) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
            }
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> copy = args;
            std::vector<char*> argv;
            std::string name = program;
            argv.push_back(name.data());
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
        close(fds[1]);
        out_ = fds[0];
        return true;
    }

    // Reads standard output until a line break, the end, or timeoutMs.
    std::string readLine(int timeoutMs) { return readUntil(timeoutMs, true); }

    // Reads standard output to its end, or until timeoutMs.
    std::string readAll(int timeoutMs) { return readUntil(timeoutMs, false); }

    // Waits up to timeoutMs for the program to end: its exit status, or -1
    // (the group is then killed) when it did not end or ended by a signal.
    int wait(int timeoutMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (pid_ > 0) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > until) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            usleep(10000);
        }
        return -1;
    }

    // Sends a signal to the program alone.
    void signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;

    std::string readUntil(int timeoutMs, bool oneLine) {
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out_ >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char c[4096];
            ssize_t n = read(out_, c, oneLine ? 1 : sizeof c);
            if (n <= 0) break;
            got.append(c, static_cast<size_t>(n));
            if (oneLine && c[0] == '\n') break;
        }
        return got;
    }
};
