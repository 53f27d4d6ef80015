// Walks arbitrary bytes as the body of an ID3v2 tag of the version and flags the first two bytes
// choose (so every version, unsynchronisation and the extended header are reached), reads the
// last 128 bytes as an ID3v1 tag and splits the text as a genre. Every text the walk keeps came
// from inside the input: none may be longer than what UTF-8 makes of the whole input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "medialib/id3_tags.h"
#include "medialib/media_file_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  vlmapi::Id3v2Header header;
  header.version = 2 + data[0] % 3;
  header.flags = data[1];
  const plat::ByteView body(data + 2, size - 2);
  header.size = static_cast<std::uint32_t>(body.size());
  vlmapi::MediaFileInfo info;
  vlmapi::MediaCoverSlot cover;
  vlmapi::ReadId3v2Frames(header, body, &info, vlmapi::Id3TextOptions{0, 75}, &cover);
  // Each input byte becomes at most 3 bytes of UTF-8 (a legacy byte or half a UTF-16 unit).
  const std::size_t limit = 3 * size;
  for (const std::string* text : {&info.title, &info.artist, &info.album, &info.date, &info.lyrics, &info.label})
    if (text->size() > limit) std::abort();
  if (info.track == 0 || info.disc == 0) std::abort();
  if (size >= 128) vlmapi::ReadId3v1Tag(plat::ByteView(data + size - 128, 128), &info, 0);
  std::string genre, genre2;
  vlmapi::ParseId3Genres(std::string(reinterpret_cast<const char*>(data), size), &genre, &genre2);
  if (!genre2.empty() && genre2 == genre) std::abort();
  return 0;
}
