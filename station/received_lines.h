// What the control reads in the text it receives, without changing what the
// message window shows: the text assembled into lines as race direction
// assembles them, race direction's acknowledgements among those lines, and
// the lines in which the TNC says that the link came back or that a connect
// ended.
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"

// A line being assembled from received characters.
struct ReceivedLines {
    Text line;
    bool overflowed = false;  // longer than kReceivedLineLimit: dropped at its CR
    uint16_t boundaries = 0;  // the driver's boundaries() when the line began
};

inline constexpr size_t kReceivedLineLimit = 4096;

// Appends received text to the line under way: codes 32-255 are kept, CR ends
// the line, every other code (LF, TAB, NUL ...) is left out. Returns the lines
// that the text completed, without their CR, in order; an overlong line is not
// among them. `boundaries` is the driver's count before the text
// (driverPoll gives text of one count): when it moved since the line under
// way began, that line was cut by a lost or changed connection and is
// dropped unfinished.
std::vector<Text> assembleReceivedLines(ReceivedLines& lines, const Text& text,
                                        uint16_t boundaries = 0);

// True when the line came from `station`: the origin before the first "> ",
// equal to it as the link compares callsigns (letter case and a "-0" SSID
// aside).
bool lineFrom(const Text& line, const Text& station);

// True when the line is race direction's acknowledgement as the node delivers
// it: the origin, equal to `raceDirection` as the link compares callsigns
// (letter case and a "-0" SSID aside), then "> " and exactly the text that
// composeAcknowledgement puts after the callsign, "RICEVUTO FOGLIO N. " and a
// number text. numberField is then the number text as received (" 12", "-3").
bool acknowledgementOf(const Text& line, const Text& raceDirection, Text& numberField);

// What a line of the TNC says about the link, read by linkWordOf
// (link_upkeep.h), and the TNC's refusals of a connect command.
enum class LinkNews {
    none,
    linkBack,     // "(1) CONNECTED to ...", "*** CONNECTED to ...", "*** TNC RESTORED"
    connectOver,  // a connect failed or the link went: no connect under way
};
LinkNews linkNewsOf(const Text& line);

// True when a text the operator hands to the driver is a connect command line:
// ESC, "C" in either case, a blank, and more.
bool isConnectCommand(const Text& line);
