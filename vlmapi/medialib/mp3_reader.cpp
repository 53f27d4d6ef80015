/*
 * Reads the playing time, bit rate and tags of an MPEG audio or RIFF WAVE file into a
 * MediaFileInfo. ReadMpegOrWaveFile runs a short-lived MpegWaveReader, which looks at the start of
 * the file, then at its last 128 bytes, and computes the results last. Along the way each step
 * cuts tags and junk off the caller's audio size, so that value must hold the starting size on
 * entry and be final before the length and average bit rate are derived from it. The free
 * functions below the class decode frame headers and do the arithmetic without touching the file.
 */
#include "medialib/mp3_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "medialib/id3_tags.h"
#include "medialib/media_file_info.h"
#include "medialib/wav_reader.h"

namespace vlmapi {
namespace {

// Rows are indexed by the header's version field, columns by its rate index. The zero row makes
// ParseMpegFrameHeader reject the reserved version.
constexpr int kSampleRates[4][3] = {
    {11025, 12000, 8000},   // MPEG 2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG 2
    {44100, 48000, 32000},  // MPEG 1
};

// kbit/s by bit-rate index 0-15 (0 free format, 15 bad).
constexpr int kBitRatesV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // Layer III
};
constexpr int kBitRatesV2[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // Layers II and III
};

// Bytes searched for a frame sync, starting 4 bytes past the tag or the file start, because those
// 4 bytes have already been tested.
constexpr std::uint32_t kSearchAfterTag = 16384;
constexpr std::uint32_t kSearchWithoutTag = 1024;

std::uint32_t Less(std::uint32_t size, std::uint64_t skipped) {
  // A file whose skipped parts exceed its length has no audio, not 4 GiB of it.
  return skipped >= size ? 0 : size - static_cast<std::uint32_t>(skipped);
}

// The first frame sync at offsets 0 up to size - 4; -1 when none.
long FindFrameSync(const std::vector<std::uint8_t>& bytes) {
  // Written as k + 4 <= size because size - 4 would wrap around for a buffer shorter than 4 bytes.
  for (std::size_t k = 0; k + 4 <= bytes.size(); ++k)
    if (IsMpegFrameSync(bytes.data() + k)) return static_cast<long>(k);
  return -1;
}

class MpegWaveReader {
 public:
  MpegWaveReader(plat::ByteStream* file, MediaFileInfo* info, const MpegReadOptions& options, plat::DWORD* audioSize,
                 MediaCoverSlot* cover)
      : file_(file), info_(info), options_(options), audioSize_(audioSize), cover_(cover) {}

  // The order matters: Finish divides the audio size by the frame length, so the ID3v1 tag must be
  // taken off first.
  void Run() {
    ReadStart();
    ReadId3v1();
    Finish();
  }

