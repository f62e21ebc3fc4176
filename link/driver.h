// The packet-radio driver as the programs see it: four functions (status, get
// character, send character, ready) behind one small interface, and the
// operations built on them.
//
// The backend that stands in for the resident driver is chosen once at start
// (see driver_config.h) and installed with useDriver().
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"

class DriverBackend {
  public:
    virtual ~DriverBackend() = default;
    // Yes/no: the driver at the configured address answers. Called once,
    // before anything else; a backend that answers 1 stays usable for the run.
    virtual bool present() = 0;
    // Why the last present() answered 0: what was tried and, where the
    // system gave them, its words; empty when nothing is known.
    virtual Text failure() const { return Text(); }
    // Status: at least one received character is waiting.
    virtual bool status() = 0;
    // Get character: the next received character (call only after status()).
    virtual uint8_t getCharacter() = 0;
    // Send character: hands one character to the driver.
    virtual void sendCharacter(uint8_t code) = 0;
    // Ready: the driver takes a whole text now.
    virtual bool ready() = 0;
    // The connection boundaries (receive_buffer.h) that lie before the next
    // character getCharacter gives: the count moves when the connection that
    // brings the text ended, came back or changed (or a notice cut a line)
    // since. 16 bits, wrapping; compare for equality only.
    virtual uint16_t boundaries() { return 0; }
    // Every boundary marked so far, also those before text not yet taken:
    // the connection that text handed over now goes out on. A reply that
    // comes with boundaries() equal to it came back on that connection.
    virtual uint16_t connection() { return 0; }
    // Does the non-blocking input and output that is possible now (reading what
    // arrived, writing what is queued, reconnecting); called at each poll.
    virtual void service() {}
    // The program ends: let the endpoint send what it holds, then let go.
    virtual void shutdown() {}
    // True when the backend itself says every change of the link in the
    // received text (the agw: terminal): the link then counts as not
    // connected until the first "CONNECTED to" (link_upkeep.h).
    virtual bool saysLinkChanges() const { return false; }
};

// Installs the backend the operations below use (not owned).
void useDriver(DriverBackend* backend);
DriverBackend* currentDriver();

// 1 when the driver answers, else 0.
int16_t driverPresent();

// Hands the text to the driver character by character, after one ready wait
// (waiting in waitForEvent, the clock running). The empty text still waits.
// Keys typed during the wait stay in the key queue, in order, for the caller;
// an ALT-X among them ends the program at once (see setReadyWaitEnding).
void driverSend(const Text& text);

// One ready query: when the driver is ready, hands the text over character by
// character and returns true; otherwise sends nothing and returns false.
bool driverSendIfReady(const Text& text);

// The program's own way out for an ALT-X pressed during driverSend's ready
// wait: it must end the process (it never returns). nullptr restores the
// default, which clears the whole screen, shuts the driver down, gives the
// terminal back and exits with status 0.
void setReadyWaitEnding(void (*ending)());

// Every character received and not yet handed over, in order of arrival, up
// to the next connection boundary (the rest waits for the next call); the
// empty text when nothing waits. Never waits. Every code 0-255 unchanged.
Text driverPoll();
// The same, with the boundaries that lie before the text's first character
// (driverBoundaries() as the text began).
Text driverPoll(uint16_t& boundaries);

// The pieces of driverPoll, for a caller that acts on each character as it
// arrives (the server's reception): driverService() once before a drain, then
// status; while a character waits: get it, status again.
void driverService();
bool driverStatus();
uint8_t driverGetCharacter();
// The backend's boundaries(): a line whose characters did not all come with
// the same count was cut and is not whole.
uint16_t driverBoundaries();
// The backend's connection().
uint16_t driverConnection();

// The lines of the link set-up: ESC "s 1" CR, ESC "d" CR, ESC "i " ownCall
// CR, then ESC "C " relay CR and "C " node CR when relay is not empty and
// differs from node (exact comparison), else ESC "C " node CR.
std::vector<Text> setUpLines(const Text& ownCall, const Text& relay, const Text& node);

// The link set-up: each of setUpLines one driverSend.
void setUpLink(const Text& ownCall, const Text& relay, const Text& node);
