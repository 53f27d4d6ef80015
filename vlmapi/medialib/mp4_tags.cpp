#include "medialib/mp4_tags.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"
#include "medialib/tag_readers.h"
#include "plat/bytes.h"
#include "vlmapi/text_conversion.h"

namespace vlmapi {
namespace {

constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// Levels of the walk: the file, moov, udta, meta, ilst, one item.
enum Level { kFileLevel, kMovieLevel, kUserDataLevel, kMetaLevel, kItemListLevel, kItemLevel };

struct TextItem {
  const char* type;  // "\xA9" is the single byte the item types start with
  std::string MediaFileInfo::*field;
};
constexpr TextItem kTextItems[] = {
    {"\xA9nam", &MediaFileInfo::title},  {"\xA9" "ART", &MediaFileInfo::artist},
    {"\xA9" "art", &MediaFileInfo::artist}, {"\xA9" "alb", &MediaFileInfo::album},
    {"\xA9" "day", &MediaFileInfo::date},  {"\xA9" "cmt", &MediaFileInfo::comment},
    {"\xA9" "gen", &MediaFileInfo::genre}, {"\xA9" "wrt", &MediaFileInfo::composer},
};
constexpr const char* kNumberItems[] = {"trkn", "disk", "tmpo", "gnre"};

bool IsType(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

class AtomWalk {
 public:
  AtomWalk(plat::ByteStream* file, MediaFileInfo* info, plat::UINT codePage, bool readTags)
      : file_(file), info_(info), codePage_(codePage), readTags_(readTags), fileLength_(file->Length()) {}

  // Walks the atoms from `start` until the file ends or one reaches `parentEnd`.
  bool Walk(std::uint64_t start, std::uint64_t parentEnd, int level) {
    // A container too small to hold anything has nothing inside; its sibling is no child of it.
    if (parentEnd != kNoEnd && start >= parentEnd) return true;
    for (std::uint64_t pos = start;;) {
      if (++atoms_ > kMaxMp4Atoms) return false;
      file_->Seek(static_cast<std::int64_t>(pos), plat::SeekOrigin::kBegin);
      std::uint8_t header[8];
      const std::size_t got = tags::ReadUpTo(file_, header, sizeof header);
      if (got == 0) return true;
      if (got < sizeof header) return false;
      std::uint64_t size = plat::LoadBe32(header);
      std::uint64_t headerLength = 8;
      const bool toEnd = size == 0;
      if (size == 1) {
        std::uint8_t large[8];
        if (tags::ReadUpTo(file_, large, sizeof large) != sizeof large) return false;
        if (plat::LoadBe32(large) != 0 || plat::LoadBe32(large + 4) < 16) return false;
        size = plat::LoadBe32(large + 4);
        headerLength = 16;
      } else if (toEnd) {
        size = fileLength_ - pos;
      } else if (size < 8) {
        return false;
      }
      const std::uint64_t end = pos + size;
      if (!Visit(header + 4, level, pos + headerLength, end, !toEnd)) return false;
      if (toEnd || (parentEnd != kNoEnd && end >= parentEnd)) return true;
      pos = end;
    }
  }

 private:
  bool Visit(const std::uint8_t* type, int level, std::uint64_t contentStart, std::uint64_t contentEnd, bool endKnown) {
    const std::uint64_t contentLength = contentEnd - contentStart;
    switch (level) {
      case kFileLevel:
        if (IsType(type, "moov")) return Walk(contentStart, contentEnd, kMovieLevel);
        return true;
      case kMovieLevel:
        if (IsType(type, "udta")) return Walk(contentStart, contentEnd, kUserDataLevel);
        if (IsType(type, "mvhd") && contentLength >= 100) return ReadMovieHeader(contentStart, contentLength);
        return true;
      case kUserDataLevel:
        // The meta atom is a full atom: version and flags come before its children.
        if (IsType(type, "meta") && readTags_) return Walk(contentStart + 4, contentEnd, kMetaLevel);
        return true;
      case kMetaLevel:
        if (IsType(type, "ilst")) return Walk(contentStart, contentEnd, kItemListLevel);
        return true;
      case kItemListLevel:
        if (IsItem(type)) {
          std::memcpy(item_, type, 4);
          return Walk(contentStart, contentEnd, kItemLevel);
        }
        return true;
      case kItemLevel:
        if (IsType(type, "data") && endKnown) return ReadData(contentStart, contentLength);
        return true;
    }
    return true;
  }

  static bool IsItem(const std::uint8_t* type) {
    for (const TextItem& t : kTextItems)
      if (IsType(type, t.type)) return true;
    for (const char* n : kNumberItems)
      if (IsType(type, n)) return true;
    return false;
  }

  // Version 0 keeps 32-bit times, version 1 64-bit ones; reading a version 1 header as version 0
  // would take a creation time for the duration.
  bool ReadMovieHeader(std::uint64_t contentStart, std::uint64_t contentLength) {
    std::vector<std::uint8_t> content;
    file_->Seek(static_cast<std::int64_t>(contentStart), plat::SeekOrigin::kBegin);
    const bool wide = contentLength >= 112 && tags::ReadExactly(file_, 112, &content) && content[0] == 1;
    if (!wide) {
      file_->Seek(static_cast<std::int64_t>(contentStart), plat::SeekOrigin::kBegin);
      if (!tags::ReadExactly(file_, 100, &content)) return false;
    }
    const std::uint32_t timeScale = plat::LoadBe32(content.data() + (wide ? 20 : 12));
    const std::uint64_t duration = wide ? plat::LoadBe64(content.data() + 24) : plat::LoadBe32(content.data() + 16);
    if (timeScale != 0) tags::MulDivRounded(duration, 75, timeScale, &info_->length);
    return true;
  }

  bool ReadData(std::uint64_t contentStart, std::uint64_t contentLength) {
    std::vector<std::uint8_t> content;
    file_->Seek(static_cast<std::int64_t>(contentStart), plat::SeekOrigin::kBegin);
    if (!tags::ReadExactly(file_, contentLength, &content)) return false;
    for (const TextItem& t : kTextItems) {
      if (IsType(item_, t.type)) {
        if (content.size() >= 9) SetText(&(info_->*t.field), content);
        return true;
      }
    }
    SetNumber(content);
    return true;
  }

  // The text after the data type and locale, up to the first NUL; an empty one changes nothing.
  void SetText(std::string* field, const std::vector<std::uint8_t>& content) {
    const char* begin = reinterpret_cast<const char*>(content.data()) + 8;
    const std::string utf8(begin, strnlen(begin, content.size() - 8));
    std::string text;
    Utf8ToCodePage(&text, utf8.c_str(), codePage_);
    if (!text.empty()) *field = std::move(text);
  }

  // trkn and disk hold {reserved, number, count} after the data type and locale; tmpo and gnre
  // hold the number right there.
  void SetNumber(const std::vector<std::uint8_t>& content) {
    const bool pair = IsType(item_, "trkn") || IsType(item_, "disk");
    const std::size_t at = pair ? 10 : 8;
    if (content.size() < at + 2) return;
    const int number = plat::LoadBe16(content.data() + at);
    if (number <= 0) return;
    if (IsType(item_, "trkn")) {
      info_->track = number;
    } else if (IsType(item_, "disk")) {
      // The disc raises the track number into its own range of 256; a file without a track
      // number counts from 0 there, not from the "absent" value.
      info_->track = (info_->track < 0 ? 0 : info_->track) + 256 * number;
    } else if (IsType(item_, "tmpo")) {
      info_->bpm = number;
    } else {
      const char* name = GetGenreName(number - 1);
      info_->genre = name ? name : "";
    }
  }

  plat::ByteStream* file_;
  MediaFileInfo* info_;
  plat::UINT codePage_;
  bool readTags_;
  std::uint64_t fileLength_;
  int atoms_ = 0;
  std::uint8_t item_[4] = {};
};

}  // namespace

plat::BOOL ReadM4aTags(plat::ByteStream* file, MediaFileInfo* info, plat::UINT codePage, plat::BOOL readTags) {
  AtomWalk walk(file, info, codePage, readTags != plat::FALSE);
  return walk.Walk(0, kNoEnd, kFileLevel) ? plat::TRUE : plat::FALSE;
}

}  // namespace vlmapi
