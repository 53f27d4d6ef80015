/*
 * Turns the fields of catalog records into the text that pages show, and finished page text into
 * bytes in a file. Values come through CFieldReader; FormatSetFieldValue picks the rule for a
 * field code and SetFieldValueShape answers by the same rules whether a value can be empty, so the
 * two must change together. Credits are gathered disc by disc into groups, which then print their
 * tracks through a CTrackLayout. A page goes through EncodePageForCharset, while CPageOutputFile
 * buffers its bytes in memory and touches the target only in Commit or CommitIfNew. Language texts
 * are kept per thread, and custom field labels in a slot the caller may pass.
 */
#include "views/field_values.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "engine/field_codes.h"
#include "plat/com/com_ptr.h"
#include "plat/com/variant.h"
#include "plat/ini/regular_file.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/charset.h"
#include "plat/text/text.h"
#include "views/catalog_request.h"
#include "plat/text/format.h"
#include "vlmimg/date_format.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/text_utils.h"

namespace tarvik {

using plat::BOOL;
using plat::DWORD;

namespace {

// Text beyond 63 characters is cut off, so this suits short numeric formats and not field texts.
std::string Printf(const char* format, auto... args) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

bool IsTimeField(std::uint32_t code) {
  return code == kFieldDateAdded || code == kFieldLastPlayed || code == kFieldModDate;
}

// 3725 seconds give "1:02:05" and 125 give "2:05"; the leading part is not padded, and hours
// appear only from 3600 on.
std::string FormatDuration(int seconds) {
  if (seconds >= 3600) return Printf("%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return Printf("%d:%02d", seconds / 60, seconds % 60);
}

// The page store of the custom field labels: the four "CustomFieldSet" blobs of the settings
// record; nothing is ever written through it.
class SettingsPageStore final : public vlmimg::ICustomPageStore {
 public:
  // With no database, or when the record cannot be read, settings_ stays null and ReadPage answers
  // an empty page each time.
  explicit SettingsPageStore(ICatalogDatabase* database) {
    if (database) database->GetRecord(1, 0, 0, settings_.ReleaseAndGetAddressOf());
  }
  // Pages 0 to 3 are the blobs "CustomFieldSet2" to "CustomFieldSet5". The bytes are handed out as
  // a malloc copy that this class does not keep, because the array they come from is released with
  // `value` on return. A missing, mistyped or empty blob leaves size 0 and a null pointer.
  void ReadPage(int page, int* size, void** data) override {
    *size = 0;
    *data = nullptr;
    if (!settings_ || page < 0 || page > 3) return;
    const std::string name = "CustomFieldSet" + std::to_string(page + 2);
    plat::Variant value;
    if (plat::FAILED(settings_->GetField(HashFieldName(name), 0, &value))) return;
    if (value.vt != (plat::VT_ARRAY | plat::VT_UI1) || !value.parray) return;
    void* bytes = nullptr;
    if (plat::FAILED(plat::SafeArrayAccessData(value.parray, &bytes))) return;
    const std::size_t length = value.parray->rgsabound[0].cElements;
    void* copy = length ? std::malloc(length) : nullptr;
    if (copy) {
      std::memcpy(copy, bytes, length);
      *data = copy;
      *size = static_cast<int>(length);
    }
    plat::SafeArrayUnaccessData(value.parray);
  }
  void WritePage(int, int, const void*) override {}

 private:
  plat::ComPtr<ICatalogRecord> settings_;
};

// calloc leaves the link, the numbers and the text pointers at zero, so the caller fills in only
// what its type of node needs. Name and caption are copies that belong to the node.
vlmimg::StyleNode* NewStyleNode(const char* name, unsigned caption, int type) {
  auto* node = static_cast<vlmimg::StyleNode*>(std::calloc(1, sizeof(vlmimg::StyleNode)));
  if (!node) throw std::bad_alloc();
  node->type = type;
  node->name = strdup(name);
  node->caption = strdup(plat::LoadString(caption).c_str());
  node->listFieldIndex = -1;
  return node;
}

}  // namespace

// The clamp gives loops over tracks a bounded count even when a record holds a negative or absurd
// number.
int ReadTrackCount(const CFieldReader& reader) {
  return std::clamp(reader.GetInt(kFieldTrackCount, 0, 0), 0, static_cast<int>(kMaxTrackNumber));
}

// The text as the language library holds it, "&&" made "&" and single "&" marks dropped.
static std::string LoadPageStringOnce(unsigned id);

std::string LoadPageString(unsigned id) {
  // Every page loads the same labels and titles: each thread keeps them while the language
  // library's search order stays the same.
  struct KeptTexts {
    std::uint64_t generation = 0;
    std::unordered_map<unsigned, std::string> texts;
  };
  constexpr std::size_t kMaxKeptTexts = 1024;
  thread_local KeptTexts kept;
  const std::uint64_t generation = plat::ResourceSearchGeneration();
  // A new search order may change any text, so the whole map goes. Reaching 1024 texts empties it
  // as well, which bounds the memory of a thread; texts are returned by value, so no caller holds
  // a reference into the map.
  if (kept.generation != generation || kept.texts.size() >= kMaxKeptTexts) {
    kept.texts.clear();
    kept.generation = generation;
  }
  if (const auto found = kept.texts.find(id); found != kept.texts.end()) return found->second;
  return kept.texts.emplace(id, LoadPageStringOnce(id)).first->second;
}

static std::string LoadPageStringOnce(unsigned id) {
  const std::string text = plat::LoadString(id);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "R&&B &Title" becomes "R&B Title": the first mark of a pair is written and the second
    // skipped, while a mark on its own, also at the very end, writes nothing.
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out.push_back('&');
      if (i + 1 < text.size() && text[i + 1] == '&') ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// A stored rate above 0 is constant, one below 0 is variable with its size as the average, and 0
// is unknown. With trackIndex >= 0 the answer is for that one track (0-based here, 1-based in the
// record); with a negative index it is for the disc. *kbps stays 0 for mixed and unknown, and kbps
// may be null.
int SummarizeBitrate(const CFieldReader& record, int trackIndex, int* kbps) {
  int dummy = 0;
  int& rate = kbps ? *kbps : dummy;
  rate = 0;
  if (trackIndex >= 0) {
    const int b = record.GetInt(kFieldBitrate, trackIndex + 1, 0);
    if (b == 0) return kBitrateUnknown;
    rate = b > 0 ? b : -b;
    return b > 0 ? kBitrateConstant : kBitrateVariable;
  }
  const int n = ReadTrackCount(record);
  if (n <= 0) return kBitrateUnknown;
  long long b = 0;
  int v = 0;
  for (int track = 1; track <= n; ++track) {
    const int c = record.GetInt(kFieldBitrate, track, 0);
    // Tracks without a rate do not count against the others: 192, 0, 192 is still constant 192.
    if (c == 0) continue;
    if (b == 0) {
      b = c;
      v = c < 0 ? 1 : 0;
    } else if ((b < 0) != (c < 0)) {
      // Constant and variable tracks together have no common rate. Two different constant rates
      // end the same way below, while variable rates may differ because they are averaged.
      return kBitrateMixed;
    } else if (b < 0) {
      ++v;
      b += c;
    } else if (c != b) {
      return kBitrateMixed;
    }
  }
  if (b > 0) {
    rate = static_cast<int>(b);
    return kBitrateConstant;
  }
  if (b == 0) return kBitrateUnknown;
  // Here b is the negative sum of v rates, and v is at least 1 because the first negative rate set
  // it. Rates -200 and -220 give b = -420 and v = 2, hence 210.
  rate = static_cast<int>(-(b / v));
  return kBitrateVariable;
}

std::uint32_t GetFieldKind(std::uint32_t fieldCode) {
  // Asked for every field a page shows or tests: the table's kinds by code, made once (the first
  // row of a code counts, as in a walk of the table).
  static const std::unordered_map<std::uint32_t, std::uint32_t> kinds = [] {
    std::unordered_map<std::uint32_t, std::uint32_t> map;
    for (const DiscFieldRow& row : DiscFields()) map.emplace(row.code, row.kind);
    return map;
  }();
  // A code that the table does not list counts as text, so its stored value is still shown.
  const auto found = kinds.find(fieldCode);
  return found != kinds.end() ? found->second : kKindText;
}

// Track times are in frames, 75 to the second. They are summed before dividing so that fractions
// add up: three tracks of 50 frames make 150 / 75 = 2 seconds, where dividing each one first would
// give 0. Null readers are skipped.
int SumTrackSeconds(int discCount, const CFieldReader* const* discs) {
  long long frames = 0;
  for (int d = 0; d < discCount; ++d) {
    if (!discs || !discs[d]) continue;
    const int tracks = ReadTrackCount(*discs[d]);
    for (int t = 1; t <= tracks; ++t) {
      const int time = discs[d]->GetInt(kFieldTrackTime, t, 0);
      // A time of -1 leaves the track out of the sum without spoiling the total, unlike a time of
      // 0.
      if (time == -1) continue;
      // One missing time makes the total unknown.
      if (time == 0) return 0;
      frames += time;
    }
  }
  return static_cast<int>(std::clamp<long long>(frames / 75, 0, INT32_MAX));
}

std::uint64_t SumTrackFileSizes(int discCount, const CFieldReader* const* discs) {
  std::uint64_t total = 0;
  for (int d = 0; d < discCount; ++d) {
    if (!discs || !discs[d]) continue;
    const int tracks = ReadTrackCount(*discs[d]);
    // The 32-bit value is read as unsigned, so a size of 2 GB or more, which arrives as a negative
    // int, still adds its true amount. A missing size adds 0 and does not void the total as a
    // missing time does.
    for (int t = 1; t <= tracks; ++t)
      total += static_cast<std::uint32_t>(discs[d]->GetInt(kFieldTrackSize, t, 0));
  }
  return total;
}

// The first disc speaks for the whole set; only the album time adds up all discs. defaultText
// (null means empty) is used when there is no first disc and for the plain text fields, the artist
// and the genre. Other fields have their own idea of empty and ignore it. The result is `out`
// itself, overwritten in each case.
std::string* FormatSetFieldValue(std::string* out, int discCount, const CFieldReader* const* discs,
                                 std::uint32_t fieldCode, const char* defaultText) {
  const char* fallback = defaultText ? defaultText : "";
  if (discCount < 1 || !discs || !discs[0]) {
    *out = fallback;
    return out;
  }
  const CFieldReader& first = *discs[0];
  std::string text;
  switch (fieldCode) {
    case 0:
      *out = Printf("%08x", first.Id());
      return out;
    case kFieldAlbumTime:
      *out = FormatDuration(SumTrackSeconds(discCount, discs));
      return out;
    case kFieldPrice:
    case kFieldOrigPrice: {
      const int v = first.GetInt(fieldCode, 0, 0);
      // Truncating division, as the stored cents are shown.
      *out = Printf("%d.%02d", v / 100, std::abs(v % 100));
      // For -50 the quotient is 0 and carries no sign, so the minus is added here to give "-0.50".
      // For -150 the quotient -1 already brings it: "-1.50".
      if (v < 0 && v > -100) *out = "-" + *out;
      return out;
    }
    case kFieldJoinedArtists:
    case kFieldTitle:
      first.GetText(*out, fieldCode, 0, fallback);
      return out;
    case kFieldBitrate: {
      int kbps = 0;
      switch (SummarizeBitrate(first, -1, &kbps)) {
        case kBitrateMixed: *out = LoadPageString(kStrVarious); break;
        case kBitrateConstant: *out = std::to_string(kbps); break;
        // The tilde marks an average of variable rates. An unknown bitrate shows as nothing,
        // whatever the default text is.
        case kBitrateVariable: *out = "~" + std::to_string(kbps); break;
        default: out->clear();
      }
      return out;
    }
    case kFieldArtist:
      // A set flag wins over the stored artist, which is then not read at all.
      if (first.GetInt(kFieldVariousArtists, 0, 0) != 0) {
        *out = LoadPageString(kStrVariousArtists);
        return out;
      }
      first.GetText(*out, fieldCode, 0, fallback);
      return out;
    case kFieldFormat:
      first.GetText(*out, fieldCode, 0, "");
      // A record without a format counts as a CD, so this field is never empty; FormatVolumeName
      // makes the same assumption.
      if (out->empty()) *out = "CD";
      return out;
    case kFieldGenre: {
      std::string genre2;
      first.GetText(*out, kFieldGenre, 0, "");
      first.GetText(genre2, kFieldGenre2, 0, "");
      // "Rock" and "Pop" give "Rock; Pop"; a second genre alone stands without the separator.
      if (!genre2.empty()) *out = out->empty() ? genre2 : *out + "; " + genre2;
      if (out->empty()) *out = fallback;
      return out;
    }
    case kFieldQuantity: {
      // The field holds the copies beyond the first: a missing or 0 value shows "1". The sum is
      // made in 64 bits so that the largest int does not overflow. A stored -1 shows "0", and
      // anything lower shows nothing.
      const long long copies = static_cast<long long>(first.GetInt(kFieldQuantity, 0, 0)) + 1;
      if (copies < 0) out->clear();
      else *out = std::to_string(copies);
      return out;
    }
    default:
      break;
  }
  if (IsTimeField(fieldCode)) {
    char buffer[256] = {};
    // The stored int is widened through an unsigned type, so times past January 2038, negative as
    // an int, stay later dates instead of falling before 1970. A time of 0 leaves the zeroed
    // buffer, and so an empty text.
    const int seconds = first.GetInt(fieldCode, 0, 0);
    if (seconds != 0) vlmimg::FormatTimeAsDate(static_cast<std::time_t>(static_cast<std::uint32_t>(seconds)), buffer,
                                               sizeof buffer);
    *out = buffer;
    return out;
  }
  if (IsPackedDateField(fieldCode)) {
    const int packed = first.GetInt(fieldCode, 0, 0);
    // The value 1 is no date but a marker for differing dates, and must be caught before the date
    // formatter sees it.
    if (packed == 1) {
      *out = LoadPageString(kStrVarious);
    } else {
      out->clear();
      vlmimg::FormatPackedDate(static_cast<DWORD>(packed), *out);
    }
    return out;
  }
  switch (GetFieldKind(fieldCode)) {
    case kKindFlag: {
      // A missing flag means no, except that a disc is in the collection unless its record says
      // otherwise. Values other than 0 and 1 stand for differing answers.
      const int value = first.GetInt(fieldCode, 0, fieldCode == kFieldInCollection ? 1 : 0);
      *out = LoadPageString(value == 1 ? kStrYes : value == 0 ? kStrNo : kStrVarious);
      return out;
    }
    case kKindText:
    case kKindNumber:
    case kKindLongText:
      first.GetText(*out, fieldCode, 0, fallback);
      return out;
    default:
      out->clear();
      return out;
  }
}

// Lets a caller learn whether a field shows anything without always formatting it. *text is set
// only together with kUnknown; after kEmpty or kPrintable it holds whatever it held before. A new
// rule in FormatSetFieldValue needs its match here, or a test of a field and its display will
// disagree.
SetValueShape SetFieldValueShape(int discCount, const CFieldReader* const* discs, std::uint32_t fieldCode,
                                 std::string* text) {
  // The same steps as FormatSetFieldValue's with an empty default, in its order, stopping where
  // the rule alone answers; an unknown shape leaves the formatted text in *text.
  if (discCount < 1 || !discs || !discs[0]) return SetValueShape::kEmpty;
  const CFieldReader& first = *discs[0];
  switch (fieldCode) {
    case 0:                // the id in hex digits
    case kFieldAlbumTime:  // m:ss at least
    case kFieldPrice:      // digits with a point
    case kFieldOrigPrice:
      return SetValueShape::kPrintable;
    case kFieldBitrate:
      switch (SummarizeBitrate(first, -1, nullptr)) {
        case kBitrateUnknown: return SetValueShape::kEmpty;
        case kBitrateConstant:
        case kBitrateVariable: return SetValueShape::kPrintable;
        // Only the mixed case depends on a language text, which may be anything, so that text is
        // handed back for the caller to judge.
        default: *text = LoadPageString(kStrVarious); return SetValueShape::kUnknown;
      }
    case kFieldQuantity:
      // Has to keep the same bound as the quantity case of FormatSetFieldValue: -2 is empty, while
      // -1 prints "0".
      return static_cast<long long>(first.GetInt(kFieldQuantity, 0, 0)) + 1 < 0 ? SetValueShape::kEmpty
                                                                                  : SetValueShape::kPrintable;
    case kFieldJoinedArtists:
    case kFieldTitle:
    case kFieldArtist:
    case kFieldFormat:
    case kFieldGenre:
      // Whether these are empty depends on stored or translated text, so nothing shorter than
      // formatting them can tell.
      FormatSetFieldValue(text, discCount, discs, fieldCode, "");
      return SetValueShape::kUnknown;
    default:
      break;
  }
  // A time stamp of 0 is shown as nothing; any other goes through the user's date picture.
  if (IsTimeField(fieldCode)) {
    const int seconds = first.GetInt(fieldCode, 0, 0);
    if (seconds == 0) return SetValueShape::kEmpty;
    char buffer[256] = {};
    vlmimg::FormatTimeAsDate(static_cast<std::time_t>(static_cast<std::uint32_t>(seconds)), buffer, sizeof buffer);
    *text = buffer;
    return SetValueShape::kUnknown;
  }
  if (IsPackedDateField(fieldCode)) {
    const int packed = first.GetInt(fieldCode, 0, 0);
    if (packed == 0) return SetValueShape::kEmpty;
    if (packed == 1) {
      *text = LoadPageString(kStrVarious);
    } else {
      text->clear();
      vlmimg::FormatPackedDate(static_cast<DWORD>(packed), *text);
    }
    return SetValueShape::kUnknown;
  }
  switch (GetFieldKind(fieldCode)) {
    case kKindFlag:
      FormatSetFieldValue(text, discCount, discs, fieldCode, "");
      return SetValueShape::kUnknown;
    case kKindText:
    case kKindNumber:
    case kKindLongText:
      first.GetText(*text, fieldCode, 0, "");
      return SetValueShape::kUnknown;
    default:
      return SetValueShape::kEmpty;
  }
}

// A subtitle names the volume on its own. Otherwise the name is a number: the one in the record (1
// if missing), or volumeIndex + 1 when there is no reader.
void FormatVolumeName(std::string* out, const CFieldReader* reader, int volumeIndex) {
  std::string subtitle;
  if (reader) reader->GetText(subtitle, kFieldSubtitle, 0, "");
  if (!subtitle.empty()) {
    *out = subtitle;
    return;
  }
  const int number = reader ? reader->GetInt(kFieldNumInSet, 0, 1) : volumeIndex + 1;
  std::string format;
  if (reader) reader->GetText(format, kFieldFormat, 0, "");
  if (format.empty()) format = "CD";
  // Any format that contains "CD", such as "SACD" or "CD-R", and exactly "MP3" get the disc
  // wording; "LP" gets the volume wording. The comparison minds upper and lower case.
  const bool disc = format.find("CD") != std::string::npos || format == "MP3";
  *out = plat::FormatPlaceholders(plat::LoadString(disc ? kStrDiscNumber : kStrVolumeNumber), std::to_string(number));
}

// Cuts off rather than rounds. 1572864 bytes are 1 whole megabyte and a rest of 524288; 524288 *
// 10 >> 20 is 5, hence "1.5". A rest just short of a megabyte still gives ".9".
std::string FormatMegabytesTenths(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + "." + std::to_string(((bytes & 0xFFFFF) * 10) >> 20);
}

std::string FormatKilobytes(std::uint64_t bytes) { return std::to_string(bytes >> 10); }

// to_chars writes the shortest digits that read back as the same number, with a point in any
// locale: 1572864 bytes give "1.5" and 1048576 give "1".
std::string FormatMegabytesExact(std::uint64_t bytes) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / 1048576.0);
  return std::string(buffer, result.ptr);
}

// ---- Track layout ----

CTrackLayout::CTrackLayout(const CFieldReader* reader) : reader_(reader) {}

// Forgetting the record matters as much as clearing the marks: a new record could sit at the
// address of the old one and pass for it in Refill.
void CTrackLayout::SetReader(const CFieldReader* reader) {
  reader_ = reader;
  starts_.clear();
  filledRecord_ = nullptr;
}

// The marks belong to one record pointer and id, and are dropped as soon as the reader shows
// another. Without a reader the count becomes 0; without a record nothing counts as current, so
// each call starts afresh.
void CTrackLayout::Refill() {
  const bool current = reader_ && filledRecord_ == reader_->Record() && filledId_ == reader_->Id() && filledRecord_;
  if (current) return;
  filledRecord_ = reader_ ? reader_->Record() : nullptr;
  filledId_ = reader_ ? reader_->Id() : 0;
  trackCount_ = reader_ ? ReadTrackCount(*reader_) : 0;
  starts_.assign(static_cast<std::size_t>(trackCount_), 0);
}

int CTrackLayout::GetTrackCount() {
  Refill();
  return trackCount_;
}

BOOL CTrackLayout::IsDiscStart(int trackIndex) {
  Refill();
  if (!reader_ || trackIndex < 0) return 0;
  if (static_cast<std::size_t>(trackIndex) >= starts_.size()) {
    // A track beyond the count is still asked of the record, just not cached.
    return reader_->GetInt(kFieldTrackDiscStart, trackIndex + 1, 0) != 0 ? 1 : 0;
  }
  std::uint8_t& cached = starts_[static_cast<std::size_t>(trackIndex)];
  // A cached mark is 0 for not asked yet, 1 for a start and 2 for no start, so a "no" is
  // remembered too and the record is read once per track.
  if (cached == 0) cached = reader_->GetInt(kFieldTrackDiscStart, trackIndex + 1, 0) != 0 ? 1 : 2;
  return cached == 1 ? 1 : 0;
}

// Numbers by sides only if the first track is marked as a start; otherwise track index 4 is simply
// "5". With five tracks and starts at indexes 0 and 3 the result is A1, A2, A3, B1, B2. The walk
// from the first track on makes each call cost as much as the index is high, which the layout's
// cached marks keep cheap.
std::string FormatTrackDisplayNumber(CTrackLayout* layout, int trackIndex, int trackCount) {
  if (!layout || !layout->IsDiscStart(0)) return std::to_string(trackIndex + 1);
  char letter = 'A';
  int position = 1;
  for (int t = 1; t <= trackIndex; ++t) {
    if (layout->IsDiscStart(t)) {
      position = 1;
      // Sides after the 26th all keep the letter Z, with their positions starting again at 1.
      if (letter < 'Z') ++letter;
    } else {
      ++position;
    }
  }
  if (position != 1) return letter + std::to_string(position);
  // The first track of a side gets its "1" only if another track follows on that side. With starts
  // at indexes 0 and 1 of three tracks, the list reads A, B1, B2.
  if (trackIndex < trackCount - 1 && !layout->IsDiscStart(trackIndex + 1)) return std::string(1, letter) + "1";
  return std::string(1, letter);
}

// Each star, counted from 0, covers 20 points and turns full above its middle. A rating of 50
// fills stars 0 and 1, makes star 2 half (50 is above 40 but not above 50) and leaves star 3
// empty.
const char* RatingStarImage(int rating, int star) {
  const int offset = 20 * star;
  if (rating <= offset) return "nostar";
  if (rating > offset + 10) return "fullstar";
  return "halfstar";
}

// ---- Credit groups ----

void CCreditGroup::AddTracks(const vlmimg::CCredit& credit, int volumeIndex) {
  // The track sits in the upper 16 bits and the volume in the lower 16: track 5 on volume 1 is
  // 0x00050001. The shift is done unsigned because the track part may be negative.
  const auto item = [volumeIndex](int trackPart) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(trackPart) << 16 |
                                     (static_cast<std::uint32_t>(volumeIndex) & 0xFFFF));
  };
  if (credit.tracks.empty()) {
    // A credit without a track list is stored as -1 when it covers all tracks and -2 when it does
    // not say. Both are negative, which is what the whole-disc tests look for.
    items_.push_back(item(credit.allTracks ? -1 : -2));
    return;
  }
  for (plat::WORD track : credit.tracks) items_.push_back(item(track));
}

