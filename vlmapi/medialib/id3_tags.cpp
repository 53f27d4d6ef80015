/*
 * Decodes ID3v2 and ID3v1 tag bytes into the text, number, genre and cover fields of a media
 * record. The frame walk prepares the tag body, finds where each frame ends and looks its id up in
 * one table; a reader object then decodes the frame data for the target found. Text passes through
 * one set of encoding helpers that end in the scan's code page, so no field keeps the tag's own
 * encoding. Frame values overwrite text fields already set, while the ID3v1 reader fills only
 * gaps, so ID3v2 values take precedence when the frame walk runs first.
 */
#include "medialib/id3_tags.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plat/text/ascii.h"
#include "vlmapi/text_conversion.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/png_codec.h"

namespace vlmapi {
namespace {

using plat::ByteView;

// The ID3v1 genres with the later extensions, in the spelling taggers write today.
constexpr const char* kGenreNames[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta Rap",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing",
    "Fast-Fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
    "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop"};
// A genre number is the position in the table, so 17 gives "Rock". The count catches a lost or
// added entry, but two swapped names would still compile and mislabel files.
static_assert(std::size(kGenreNames) == 148);

// ---- Text encodings ----

constexpr std::uint8_t kLatin1 = 0;
constexpr std::uint8_t kUtf16Bom = 1;
constexpr std::uint8_t kUtf16Be = 2;
// The highest known encoding value: comment and picture frames are refused when their first byte
// is greater than this.
constexpr std::uint8_t kUtf8 = 3;

// Bytes up to the first NUL.
std::string_view UpToNul(ByteView bytes) {
  const auto* p = reinterpret_cast<const char*>(bytes.data());
  // An empty view may have a null data pointer, which memchr must not be given even for a length
  // of 0.
  const void* nul = bytes.empty() ? nullptr : std::memchr(p, 0, bytes.size());
  // The result points into `bytes` and is not a copy, so it lives only as long as they do. Without
  // a NUL it covers all of them.
  return std::string_view(p, nul ? static_cast<const char*>(nul) - p : bytes.size());
}

// Single-byte text ("as stored", Latin-1 by the format, in practice often UTF-8 or a local code
// page) and UTF-8 text both go through the suite's one rule for bytes of unknown origin: valid
// UTF-8 is taken as it is, anything else is read through the legacy code page.
std::string NarrowToCodePage(std::string_view bytes, plat::UINT codePage) {
  std::string out;
  // The copy supplies the terminating NUL that c_str() promises; a view into the middle of a tag
  // has none of its own.
  const std::string text(bytes);
  Utf8ToCodePage(&out, text.c_str(), codePage);
  return out;
}

// UTF-16 units from `bytes` (whole units only) up to the first zero unit. A byte-order mark
// decides the order and is dropped; without one the units are big-endian when `bigEndian`.
// *consumed tells how many bytes were used, including the terminating zero unit when there is one.
std::u16string ReadUtf16(ByteView bytes, bool bigEndian, std::size_t* consumed = nullptr) {
  std::size_t pos = 0;
  std::uint16_t unit = 0;
  // The first unit is read as little-endian, so the bytes FF FE give 0xFEFF and FE FF give 0xFFFE.
  // A mark overrides the `bigEndian` argument, for encoding 2 as well.
  if (bytes.Le16At(0, &unit)) {
    if (unit == 0xFEFF) {
      bigEndian = false;
      pos = 2;
    } else if (unit == 0xFFFE) {
      bigEndian = true;
      pos = 2;
    }
  }
  std::u16string text;
  while (bytes.Has(pos, 2)) {
    unit = bigEndian ? plat::LoadBe16(bytes.data() + pos) : plat::LoadLe16(bytes.data() + pos);
    // Advancing before the zero test makes the terminator count as consumed. For 41 00 00 00 42 00
    // in little-endian order the text is "A" and 4 bytes are used.
    pos += 2;
    if (unit == 0) break;
    text.push_back(static_cast<char16_t>(unit));
  }
  if (consumed) *consumed = std::min(pos, bytes.size());
  return text;
}

// Handing over a plain pointer loses nothing, because ReadUtf16 stops at the first zero unit and
// so the text holds none.
std::string WideToPage(const std::u16string& text, plat::UINT codePage) {
  std::string out;
  WideToCodePage(&out, text.c_str(), codePage);
  return out;
}

// Text in the given encoding to the code page; `rest` (when given) receives the bytes after the
// text's terminator, for frames that hold a description followed by a value.
std::string DecodeEncoded(std::uint8_t encoding, ByteView bytes, plat::UINT codePage, ByteView* rest = nullptr) {
  switch (encoding) {
    case kLatin1:
    case kUtf8: {
      const std::string_view text = UpToNul(bytes);
      // The + 1 steps over the NUL: for "ab", NUL, "cd" the text has 2 bytes and the rest starts
      // at offset 3. When no NUL was found there is nothing after the text.
      if (rest) *rest = text.size() < bytes.size() ? bytes.From(text.size() + 1) : ByteView();
      return NarrowToCodePage(text, codePage);
    }
    case kUtf16Bom:
    case kUtf16Be: {
      std::size_t used = 0;
      // Encoding 2 is big-endian by definition; encoding 1 without its mark is taken as
      // little-endian, the order taggers that forget the mark write.
      const std::u16string text = ReadUtf16(bytes, encoding == kUtf16Be, &used);
      // `used` includes a byte-order mark and the zero unit, so the rest starts exactly at the
      // next string, which may carry a mark of its own.
      if (rest) *rest = bytes.From(used);
      return WideToPage(text, codePage);
    }
    default:
      // An unknown encoding gives empty text and an empty rest, so a second decode of the rest is
      // empty too.
      if (rest) *rest = ByteView();
      return {};
  }
}

// Skips a terminated string of the encoding (a description); the bytes after its terminator, or
// false when there is no terminator.
bool SkipTerminated(std::uint8_t encoding, ByteView bytes, ByteView* rest) {
  if (encoding == kUtf16Bom || encoding == kUtf16Be) {
    // The search moves in whole units, because two zero bytes can belong to different units. In 41
    // 00 00 42 the middle bytes are both zero, yet neither unit is, so this is no terminator.
    for (std::size_t pos = 0; bytes.Has(pos, 2); pos += 2)
      if (bytes.data()[pos] == 0 && bytes.data()[pos + 1] == 0) {
        *rest = bytes.From(pos + 2);
        return true;
      }
    return false;
  }
  const std::string_view text = UpToNul(bytes);
  // A text as long as the input means that no NUL was found.
  if (text.size() >= bytes.size()) return false;
  *rest = bytes.From(text.size() + 1);
  return true;
}

// Gives an owned copy; text made up of blanks alone becomes empty.
std::string Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// ---- Frames ----

enum class Target {
  kNone, kTitle, kArtist, kAlbum, kDate, kRecordingDates, kComposer, kConductor, kLyricist, kLabel,
  kTrack, kDisc, kGenre, kComment, kLyrics, kPicture,
};

// A null id marks a frame that has no counterpart in that version, and the lookup passes over it.
struct FrameKind {
  const char* id4;  // versions 2.3 and 2.4
  const char* id3;  // version 2.2
  Target target;
};

// Several ids may share a target, as TYER and TDRC do. If a tag holds both, the later one in the
// tag sets the field.
constexpr FrameKind kFrames[] = {
    {"TIT2", "TT2", Target::kTitle},    {"TPE1", "TP1", Target::kArtist},
    {"TALB", "TAL", Target::kAlbum},    {"TYER", "TYE", Target::kDate},
    // 2.4 replaced the year frame by the recording time ("1999", "1999-02-03" ...).
    {"TDRC", nullptr, Target::kDate},   {"TRDA", "TRD", Target::kRecordingDates},
    {"TCOM", "TCM", Target::kComposer}, {"TPE3", "TP3", Target::kConductor},
    {"TEXT", "TXT", Target::kLyricist}, {"TPUB", "TPB", Target::kLabel},
    {"TRCK", "TRK", Target::kTrack},    {"TPOS", "TPA", Target::kDisc},
    {"TCON", "TCO", Target::kGenre},    {"COMM", "COM", Target::kComment},
    {"USLT", "ULT", Target::kLyrics},   {"APIC", "PIC", Target::kPicture},
};

// The comparison includes the length, so the caller must cut the id to 3 characters for version
// 2.2 and to 4 for the others.
Target FindTarget(std::string_view id, int version) {
  for (const FrameKind& kind : kFrames) {
    const char* want = version == 2 ? kind.id3 : kind.id4;
    if (want && id == want) return kind.target;
  }
  return Target::kNone;
}

bool IsIdByte(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether `count` bytes at `pos` are all frame-id characters, or (when allowZero) all zero.
bool IdAt(ByteView body, std::size_t pos, std::size_t count, bool allowZero) {
  // Too few bytes left counts as no id, so callers may ask about a position near or past the end
  // of the body.
  if (!body.Has(pos, count)) return false;
  const std::uint8_t* p = body.data() + pos;
  if (std::all_of(p, p + count, IsIdByte)) return true;
  // All zero means padding. A mix such as "TI" followed by two zeros passes neither test and is
  // refused.
  return allowZero && std::all_of(p, p + count, [](std::uint8_t c) { return c == 0; });
}

std::uint32_t Syncsafe32(const std::uint8_t* p) {
  // Each byte gives 7 bits and its top bit is dropped: 00 00 02 01 is 2 * 128 + 1 = 257. The
  // result never exceeds 0x0FFFFFFF.
  return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 | std::uint32_t(p[2] & 0x7F) << 7 |
         std::uint32_t(p[3] & 0x7F);
}

// Removes the 0x00 that unsynchronisation put after every 0xFF.
std::vector<std::uint8_t> Resynchronised(ByteView bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes.data()[i]);
    // Only one zero is dropped after each 0xFF, so FF 00 00 becomes FF 00. A 0xFF at the very end
    // is kept as it is.
    if (bytes.data()[i] == 0xFF && i + 1 < bytes.size() && bytes.data()[i + 1] == 0) ++i;
  }
  return out;
}

// The size of a 2.3/2.4 frame at p, choosing between a syncsafe and a plain reading: older
// writers put plain sizes into 2.4 tags and newer ones syncsafe sizes into 2.3 tags, so the
// reading that lands on a plausible next frame (or on the padding) wins. False when the frame
// does not fit.
bool FrameSize34(ByteView body, std::size_t p, std::uint32_t* size) {
  // The caller must make sure that the 10 header bytes at p lie within the body; the size is the 4
  // bytes after the id.
  const std::uint8_t* b = body.data() + p + 4;
  const std::uint32_t plain = plat::LoadBe32(b);
  const std::uint32_t safe = Syncsafe32(b);
  const std::size_t end = body.size();
  bool usePlain = false;
  // A syncsafe byte never has its top bit set, so one such bit settles the choice. Below 128 both
  // readings give the same number.
  if ((b[0] | b[1] | b[2] | b[3]) & 0x80) {
    usePlain = true;
  } else {
    // Without top bits the plain reading is never smaller than the syncsafe one. If the syncsafe
    // end is already past the body, the plain end is too, and the fit test further down gives
    // false.
    const std::size_t n = p + 10 + safe;
    if (n > end) {
      usePlain = true;
    } else if (n + 10 >= end) {
      // At most 10 bytes remain after the frame, too few for another header with data, so there is
      // no successor to judge by and the syncsafe reading stands.
      usePlain = false;
    } else if (IdAt(body, n, 4, false)) {
      // An id at the syncsafe end could be chance bytes inside this frame's data. It counts only
      // if the size that follows it fits the body as well.
      usePlain = n + 10 + std::size_t(Syncsafe32(body.data() + n + 4)) > end;
    } else if (!IdAt(body, n, 4, true)) {
      usePlain = true;
    } else {
      // Zeros at the syncsafe end may be padding or just zeros within the data, so the plain end
      // decides. With size bytes 00 00 01 00 the readings are 128 and 256; zeros after 128 bytes
      // but "TALB" after 256 select 256.
      const std::size_t m = p + 10 + std::size_t(plain);
      usePlain = m + 10 < end && IdAt(body, m, 4, false);
    }
  }
  if (!usePlain) {
    *size = safe;
    return true;
  }
  const std::size_t n = p + 10 + std::size_t(plain);
  if (n > end) return false;
  // The plain reading must also lead to an id or to zeros whenever there is room for another
  // header.
  if (n + 10 < end && !IdAt(body, n, 4, true)) return false;
  *size = plain;
  return true;
}

// Writes the frames of one tag into the caller's objects. It keeps pointers and a reference to the
// options, so it must not outlive what the walk was given.
class FrameReader {
 public:
  FrameReader(int version, MediaFileInfo* info, const Id3TextOptions& options, MediaCoverSlot* cover)
      : version_(version), info_(info), options_(options), cover_(cover) {}

