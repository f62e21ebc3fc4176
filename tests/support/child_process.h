// A program that a test or a benchmark starts: the TNCs and the audio channel
// of the radio loop, crnode, crboard and the like. Its output goes either to
// a log file or, for a test that reads what it prints, through a pipe.
//
// Each child runs in a process group of its own and is stopped by that group,
// so whatever it starts goes with it. Only what was started here is ever
// signalled, and only while its process id is still held by it (the leader is
// not reaped before the group has been signalled). The child is also killed
// when the thread that started it ends, so a test that crashes or is killed
// leaves nothing running.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
  public:
    ChildProcess() = default;
    // Stops the child (stop()).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path to the program) with the arguments argv[1..],
    // in the folder dir, standard input from /dev/null, standard output and
    // error appended to logPath, the environment of this process plus the
    // NAME=VALUE entries of env (which replace the same names). Only
    // descriptors 0-2 are passed on. False with a reason in error when the
    // program cannot be started (a missing program is found here, before
    // anything runs); a child already running is stopped first.
    bool start(const std::vector<std::string>& argv, const std::string& dir,
               const std::string& logPath, const std::vector<std::string>& env, std::string& error);

    // Starts program (a path) with args, in this folder, standard input from
    // /dev/null, standard output through a pipe that readLine and readAll
    // read, standard error to /dev/null unless keepErrors (then this
    // process's). False when it cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               bool keepErrors = false);

    // Reads the pipe until a line break, its end, or timeoutMs: what came.
    std::string readLine(int timeoutMs);
    // Reads the pipe to its end, or until timeoutMs: what came.
    std::string readAll(int timeoutMs);

    // Waits up to timeoutMs for the child to end, then stops its group and
    // reaps it: the exit status, or -1 when it did not end in time (it is
    // killed), ended by a signal, or there was none.
    int wait(int timeoutMs);

    // Sends sig to the child alone (not its group), while it is held.
    void signal(int sig);

    // The child's process id, -1 when none was started or it has been reaped.
    pid_t pid() const { return pid_; }

    // True while the child has not ended. An ended child stays unreaped (so
    // its id is not reused) until stop().
    bool running() const;

    // Sends SIGTERM to the child's process group, waits up to graceMs for the
    // child to end, then SIGKILLs the group; reaps the child. Does nothing when
    // there is no child. Returns the exit status as waitpid gives it (-1 when
    // there was no child).
    int stop(int graceMs = 3000);

  private:
    bool launch(const std::vector<std::string>& argv, const std::string& dir, int out, int err,
                const std::vector<std::string>& env, std::string& error);
    std::string readUntil(int timeoutMs, bool oneLine);

    pid_t pid_ = -1;
    int out_ = -1;  // the read end of the output pipe, when there is one
};

// The full path of a program found on PATH (or name itself when it holds a
// "/" and is executable); empty when there is none.
std::string findProgram(const std::string& name);
