#include "medialib/ogg_tags.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"
#include "medialib/tag_readers.h"
#include "medialib/vorbis_comments.h"
#include "plat/bytes.h"

namespace vlmapi {
namespace {

constexpr std::uint8_t kIdentificationMarker[7] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
constexpr std::uint8_t kCommentHeaderMarker[7] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
constexpr std::size_t kPageHeaderBytes = 27;
constexpr std::size_t kMaxPageBytes = kPageHeaderBytes + 255 + 255 * 255;
constexpr std::uint8_t kContinuedPacket = 0x01;
// The granule position of a page on which no packet ends.
constexpr std::uint64_t kNoGranule = ~std::uint64_t{0};

// One page header with its lacing values.
struct OggPage {
  std::uint64_t offset = 0;
  std::uint32_t serial = 0;
  std::uint8_t type = 0;
  std::vector<std::uint8_t> lacing;
  std::uint64_t BodyStart() const { return offset + kPageHeaderBytes + lacing.size(); }
  std::uint64_t BodyEnd() const {
    std::uint64_t size = 0;
    for (std::uint8_t l : lacing) size += l;
    return BodyStart() + size;
  }
};

bool ReadPageHeader(plat::ByteStream* file, std::uint64_t offset, OggPage* page) {
  std::uint8_t header[kPageHeaderBytes];
  file->Seek(static_cast<std::int64_t>(offset), plat::SeekOrigin::kBegin);
  if (tags::ReadUpTo(file, header, sizeof header) != sizeof header) return false;
  if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) return false;
  page->offset = offset;
  page->type = header[5];
  page->serial = plat::LoadLe32(header + 14);
  page->lacing.resize(header[26]);
  return tags::ReadUpTo(file, page->lacing.data(), page->lacing.size()) == page->lacing.size();
}

// The bytes of one packet, read straight from the file: the run of the packet within the current
// page and, when its last segment fills the page, the runs of the pages that continue it. A
// page's checksum is not checked: a damaged one costs no tags, and every length is checked anyway.
class PacketReader {
 public:
  explicit PacketReader(plat::ByteStream* file) : file_(file), fileLength_(file->Length()) {}

  // Finds the page whose body holds `start` by walking the pages from the file start; the packet
  // runs from `start` to the end of its segment run. When the file is no chain of pages up to
  // there, the packet is taken as every byte from `start` to the end of the file.
  void Begin(std::uint64_t start) {
    pos_ = start;
    runEnd_ = fileLength_;
    continues_ = false;
    OggPage page;
    for (std::uint64_t offset = 0; offset <= start && ReadPageHeader(file_, offset, &page);
         offset = page.BodyEnd()) {
      if (start >= page.BodyStart() && start < page.BodyEnd()) {
        serial_ = page.serial;
        SetRun(page, start);
        return;
      }
    }
  }

  // Reads count bytes of the packet into out (null: passes over them). False when the packet or
  // the file ends first.
  bool Read(void* out, std::uint64_t count) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (count > 0) {
      if (pos_ >= runEnd_ && !NextPage()) return false;
      const std::uint64_t take = std::min(count, runEnd_ - pos_);
      if (bytes) {
        file_->Seek(static_cast<std::int64_t>(pos_), plat::SeekOrigin::kBegin);
        if (tags::ReadUpTo(file_, bytes, static_cast<std::size_t>(take)) != take) return false;
        bytes += take;
      }
      pos_ += take;
      count -= take;
    }
    return true;
  }

  // Whether count more bytes can be in the packet at all (they cannot be more than the file has).
  bool MayHold(std::uint64_t count) const { return pos_ <= fileLength_ && count <= fileLength_ - pos_; }