BOOL CCreditGroup::HasSpecificTracks(int volumeCount) const {
  // The answer is 0 only if there is exactly one whole-disc item per volume, in volume order. A
  // credit for just one disc of a two-disc set therefore counts as specific, although it names no
  // track.
  if (static_cast<int>(items_.size()) != volumeCount) return 1;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (VolumePart(items_[i]) != static_cast<int>(i) || TrackPart(items_[i]) >= 0) return 1;
  return 0;
}

// True for a group without items as well; FormatTracks then writes an empty text.
BOOL CCreditGroup::IsWholeDiscsOnly() const {
  return std::all_of(items_.begin(), items_.end(), [](std::int32_t item) { return TrackPart(item) < 0; }) ? 1 : 0;
}

void CCreditGroup::FormatTracks(std::string* out, const CFieldReader* const* discs, int volumeCount) const {
  out->clear();
  // A volume without a reader gives null instead of a read past the array; its name then comes
  // from its index and its track text stays empty.
  const auto discOf = [&](int volume) -> const CFieldReader* {
    return discs && volume >= 0 && volume < volumeCount ? discs[volume] : nullptr;
  };
  std::string name;
  if (IsWholeDiscsOnly()) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      FormatVolumeName(&name, discOf(VolumePart(items_[i])), VolumePart(items_[i]));
      if (i) *out += ",";
      *out += name;
    }
    return;
  }
  // Works on runs of neighbouring items with the same volume, so credits have to be added disc by
  // disc; a volume that comes back later would be printed a second time.
  for (std::size_t start = 0; start < items_.size();) {
    const int volume = VolumePart(items_[start]);
    std::size_t end = start + 1;
    while (end < items_.size() && VolumePart(items_[end]) == volume) ++end;
    const CFieldReader* disc = discOf(volume);
    std::string text;
    if (disc) {
      CTrackLayout layout(disc);
      std::vector<plat::WORD> tracks;
      // If the run opens with a whole-disc item, all tracks of the disc are listed and the other
      // items of the run add nothing. If it opens with a track, later whole-disc items are passed
      // over.
      if (TrackPart(items_[start]) < 0) {
        for (int t = 0; t < layout.GetTrackCount(); ++t) tracks.push_back(static_cast<plat::WORD>(t));
      } else {
        for (std::size_t i = start; i < end; ++i)
          if (TrackPart(items_[i]) >= 0) tracks.push_back(static_cast<plat::WORD>(TrackPart(items_[i])));
      }
      text = vlmimg::FormatCreditTracks(&layout, 0, tracks.data(), static_cast<int>(tracks.size()));
    }
    if (volumeCount > 1) {
      FormatVolumeName(&name, disc, volume);
      text = name + ":" + text;
    }
    if (start) *out += " / ";
    *out += text;
    start = end;
  }
}