  // Text and number targets are assigned, so the last frame of a kind wins and an empty one clears
  // the field. Comments are appended instead, and the first usable picture is kept.
  void Apply(Target target, ByteView data) {
    switch (target) {
      case Target::kTitle: info_->title = Text(data); break;
      case Target::kArtist: info_->artist = Text(data); break;
      case Target::kAlbum: info_->album = Text(data); break;
      case Target::kDate: info_->date = Text(data); break;
      case Target::kRecordingDates: info_->recordingDates = Text(data); break;
      case Target::kComposer: info_->composer = Text(data); break;
      case Target::kConductor: info_->conductor = Text(data); break;
      case Target::kLyricist: info_->lyricist = Text(data); break;
      case Target::kLabel: info_->label = Text(data); break;
      // A text without a usable number gives -1, the same value that lets ReadId3v1Tag supply the
      // track later.
      case Target::kTrack: info_->track = ParseId3Number(Text(data)); break;
      case Target::kDisc: info_->disc = ParseId3Number(Text(data)); break;
      case Target::kGenre: ParseId3Genres(Text(data), &info_->genre, &info_->genre2); break;
      case Target::kComment: Comment(data); break;
      case Target::kLyrics: Lyrics(data); break;
      case Target::kPicture: Picture(data); break;
      case Target::kNone: break;
    }
  }

