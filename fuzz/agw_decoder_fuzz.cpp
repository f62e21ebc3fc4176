// Fuzz target: a byte stream from an AGW peer, split anywhere, through the
// frame decoder. The first byte chooses the split, the rest is the stream.
//
// Checked: the frames and the point where the stream turns bad do not depend
// on how it was split; every frame keeps its limits (a letter for its kind,
// callsigns of at most ten characters and no NUL, data within the maximum);
// the decoder never holds more than the stream gave it and, while it waits for
// more, less than one largest frame; a frame encoded again decodes to itself.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "link/agw_frame.h"

namespace {

bool sameFrame(const AgwFrame& a, const AgwFrame& b) {
    return a.port == b.port && a.kind == b.kind && a.pid == b.pid && a.callFrom == b.callFrom &&
           a.callTo == b.callTo && a.data == b.data && a.user == b.user;
}

struct Decoded {
    std::vector<AgwFrame> frames;
    bool bad = false;
};

// Takes every complete frame out of the decoder; false once the stream is bad.
bool drain(AgwDecoder& decoder, Decoded& out) {
    for (;;) {
        AgwFrame frame;
        AgwDecoder::Result r = decoder.next(frame);
        if (r == AgwDecoder::Result::bad) {
            out.bad = true;
            return false;
        }
        if (r == AgwDecoder::Result::needMore) {
            FUZZ_CHECK(decoder.buffered() < kAgwHeaderSize + kAgwMaxDataLength);
            return true;
        }
        out.frames.push_back(frame);
    }
}

void checkFrame(const AgwFrame& frame) {
    FUZZ_CHECK((frame.kind >= 'A' && frame.kind <= 'Z') ||
               (frame.kind >= 'a' && frame.kind <= 'z'));
    FUZZ_CHECK(frame.callFrom.size() <= kAgwCallSize && frame.callTo.size() <= kAgwCallSize);
    FUZZ_CHECK(frame.callFrom.find('\0') == Text::npos && frame.callTo.find('\0') == Text::npos);
    FUZZ_CHECK(frame.data.size() <= kAgwMaxDataLength);

    // Encoding carries at most nine characters of each callsign.
    AgwFrame carried = frame;
    carried.callFrom = frame.callFrom.substr(0, kAgwCallSize - 1);
    carried.callTo = frame.callTo.substr(0, kAgwCallSize - 1);
    const Text bytes = encodeAgwFrame(frame);
    FUZZ_CHECK(bytes.size() == kAgwHeaderSize + frame.data.size());
    AgwDecoder again;
    again.feed(bytes.data(), bytes.size());
    AgwFrame back;
    FUZZ_CHECK(again.next(back) == AgwDecoder::Result::frame);
    FUZZ_CHECK(sameFrame(back, carried));
    FUZZ_CHECK(again.buffered() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    Decoded whole;
    AgwDecoder one;
    one.feed(reinterpret_cast<const char*>(stream), length);
    drain(one, whole);

    Decoded pieces;
    AgwDecoder split;
    FuzzSplitter splitter(data[0], stream, length);
    Text piece;
    size_t fed = 0;
    while (splitter.next(piece)) {
        split.feed(piece.data(), piece.size());
        fed += piece.size();
        FUZZ_CHECK(split.buffered() <= fed);
        if (!drain(split, pieces)) break;
    }

    FUZZ_CHECK(pieces.bad == whole.bad);
    FUZZ_CHECK(pieces.frames.size() == whole.frames.size());
    for (size_t i = 0; i < whole.frames.size(); ++i) {
        FUZZ_CHECK(sameFrame(pieces.frames[i], whole.frames[i]));
        checkFrame(whole.frames[i]);
    }
    if (!whole.bad) FUZZ_CHECK(split.buffered() == one.buffered());
    return 0;
}
