// Reads arbitrary bytes after a "RIFF" mark as a WAVE file: the chunk walk may stop anywhere, but
// the data it reports lies inside the file and the playing time is never negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "medialib/wav_reader.h"
#include "plat/archive/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F'};
  bytes.insert(bytes.end(), data, data + size);
  plat::MemoryFile file{std::move(bytes)};
  vlmapi::RiffWaveInfo wave;
  if (vlmapi::ReadRiffWave(&file, &wave) && wave.dataSize) {
    if (wave.dataOffset + wave.dataSize > file.Length()) std::abort();
  }
  if (vlmapi::WaveLength(wave) < 0) std::abort();
  return 0;
}
