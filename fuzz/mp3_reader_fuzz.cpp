// Reads arbitrary bytes as an audio file the way the media scan reads MP3, WAV and unknown files,
// with and without the MPEG step. The reader may find anything or nothing, but it never claims
// more audio than the file holds, never gives a negative length, and fills the cover slot only
// with a JPEG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "medialib/media_file_info.h"
#include "plat/archive/memory_file.h"

namespace {

void ReadOnce(const std::uint8_t* data, std::size_t size, plat::BOOL skipMpeg) {
  plat::MemoryFile file{std::span<const std::uint8_t>(data, size)};
  vlmapi::MediaFileInfo info;
  vlmapi::MediaCoverSlot cover;
  vlmapi::MpegReadOptions options;
  options.scanFlags = vlmapi::SCAN_ID3V1 | vlmapi::SCAN_ID3V2;
  options.jpegQuality = 75;
  options.skipMpeg = skipMpeg;
  plat::DWORD audioSize = static_cast<plat::DWORD>(size);
  vlmapi::ReadMpegOrWaveFile(&file, &info, options, &audioSize, &cover);
  if (audioSize > size) std::abort();
  if (info.length < 0) std::abort();
  if (!cover.bytes.empty() && cover.kind != vlmapi::kCoverKindJpeg) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadOnce(data, size, plat::FALSE);
  ReadOnce(data, size, plat::TRUE);
  return 0;
}