 private:
  // The packet's run in `page` from `start`: up to and including the first segment shorter than
  // 255 bytes at or after it; a page that ends on a full segment hands the packet on.
  void SetRun(const OggPage& page, std::uint64_t start) {
    std::uint64_t segmentEnd = page.BodyStart();
    bool inRun = false;
    for (std::uint8_t l : page.lacing) {
      segmentEnd += l;
      if (!inRun && start < segmentEnd) inRun = true;
      if (inRun && l < 255) {
        runEnd_ = segmentEnd;
        continues_ = false;
        nextPage_ = page.BodyEnd();
        return;
      }
    }
    runEnd_ = page.BodyEnd();
    continues_ = true;
    nextPage_ = page.BodyEnd();
  }

  bool NextPage() {
    if (!continues_ || ++pagesRead_ > kMaxOggCommentPages) return false;
    OggPage page;
    if (!ReadPageHeader(file_, nextPage_, &page)) return false;
    if (page.serial != serial_ || !(page.type & kContinuedPacket)) return false;
    pos_ = page.BodyStart();
    SetRun(page, pos_);
    return true;
  }

  plat::ByteStream* file_;
  std::uint64_t fileLength_;
  std::uint64_t pos_ = 0;
  std::uint64_t runEnd_ = 0;
  std::uint64_t nextPage_ = 0;
  std::uint32_t serial_ = 0;
  bool continues_ = false;
  int pagesRead_ = 0;
};

// The comments of a comment header (after its marker), all or none.
bool ReadComments(PacketReader* packet, std::vector<std::string>* comments) {
  std::uint32_t vendorLength = 0, count = 0;
  // An empty vendor string is valid; only an absurd length is damage.
  if (!plat::ReadLe32(*packet, &vendorLength) || vendorLength >= kMaxOggCommentLength) return false;
  if (!packet->Read(nullptr, vendorLength) || !plat::ReadLe32(*packet, &count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!plat::ReadLe32(*packet, &length) || length >= kMaxOggCommentLength) return false;
    // An empty comment says nothing; it does not make the others unreadable.
    if (length == 0) continue;
    if (!packet->MayHold(length)) return false;
    std::string comment(length, '\0');
    if (!packet->Read(comment.data(), length)) return false;
    comments->push_back(std::move(comment));
  }
  return true;
}

// The CRC of every byte value, so that a page's checksum takes one step a byte instead of eight.
constexpr std::array<std::uint32_t, 256> kPageCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t value = 0; value < 256; ++value) {
    std::uint32_t crc = value << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[value] = crc;
  }
  return table;
}();

// The checksum of a page: CRC-32 with polynomial 0x04C11DB7, not reflected, from 0, over the page
// with its checksum field taken as zero.
std::uint32_t PageChecksum(plat::ByteView page) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const std::uint8_t byte = i >= 22 && i < 26 ? 0 : page.data()[i];
    crc = (crc << 8) ^ kPageCrcTable[(crc >> 24) ^ byte];
  }
  return crc;
}

// The granule position of the page at the start of `bytes` when a whole page of the stream stands
// there with its checksum right; nullopt otherwise.
std::optional<std::uint64_t> WholePageGranule(plat::ByteView bytes, std::uint32_t serial) {
  std::uint32_t pageSerial = 0, checksum = 0;
  std::uint64_t granule = 0;
  if (!bytes.Has(0, kPageHeaderBytes) || std::memcmp(bytes.data(), "OggS", 4) != 0 || bytes.data()[4] != 0 ||
      !bytes.Le64At(6, &granule) || !bytes.Le32At(14, &pageSerial) || !bytes.Le32At(22, &checksum) ||
      pageSerial != serial)
    return std::nullopt;
  const std::size_t segments = bytes.data()[26];
  if (!bytes.Has(kPageHeaderBytes, segments)) return std::nullopt;
  std::size_t size = kPageHeaderBytes + segments;
  for (std::size_t i = 0; i < segments; ++i) size += bytes.data()[kPageHeaderBytes + i];
  if (!bytes.Has(0, size) || PageChecksum(bytes.Sub(0, size)) != checksum) return std::nullopt;
  return granule;
}