 private:
  std::string Text(ByteView data) const { return DecodeId3Text(data, options_.codePage); }

  // Encoding, language, a terminated description, then the text. False for a frame too short to
  // hold them or of an unknown encoding.
  bool CommentParts(ByteView data, std::string* description, std::string* text) const {
    // One encoding byte and three language bytes put the description at offset 4. At least 2 more
    // bytes are required, so 6 is the shortest frame accepted.
    if (data.size() <= 5) return false;
    const std::uint8_t encoding = data.data()[0];
    if (encoding > kUtf8) return false;
    // Receives what follows the description's terminator. If that terminator is missing it is
    // empty, and the whole content counts as description with no text.
    ByteView rest;
    *description = DecodeEncoded(encoding, data.From(4), options_.codePage, &rest);
    *text = DecodeEncoded(encoding, rest, options_.codePage);
    return true;
  }

  void Comment(ByteView data) {
    std::string description, text;
    if (!CommentParts(data, &description, &text)) return;
    std::string& comment = info_->comment;
    // Several comment frames end up in one field, parted by an empty line. "A" followed by a frame
    // with description "Note" and text "B" gives "A", an empty line, "Note:" and "B" on the next
    // line.
    if (!comment.empty()) comment += "\r\n\r\n";
    if (!description.empty()) comment += description + ":\r\n";
    comment += text;
  }

