#pragma once
// xmcd records (the text a CDDB server answers to a read) and their mapping to catalog field
// values: the parser into a key map, the unescaping of values, and the list of FieldValue items
// that a lookup hands to the player (album artist and title with a trailing disc number split off,
// the various-artists flag, category, tracks, notes, revision, year and genre).
#include <map>
#include <string>

#include "plat/com/oleauto.h"
#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/field_codes.h"

namespace vlmapi {

// One result item: a field code, 0 for the disc or n for track n, and a VT_BSTR or VT_I4 value.
struct FieldValue {
  plat::DWORD code;
  int index;
  plat::VARIANT value;
};

// Items malloc'd and grown by 32 at a time; the receiver clears each value and frees the array
// (FreeFieldValueList does both).
struct FieldValueList {
  plat::UINT count = 0;
  plat::UINT capacity = 0;
  FieldValue* items = nullptr;
};

VLMAPI_API void FreeFieldValueList(FieldValueList* list);

// Field codes the mapping writes (artist, title, category and the various-artists flag are in
// field_codes.h).
inline constexpr plat::DWORD kFieldNumInSet = 0x2E15AA53;
inline constexpr plat::DWORD kFieldTotalInSet = 0x0F65FA47;
inline constexpr plat::DWORD kFieldTrack = 0x06303755;
inline constexpr plat::DWORD kFieldCddbNotes = 0x503D0C16;
inline constexpr plat::DWORD kFieldRevision = 0x26BDCC4F;
inline constexpr plat::DWORD kFieldReleaseDate = 0xFF0EE431;
inline constexpr plat::DWORD kFieldGenre1 = 0xAD003362;
inline constexpr plat::DWORD kFieldGenre2 = 0xAD003363;

// The language library's artist text of a various-artists album.
inline constexpr plat::UINT IDS_VARIOUS_ARTISTS = 5383;

// A parsed record. Keys are case-sensitive; a key given on several lines holds the values joined
// (continuation lines). The revision comes only from the "# Revision: n" comment and is kept
// apart from the keys, so that no keyword line can change it; it holds n + 1, the revision a
// changed record will carry.
struct XmcdRecord {
  std::map<std::string, std::string> keys;
  bool hasRevision = false;
  int revision = 0;

  const std::string* Find(const std::string& key) const {
    auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
  }
};

// Reads lines up to the one starting with "."; each line must end in LF or CR LF. Comments start
// with "#", lines starting with a space are skipped, every other line is KEY=value (an empty value
// is skipped). FALSE (and an empty record) for a line without "=", a line without its end, or a
// text without the "." line. Null counts as empty (FALSE).
VLMAPI_API plat::BOOL ParseXmcdRecord(const char* text, XmcdRecord* out);

// "\n" -> CR LF, "\t" -> TAB, "\r" -> nothing, backslash + any other character -> that character,
// a backslash at the very end is dropped. Null gives an empty text.
VLMAPI_API std::string UnescapeXmcdValue(const char* text);

// Appends the items of the record: album artist/title (disc number split off into NumInSet and
// TotalInSet 256), VariousArtists, Category (the given one), per track (0 .. trackCount - 1 that
// the record holds) Track, Artist and notes, the disc notes unless generated, Revision, the
// release year (1901 to 2155, year - 1900 in bits 24 to 31) and Genre1/Genre2. Texts that are not
// valid UTF-8 are read as Windows-1252 (servers that send Latin-1 under a UTF-8 protocol).
VLMAPI_API void ApplyXmcdToRecord(FieldValueList* list, const XmcdRecord& record, const char* category,
                                  plat::UINT trackCount);

// Finds a disc number ("Hits, CD 2", "Live (2 of 2)", "Hits - Disc Three") at the end of an album
// title; on success trims it from *title, appends NumInSet and TotalInSet 256 and answers TRUE.
VLMAPI_API plat::BOOL StripDiscNumber(FieldValueList* list, std::string* title);
// Removes `pattern` from the end of *text (compared without case) and trims trailing white space.
// A pattern holding "$%" is tried with each disc word in turn ("CD", "Disc", "Disk", "Disque",
// "D"). With the boundary test the pattern is removed only when what remains is empty, ends in a
// character that is not a letter or digit, or the pattern starts with such a character.
VLMAPI_API plat::BOOL StripTitleSuffix(std::string* text, const char* pattern, plat::BOOL boundary);
// Trailing digits (a number 1 to 256, with one "-" before them) or a number word "one" to
// "twelve" standing apart; removes it and trailing white space.
VLMAPI_API plat::BOOL TakeTrailingNumber(std::string* text, int* number);

// Appending one item; AddFieldText unescapes first. They throw std::bad_alloc when memory runs out.
VLMAPI_API void AddFieldText(FieldValueList* list, plat::DWORD code, int index, const char* text);
VLMAPI_API void AddFieldBstr(FieldValueList* list, plat::DWORD code, int index, plat::BSTR text);
VLMAPI_API void AddFieldInt(FieldValueList* list, plat::DWORD code, int index, int value);

// The text of an item (UTF-8; empty for a number) and the item lookup tests and callers use.
VLMAPI_API const FieldValue* FindFieldValue(const FieldValueList* list, plat::DWORD code, int index);
VLMAPI_API std::string FieldValueText(const FieldValue& item);

}  // namespace vlmapi
