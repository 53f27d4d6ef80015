#pragma once
// RIFF WAVE files: the chunk walk that finds the "fmt " and "data" chunks, and the playing time of
// PCM data. Also the positioned read that the MP3/WAV reader shares.
#include <cstddef>
#include <cstdint>

#include "plat/archive/byte_stream.h"

namespace vlmapi {

// Reads up to `count` bytes at `offset`, as many as the stream gives (fewer only at its end).
// Errors of the medium raise plat::ArchiveError.
std::size_t ReadStreamAt(plat::ByteStream* file, std::uint64_t offset, void* buffer, std::size_t count);

struct RiffWaveInfo {
  std::uint32_t dataSize = 0;    // bytes of the "data" chunk that the file holds (0: none found)
  std::uint64_t dataOffset = 0;  // where the data starts
  bool haveFormat = false;       // a "fmt " chunk of at least 16 bytes was read
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t bytesPerSecond = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
};

// From offset 4 of a file that begins with "RIFF": the RIFF size, the form ("WAVE") and the chunks
// up to the "data" chunk. Chunks are word-aligned: a chunk of odd size is followed by a pad byte.
// False when the form is not WAVE or a chunk header is cut off before the data chunk; `out` then
// holds what was found.
bool ReadRiffWave(plat::ByteStream* file, RiffWaveInfo* out);

// Playing time of the data in 1/75 second from the format's bytes per second (computed from
// channels, bits and rate when the chunk says 0); 0 when that is unknown.
int WaveLength(const RiffWaveInfo& wave);

}  // namespace vlmapi