void CCreditGroupList::AddCredits(const vlmimg::CCreditArray& credits, int volumeIndex) {
  for (const vlmimg::CCredit& credit : credits) AddCredit(credit, volumeIndex);
}

void CCreditGroupList::AddCredit(const vlmimg::CCredit& credit, int volumeIndex) {
  // A known role is turned into its name first, so a custom role spelled the same joins its group.
  // Name and role must match byte for byte, and groups keep the order in which they first
  // appeared.
  const std::string role = credit.role != 0 ? std::string(vlmimg::GetRoleName(credit.role)) : credit.customRole;
  for (const auto& group : groups_) {
    if (group->Name() == credit.name && group->Role() == role) {
      group->AddTracks(credit, volumeIndex);
      return;
    }
  }
  groups_.push_back(std::make_unique<CCreditGroup>(credit.name, role));
  groups_.back()->AddTracks(credit, volumeIndex);
}

void FreeCreditList(vlmimg::CCreditArray* credits) {
  if (!credits) return;
  credits->clear();
  // clear alone would keep the storage; this asks for it to be given back.
  credits->shrink_to_fit();
}

// ---- Page head and labels ----

std::string FormatCharsetMeta(std::string* out, ICatalogDatabase* database, int charsetRow) {
  // The markup and the returned name come from one lookup, so a page encoded with that name
  // matches what its head declares.
  std::string name = PageCharsetName(database, charsetRow);
  *out = plat::FormatPlaceholders(plat::LoadString(kStrCharsetMeta), name);
  return name;
}

