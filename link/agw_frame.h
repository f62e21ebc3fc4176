// The AGWPE TCP frame, shared by the `agw:` backend and crnode.
//
// Every frame, both ways, is a 36-byte header and DataLen bytes of data;
// integers little-endian, encoded and decoded byte by byte:
//
//   offset size field
//   0      1    port (radio channel, 0 = first)
//   1      3    reserved (0)
//   4      1    DataKind, a letter: R version, G port info, X register,
//                x unregister, C connect, D connected data, d disconnect,
//                Y outstanding frames on a link, y outstanding on a port
//   5      1    reserved
//   6      1    PID (0xF0 for connected data)
//   7      1    reserved
//   8      10   CallFrom, ASCII, NUL padded (at most 9 characters + NUL)
//   18     10   CallTo, same
//   28     4    DataLen
//   32     4    User (ignored, sent as 0)
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/text.h"

inline constexpr size_t kAgwHeaderSize = 36;
inline constexpr size_t kAgwCallSize = 10;
// Larger data lengths are taken for garbage: no AGW peer sends frames this big.
inline constexpr uint32_t kAgwMaxDataLength = 64 * 1024;
// The PID of connected data, carried by 'D' frames; the other frames carry 0.
inline constexpr uint8_t kAgwPidText = 0xF0;

struct AgwFrame {
    uint8_t port = 0;
    char kind = 0;
    uint8_t pid = 0;
    Text callFrom;  // at most 9 characters are carried
    Text callTo;
    Text data;
    uint32_t user = 0;
};

// The frame as bytes on the wire. Callsigns longer than 9 characters are cut.
Text encodeAgwFrame(const AgwFrame& frame);

// The bytes of a frame of `kind` from `callFrom` to `callTo` carrying `data`
// on `port`, with the PID its kind carries (kAgwPidText for 'D', else 0).
Text agwFrameBytes(char kind, const Text& callFrom, const Text& callTo, const Text& data = Text(),
                   uint8_t port = 0);

// A little-endian 32-bit number at data[offset..offset+3] (0 when too short).
uint32_t agwReadUint32(const Text& data, size_t offset);
// Four little-endian bytes of n.
Text agwUint32(uint32_t n);

// Reassembles frames from a byte stream split anywhere.
class AgwDecoder {
  public:
    enum class Result { frame, needMore, bad };
    // Adds received bytes.
    void feed(const char* bytes, size_t count);
    // The next complete frame into `out` (frame); needMore when none is
    // complete yet; bad when the stream holds a header with an absurd data
    // length or a kind that is not a letter: the stream is then unusable.
    Result next(AgwFrame& out);
    // Bytes held that are not yet a complete frame.
    size_t buffered() const { return buffer_.size() - start_; }
    void clear();

  private:
    Text buffer_;
    size_t start_ = 0;
};
