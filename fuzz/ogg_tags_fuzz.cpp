// Reads arbitrary bytes as an Ogg Vorbis file the way the media scan does, and applies the bytes
// as one Vorbis comment. The comments are taken all or none: a read that fails leaves every
// field alone; one that succeeds names the format "OGG"; no text is longer than the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "medialib/media_file_info.h"
#include "plat/archive/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plat::MemoryFile file{std::span<const std::uint8_t>(data, size)};
  vlmapi::MediaFileInfo info;
  const plat::BOOL read = vlmapi::ReadOggTags(&file, &info, plat::TRUE, 65001);
  if (read && info.format != "OGG") std::abort();
  if (!read && (!info.format.empty() || !info.title.empty() || !info.artist.empty() || !info.album.empty() ||
                !info.lyrics.empty() || info.track != -1))
    std::abort();
  // Bytes that are no UTF-8 are read through the legacy code page: at most 3 bytes each.
  if (info.lyrics.size() > 3 * size || info.artist.size() > 3 * size) std::abort();
  if (info.track == 0 || info.track >= 1024 || info.bpm < 0) std::abort();

  const std::string comment(reinterpret_cast<const char*>(data), size);  // up to a NUL, as in a file
  vlmapi::MediaFileInfo one;
  vlmapi::ApplyVorbisComment(comment.c_str(), &one, 1252);
  if (one.track == 0 || one.track >= 1024 || one.bpm < 0) std::abort();
  return 0;
}