  void Lyrics(ByteView data) {
    std::string description, text;
    // The description is decoded only to find where the lyrics start. A later lyrics frame
    // replaces an earlier one.
    if (CommentParts(data, &description, &text)) info_->lyrics = text;
  }

  void Picture(ByteView data) {
    // Bytes already in the slot, from an earlier frame or from the caller, are never replaced.
    if (!cover_ || !cover_->bytes.empty() || data.empty()) return;
    const std::uint8_t encoding = data.data()[0];
    if (encoding > kUtf8) return;
    std::string mime;
    ByteView rest;
    if (version_ == 2) {
      // Version 2.2 stores a three-letter format where later versions store a terminated MIME
      // type. Both are brought to a MIME name, so the steps after this branch are shared.
      const ByteView format = data.Sub(1, 3);
      if (format.empty()) return;
      const std::string_view f(reinterpret_cast<const char*>(format.data()), 3);
      if (f == "PNG") mime = "image/png";
      else if (f == "JPG") mime = "image/jpeg";
      else return;
      rest = data.From(4);
    } else {
      const ByteView afterEncoding = data.From(1);
      const std::string_view m = UpToNul(afterEncoding);
      // A MIME type that fills all the remaining bytes has no terminator, so the start of the
      // picture type is unknown and the frame is dropped.
      if (m.empty() || m.size() >= afterEncoding.size()) return;
      mime.assign(m);
      rest = afterEncoding.From(m.size() + 1);
    }
    if (rest.empty()) return;
    const int pictureType = rest.data()[0];
    // Type 3 is the front cover and 0 is "other". Any remaining type, such as a back cover, leaves
    // the slot free for a later frame.
    if (pictureType != 0 && pictureType != 3) return;
    // The image starts right after the description, whose text is not kept. The encoding decides
    // whether one or two zero bytes end it.
    ByteView image;
    if (!SkipTerminated(encoding, rest.From(1), &image) || image.empty()) return;
    if (mime == "image/jpeg" || mime == "image/jpg") {
      cover_->bytes.assign(image.data(), image.data() + image.size());
    } else if (mime == "image/png") {
      // A failed conversion returns before the slot is touched, so a later picture frame can still
      // fill it.
      if (!PngAsJpeg(image)) return;
    } else {
      return;
    }
    // A PNG has been re-encoded by now, so the kind is JPEG on both paths.
    cover_->kind = kCoverKindJpeg;
    cover_->pictureType = pictureType;
  }