 private:
  // Up to count bytes at offset. Room is made only for the bytes the file holds there: a size a
  // header claims is checked against the file before anything is allocated for it.
  std::vector<std::uint8_t> ReadAt(std::uint64_t offset, std::size_t count) {
    const std::uint64_t length = file_->Length();
    if (offset >= length) return {};
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, length - offset));
    std::vector<std::uint8_t> bytes(count);
    // A short read shrinks the vector, so callers detect missing data by checking its size.
    bytes.resize(ReadStreamAt(file_, offset, bytes.data(), count));
    return bytes;
  }

  // Everything before the ID3v1 step: an ID3v2 tag, a RIFF header or junk, and the first frame.
  void ReadStart() {
    const std::vector<std::uint8_t> first = ReadAt(0, 4);
    if (first.size() < 4) return;
    // An "ID3" mark with another version byte falls through to the junk search below.
    if (std::memcmp(first.data(), "ID3", 3) == 0 && first[3] >= 2 && first[3] <= 4) {
      ReadId3v2();
    } else if (std::memcmp(first.data(), "RIFF", 4) == 0) {
      ReadRiff();
    } else if (IsMpegFrameSync(first.data())) {
      ReadFrame(first.data(), 4);
    } else {
      const std::vector<std::uint8_t> junk = ReadAt(4, kSearchWithoutTag);
      // Here the full 1024 bytes must be present, so a file under 1028 bytes is not searched; the
      // search after an ID3v2 tag accepts a shorter buffer.
      if (junk.size() < kSearchWithoutTag) return;
      const long k = FindFrameSync(junk);
      if (k < 0) return;
      *audioSize_ = Less(*audioSize_, std::uint64_t(k) + 4);
      // The junk buffer starts at file offset 4, so the frame is at k + 4 and the bytes after its
      // header at k + 8.
      ReadFrame(junk.data() + k, std::uint64_t(k) + 8);
    }
  }

  void ReadId3v2() {
    Id3v2Header header;
    if (!ParseId3v2Header(ReadAt(0, 10), &header)) return;
    const std::uint64_t tagLength = header.TagLength();
    if (header.size <= kMaxId3v2Size) {
      // The body and the 4 bytes after it, in one piece.
      std::vector<std::uint8_t> body = ReadAt(10, std::size_t(header.size) + 4);
      if (body.size() < std::size_t(header.size) + 4) return;
      if (options_.scanFlags & SCAN_ID3V2) {
        const Id3TextOptions text{options_.codePage, options_.jpegQuality};
        // The view leaves out the 4 extra bytes, which belong to whatever follows the tag.
        const plat::ByteView view(body.data(), header.size);
        if (ReadId3v2Frames(header, view, info_, text, cover_) == Id3v2Walk::kComplete) {
          info_->tagKind = kTagKindId3v2;
          *audioSize_ = Less(*audioSize_, tagLength);
        }
      } else {
        *audioSize_ = Less(*audioSize_, tagLength);
      }
    } else {
      // Too big to read into memory (a large picture): its frames are not read, but the audio
      // after it still counts and is still looked for.
      *audioSize_ = Less(*audioSize_, tagLength);
    }
    // The tag has been handled by now; with no frame stored, Finish leaves length and bit rate
    // alone.
    if (options_.skipMpeg) return;
    const std::vector<std::uint8_t> atTag = ReadAt(tagLength, 4);
    if (atTag.size() < 4) return;
    if (IsMpegFrameSync(atTag.data())) {
      ReadFrame(atTag.data(), tagLength + 4);
      return;
    }
    const std::vector<std::uint8_t> junk = ReadAt(tagLength + 4, kSearchAfterTag);
    const long k = FindFrameSync(junk);
    if (k < 0) {
      *audioSize_ = 0;
      return;
    }
    *audioSize_ = Less(*audioSize_, std::uint64_t(k) + 4);
    ReadFrame(junk.data() + k, tagLength + std::uint64_t(k) + 8);
  }

  void ReadRiff() {
    const std::vector<std::uint8_t> form = ReadAt(8, 4);
    if (form.size() < 4 || std::memcmp(form.data(), "WAVE", 4) != 0) return;
    *audioSize_ = 0;
    RiffWaveInfo wave;
    if (!ReadRiffWave(file_, &wave) || wave.dataSize == 0) return;
    *audioSize_ = wave.dataSize;
    // Tells ReadId3v1 that the size is now that of the data chunk, which a trailing tag must not
    // reduce.
    riff_ = true;
    const std::vector<std::uint8_t> start = ReadAt(wave.dataOffset, 4);
    if (start.size() < 4) return;
    if (IsMpegFrameSync(start.data())) {
      ReadFrame(start.data(), wave.dataOffset + 4);
      return;
    }
    // Data that does not start with a frame sync gets its length from the wave header; a result of
    // 0 leaves the field as it was.
    if (const int length = WaveLength(wave)) info_->length = length;
  }

  // The frame header `b`; the frame's bytes follow at `after`.
  void ReadFrame(const std::uint8_t* b, std::uint64_t after) {
    MpegFrameHeader header;
    if (!ParseMpegFrameHeader(b, &header)) return;
    frame_ = header;
    bitRate_ = header.bitRate;
    // FindXingHeader needs 20 bytes of frame. The header values stored above stay valid when this
    // or the next read ends the method early.
    if (header.frameLength < 20) return;
    const std::vector<std::uint8_t> bytes = ReadAt(after, std::size_t(header.frameLength) + 4);
    if (bytes.size() < std::size_t(header.frameLength)) return;
    bool haveFrames = false;
    std::uint32_t frames = 0;
    if (FindXingHeader(plat::ByteView(bytes), header.frameLength, &frames, &haveFrames)) {
      // -1 marks a variable bit rate whose average Finish still has to work out, even when the
      // Xing header has no frame count.
      bitRate_ = -1;
      if (haveFrames) {
        xingFrames_ = frames;
        haveXingFrames_ = true;
      }
    }
  }

  void ReadId3v1() {
    const std::uint64_t length = file_->Length();
    if (length < 128) return;
    const std::vector<std::uint8_t> last = ReadAt(length - 128, 128);
    if (last.size() < 128 || std::memcmp(last.data(), "TAG", 3) != 0) return;
    if (options_.scanFlags & SCAN_ID3V1) ReadId3v1Tag(plat::ByteView(last), info_, options_.codePage);
    if (!riff_) *audioSize_ = Less(*audioSize_, 128);
  }

  void Finish() {
    // No frame header was decoded, so a length set from the wave header is kept.
    if (frame_.sampleRate == 0) return;
    std::uint64_t frames = 0;
    // The Xing count is preferred; otherwise the frames are estimated by assuming all are as long
    // as the first.
    if (haveXingFrames_) frames = xingFrames_;
    else if (frame_.frameLength) frames = *audioSize_ / std::uint32_t(frame_.frameLength);
    if (frame_.samplesPerFrame) info_->length = MpegLength(frames, frame_.samplesPerFrame, frame_.sampleRate);
    if (bitRate_ == -1 && frames != 0 && frame_.bitRateDivisor)
      bitRate_ = MpegAverageBitRate(*audioSize_, frames, frame_.sampleRate, frame_.bitRateDivisor);
    info_->bitRate = bitRate_;
  }

  plat::ByteStream* file_;
  MediaFileInfo* info_;
  // Held by reference, so the options must outlive the reader.
  const MpegReadOptions& options_;
  plat::DWORD* audioSize_;
  MediaCoverSlot* cover_;
  bool riff_ = false;
  MpegFrameHeader frame_;
  // Positive for the rate in the header, negative for an average, -1 while the average is unknown.
  int bitRate_ = 0;
  std::uint32_t xingFrames_ = 0;
  bool haveXingFrames_ = false;
};

}  // namespace

