// A program run for an end-to-end test in its own tmux server: a fresh server
// on a unique socket (-L), one window of 80x25 by default with no status line,
// TERM tmux-256color, the pane kept after the program ends so that its last
// screen and exit status can be read. Keys go in with send-keys; the screen
// comes out with capture-pane.
//
//   TmuxSession s(CR_BIN_DIR "/crpost", {.env = {"CR_DRIVER=..."}, .cwd = dir});
//   ASSERT_TRUE(s.waitForText("NOMINATIVO")) << s.lastCapture;
//   s.sendText("IW0ABC");
//   s.sendKeys({"Enter", "M-x"});
//   ASSERT_TRUE(s.waitForExit());
#pragma once

// How long a program may take to end after ALT-X as a test sees it (the key
// through tmux, the end through tmux): a second, and twice that in the
// sanitizers' build, whose checks slow the way out and the exit itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kAltXEndsWithinMs = 2000;
#else
constexpr long kAltXEndsWithinMs = 1000;
#endif

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct TmuxOptions {
    int width = 80;
    int height = 25;
    std::vector<std::string> env;  // "NAME=value" for the program
    std::string cwd;               // working folder of the program; empty: the test's
    std::string term = "tmux-256color";
};

class TmuxSession {
  public:
    // Starts `command` (run by /bin/sh -c) in a new tmux server. ok() tells
    // whether that worked.
    explicit TmuxSession(const std::string& command, const TmuxOptions& options = {});
    // Kills the server and everything running in it.
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool ok() const { return ok_; }

    // Sends tmux key names, one key each: "Enter", "Escape", "Tab", "BSpace",
    // "Left", "F1", "M-x", "C-c", "a".
    void sendKeys(std::initializer_list<std::string> keys);
    // Sends text literally, character by character.
    void sendText(const std::string& text);

    // The pane's text, one line per row; with `escapes`, colours and
    // attributes as SGR sequences (capture-pane -e). Also kept in lastCapture.
    std::string capture(bool escapes = false);
    // Captures until `needle` shows (true) or `timeoutMs` passes (false).
    bool waitForText(const std::string& needle, int timeoutMs = 10000, bool escapes = false);
    // Captures until `needle` is gone (true) or `timeoutMs` passes (false).
    bool waitForTextGone(const std::string& needle, int timeoutMs = 10000);

    // A tmux format of the pane (display-message -p), e.g. "#{cursor_flag}".
    std::string query(const std::string& format);
    // Waits until the program has ended (true) or `timeoutMs` passes (false).
    bool waitForExit(int timeoutMs = 10000);
    // The program's exit status once it has ended, else -1.
    int exitStatus();
    // Resizes the window (the program gets SIGWINCH).
    void resize(int width, int height);

    std::string lastCapture;

  private:
    std::string run(const std::vector<std::string>& args);
    std::string socket_;
    std::string configPath_;
    bool ok_ = false;
};

// Rows 2-25 of a capture of a program's screen, each without trailing blanks
// and without the window mark (a full block), empty rows left out: what the
// message window of race direction shows.
std::vector<std::string> windowRows(const std::string& capture);

// Types a sheet at a control's main screen as its operator does: TAB, the
// sheet number kept (Enter), the five car lines (with their times at a finish
// control), the comment, the message, and the answer S. Returns false when
// the form did not open.
bool typeSheet(TmuxSession& s, bool finishControl, const std::vector<std::string>& cars,
               const std::vector<std::string>& times, const std::string& comment,
               const std::string& message);

// crbase (`command` starts it) in a pane of its own, through its
// configuration page until it is connected to NET.
std::unique_ptr<TmuxSession> startRaceDirectionPane(const std::string& command,
                                                    const TmuxOptions& options);

// crpost (`command` starts it) likewise, until `connected` shows.
std::unique_ptr<TmuxSession> startControlPane(
    const std::string& command, const TmuxOptions& options,
    const std::string& connected = "(1) CONNECTED to NET");