namespace {

// Sets that write every ASCII character as its own byte and every other character on its own,
// without a shift state: a page's ASCII runs stay as they are and only the rest is converted.
bool KeepsAsciiAsIs(std::string_view charset) {
  if (plat::EqualsAsciiNoCase(charset, "utf-8") || plat::EqualsAsciiNoCase(charset, "us-ascii")) return true;
  // windows-1255 and -1258 combine characters and are left to the converter whole.
  if (plat::StartsWithAsciiNoCase(charset, "windows-125") && charset.size() == 12)
    return charset[11] >= '0' && charset[11] <= '7' && charset[11] != '5';
  // Only digits may follow the prefix: "iso-8859-15" passes, while a name with a further suffix,
  // such as "iso-8859-8-i", is left to the converter whole.
  return plat::StartsWithAsciiNoCase(charset, "iso-8859-") && charset.size() > 9 &&
         charset.find_first_not_of("0123456789", 9) == std::string_view::npos;
}

bool IsAscii(unsigned char c) { return c < 0x80; }

// Eight bytes at a time: pages are mostly markup, and most are ASCII from end to end.
bool IsAllAscii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    // The bytes are copied into the word because the text need not be aligned for an 8-byte read.
    // The test comes after the loop: one set top bit anywhere survives the OR.
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ull) == 0;
}

