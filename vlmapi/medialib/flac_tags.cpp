/*
 * Reads length, comments and front cover from a FLAC stream into the caller's MediaFileInfo and
 * cover slot. The stream header is looked for at the start of the file and, failing that, right
 * behind an ID3v2 tag. From there the metadata blocks are walked in file order until the one
 * flagged as last, each comment or picture block being loaded whole before it is parsed. Values
 * are stored as they are met, so whatever was applied before a damaged block or a stream error
 * stays.
 */
#include "medialib/flac_tags.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "medialib/id3_tags.h"
#include "medialib/media_file_info.h"
#include "medialib/tag_readers.h"
#include "medialib/vorbis_comments.h"
#include "plat/archive/archive_error.h"
#include "plat/bytes.h"

namespace vlmapi {
namespace {

constexpr std::size_t kStreamHeaderBytes = 42;  // "fLaC", a block header, 34 bytes of stream information
constexpr std::uint32_t kStreamInfoBytes = 34;
constexpr std::uint32_t kFrontCover = 3;

// "fLaC" followed by the header of a stream information block.
bool IsStreamHeader(const std::uint8_t* bytes, std::size_t size) {
  // The mask drops the top bit, the last-block flag, so a file whose only metadata block is the
  // stream information matches too.
  return size == kStreamHeaderBytes && std::memcmp(bytes, "fLaC", 4) == 0 && (bytes[4] & 0x7F) == kFlacStreamInfo;
}

// The comments of a comment block, each applied as soon as it is read; a length past the block
// ends the block.
void ApplyCommentBlock(plat::ByteView block, MediaFileInfo* info, plat::UINT codePage) {
  plat::ByteReader reader(block);
  std::uint32_t vendorLength = 0, count = 0;
  // Comment blocks count in little-endian, unlike the big-endian block headers and picture fields.
  if (!reader.Le32(&vendorLength) || !reader.Skip(vendorLength) || !reader.Le32(&count)) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    plat::ByteView comment;
    // An oversized length ends the whole block, not just this comment; a count larger than the
    // block really holds stops here as well.
    if (!reader.Le32(&length) || length >= kMaxFlacCommentLength || !reader.View(length, &comment)) return;
    const std::string text(reinterpret_cast<const char*>(comment.data()), comment.size());
    ApplyVorbisComment(text.c_str(), info, codePage);
  }
}

// A front cover in JPEG or PNG fills the cover slot; anything else is passed over.
void TakePictureBlock(plat::ByteView block, MediaCoverSlot* cover) {
  plat::ByteReader reader(block);
  std::uint32_t type = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0;
  plat::ByteView mime, data;
  if (!reader.Be32(&type) || type != kFrontCover) return;
  if (!reader.Be32(&mimeLength) || mimeLength == 0 || !reader.View(mimeLength, &mime)) return;
  // The 16 bytes are four 32-bit numbers: width, height, colour depth and palette size.
  if (!reader.Be32(&descriptionLength) || !reader.Skip(descriptionLength) || !reader.Skip(16)) return;
  if (!reader.Be32(&dataLength) || dataLength == 0 || !reader.View(dataLength, &data)) return;
  const std::string_view mimeType(reinterpret_cast<const char*>(mime.data()), mime.size());
  int kind = kCoverKindNone;
  if (mimeType == "image/jpeg" || mimeType == "image/jpg")
    kind = kCoverKindJpeg;
  else if (mimeType == "image/png")
    kind = kCoverKindPng;
  else
    return;
  // The slot is written only after every check has passed, so a rejected picture leaves it empty
  // for a later block. The bytes are copied because the block buffer lives for one turn of the
  // caller's loop.
  cover->bytes.assign(data.data(), data.data() + data.size());
  cover->kind = kind;
  cover->pictureType = static_cast<int>(type);
}

// Looks behind an ID3v2 tag for the stream header. kFlacRead when it is there (header filled),
// kFlacReadId3 when the tag is followed by something else, kFlacNotRead when there is no tag.
int FindStreamHeaderBehindId3(plat::ByteStream* file, std::uint8_t* header) {
  std::uint8_t id3[10];
  file->Seek(0, plat::SeekOrigin::kBegin);
  Id3v2Header tag;
  if (tags::ReadUpTo(file, id3, sizeof id3) != sizeof id3 || !ParseId3v2Header(plat::ByteView(id3, sizeof id3), &tag) ||
      (tag.flags & 0x40))
    return kFlacNotRead;
  // On success the file stands right after the 42 header bytes, just as when the stream starts at
  // offset 0; the block walk relies on that.
  file->Seek(static_cast<std::int64_t>(tag.TagLength()), plat::SeekOrigin::kBegin);
  const std::size_t got = tags::ReadUpTo(file, header, kStreamHeaderBytes);
  return IsStreamHeader(header, got) ? kFlacRead : kFlacReadId3;
}

int ReadFlac(plat::ByteStream* file, MediaFileInfo* info, bool readTags, plat::UINT codePage, MediaCoverSlot* cover,
             bool* id3InFront) {
  std::uint8_t header[kStreamHeaderBytes];
  file->Seek(0, plat::SeekOrigin::kBegin);
  const std::size_t got = tags::ReadUpTo(file, header, sizeof header);
  if (got < sizeof header) return kFlacNotRead;
  if (!IsStreamHeader(header, got)) {
    const int behind = FindStreamHeaderBehindId3(file, header);
    if (behind != kFlacRead) return behind;
    *id3InFront = true;
  }
  // The result for leaving before the block walk; once the walk has begun the answer is kFlacRead,
  // even behind an ID3v2 tag.
  const int done = *id3InFront ? kFlacReadId3 : kFlacRead;

  const std::uint8_t* si = header + 8;  // the stream information block's content
  // The rate is 20 bits wide: bytes 0A C4 4x give 0xA000 | 0xC40 | 4 = 44100. The low half of
  // si[13] and the next four bytes form the 36-bit sample count. The length is in 1/75 second, so
  // 441000 samples at that rate give 750.
  const std::uint32_t sampleRate = std::uint32_t(si[10]) << 12 | std::uint32_t(si[11]) << 4 | si[12] >> 4;
  const std::uint64_t totalSamples = std::uint64_t(si[13] & 0x0F) << 32 | plat::LoadBe32(si + 14);
  // 36 bits of samples times 75 cannot overflow 64 bits.
  if (sampleRate != 0 && totalSamples * 75 / sampleRate <= INT_MAX) info->length = int(totalSamples * 75 / sampleRate);
  info->format = "FLAC";

  const bool wantPicture = cover && cover->kind == kCoverKindNone;
  if (!readTags) return done;

  const std::uint32_t firstLength = plat::LoadBe24(header + 5);
  if (firstLength < kStreamInfoBytes) return done;
  // 34 bytes of this block were already read with the header, so only the excess is skipped.
  if (firstLength > kStreamInfoBytes) file->Seek(firstLength - kStreamInfoBytes, plat::SeekOrigin::kCurrent);
  bool last = (header[4] & 0x80) != 0;

  while (!last) {
    std::uint8_t blockHeader[4];
    if (tags::ReadUpTo(file, blockHeader, 4) != 4) break;
    last = (blockHeader[0] & 0x80) != 0;
    const int type = blockHeader[0] & 0x7F;
    const std::uint32_t length = plat::LoadBe24(blockHeader + 1);
    if (length == 0) break;
    // wantPicture also vouches that cover is not null. It is computed once, hence the second look
    // at kind below, which lets the first usable front cover win.
    if (type == kFlacVorbisComment || (type == kFlacPicture && wantPicture)) {
      std::vector<std::uint8_t> block;
      if (!tags::ReadExactly(file, length, &block)) break;
      if (type == kFlacVorbisComment)
        ApplyCommentBlock(block, info, codePage);
      else if (cover->kind == kCoverKindNone)
        TakePictureBlock(block, cover);
    } else {
      file->Seek(length, plat::SeekOrigin::kCurrent);
    }
    if (type == kFlacInvalidBlock) break;
  }
  return kFlacRead;
}

}  // namespace

int ReadFlacTags(plat::ByteStream* file, MediaFileInfo* info, plat::BOOL readTags, plat::UINT codePage,
                 MediaCoverSlot* cover, int jpegQuality) {
  // Declared outside the try so that the handler still knows whether the stream was found behind
  // an ID3v2 tag.
  bool id3InFront = false;
  try {
    return ReadFlac(file, info, readTags != plat::FALSE, codePage, cover, &id3InFront);
  } catch (const plat::ArchiveError&) {
    return id3InFront ? kFlacReadId3 : kFlacNotRead;
  }
}

}  // namespace vlmapi
