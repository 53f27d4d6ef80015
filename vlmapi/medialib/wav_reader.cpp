/*
 * Finds the format and the sample data of a RIFF WAVE file by walking its chunks with positioned
 * reads, and works out the playing time. ReadRiffWave fills a RiffWaveInfo, and WaveLength needs
 * nothing but that struct. The walk stops at the data chunk, so a format chunk behind it is not
 * seen and the length then comes out as 0.
 */
#include "medialib/wav_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "plat/bytes.h"

namespace vlmapi {

std::size_t ReadStreamAt(plat::ByteStream* file, std::uint64_t offset, void* buffer, std::size_t count) {
  // Seek takes a signed offset; a larger one would turn negative in the cast.
  if (offset > std::uint64_t(INT64_MAX)) return 0;
  file->Seek(static_cast<std::int64_t>(offset), plat::SeekOrigin::kBegin);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  while (got < count) {
    const std::size_t n = file->Read(out + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

bool ReadRiffWave(plat::ByteStream* file, RiffWaveInfo* out) {
  std::uint8_t head[8];
  // The eight bytes from offset 4 are the RIFF size and then the form name.
  if (ReadStreamAt(file, 4, head, 8) < 8 || std::memcmp(head + 4, "WAVE", 4) != 0) return false;
  const std::uint64_t end = std::uint64_t(plat::LoadLe32(head)) + 12;
  std::uint64_t pos = 12;
  while (pos < end) {
    std::uint8_t chunk[8];
    if (ReadStreamAt(file, pos, chunk, 8) < 8) return false;
    pos += 8;
    const std::uint32_t size = plat::LoadLe32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // A size larger than what follows (a stream written before its length was known, or a cut
      // file) counts only the bytes that are there.
      const std::uint64_t length = file->Length();
      const std::uint64_t present = length > pos ? length - pos : 0;
      out->dataSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, present));
      out->dataOffset = pos;
      return true;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      std::uint8_t fmt[16];
      if (ReadStreamAt(file, pos, fmt, 16) < 16) return false;
      out->haveFormat = true;
      out->formatTag = plat::LoadLe16(fmt);
      out->channels = plat::LoadLe16(fmt + 2);
      out->sampleRate = plat::LoadLe32(fmt + 4);
      out->bytesPerSecond = plat::LoadLe32(fmt + 8);
      out->blockAlign = plat::LoadLe16(fmt + 12);
      out->bitsPerSample = plat::LoadLe16(fmt + 14);
    }
    // Every chunk, the format chunk included, is skipped by its size and its pad byte.
    pos += std::uint64_t(size) + (size & 1);
  }
  return true;
}

int WaveLength(const RiffWaveInfo& wave) {
  if (!wave.haveFormat) return 0;
  std::uint64_t perSecond = wave.bytesPerSecond;
  if (perSecond == 0)
    perSecond = std::uint64_t(wave.channels) * wave.bitsPerSample * wave.sampleRate / 8;
  if (perSecond == 0) return 0;
  // Adding half the divisor rounds to the nearest 1/75 second: at 176400 bytes per second, 1177
  // bytes give 1 and 1175 give 0. The product is formed in 64 bits because dataSize * 75 can
  // exceed 32.
  const std::uint64_t length = (std::uint64_t(wave.dataSize) * 75 + perSecond / 2) / perSecond;
  return length > std::uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

}  // namespace vlmapi