  bool PngAsJpeg(ByteView png) {
    vlmimg::BITMAPINFO bmi{};
    const vlmimg::DibBits bits = vlmimg::DecodePngMemory(png.data(), png.size(), &bmi);
    // Only a bitmap described by the plain 40-byte info header goes on to the encoder.
    if (!bits || bmi.bmiHeader.biSize != 40) return false;
    vlmimg::MallocBytes jpeg;
    std::size_t length = 0;
    if (!vlmimg::EncodeDibToJpegMemory(bits.get(), &bmi, &jpeg, &length, options_.jpegQuality) || !jpeg) return false;
    cover_->bytes.assign(jpeg.get(), jpeg.get() + length);
    return true;
  }

  int version_;
  MediaFileInfo* info_;
  const Id3TextOptions& options_;
  MediaCoverSlot* cover_;
};

// The data of a 2.3/2.4 frame as the frame flags leave it: compressed and encrypted frames give
// nothing (false); grouping bytes and the 2.4 data length are passed over; 2.4 unsynchronised
// frames are restored into `storage`.
bool FrameData34(int version, std::uint8_t formatFlags, bool tagUnsynchronised, ByteView data,
                 std::vector<std::uint8_t>* storage, ByteView* out) {
  // The same bits mean different things in the two versions: 0x40 is encryption in 2.3 but a
  // grouping byte in 2.4. For 2.3 `tagUnsynchronised` plays no part, since the walk has already
  // restored the whole body.
  if (version == 3) {
    if (formatFlags & 0xC0) return false;  // compression, encryption
    if (formatFlags & 0x20) data = data.From(1);
    *out = data;
    return true;
  }
  if (formatFlags & 0x0C) return false;  // compression, encryption
  // The grouping byte comes before the 4-byte data length, so a frame with both loses 5 bytes in
  // all.
  if (formatFlags & 0x40) data = data.From(1);
  if (formatFlags & 0x01) data = data.From(4);
  // Either the frame's flag or the tag's is enough. The result then views `storage`, which the
  // caller has to keep until the frame has been applied.
  if ((formatFlags & 0x02) || tagUnsynchronised) {
    *storage = Resynchronised(data);
    data = ByteView(*storage);
  }
  *out = data;
  return true;
}

}  // namespace

// Null for a number without a name, such as the 255 that ID3v1 tags use for no genre; callers have
// to test for it.
const char* GetGenreName(int genre) {
  return genre >= 0 && genre < static_cast<int>(std::size(kGenreNames)) ? kGenreNames[genre] : nullptr;
}

bool ParseId3v2Header(ByteView bytes, Id3v2Header* header) {
  if (!bytes.Has(0, 10) || std::memcmp(bytes.data(), "ID3", 3) != 0) return false;
  const std::uint8_t* b = bytes.data();
  // The header is written only after all the checks have passed, so a refusal leaves the caller's
  // object as it was.
  if (b[3] < 2 || b[3] > 4) return false;
  header->version = b[3];
  header->revision = b[4];
  header->flags = b[5];
  header->size = Syncsafe32(b + 6);
  return true;
}

