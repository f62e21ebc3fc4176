// Race direction's texts for the link, in the order they were made: the
// acknowledgements of safe sheets and the keys the operator types. A driver
// that is not ready never holds the loop: the texts wait here, and each pass
// hands over as many as the driver takes, one ready query per text, while
// reception, the clock and the keyboard go on.
#pragma once

#include <cstddef>

#include "console/text.h"

// The most bytes that wait; a text that would go beyond is not taken (an
// acknowledgement left out makes the control send its sheet again).
inline constexpr size_t kOutgoingLimit = 256 * 1024;

// Puts a text at the end of the queue. False (not taken) when the queue is
// full.
bool queueForDriver(const Text& text);

// Hands the texts at the front of the queue to the driver while it is ready
// (driverSendIfReady): each text whole, in order.
void sendQueued();

// Texts waiting in the queue.
size_t queuedForDriver();

// Empties the queue (start of a run, tests).
void clearQueuedForDriver();