// The sample rate that the identification header of the file's first stream names (its first
// packet: the marker, then the version, channel count and rate), and that stream's serial; 0 when
// the file does not start with a Vorbis stream.
std::uint32_t VorbisSampleRate(plat::ByteStream* file, std::uint32_t* serial) {
  OggPage page;
  if (!ReadPageHeader(file, 0, &page)) return 0;
  std::uint8_t header[16];
  file->Seek(static_cast<std::int64_t>(page.BodyStart()), plat::SeekOrigin::kBegin);
  if (tags::ReadUpTo(file, header, sizeof header) != sizeof header ||
      std::memcmp(header, kIdentificationMarker, sizeof kIdentificationMarker) != 0)
    return 0;
  *serial = page.serial;
  return plat::LoadLe32(header + 12);
}

// The granule position of the stream's last page, which for Vorbis is the number of samples up to
// its end. Found walking back from the end of the file over two pages' worth of bytes (so a page
// cut short or bytes appended after the stream still leave one whole page): the last whole page of
// the stream on which a packet ends.
std::optional<std::uint64_t> LastGranule(plat::ByteStream* file, std::uint32_t serial) {
  const std::uint64_t length = file->Length();
  const std::uint64_t start = length > 2 * kMaxPageBytes ? length - 2 * kMaxPageBytes : 0;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(length - start));
  file->Seek(static_cast<std::int64_t>(start), plat::SeekOrigin::kBegin);
  tail.resize(tags::ReadUpTo(file, tail.data(), tail.size()));
  const plat::ByteView bytes(tail);
  // Every place from the end back where a page could begin, which is where an "O" stands.
  for (std::size_t end = tail.size(); end > 0;) {
    const void* hit = ::memrchr(tail.data(), 'O', end);
    if (!hit) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - tail.data());
    const std::optional<std::uint64_t> granule = WholePageGranule(bytes.From(at), serial);
    if (granule && *granule != kNoGranule) return granule;
    end = at;
  }
  return std::nullopt;
}

// The playing time of the file's Vorbis stream in 1/75 second; 0 when it cannot be told.
int OggLength(plat::ByteStream* file) {
  std::uint32_t serial = 0;
  const std::uint32_t rate = VorbisSampleRate(file, &serial);
  if (rate == 0) return 0;
  const std::optional<std::uint64_t> samples = LastGranule(file, serial);
  if (!samples) return 0;
  // Whole seconds and the rest apart, so that no product can overflow.
  const std::uint64_t frames = *samples / rate * 75 + *samples % rate * 75 / rate;
  return static_cast<int>(std::min<std::uint64_t>(frames, std::numeric_limits<int>::max()));
}

}  // namespace

plat::BOOL ReadOggTags(plat::ByteStream* file, MediaFileInfo* info, plat::BOOL readTags, plat::UINT codePage) {
  info->length = OggLength(file);
  if (!readTags) {
    info->format = "OGG";
    return plat::TRUE;
  }
  std::vector<std::uint8_t> head(kOggHeaderSearchBytes);
  file->Seek(0, plat::SeekOrigin::kBegin);
  head.resize(tags::ReadUpTo(file, head.data(), head.size()));
  const auto marker = std::search(head.begin(), head.end(), std::begin(kCommentHeaderMarker),
                                  std::end(kCommentHeaderMarker));
  if (marker == head.end()) return plat::FALSE;

  PacketReader packet(file);
  packet.Begin(static_cast<std::uint64_t>(marker - head.begin()));
  std::vector<std::string> comments;
  if (!packet.Read(nullptr, sizeof kCommentHeaderMarker) || !ReadComments(&packet, &comments)) return plat::FALSE;
  for (const std::string& comment : comments) ApplyVorbisComment(comment.c_str(), info, codePage);
  info->format = "OGG";
  return plat::TRUE;
}

}  // namespace vlmapi