std::string DecodeId3Text(ByteView frame, plat::UINT codePage) {
  // A single byte is just the encoding, with no text behind it.
  if (frame.size() <= 1) return {};
  return DecodeEncoded(frame.data()[0], frame.From(1), codePage);
}

int ParseId3Number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  // Capping at INT_MAX after each digit keeps the next multiplication within long long, however
  // many digits follow. Parsing stops at the first other character.
  for (; i < text.size() && plat::IsAsciiDigit(text[i]); ++i) value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
  // "-5", "0" and a text with no leading digits all end here as -1.
  if (negative || value <= 0) return -1;
  return static_cast<int>(value);
}

void ParseId3Genres(const std::string& text, std::string* genre, std::string* genre2) {
  genre->clear();
  genre2->clear();
  const auto blank = [&](std::size_t i) { return i < text.size() && (text[i] == ' ' || text[i] == '\t'); };
  std::size_t i = 0;
  // Each round takes one item, and the loop ends once both names are filled; further genres in the
  // text are ignored.
  while ((genre->empty() || genre2->empty()) && i < text.size()) {
    while (blank(i)) ++i;
    while (i < text.size() && plat::IsAsciiDigit(text[i])) ++i;
    while (blank(i)) ++i;
    if (i >= text.size()) break;
    std::string item;
    if (text[i] == '(') {
      const std::size_t close = text.find(')', i + 1);
      // An unclosed parenthesis runs to the end of the text, so "(Rock" still gives "Rock".
      const std::size_t end = close == std::string::npos ? text.size() : close;
      item = text.substr(i + 1, end - i - 1);
      i = close == std::string::npos ? text.size() : close + 1;
    } else {
      // npos is the largest possible value, so the minimum is the nearer separator, or npos when
      // there is neither.
      const std::size_t end = std::min(text.find(',', i), text.find(';', i));
      const std::size_t stop = end == std::string::npos ? text.size() : end;
      item = text.substr(i, stop - i);
      i = stop;
    }
    while (blank(i)) ++i;
    // Taking the separator also keeps the loop moving: at ";;" the item is empty, and without this
    // step the position would not change.
    if (i < text.size() && (text[i] == ',' || text[i] == ';')) ++i;
    item = Trimmed(item);
    // The limit of 3 digits keeps std::stoi within range. A number that has no name, such as 200,
    // stays in the field as digits.
    if (!item.empty() && item.size() <= 3 && std::all_of(item.begin(), item.end(), plat::IsAsciiDigit)) {
      const char* name = GetGenreName(std::stoi(item));
      if (name) item = name;
    }
    if (item.empty()) continue;
    if (genre->empty()) *genre = item;
    else *genre2 = item;
  }
  // "(17)Rock" yields "Rock" twice, once from the number and once from the text, and is meant as
  // one genre.
  if (*genre2 == *genre) genre2->clear();
}

