// Race direction's texts for the link: the acknowledgements of safe sheets
// and the keys the operator types. A driver that is not ready never holds the
// loop: the texts wait here, and each pass hands over as many as the driver
// takes, one ready query per text, while reception, the clock and the
// keyboard go on.
//
// Every control's acknowledgements have a share of their own, and so have the
// operator's keys; each share keeps its texts in order and holds at most
// kShareLimit bytes. The shares take turns, one text each, in the order they
// came to have something waiting, so one station's flood of sheets delays
// another control's acknowledgement by at most one of its own and never
// takes its room.
#pragma once

#include <cstddef>

#include "console/text.h"

// The most bytes that wait in all, and in one share; a text that would go
// beyond either is not taken (an acknowledgement left out makes the control
// send its sheet again).
inline constexpr size_t kOutgoingLimit = 256 * 1024;
inline constexpr size_t kShareLimit = 16 * 1024;

// Puts the acknowledgement of a sheet from `control` (its callsign as the
// sheet gave it) at the end of that control's share. False (not taken) when
// the share or the queue is full.
bool queueAcknowledgement(const Text& control, const Text& text);

// Puts a text of the operator's (a key) at the end of the operator's share.
// False (not taken) when the share or the queue is full.
bool queueForDriver(const Text& text);

// Hands texts to the driver while it is ready (driverSendIfReady): each text
// whole, the shares in turn, each share's texts in order.
void sendQueued();

// Texts waiting in the queue, in all shares.
size_t queuedForDriver();

// Empties the queue (start of a run, tests).
void clearQueuedForDriver();
