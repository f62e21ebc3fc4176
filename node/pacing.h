// Pacing of links: with --baud N every link carries N bits a second in each
// direction, 10 bits a character, like a radio channel. Frames handed to a
// link wait in its direction's queue until the frames before them have been
// "sent"; the queue length is what AGW 'Y' reports as outstanding.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <queue>
#include <vector>

#include "console/text.h"

using NodeClock = std::chrono::steady_clock;

// Bytes one direction of a link holds before it is full: a station that
// sends into a full direction is no longer read, and a node session that would
// write into one waits. Below half of it the direction takes data again.
inline constexpr size_t kLinkQueueLimit = 256 * 1024;

// Data going one way over a link. Frames wait here while pacing holds them
// back, and while the receiving side cannot take them (its output is full,
// or a node session waits itself).
struct Direction {
    std::deque<Text> frames;           // waiting, the first one being sent
    size_t bytes = 0;                  // sum of the frames' sizes
    NodeClock::time_point headDone{};  // when the first frame has gone out
    bool scheduled = false;            // a due entry for the first frame is queued
    bool stalled = false;              // waits for the receiving endpoint's room
    bool senderPaused = false;         // the sending endpoint was told to stop
    bool full = false;                 // counted among the network's full directions
    std::deque<uint32_t> waiters;      // node sessions waiting for room here
};

// How long `bytes` characters take at `baud` bits per second (10 bits each).
NodeClock::duration sendTime(uint32_t baud, size_t bytes);

// One direction that has a frame due: link id and which side it comes from.
struct DueFrame {
    NodeClock::time_point when;
    uint32_t link = 0;
    int fromSide = 0;
    bool operator>(const DueFrame& other) const { return when > other.when; }
};

// The times at which the first frames of busy directions are due, soonest
// first. Entries of links that have ended stay until they come up and are
// then skipped by whoever pops them.
using DueQueue = std::priority_queue<DueFrame, std::vector<DueFrame>, std::greater<DueFrame>>;

// Appends `frame` to `dir`. When `dir` was empty its sending starts now (or
// when the last frame finished, if that is later: `lastDone`), and the time its
// first frame is due is returned in `due` with true; false when an earlier
// frame is still in the queue (its own due entry covers this one).
bool enqueueFrame(Direction& dir, uint32_t baud, const Text& frame, NodeClock::time_point now,
                  NodeClock::time_point& due);

// Takes the first frame out of `dir` (which must not be empty). When more wait,
// gives true and the next due time in `due`.
bool popFrame(Direction& dir, uint32_t baud, Text& frame, NodeClock::time_point& due);