// Converts one piece of a valid UTF-8 page, writing what the set cannot hold as references.
void EncodePiece(std::string_view piece, const std::string& charset, std::string* out) {
  while (!piece.empty()) {
      const plat::CharsetResult result = plat::Utf8ToCharset(piece, charset, "");
      if (result.ok()) {
        *out += result.text;
        break;
      }
      // Everything before the offset is known to fit and is written first; then comes the one
      // failing character, and the loop goes on behind it.
      const std::size_t bad = result.errorOffset;
      if (bad > 0) *out += plat::Utf8ToCharset(piece.substr(0, bad), charset, "?").text;
      // The character that the set cannot hold, as a reference.
      std::size_t length = 1;
      while (bad + length < piece.size() && (static_cast<unsigned char>(piece[bad + length]) & 0xC0) == 0x80) ++length;
      const std::u16string wide = plat::Utf8ToUtf16(piece.substr(bad, length));
      char32_t codePoint = wide.empty() ? 0xFFFD : wide[0];
      // A character above U+FFFF arrives as two halves that must become one number. D83D and DE00
      // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as "&#128512;".
      if (wide.size() == 2) codePoint = 0x10000 + ((wide[0] - 0xD800) << 10) + (wide[1] - 0xDC00);
      *out += plat::Utf8ToCharset("&#" + std::to_string(static_cast<std::uint32_t>(codePoint)) + ";", charset).text;
      // At least one byte is removed in each round, so the loop ends whatever the piece holds.
      piece.remove_prefix(bad + length);
  }
}

}  // namespace