Id3v2Walk ReadId3v2Frames(const Id3v2Header& header, ByteView body, MediaFileInfo* info, const Id3TextOptions& options,
                          MediaCoverSlot* cover) {
  // Declared out here because `body`, and every frame view cut from it, may point into this buffer
  // until the walk ends.
  std::vector<std::uint8_t> restored;
  const bool tagUnsynchronised = header.flags & 0x80;
  // Before 2.4 unsynchronisation covers the whole tag; 2.4 applies it frame by frame.
  if (tagUnsynchronised && header.version < 4) {
    restored = Resynchronised(body);
    body = ByteView(restored);
  }
  if (header.flags & 0x40) {
    // The extended header: its size excludes itself in 2.3 and includes itself (syncsafe) in 2.4.
    std::uint32_t raw = 0;
    // In 2.2 this bit marks a compressed tag, whose frames cannot be walked.
    if (header.version == 2 || !body.Be32At(0, &raw)) return Id3v2Walk::kDamaged;
    // A stored 6 therefore skips 10 bytes in 2.3 and 6 bytes in 2.4.
    const std::size_t skip = header.version == 3 ? std::size_t(raw) + 4 : Syncsafe32(body.data());
    // A size that includes itself cannot be below its own 4 bytes.
    if (skip < 4 || skip > body.size()) return Id3v2Walk::kDamaged;
    body = body.From(skip);
  }

  FrameReader reader(header.version, info, options, cover);
  const std::size_t headerSize = header.version == 2 ? 6 : 10;
  const std::size_t end = body.size();
  std::size_t p = 0;
  // At least one byte must follow the header, so a shorter remainder ends the walk as complete,
  // not as damaged.
  while (p + headerSize < end) {
    const std::uint8_t* b = body.data() + p;
    std::size_t next = 0;
    std::uint8_t formatFlags = 0;
    std::string_view id(reinterpret_cast<const char*>(b), header.version == 2 ? 3 : 4);
    if (std::all_of(id.begin(), id.end(), [](char c) { return c == 0; })) return Id3v2Walk::kComplete;
    if (header.version == 2) {
      // Sizes in 2.2 are plain 24-bit numbers, so there is just one reading. It must fit the body
      // and, where another header has room, lead to an id or to zeros.
      next = p + 6 + plat::LoadBe24(b + 3);
      if (next + 6 < end) {
        if (!IdAt(body, next, 3, true)) return Id3v2Walk::kDamaged;
      } else if (next > end) {
        return Id3v2Walk::kDamaged;
      }
    } else {
      std::uint32_t size = 0;
      if (!FrameSize34(body, p, &size)) return Id3v2Walk::kDamaged;
      next = p + 10 + size;
      // The second flag byte holds the format flags; the first one is not used here.
      formatFlags = b[9];
    }
    // `next` has been checked against the end on both paths. It is also at least one header past
    // p, so even a frame of size 0 moves the walk forward.
    const ByteView data = body.Sub(p + headerSize, next - p - headerSize);
    const Target target = FindTarget(id, header.version);
    if (target != Target::kNone) {
      if (header.version == 2) {
        reader.Apply(target, data);
      } else {
        // Lives for one frame only; Apply copies what it keeps, so nothing refers to this buffer
        // afterwards.
        std::vector<std::uint8_t> storage;
        ByteView frameData;
        if (FrameData34(header.version, formatFlags, tagUnsynchronised, data, &storage, &frameData))
          reader.Apply(target, frameData);
      }
    }
    p = next;
  }
  return Id3v2Walk::kComplete;
}

bool ReadId3v1Tag(ByteView last128, MediaFileInfo* info, plat::UINT codePage) {
  if (last128.size() != 128 || std::memcmp(last128.data(), "TAG", 3) != 0) return false;
  const auto field = [&](std::size_t offset, std::size_t length, std::string* target) {
    // A value already present, for instance a longer title from an ID3v2 tag, is not replaced by
    // the 30-byte version.
    if (!target->empty()) return;
    *target = NarrowToCodePage(Trimmed(UpToNul(last128.Sub(offset, length))), codePage);
  };
  field(3, 30, &info->title);
  field(33, 30, &info->artist);
  field(63, 30, &info->album);
  // In an ID3v1.1 tag the zero at byte 125 ends the comment after at most 28 characters, so the
  // track number behind it never shows up as text.
  field(97, 30, &info->comment);
  field(93, 4, &info->date);
  if (info->tagKind == kTagKindNone) info->tagKind = kTagKindId3v1;
  const std::uint8_t* b = last128.data();
  // A zero followed by a non-zero byte at the end of the comment area is how ID3v1.1 stores the
  // track.
  if (b[125] == 0 && b[126] != 0) {
    if (info->track == -1) info->track = b[126];
    // Raises the kind only from plain ID3v1, which may have been set just above; a higher kind
    // from another tag stays.
    if (info->tagKind <= kTagKindId3v1) info->tagKind = kTagKindId3v11;
  }
  if (const char* name = GetGenreName(b[127])) {
    // A name already present in either field is not added again. With genre "Rock" set, byte 17
    // changes nothing, while 13 puts "Pop" into an empty second genre.
    if (info->genre != name && info->genre2 != name) {
      if (info->genre.empty()) info->genre = name;
      else if (info->genre2.empty()) info->genre2 = name;
    }
  }
  return true;
}

}  // namespace vlmapi
