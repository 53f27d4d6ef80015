#pragma once
// The album list's fixed column table: the 118 columns a list can show, each bound to one field
// code of the catalog or to one of three values the row loaders compute. The index of a row in
// this table is the identity of a column everywhere in the control; layouts store field codes
// and translate them back here.
//
// Also the small value functions the row loaders share with the pages and the engine: the
// bitrate column value and the text of a field value.
#include <cstdint>
#include <span>
#include <string>

#include "engine/field_codes.h"
#include "plat/com/oleauto.h"
#include "plat/types.h"
#include "tarvik/catalog_record_interfaces.h"

namespace tarvik {

class CFieldReader;

inline constexpr int kListColumnCount = 118;

// ListColumnDef::level: only the track bit is acted on (a track row reads the track's value).
inline constexpr std::uint32_t kColumnLevelDisc = 1;
inline constexpr std::uint32_t kColumnLevelTrack = 2;
// ListColumnDef::kind (the same numbers as the engine's field kinds).
inline constexpr std::uint32_t kColumnKindText = 1;
inline constexpr std::uint32_t kColumnKindNumber = 2;  // numbers and dates
inline constexpr std::uint32_t kColumnKindFlag = 3;    // yes/no
inline constexpr std::uint32_t kColumnKindLongText = 4;
// ListColumnDef::format bits.
inline constexpr std::uint32_t kColumnRightAligned = 0x1;
inline constexpr std::uint32_t kColumnPerRowText = 0x10000;  // a text column whose texts are not interned

// Values the row loaders compute; no stored field has these codes.
inline constexpr std::uint32_t kColumnCodeBitrate = 0x101;     // see BitrateColumnValue
inline constexpr std::uint32_t kColumnCodeCoverSize = 0x102;   // width * 65536 + height, 0 without cover
inline constexpr std::uint32_t kColumnCodeTrackPosition = 0x103;  // side * 65536 + position, or the plain number

// Column indexes other code refers to by name.
inline constexpr int kColumnTitle = 0;
inline constexpr int kColumnArtist = 1;
inline constexpr int kColumnFormat = 7;
inline constexpr int kColumnTrackCount = 10;
inline constexpr int kColumnTrackTitle = 16;
inline constexpr int kColumnTrackTime = 19;
inline constexpr int kColumnComposer = 29;
inline constexpr int kColumnShelfId = 47;
inline constexpr int kColumnPrice = 48;
inline constexpr int kColumnSourceFile = 50;
inline constexpr int kColumnPath = 51;
inline constexpr int kColumnTrackSize = 52;
inline constexpr int kColumnRating = 81;
inline constexpr int kColumnBitrate = 115;
inline constexpr int kColumnCoverSize = 116;
inline constexpr int kColumnTrackPosition = 117;

struct ListColumnDef {
  std::uint32_t width;   // default width in pixels
  std::int32_t labelId;  // a string id; -n names custom field label n (1..30)
  std::uint32_t code;    // a field code, or kColumnCode*
  std::uint32_t level;   // kColumnLevel* bits
  std::uint32_t kind;    // kColumnKind*
  std::uint32_t format;  // kColumnRightAligned | kColumnPerRowText

  bool IsTrackValue() const { return (level & kColumnLevelTrack) != 0; }
  bool IsRightAligned() const { return (format & kColumnRightAligned) != 0; }
  bool IsText() const { return kind == kColumnKindText || kind == kColumnKindLongText; }
  // Interned texts are held once per control; every other text column keeps one string per row.
  bool IsInterned() const { return kind == kColumnKindText && (format & kColumnPerRowText) == 0; }
  bool HasRowText() const { return IsText() && !IsInterned(); }
};

// The 118 rows, indexed 0..117.
std::span<const ListColumnDef, kListColumnCount> ListColumnTable();
inline const ListColumnDef& ListColumn(int column) { return ListColumnTable()[static_cast<std::size_t>(column)]; }

// The first column bound to `code`, or -1.
int ListColumnIndexOfCode(std::uint32_t code);
// That column's label id, or 0 when no column has the code.
std::int32_t ListColumnLabelOfCode(std::uint32_t code);

// The value the bitrate column stores for a track (0-based) or, with trackIndex < 0, the disc:
// 0 unknown, 1 mixed, 2 * kbps for a constant rate, 2 * kbps + 1 for a variable one.
int BitrateColumnValue(const CFieldReader& record, int trackIndex);

// The text of a field value: VT_EMPTY gives "0" for the rating and "" otherwise (FALSE); VT_I4
// its decimal text, VT_BSTR its text, any other type "?" (TRUE).
plat::BOOL VariantToFieldText(std::uint32_t code, const plat::VARIANT& value, std::string* text);

}  // namespace tarvik
