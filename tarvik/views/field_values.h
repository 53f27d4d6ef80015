#pragma once
// The value layer the catalog pages and the album list share: typed field reads (CFieldReader,
// from the engine), the page text of a disc field over a multi-disc set, volume names, the track
// layout of records whose tracks span discs, credit groups, the character-set meta text, field
// labels, the default view options of a template, and the page file that leaves unchanged files
// untouched.
//
// Texts returned here are plain UTF-8, not escaped: the page contexts escape them for the place
// they write them to (views/html_escape.h).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/field_reader.h"
#include "plat/archive/byte_stream.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "vlmimg/credits.h"
#include "vlmimg/custom_page_set.h"
#include "vlmimg/style_model.h"

namespace tarvik {

// String ids these values use.
inline constexpr unsigned kStrYes = 5166;
inline constexpr unsigned kStrNo = 5167;
inline constexpr unsigned kStrVarious = 5360;         // a mixed value, or a date of value 1
inline constexpr unsigned kStrVariousArtists = 5383;
inline constexpr unsigned kStrDiscNumber = 5454;      // %1 the disc number (CD, MP3)
inline constexpr unsigned kStrVolumeNumber = 5455;    // %1 the disc number (other formats)
inline constexpr unsigned kStrCharsetMeta = 5511;     // %1 the MIME charset name

// Per-track and per-disc codes read here (besides engine/field_codes.h).
inline constexpr std::uint32_t kFieldJoinedArtists = 0x403572B4;
inline constexpr std::uint32_t kFieldTrackDiscStart = 0x3E663B77;
inline constexpr std::uint32_t kFieldCharSet = 0x1F31A28A;
inline constexpr std::uint32_t kFieldTrackFileName = 0x34A9E5F2;  // OrigFileName

// A page string by id with its keyboard mnemonic markers removed ("&Yes" shows as "Yes"; "&&"
// as "&"), so that a dialog text can serve a page too.
std::string LoadPageString(unsigned id);

// The track count of a record as the pages walk it: never negative, and no more tracks than a
// page can link to (a damaged count must not make a page read billions of fields).
int ReadTrackCount(const CFieldReader& reader);

// ---- Bit rates ----
enum BitrateSummary : int { kBitrateUnknown = 0, kBitrateMixed = 1, kBitrateConstant = 2, kBitrateVariable = 3 };
// One track (0-based index) or, with trackIndex < 0, the whole disc. *kbps receives the constant
// rate or the average of the variable rates, 0 for unknown and mixed.
int SummarizeBitrate(const CFieldReader& record, int trackIndex, int* kbps);

// ---- Set values ----
// The page text of a disc field over the discs of a set (count readers in disc order): see the
// rules written out in field_values.cpp. An empty set gives the default text.
std::string* FormatSetFieldValue(std::string* out, int discCount, const CFieldReader* const* discs,
                                 std::uint32_t fieldCode, const char* defaultText);
// What FormatSetFieldValue with an empty default gives, where the field's rule decides it without
// the text: empty, or a text holding a printable ASCII character; otherwise unknown, with the
// text FormatSetFieldValue gives in *text (left as it was for the other two). Page conditions
// test set values this way, many of them without formatting anything.
enum class SetValueShape { kEmpty, kPrintable, kUnknown };
SetValueShape SetFieldValueShape(int discCount, const CFieldReader* const* discs, std::uint32_t fieldCode,
                                 std::string* text);
// The kind of a disc field (1 text, 2 number or date, 3 yes/no, 4 long text); 1 for a code that
// is not in the disc field table.
std::uint32_t GetFieldKind(std::uint32_t fieldCode);
// Whole seconds of every track of every disc; 0 as soon as one track has no time (time 0).
int SumTrackSeconds(int discCount, const CFieldReader* const* discs);
// Bytes of every track file of every disc, summed in 64 bits.
std::uint64_t SumTrackFileSizes(int discCount, const CFieldReader* const* discs);
// The name of one disc of a set: its subtitle, else "Disc n" / "Volume n" by its format.
void FormatVolumeName(std::string* out, const CFieldReader* reader, int volumeIndex);

// Sizes as the pages show them: "%u.%01u" megabytes (3,500,000 bytes give "3.3"), kilobytes.
std::string FormatMegabytesTenths(std::uint64_t bytes);
std::string FormatKilobytes(std::uint64_t bytes);
// Bytes as a floating megabyte count with every significant digit ("3.337860107421875").
std::string FormatMegabytesExact(std::uint64_t bytes);

// ---- Track layout ----
// Which tracks of a record begin a disc, read lazily and cached per record; belongs to one page.
class CTrackLayout final : public vlmimg::ITrackLayout {
 public:
  explicit CTrackLayout(const CFieldReader* reader = nullptr);
  // Points the layout at another reader (or the same reader with another id): the cache restarts.
  void SetReader(const CFieldReader* reader);
  int GetTrackCount() override;
  plat::BOOL IsDiscStart(int trackIndex) override;