// Does not test the sync bits itself; callers do that first with IsMpegFrameSync.
bool ParseMpegFrameHeader(const std::uint8_t* b, MpegFrameHeader* out) {
  out->version = (b[1] >> 3) & 3;
  out->layer = (b[1] >> 1) & 3;
  const int bitRateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  out->padding = (b[2] >> 1) & 1;
  const bool lowSamplingFrequency = out->version == 0 || out->version == 2;
  out->sampleRate = rateIndex < 3 ? kSampleRates[out->version][rateIndex] : 0;
  if (out->sampleRate == 0 || out->layer == 0) return false;
  // The layer field counts backwards: 3 is Layer I, hence row 3 - layer.
  if (out->version == 3) out->bitRate = kBitRatesV1[3 - out->layer][bitRateIndex];
  else if (out->version != 1) out->bitRate = kBitRatesV2[out->layer == 3 ? 0 : 1][bitRateIndex];
  if (out->bitRate == 0) return false;
  const int rate = out->sampleRate;
  switch (out->layer) {
    case 3:  // Layer I
      out->frameLength = (12000 * out->bitRate / rate + out->padding) * 4;
      out->samplesPerFrame = 384;
      out->bitRateDivisor = 48;
      break;
    case 2:  // Layer II
      out->frameLength = 144000 * out->bitRate / rate + out->padding;
      out->samplesPerFrame = 1152;
      out->bitRateDivisor = 144;
      break;
    default:  // Layer III
      // 128 kbit/s at 44100 Hz in MPEG 1 gives 18432000 / 44100 = 417 bytes, or 418 with padding.
      // The lower-rate versions carry half the samples per frame, so their rate is doubled here.
      out->frameLength = 144000 * out->bitRate / (lowSamplingFrequency ? rate * 2 : rate) + out->padding;
      out->samplesPerFrame = out->version == 3 ? 1152 : 576;
      out->bitRateDivisor = out->version == 3 ? 144 : 72;
      break;
  }
  return true;
}

bool FindXingHeader(plat::ByteView frame, int frameLength, std::uint32_t* frames, bool* haveFrames) {
  *haveFrames = false;
  for (long k = 0; k <= long(frameLength) - 20; ++k) {
    const plat::ByteView at = frame.Sub(std::size_t(k), 4);
    if (at.empty() || std::memcmp(at.data(), "Xing", 4) != 0) continue;
    std::uint32_t flags = 0;
    // The flags follow the mark and the count follows the flags. Without the count the header is
    // still reported as found.
    if (frame.Be32At(std::size_t(k) + 4, &flags) && (flags & 1) && frame.Be32At(std::size_t(k) + 8, frames))
      *haveFrames = true;
    return true;
  }
  return false;
}

int MpegLength(std::uint64_t frames, int samplesPerFrame, int sampleRate) {
  if (samplesPerFrame <= 0 || sampleRate <= 0) return 0;
  const std::uint64_t seconds = frames * std::uint64_t(samplesPerFrame) / std::uint64_t(sampleRate);
  // 10000 frames of 1152 samples at 44100 Hz give 261 whole seconds, stored as 19575. The limit is
  // tested before multiplying so that the result cannot overflow an int.
  return seconds > std::uint64_t(INT_MAX) / 75 ? INT_MAX : static_cast<int>(seconds * 75);
}

int MpegAverageBitRate(std::uint32_t audioSize, std::uint64_t frames, int sampleRate, int divisor) {
  if (frames == 0 || divisor <= 0) return -1;
  // The bytes per frame are truncated first: 4180000 bytes in 10000 frames give 418, then 418 *
  // 44100 / 144 = 128012 bits per second, which rounds to 128 and is returned as -128.
  const std::uint64_t bitsPerSecond = audioSize / frames * std::uint64_t(sampleRate) / std::uint64_t(divisor);
  const std::uint64_t kbps = (bitsPerSecond + 500) / 1000;
  return -static_cast<int>(std::min<std::uint64_t>(kbps, INT_MAX));
}

void ReadMpegOrWaveFile(plat::ByteStream* file, MediaFileInfo* info, const MpegReadOptions& options,
                        plat::DWORD* audioSize, MediaCoverSlot* cover) {
  MpegWaveReader(file, info, options, audioSize, cover).Run();
}

}  // namespace vlmapi
