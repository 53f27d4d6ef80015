#pragma once
// MPEG audio frames: the frame header, the "Xing" header of variable-bit-rate files, and the
// frame arithmetic that gives a file's playing time and bit rate. ReadMpegOrWaveFile (declared
// with the other readers in media_file_info.h) drives it together with the ID3 and RIFF readers.
#include <cstdint>

#include "plat/bytes.h"

namespace vlmapi {

// Four bytes whose first is 0xFF and whose second has its three top bits set.
constexpr bool IsMpegFrameSync(const std::uint8_t* b) { return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0; }

struct MpegFrameHeader {
  int version = 0;          // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1 (1 is reserved)
  int layer = 0;            // 3 Layer I, 2 Layer II, 1 Layer III (0 is reserved)
  int sampleRate = 0;       // Hz
  int bitRate = 0;          // kbit/s from the header
  int padding = 0;
  int frameLength = 0;      // bytes
  int samplesPerFrame = 0;
  int bitRateDivisor = 0;   // frame bytes x rate / divisor = bits per second
};

// Decodes a frame header. False when it has no sample rate, no bit rate (free format or a bad
// index) or a reserved layer: such a header gives no frame length. `out` keeps what was decoded.
bool ParseMpegFrameHeader(const std::uint8_t* b, MpegFrameHeader* out);

// Searches the first frame's bytes (after its 4-byte header) for a "Xing" header at offsets 0 up
// to frame length - 20. *frames is set when the header carries a frame count (flag bit 0).
bool FindXingHeader(plat::ByteView frame, int frameLength, std::uint32_t* frames, bool* haveFrames);

// Playing time in 1/75 second: whole seconds of the frames, times 75.
int MpegLength(std::uint64_t frames, int samplesPerFrame, int sampleRate);
// The average bit rate of a variable-bit-rate file as the negative kbit/s the records store.
int MpegAverageBitRate(std::uint32_t audioSize, std::uint64_t frames, int sampleRate, int divisor);

}  // namespace vlmapi