 private:
  void Refill();
  const CFieldReader* reader_;
  std::uint32_t filledId_ = 0;
  ICatalogRecord* filledRecord_ = nullptr;
  std::vector<std::uint8_t> starts_;  // 0 not read yet, 1 begins a disc, 2 does not
  int trackCount_ = 0;
};

// The display number of the 0-based track i of n: "7", or letters by disc inside a record whose
// first track begins a disc ("A1".."A4", then "B" for a disc of one track). Null layout: "%d".
std::string FormatTrackDisplayNumber(CTrackLayout* layout, int trackIndex, int trackCount);

// ---- Ratings ----
// The picture of star k (0..4) for a rating 0..100: "nostar", "halfstar" or "fullstar".
const char* RatingStarImage(int rating, int star);

// ---- Credit groups ----
class CCreditGroup {
 public:
  CCreditGroup(std::string name, std::string role) : name_(std::move(name)), role_(std::move(role)) {}
  const std::string& Name() const { return name_; }
  const std::string& Role() const { return role_; }
  // Items: (track part << 16) | (volume & 0xFFFF); track part a 0-based index, -1 the whole disc,
  // -2 the disc with no tracks named.
  const std::vector<std::int32_t>& Items() const { return items_; }
  static int TrackPart(std::int32_t item) { return item >> 16; }
  static int VolumePart(std::int32_t item) { return item & 0xFFFF; }

  void AddTracks(const vlmimg::CCredit& credit, int volumeIndex);
  // FALSE only when the group covers every one of the volumeCount discs as a whole.
  plat::BOOL HasSpecificTracks(int volumeCount) const;
  plat::BOOL IsWholeDiscsOnly() const;
  void FormatTracks(std::string* out, const CFieldReader* const* discs, int volumeCount) const;

 private:
  std::string name_;
  std::string role_;
  std::vector<std::int32_t> items_;
};

// Credit groups unique by (name, role text), in order of first appearance.
class CCreditGroupList {
 public:
  void AddCredits(const vlmimg::CCreditArray& credits, int volumeIndex);
  void AddCredit(const vlmimg::CCredit& credit, int volumeIndex);
  std::size_t Count() const { return groups_.size(); }
  CCreditGroup& At(std::size_t index) { return *groups_[index]; }
  const CCreditGroup& At(std::size_t index) const { return *groups_[index]; }

 private:
  std::vector<std::unique_ptr<CCreditGroup>> groups_;
};

// Empties a credit array (every credit's texts and tracks).
void FreeCreditList(vlmimg::CCreditArray* credits);
// CreditCoversTrack lives with the engine's field reader (engine/field_reader.h).

// ---- Page head and labels ----
// The charset meta text of a page: row 0 means the catalog's default (db_opts\def_charset,
// default 1); a 7-bit set is written as Windows-1252; a row outside the table counts as row 1.
// Answers the set's MIME name, which the page then has to be encoded in.
std::string FormatCharsetMeta(std::string* out, ICatalogDatabase* database, int charsetRow);
// The MIME name FormatCharsetMeta writes for the row ("Windows-1252" for row 0 of a catalog
// without a default).
std::string PageCharsetName(ICatalogDatabase* database, int charsetRow);
// A finished page (UTF-8) in the bytes of that character set, as its meta line declares them;
// a character the set cannot hold becomes a numeric character reference ("&#8364;"). An unknown
// set leaves the page as it is.
std::string EncodePageForCharset(std::string_view utf8Page, const std::string& charset);
// TRUE when EncodePageForCharset would give the page back byte for byte because the page is all
// ASCII and the set writes ASCII as it is: a renderer then leaves the page as it wrote it.
bool PageKeepsItsBytes(std::string_view utf8Page, const std::string& charset);
// A title element is plain text, where markup shows as it stands: the "<br />" that a record
// text's line end becomes in element content would show in the window's title bar and the
// bookmarks. True when a title element of the page holds one, with the page in *joined where each
// of them inside a title element is one blank; false (and *joined untouched) otherwise.
bool JoinTitleLines(std::string_view page, std::string* joined);

// A cache slot for the custom page set of one database; the slot's owner keeps it.
using CustomPageSetSlot = std::unique_ptr<vlmimg::CCustomPageSet>;
// The user's label of custom field 0..29 (the plain form). With a slot the set is loaded once.
void GetCustomFieldName(std::string* out, int customIndex, ICatalogDatabase* database, CustomPageSetSlot* slot);
// A label id -1..-30 names custom field -id - 1; any other id is a string resource.
void GetViewFieldLabel(std::string* out, int labelId, ICatalogDatabase* database, CustomPageSetSlot* slot);

// The six default view options of a template's style model ("v4_thumbsize" 64, "v4_coversize"
// 170, "v4_realsizecover" 0, "v4_groupfield", "v4_sortfield1" "artistsort", "v4_sortfield2"
// "title"); the caller frees the chain with vlmimg::FreeStyleModel.
vlmimg::StyleNode* CreateViewStyleDefaults();

// ---- Page output ----
// A page rendered in memory; Commit writes it to the target only when the bytes differ from the
// file there, so that an export run leaves unchanged pages (and their time stamps) alone.
class CPageOutputFile final : public plat::ByteStream {
 public:
  explicit CPageOutputFile(std::string targetPath, bool stripIndentation = false);
  ~CPageOutputFile() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* data, std::size_t count) override;
  std::uint64_t Seek(std::int64_t offset, plat::SeekOrigin origin) override;
  std::uint64_t Length() override;

  const std::string& TargetPath() const { return targetPath_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  bool Committed() const { return committed_; }
  // Writes the target unless it already holds exactly these bytes (after the indentation strip),
  // then empties the buffer. A target that cannot be written raises vlmimg::CFileException; the
  // file then keeps its old content (the new bytes go to a temporary file renamed over it).
  void Commit();
  // Commit for a target where nothing is yet: the file is made in one exclusive open (no file,
  // folder or link of that name may be there) and the bytes written. False, with nothing done,
  // when something is there (Commit then decides); a file that cannot be made or written raises
  // vlmimg::CFileException as Commit does, and leaves nothing.
  bool CommitIfNew();

 private:
  std::string targetPath_;
  bool stripIndentation_;
  bool committed_ = false;
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace tarvik
