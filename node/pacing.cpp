// Queue and timing arithmetic of paced links.
#include "node/pacing.h"

NodeClock::duration sendTime(uint32_t baud, size_t bytes) {
    if (baud == 0) return NodeClock::duration::zero();
    // With 10 bits a character, 60 bytes at 2400 baud take 600 / 2400 s, or 250 ms.
    auto nanos = std::chrono::nanoseconds(
        static_cast<int64_t>(static_cast<double>(bytes) * 10.0 * 1e9 / static_cast<double>(baud)));
    return std::chrono::duration_cast<NodeClock::duration>(nanos);
}

bool enqueueFrame(Direction& dir, uint32_t baud, const Text& frame, NodeClock::time_point now,
                  NodeClock::time_point& due) {
    // Must be read before the push, which makes the queue non-empty.
    bool wasIdle = dir.frames.empty();
    dir.frames.push_back(frame);
    dir.bytes += frame.size();
    if (!wasIdle) return false;
    NodeClock::time_point start = dir.headDone > now ? dir.headDone : now;
    dir.headDone = start + sendTime(baud, frame.size());
    due = dir.headDone;
    return true;
}

bool popFrame(Direction& dir, uint32_t baud, Text& frame, NodeClock::time_point& due) {
    frame = std::move(dir.frames.front());
    dir.frames.pop_front();
    dir.bytes -= frame.size();
    if (dir.frames.empty()) return false;
    // Counts from the previous finish, not from the current time, so a frame popped late does not
    // delay those behind it.
    dir.headDone += sendTime(baud, dir.frames.front().size());
    due = dir.headDone;
    return true;
}
