// The outgoing byte queue: partial writes, a far end that fails, the written
// front freed only when it is large, and a rewind after a loss.
#include "link/byte_queue.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ByteQueueTest, WritesWhatTheSocketTakesAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::vector<long> takes;  // what each call of write takes (capped by what waits)
        long result;
        Text left;
    };
    const std::vector<Case> cases = {
        {"all at once", {100}, 6, ""},
        {"in pieces", {2, 3, 100}, 6, ""},
        {"takes nothing now", {2, 0}, 2, "cdef"},
        {"fails after a piece", {3, -1}, -1, "def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteQueue q;
        q.bytes() = "abcdef";
        Text sent;
        size_t call = 0;
        long n = q.writeWith([&](const char* b, size_t count) -> long {
            long take = call < c.takes.size() ? c.takes[call++] : 0;
            if (take > static_cast<long>(count)) take = static_cast<long>(count);
            if (take > 0) sent.append(b, static_cast<size_t>(take));
            return take;
        });
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(Text(q.pendingData(), q.pending()), c.left);
        EXPECT_EQ(sent + c.left, "abcdef");
        EXPECT_EQ(q.empty(), c.left.empty());
        if (q.empty()) {
            EXPECT_EQ(q.written(), 0u);
        }
    }
}

TEST(ByteQueueTest, CompactsOnlyALargeWrittenFrontAndRewindsToAStart) {
    ByteQueue q;
    q.bytes() = Text(70000, 'a') + "xyz";
    q.consume(1000);
    q.compact();
    EXPECT_EQ(q.written(), 1000u);  // small front: kept
    q.consume(68000);
    q.compact();
    EXPECT_EQ(q.written(), 0u);
    EXPECT_EQ(Text(q.pendingData(), q.pending()), Text(1000, 'a') + "xyz");

    ByteQueue r;
    r.bytes() = "onetwo";
    r.consume(4);
    r.rewind(3);  // "two" began to go out: it is pending again whole
    EXPECT_EQ(r.written(), 0u);
    EXPECT_EQ(Text(r.pendingData(), r.pending()), "two");
}
