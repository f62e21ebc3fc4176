// tmux driven through its command line: every call runs `tmux -L <socket>`
// with its arguments as a child process (no shell) and reads what it prints.
#include "tests/support/tmux_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Numbers the sessions of this process, so that several alive at once get different sockets and
// configuration files.
std::atomic<int> sessionCount{0};

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& command, const TmuxOptions& options) {
    // Process id, session number and clock remainder together make a name such as
    // crtest-4321-0-57310, which keeps parallel test processes off each other's servers.
    socket_ = "crtest-" + std::to_string(getpid()) + "-" + std::to_string(sessionCount++) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
    const char* tmp = std::getenv("TMPDIR");
    configPath_ = std::string(tmp ? tmp : "/tmp") + "/" + socket_ + ".conf";
    {
        // The inner scope closes the file, and so flushes it, before tmux is started and reads it.
        std::ofstream conf(configPath_);
        // With the status line off, the program gets the full window height. remain-on-exit keeps
        // the pane after the program ends; waitForExit, exitStatus and a last capture depend on
        // it.
        conf << "set -g default-terminal \"" << options.term << "\"\n"
             << "set -g status off\n"
             << "set -g remain-on-exit on\n"
             << "set -g history-limit 100\n"
             << "set -g escape-time 0\n";
    }
    std::vector<std::string> args = {"-f",          configPath_,
                                     "new-session", "-d",
                                     "-x",          std::to_string(options.width),
                                     "-y",          std::to_string(options.height),
                                     "-s",          "main"};
    if (!options.cwd.empty()) {
        args.push_back("-c");
        args.push_back(options.cwd);
    }
    for (const std::string& e : options.env) {
        args.push_back("-e");
        args.push_back(e);
    }
    // The command goes last, after the options, as one argument.
    args.push_back(command);
    run(args);
    // run does not report tmux's exit status, so success is judged by asking the new server for
    // its session name; the newline is the one display-message prints.
    ok_ = query("#{session_name}") == "main\n";
}

TmuxSession::~TmuxSession() {
    run({"kill-server"});
    std::remove(configPath_.c_str());
}

