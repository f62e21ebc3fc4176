// The lines the programs exchange over the link: comment, message and sheet
// lines from a control to race direction, and the acknowledgement back; how
// race direction recognises a delivered line and splits a sheet into fields.
//
// Addressed line: "s " + callsign + " " + text + CR. Delivered line: origin +
// "> " + text + CR. Sheet text: "@P" or "@A", stage, sheet number, then car
// and time of lines 1-5, the 13 fields separated by exactly 12 "[".
#pragma once

#include <vector>

#include "console/text.h"
#include "link/record_types.h"

// A 16-bit number in a text: a blank (zero and positive) or "-", then the
// decimal digits without leading zeros; nothing after.
Text numberText(int16_t n);

// The addressed lines of one confirmed sheet, in sending order: the comment
// line (when the comment is not empty), the message line (when the message is
// not empty), the sheet line. Each ends with CR; texts are taken as typed.
std::vector<Text> composeSheetLines(const Sheet& sheet, const StationSettings& settings);

// "s " + sender + " RICEVUTO FOGLIO N. " + sheetNumber + CR.
Text composeAcknowledgement(const Text& sender, const Text& sheetNumber);

// Moves the text before the buffer's first "[" into field and drops it and the
// "[" from the buffer. Without a "[" neither text changes.
void takeField(Text& buffer, Text& field);

// Decodes a sheet line (without its CR) into sheet, consuming the buffer: the
// sender, stage, sheet number, cars 1-5 and, for a finish sheet, times 1-5
// (time 5 is the whole remaining buffer). Members no "[" reaches are left as
// they were.
void decodeSheetLine(Text& buffer, SheetKind kind, ReceivedSheet& sheet);

// The recognition rules, on a line without its CR; each pattern must first
// occur at position 2 or later (one character of origin at least).
bool isStartSheetLine(const Text& line);   // "> @P["
bool isFinishSheetLine(const Text& line);  // "> @A["
// "> %": the comment text is everything after it.
bool isCommentLine(const Text& line, Text& comment);
// No "> %" anywhere, and "> ": the message text is everything after it.
bool isMessageLine(const Text& line, Text& message);
