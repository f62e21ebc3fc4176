/*
 * Turns AGW frames into wire bytes and back: a fixed header, then as many data bytes as its length
 * field says. Outgoing frames are built whole, while incoming bytes gather through feed() in
 * pieces of any size and next() takes one frame per call until it wants more. Encoder and decoder
 * rely on the same byte offsets, so a layout change must be made in both.
 */
#include "link/agw_frame.h"

namespace {

// Fills the field with zeros and cuts a longer call, so the last byte is always zero.
void putCall(Text& out, const Text& call) {
    for (size_t i = 0; i < kAgwCallSize; ++i) {
        out.push_back(i < call.size() && i < kAgwCallSize - 1 ? call[i] : '\0');
    }
}

Text getCall(const char* p) {
    Text call;
    // A field without a zero byte is read at full width and no further.
    for (size_t i = 0; i < kAgwCallSize && p[i] != '\0'; ++i) call.push_back(p[i]);
    return call;
}

bool isLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

}  // namespace

Text agwUint32(uint32_t n) {
    Text t;
    // Lowest byte first: 300 goes out as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) t.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return t;
}

uint32_t agwReadUint32(const Text& data, size_t offset) {
    // Too few bytes read as 0, which the caller can't tell from a real 0.
    if (data.size() < offset + 4) return 0;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | codeAt(data, offset + static_cast<size_t>(i));
    return n;
}

Text agwFrameBytes(char kind, const Text& callFrom, const Text& callTo, const Text& data,
                   uint8_t port) {
    AgwFrame frame;
    frame.port = port;
    frame.kind = kind;
    frame.pid = kind == 'D' ? kAgwPidText : 0;
    frame.callFrom = callFrom;
    frame.callTo = callTo;
    frame.data = data;
    return encodeAgwFrame(frame);
}

Text encodeAgwFrame(const AgwFrame& frame) {
    Text out;
    out.reserve(kAgwHeaderSize + frame.data.size());
    out.push_back(static_cast<char>(frame.port));
    out.append(3, '\0');
    out.push_back(frame.kind);
    out.push_back('\0');
    out.push_back(static_cast<char>(frame.pid));
    out.push_back('\0');
    putCall(out, frame.callFrom);
    putCall(out, frame.callTo);
    out += agwUint32(static_cast<uint32_t>(frame.data.size()));
    out += agwUint32(frame.user);
    out += frame.data;
    return out;
}

void AgwDecoder::feed(const char* bytes, size_t count) {
    // Frames already taken are only skipped by start_. Their bytes are dropped when nothing unread
    // remains, or once they pass 4096 and half the buffer, which saves moving the rest at every
    // read.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 4096 && start_ > buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes, count);
}

AgwDecoder::Result AgwDecoder::next(AgwFrame& out) {
    if (buffered() < kAgwHeaderSize) return Result::needMore;
    const char* h = buffer_.data() + start_;
    Text header(h, kAgwHeaderSize);
    // The length follows 8 leading bytes and two calls of 10.
    uint32_t length = agwReadUint32(header, 28);
    // Tested before waiting for data, so an oversized length is never waited for. Nothing is
    // consumed: the answer stays bad until clear().
    if (length > kAgwMaxDataLength || !isLetter(h[4])) return Result::bad;
    if (buffered() < kAgwHeaderSize + length) return Result::needMore;
    out.port = static_cast<uint8_t>(h[0]);
    out.kind = h[4];
    out.pid = static_cast<uint8_t>(h[6]);
    out.callFrom = getCall(h + 8);
    out.callTo = getCall(h + 18);
    out.user = agwReadUint32(header, 32);
    out.data.assign(h + kAgwHeaderSize, length);
    start_ += kAgwHeaderSize + length;
    return Result::frame;
}

void AgwDecoder::clear() {
    buffer_.clear();
    start_ = 0;
}