namespace {

// The first "<title" (any case) at or after `from` that opens a title element: a blank, "/" or
// ">" follows the name.
std::size_t FindTitleTag(std::string_view page, std::size_t from, bool closing) {
  const std::string_view name = closing ? "</title" : "<title";
  for (std::size_t at = page.find('<', from); at != std::string_view::npos; at = page.find('<', at + 1)) {
    if (!plat::StartsWithAsciiNoCase(page.substr(at), name)) continue;
    // The character after the name keeps longer names such as "<titlebar>" from matching. A page
    // that ends right behind the name has no usable tag.
    const std::size_t after = at + name.size();
    if (after == page.size()) return std::string_view::npos;
    const char c = page[after];
    if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') return at;
  }
  return std::string_view::npos;
}

}  // namespace

// Puts a blank for each "<br />" inside a title, where markup would show as plain text:
// "<title>A<br />B</title>" becomes "<title>A B</title>". Only this exact spelling is replaced. If
// nothing was, the answer is false and *joined is left alone, so the caller goes on with its own
// page.
bool JoinTitleLines(std::string_view page, std::string* joined) {
  static constexpr std::string_view kBreak = "<br />";
  std::string out;
  std::size_t copied = 0;
  bool changed = false;
  for (std::size_t open = FindTitleTag(page, 0, false); open != std::string_view::npos;) {
    const std::size_t content = page.find('>', open);
    if (content == std::string_view::npos) break;
    const std::size_t close = FindTitleTag(page, content, true);
    // A title that is never closed reaches to the end of the page.
    const std::size_t end = close == std::string_view::npos ? page.size() : close;
    // A failed search gives npos, the largest value, so the comparison with `end` also ends the
    // loop then.
    for (std::size_t at = page.find(kBreak, content); at < end; at = page.find(kBreak, at + kBreak.size())) {
      out.append(page.substr(copied, at - copied)).push_back(' ');
      copied = at + kBreak.size();
      changed = true;
    }
    if (close == std::string_view::npos) break;
    open = FindTitleTag(page, close + 1, false);
  }
  if (!changed) return false;
  out.append(page.substr(copied));
  *joined = std::move(out);
  return true;
}