// Blocks until tmux closes its output and exits, so successive calls take effect in order. Only
// standard output is returned; a failed pipe or fork gives an empty string, the same as a command
// that prints nothing.
std::string TmuxSession::run(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // TMUX is set when the tests themselves run inside a tmux pane; without it the child does
        // not take itself for a nested client.
        unsetenv("TMUX");
        // The pointers borrow from socket_ and args, which stay alive in the child until exec
        // replaces it. execvp needs the closing null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("tmux"));
        argv.push_back(const_cast<char*>("-L"));
        argv.push_back(const_cast<char*>(socket_.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp("tmux", argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    // The parent has to drop its own write end, or the read loop below would never see end of
    // file.
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    // Reaps the child so that no zombie stays behind; the status itself is not used.
    waitpid(pid, &status, 0);
    return text;
}

void TmuxSession::sendKeys(std::initializer_list<std::string> keys) {
    // One tmux call per key, each finished before the next begins, which keeps the keys in order.
    for (const std::string& k : keys) run({"send-keys", "-t", "main", k});
}

void TmuxSession::sendText(const std::string& text) {
    // -l turns off the lookup of key names: "Enter" is typed as five letters here, while sendKeys
    // would press the key.
    run({"send-keys", "-t", "main", "-l", text});
}

std::string TmuxSession::capture(bool escapes) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "main"};
    if (escapes) args.push_back("-e");
    lastCapture = run(args);
    return lastCapture;
}

// Looks before it checks the time, so even a timeout of 0 takes one capture. On failure
// lastCapture holds the last screen examined, ready for the test's message. With escapes, colour
// sequences inside the text can split a needle that would match without them.
bool TmuxSession::waitForText(const std::string& needle, int timeoutMs, bool escapes) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (contains(capture(escapes), needle)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TmuxSession::waitForTextGone(const std::string& needle, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!contains(capture(), needle)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string TmuxSession::query(const std::string& format) {
    return run({"display-message", "-p", "-t", "main", format});
}

bool TmuxSession::waitForExit(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // pane_dead turns to 1 when the program ends and its pane is kept.
        if (query("#{pane_dead}") == "1\n") return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int TmuxSession::exitStatus() {
    if (query("#{pane_dead}") != "1\n") return -1;
    std::string s = query("#{pane_dead_status}");
    // The status can be empty for a dead pane, for example when a signal ended the program; that
    // gives -1, as for a running one. "3" with its newline gives 3.
    return s.empty() || s == "\n" ? -1 : std::atoi(s.c_str());
}

void TmuxSession::resize(int width, int height) {
    run({"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
}

// Empty rows are dropped, so an index in the result is not a screen row number.
std::vector<std::string> windowRows(const std::string& capture) {
    std::vector<std::string> rows;
    std::istringstream in(capture);
    std::string line;
    for (int row = 1; std::getline(in, line); ++row) {
        if (row == 1) continue;
        const std::string mark = "\u2588";
        // The mark takes three bytes in UTF-8, so its full size is erased. It goes before the
        // blanks are trimmed, because a mark at the end of a row would shield the blanks in front
        // of it.
        for (size_t at; (at = line.find(mark)) != std::string::npos;) line.erase(at, mark.size());
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) rows.push_back(line);
    }
    return rows;
}

bool typeSheet(TmuxSession& s, bool finishControl, const std::vector<std::string>& cars,
               const std::vector<std::string>& times, const std::string& comment,
               const std::string& message) {
    s.sendKeys({"Tab"});
    // Keys sent before the form is open would go to the main screen instead.
    if (!s.waitForText("NUMERO FOGLIO")) return false;
    s.sendKeys({"Enter"});
    // Always walks all five lines, since an unused field still needs its Enter. One car "12" at a
    // start control becomes "12", Enter and four more Enters; a finish control gets ten Enters,
    // two per line.
    for (size_t i = 0; i < 5; ++i) {
        if (i < cars.size()) s.sendText(cars[i]);
        s.sendKeys({"Enter"});
        if (finishControl) {
            if (i < times.size()) s.sendText(times[i]);
            s.sendKeys({"Enter"});
        }
    }
    if (!comment.empty()) s.sendText(comment);
    s.sendKeys({"Enter"});
    if (!message.empty()) s.sendText(message);
    s.sendKeys({"Enter"});
    s.sendText("S");
    s.sendKeys({"Enter"});
    // True means that the keys were sent, not that the sheet was accepted; the caller has to wait
    // for the program's reaction.
    return true;
}

std::unique_ptr<TmuxSession> startRaceDirectionPane(const std::string& command,
                                                    const TmuxOptions& options) {
    auto s = std::make_unique<TmuxSession>(command, options);
    // EXPECT records a failure and carries on, so the caller gets a session even when the page or
    // the connection never showed.
    EXPECT_TRUE(s->waitForText("NET        >NET")) << s->lastCapture;
    s->sendKeys({"Enter", "Enter", "Enter"});
    EXPECT_TRUE(s->waitForText("(1) CONNECTED to NET")) << s->lastCapture;
    return s;
}

std::unique_ptr<TmuxSession> startControlPane(const std::string& command,
                                              const TmuxOptions& options,
                                              const std::string& connected) {
    auto s = std::make_unique<TmuxSession>(command, options);
    EXPECT_TRUE(s->waitForText("DIREZIONE  >DIREZ")) << s->lastCapture;
    // Six Enters, against three for race direction, step through this program's configuration page
    // and keep what its fields already hold.
    for (int i = 0; i < 6; ++i) s->sendKeys({"Enter"});
    EXPECT_TRUE(s->waitForText(connected)) << s->lastCapture;
    return s;
}
