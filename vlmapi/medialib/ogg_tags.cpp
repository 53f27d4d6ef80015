#include "medialib/ogg_tags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"
#include "medialib/tag_readers.h"
#include "medialib/vorbis_comments.h"
#include "plat/bytes.h"

namespace vlmapi {
namespace {

constexpr std::uint8_t kCommentHeaderMarker[7] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
constexpr std::size_t kPageHeaderBytes = 27;
constexpr std::uint8_t kContinuedPacket = 0x01;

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

}  // namespace

plat::BOOL ReadOggTags(plat::ByteStream* file, MediaFileInfo* info, plat::BOOL readTags, plat::UINT codePage) {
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
