#pragma once
// ID3 tags: the ID3v2 tag at the start of a file (versions 2.2, 2.3 and 2.4) and the ID3v1 tag in
// the last 128 bytes, read into a MediaFileInfo. Every length, size and count read from a tag is
// checked against the bytes that are really there; a damaged frame ends the walk and keeps what
// was read before it.
//
// The MP3/WAV reader uses these; any other reader of a format that may carry ID3 uses them too,
// instead of a copy.
#include <cstdint>

#include "medialib/media_file_info.h"
#include "plat/bytes.h"
#include "plat/types.h"

namespace vlmapi {

// The first 10 bytes of an ID3v2 tag.
struct Id3v2Header {
  int version = 0;          // 2, 3 or 4
  int revision = 0;
  std::uint8_t flags = 0;   // 0x80 unsynchronisation, 0x40 extended header, 0x10 footer (2.4)
  std::uint32_t size = 0;   // the tag body after the header (28-bit syncsafe)
  // The bytes the whole tag takes in the file: header, body and the 2.4 footer.
  std::uint32_t TagLength() const { return size + 10 + ((version == 4 && (flags & 0x10)) ? 10 : 0); }
};

// Tags bigger than this are not read into memory; the reader still skips them.
inline constexpr std::uint32_t kMaxId3v2Size = 0x200000;

// "ID3", a version byte of 2, 3 or 4, a revision, flags and a syncsafe size (7 bits of each of its
// 4 bytes). False for anything else (fewer than 10 bytes included).
bool ParseId3v2Header(plat::ByteView bytes, Id3v2Header* header);

// How the frame walk ended.
enum class Id3v2Walk {
  kComplete,  // reached the end of the body or the padding
  kDamaged,   // stopped at a frame whose size or successor does not fit; earlier frames count
};

struct Id3TextOptions {
  plat::UINT codePage = 0;  // the scan's code page for every text
  int jpegQuality = 90;     // a PNG picture is stored as a JPEG of this quality
};

// Walks the frames of a tag body (the `header.size` bytes after the 10-byte header; for 2.2 and 2.3
// with the unsynchronisation flag the body as stored, which this function restores) and fills the
// info's text fields, numbers and genres. An embedded front cover (or "other" picture) fills
// `cover` when that is still empty; cover may be null.
Id3v2Walk ReadId3v2Frames(const Id3v2Header& header, plat::ByteView body, MediaFileInfo* info,
                          const Id3TextOptions& options, MediaCoverSlot* cover);

// The last 128 bytes of a file. False when they are no ID3v1 tag ("TAG"); else fills the fields
// that are still empty (track, genre and tag kind as ID3v1.1 defines them).
bool ReadId3v1Tag(plat::ByteView last128, MediaFileInfo* info, plat::UINT codePage);

// ---- Pieces of the frame decoding, for the other readers and the tests ----

// Text of a text frame (encoding byte first) in the code page.
std::string DecodeId3Text(plat::ByteView frame, plat::UINT codePage);
// The leading decimal number of a text; -1 for an empty text and for 0 or less ("3/12" -> 3).
int ParseId3Number(const std::string& text);
// Splits a genre text ("(17)Rock", "Rock; Pop") into the genre and the second genre.
void ParseId3Genres(const std::string& text, std::string* genre, std::string* genre2);

}  // namespace vlmapi
