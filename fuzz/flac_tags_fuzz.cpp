// Reads arbitrary bytes as a FLAC file the way the media scan does, with an empty cover slot and
// with a filled one. The result is 0, 1 or 2; a file that is no FLAC stream (2) gets no format;
// a cover taken is a JPEG or PNG of bytes the file holds, and a filled slot is never replaced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "medialib/media_file_info.h"
#include "plat/archive/memory_file.h"

namespace {

int ReadOnce(const std::uint8_t* data, std::size_t size, plat::BOOL readTags, vlmapi::MediaCoverSlot* cover) {
  plat::MemoryFile file{std::span<const std::uint8_t>(data, size)};
  vlmapi::MediaFileInfo info;
  const int result = vlmapi::ReadFlacTags(&file, &info, readTags, 65001, cover, 75);
  if (result < 0 || result > 2) std::abort();
  if (result == 2 && !info.format.empty()) std::abort();
  if (info.length < 0 || (!readTags && !info.title.empty())) std::abort();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vlmapi::MediaCoverSlot cover;
  ReadOnce(data, size, plat::TRUE, &cover);
  if (cover.kind != vlmapi::kCoverKindNone) {
    if (cover.kind != vlmapi::kCoverKindJpeg && cover.kind != vlmapi::kCoverKindPng) std::abort();
    if (cover.bytes.empty() || cover.bytes.size() > size || cover.pictureType != 3) std::abort();
  }
  vlmapi::MediaCoverSlot taken;
  taken.kind = vlmapi::kCoverKindJpeg;
  taken.bytes = {1, 2, 3};
  ReadOnce(data, size, plat::TRUE, &taken);
  if (taken.bytes.size() != 3) std::abort();
  ReadOnce(data, size, plat::FALSE, nullptr);
  return 0;
}