bool PageKeepsItsBytes(std::string_view utf8Page, const std::string& charset) {
  return KeepsAsciiAsIs(charset) && plat::IsKnownCharset(charset) && IsAllAscii(utf8Page);
}

std::string EncodePageForCharset(std::string_view utf8Page, const std::string& charset) {
  // A page for a set the converter does not know goes out as the UTF-8 it came in.
  if (!plat::IsKnownCharset(charset) || PageKeepsItsBytes(utf8Page, charset)) return std::string(utf8Page);
  // The steps below cut the text at character borders, which needs valid UTF-8, so other text is
  // taken as legacy encoded and converted first.
  const std::string page = plat::IsValidUtf8(utf8Page) ? std::string(utf8Page) : plat::LegacyToUtf8(utf8Page);
  std::string out;
  out.reserve(page.size());
  if (KeepsAsciiAsIs(charset)) {
    // Most of a page is markup: its ASCII runs are copied, the other runs converted on their own.
    std::size_t start = 0;
    while (start < page.size()) {
      // In UTF-8 every byte of a character beyond ASCII is 0x80 or higher, so the switch between
      // the two kinds of run always falls between characters.
      std::size_t end = start;
      while (end < page.size() && IsAscii(static_cast<unsigned char>(page[end]))) ++end;
      out.append(page, start, end - start);
      start = end;
      while (end < page.size() && !IsAscii(static_cast<unsigned char>(page[end]))) ++end;
      if (end > start) EncodePiece(std::string_view(page).substr(start, end - start), charset, &out);
      start = end;
    }
    return out;
  }
  // Pieces of a few kilobytes keep the retries after an unmappable character short.
  constexpr std::size_t kPiece = 4096;
  std::size_t start = 0;
  while (start < page.size()) {
    // The end is moved on past continuation bytes so that no character is split; a piece can thus
    // reach 4099 bytes.
    std::size_t end = std::min(page.size(), start + kPiece);
    while (end < page.size() && (static_cast<unsigned char>(page[end]) & 0xC0) == 0x80) ++end;
    EncodePiece(std::string_view(page.data() + start, end - start), charset, &out);
    start = end;
  }
  return out;
}

std::string PageCharsetName(ICatalogDatabase* database, int charsetRow) {
  // Row 0 stands for the catalog's own default. Rows count from 1, and an unreadable setting or a
  // row outside the table falls back to row 1.
  if (charsetRow == 0) {
    charsetRow = 1;
    plat::ComPtr<ICatalogRecord> settings;
    if (database && plat::SUCCEEDED(database->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf())))
      charsetRow = CFieldReader(settings.Get()).GetInt(HashFieldName("db_opts\\def_charset"), 0, 1);
  }
  int count = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&count);
  if (charsetRow < 1 || charsetRow > count) charsetRow = 1;
  const vlmimg::HtmlCharset* row = &table[charsetRow - 1];
  // Pages are not written in a seven-bit set; Windows-1252 takes its place, and the row stays as
  // chosen only if the table does not list that name.
  if (row->flags & vlmimg::kCharsetSevenBit) {
    for (int i = 0; i < count; ++i) {
      if (plat::EqualsAsciiNoCase(table[i].mimeName, "Windows-1252")) {
        row = &table[i];
        break;
      }
    }
  }
  return row->mimeName;
}

void GetCustomFieldName(std::string* out, int customIndex, ICatalogDatabase* database, CustomPageSetSlot* slot) {
  out->clear();
  std::unique_ptr<vlmimg::CCustomPageSet> temporary;
  vlmimg::CCustomPageSet* set = slot ? slot->get() : nullptr;
  // With a slot the labels are read once and reused, so changed settings show only after the slot
  // is emptied. Without one, `temporary` keeps the set alive until the name has been copied out,
  // and each call reads the settings again.
  if (!set) {
    auto loaded = std::make_unique<vlmimg::CCustomPageSet>(6814, 6815, 6922, 6923);
    SettingsPageStore store(database);
    loaded->Load(&store);
    set = loaded.get();
    if (slot) *slot = std::move(loaded);
    else temporary = std::move(loaded);
  }
  // Checked after loading, so even an index out of range fills the slot; the name then stays
  // empty.
  if (customIndex < 0 || customIndex >= kCustomFieldCount) return;
  set->GetFieldName(customIndex, *out, 0);
}

void GetViewFieldLabel(std::string* out, int labelId, ICatalogDatabase* database, CustomPageSetSlot* slot) {
  // Negative ids are custom fields counted from -1: -1 is index 0 and -kCustomFieldCount the last
  // one. Id 0, and ids below that range, give an empty label.
  if (labelId <= -1 && labelId >= -kCustomFieldCount) {
    GetCustomFieldName(out, -labelId - 1, database, slot);
    return;
  }
  *out = labelId > 0 ? LoadPageString(static_cast<unsigned>(labelId)) : std::string();
}

vlmimg::StyleNode* CreateViewStyleDefaults() {
  struct Default {
    const char* name;
    unsigned caption;
    int type;
    DWORD number;
    const char* text;
  };
  static constexpr Default kDefaults[] = {
      {"v4_thumbsize", 5596, vlmimg::kStyleInt, 64, nullptr},
      {"v4_coversize", 5597, vlmimg::kStyleInt, 170, nullptr},
      {"v4_realsizecover", 5598, vlmimg::kStyleBool, 0, nullptr},
      {"v4_groupfield", 5654, vlmimg::kStyleField, 0, "artistsort"},
      {"v4_sortfield1", 5655, vlmimg::kStyleField, 0, "artistsort"},
      {"v4_sortfield2", 5656, vlmimg::kStyleField, 0, "title"},
  };
  // Owns the chain while it grows, so that a failed allocation in the middle frees the nodes made
  // before it. On return the whole chain passes to the caller.
  std::unique_ptr<vlmimg::StyleNode, vlmimg::StyleModelDeleter> first;
  vlmimg::StyleNode* last = nullptr;
  for (const Default& d : kDefaults) {
    vlmimg::StyleNode* node = NewStyleNode(d.name, d.caption, d.type);
    if (last) last->next = node;
    else first.reset(node);
    last = node;
    if (d.text) {
      // The current and the default text are separate copies, so one can be replaced without
      // touching the other.
      node->text = strdup(d.text);
      node->defaultText = strdup(d.text);
    } else {
      node->value = d.number;
      node->defaultValue = d.number;
    }
  }
  return first.release();
}

