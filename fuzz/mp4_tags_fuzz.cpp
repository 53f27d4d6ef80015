// Reads arbitrary bytes as an MP4 file the way the media scan reads m4a, m4p, aac and mp4 files,
// with and without tag reading. The atom walk always ends; without tag reading no text is taken;
// the reader never names a format (the scan takes it from the extension) and never gives a
// negative length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "medialib/media_file_info.h"
#include "plat/archive/memory_file.h"

namespace {

vlmapi::MediaFileInfo ReadOnce(const std::uint8_t* data, std::size_t size, plat::BOOL readTags) {
  plat::MemoryFile file{std::span<const std::uint8_t>(data, size)};
  vlmapi::MediaFileInfo info;
  vlmapi::ReadM4aTags(&file, &info, 65001, readTags);
  if (info.length < 0 || !info.format.empty()) std::abort();
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vlmapi::MediaFileInfo bare = ReadOnce(data, size, plat::FALSE);
  if (!bare.title.empty() || !bare.artist.empty() || !bare.album.empty() || bare.track != -1 || bare.bpm != 0)
    std::abort();
  const vlmapi::MediaFileInfo tagged = ReadOnce(data, size, plat::TRUE);
  // Bytes that are no UTF-8 are read through the legacy code page: at most 3 bytes each.
  if (tagged.title.size() > 3 * size || tagged.genre.size() > 3 * size) std::abort();
  return 0;
}