// ---- Page output ----

CPageOutputFile::CPageOutputFile(std::string targetPath, bool stripIndentation)
    : targetPath_(std::move(targetPath)), stripIndentation_(stripIndentation) {
  bytes_.reserve(1024);
}

CPageOutputFile::~CPageOutputFile() = default;

std::size_t CPageOutputFile::Read(void* buffer, std::size_t count) {
  // Seek may have placed the position behind the end; this check also keeps the subtraction below
  // from wrapping around.
  if (position_ >= bytes_.size()) return 0;
  const std::size_t n = std::min(count, bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void CPageOutputFile::Write(const void* data, std::size_t count) {
  if (count == 0) return;
  // Overwrites from the current position and grows the buffer only as far as needed. After a seek
  // past the end the gap is filled with zeros: 10 bytes, a seek to 12 and a write of 3 leave 15
  // bytes, with bytes 10 and 11 zero.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  std::memcpy(bytes_.data() + position_, data, count);
  position_ += count;
}

std::uint64_t CPageOutputFile::Seek(std::int64_t offset, plat::SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == plat::SeekOrigin::kCurrent) base = static_cast<std::int64_t>(position_);
  if (origin == plat::SeekOrigin::kEnd) base = static_cast<std::int64_t>(bytes_.size());
  const std::int64_t target = base + offset;
  // Thrown before the position changes, so the buffer stays usable at its old place. A target past
  // the end is allowed and does not grow the buffer by itself.
  if (target < 0) throw vlmimg::CFileException(131, "seek before the start of a page");
  position_ = static_cast<std::size_t>(target);
  return position_;
}

std::uint64_t CPageOutputFile::Length() { return bytes_.size(); }

namespace {

// Leading white space of every line goes, and with it the empty lines.
std::vector<std::uint8_t> StripIndentation(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  bool lineStart = true;
  for (std::uint8_t c : bytes) {
    // The range from tab to carriage return includes the line feed. A skipped line feed leaves
    // lineStart true, which is how blank lines vanish: "  a\r\n\r\n\tb\n" becomes "a\r\nb\n".
    if (lineStart && (c == ' ' || (c >= '\t' && c <= '\r'))) continue;
    out.push_back(c);
    lineStart = c == '\n';
  }
  return out;
}

bool FileHoldsBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // O_NONBLOCK keeps the open from waiting if the path is a pipe; the check for a regular file
  // then turns it down.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info{};
  bool same = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == bytes.size();
  // The extra byte keeps the buffer from being empty for an empty page, where a read of 0 bytes
  // would say nothing about the file. It also lets a read notice a file that has grown since
  // fstat.
  std::vector<std::uint8_t> buffer(std::min<std::size_t>(bytes.size(), 1 << 16) + 1);
  std::size_t offset = 0;
  while (same) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Equal only if the file ended cleanly after the last expected byte. A read error counts as
      // different, so the page is then written anew.
      same = n == 0 && offset == bytes.size();
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    same = offset + got <= bytes.size() && std::memcmp(buffer.data(), bytes.data() + offset, got) == 0;
    offset += got;
  }
  close(fd);
  return same;
}

}  // namespace

void CPageOutputFile::Commit() {
  // The buffer is taken out first, so it is empty afterwards even when the write throws; Commit
  // cannot simply be repeated. A target that already holds the same bytes is left untouched, yet
  // still counts as committed.
  std::vector<std::uint8_t> bytes = std::move(bytes_);
  bytes_.clear();
  position_ = 0;
  if (stripIndentation_) bytes = StripIndentation(bytes);
  // Written beside the target and renamed over it, so that a failed write leaves the old page;
  // the page gets the mode the old one had, or that of any new file of the user's.
  if (!FileHoldsBytes(targetPath_, bytes)) {
    if (const int error = plat::ReplaceFile(targetPath_, bytes))
      throw vlmimg::CFileException(vlmimg::Win32ErrorFromErrno(error), "cannot write: " + targetPath_);
  }
  committed_ = true;
}

bool CPageOutputFile::CommitIfNew() {
  // O_EXCL makes the test for an existing file and its creation one step, so a file that appears
  // meanwhile is never overwritten. An existing name answers false and, unlike Commit, keeps the
  // buffer for another try.
  const int fd = open(targetPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw vlmimg::CFileException(vlmimg::Win32ErrorFromErrno(errno), "cannot write: " + targetPath_);
  }
  const std::vector<std::uint8_t> stripped = stripIndentation_ ? StripIndentation(bytes_) : std::vector<std::uint8_t>();
  const std::vector<std::uint8_t>& bytes = stripIndentation_ ? stripped : bytes_;
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing is treated as an error, since repeating it could go on forever.
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts too, but it does
  // not replace an earlier error.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(targetPath_.c_str());  // no half-written page where none was
    throw vlmimg::CFileException(vlmimg::Win32ErrorFromErrno(error), "cannot write: " + targetPath_);
  }
  bytes_.clear();
  position_ = 0;
  committed_ = true;
  return true;
}

}  // namespace tarvik
