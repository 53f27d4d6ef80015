// xmcd records: parsing, unescaping and the mapping to field values.
#include "vlmapi/xmcd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/text.h"
#include "vlmapi/text_conversion.h"
#include "vlmimg/text_utils.h"

namespace vlmapi {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void TrimRight(std::string* text) {
  while (!text->empty() && IsSpace(text->back())) text->pop_back();
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return tail.size() <= text.size() && plat::EqualsAsciiNoCase(text.substr(text.size() - tail.size()), tail);
}

// Servers that declare UTF-8 still hand out records typed in Latin-1; such bytes are read through
// the legacy code page so that the catalog never holds broken text.
std::string ToUtf8Text(const std::string& bytes) {
  return plat::IsValidUtf8(bytes) ? bytes : plat::LegacyToUtf8(bytes);
}

// Returns the next free slot without counting it; the caller raises count once the slot is filled.
// The array comes from realloc, so it must be released with free, and growing it may move every
// item. If growing fails, the list still owns its old block.
FieldValue* AppendItem(FieldValueList* list) {
  if (list->count == list->capacity) {
    const plat::UINT grown = list->capacity + 32;
    void* items = std::realloc(list->items, grown * sizeof(FieldValue));
    if (!items) throw std::bad_alloc();
    list->items = static_cast<FieldValue*>(items);
    list->capacity = grown;
  }
  return &list->items[list->count];
}

void AppendVariant(FieldValueList* list, plat::DWORD code, int index, plat::Variant& value) {
  FieldValue* item = AppendItem(list);
  item->code = code;
  item->index = index;
  plat::VariantInit(&item->value);
  // Detach hands the contents over to the list, which clears them in FreeFieldValueList. Count
  // goes up last, so the list never counts a slot that has not been filled.
  value.Detach(&item->value);
  ++list->count;
}

void AddUtf8(FieldValueList* list, plat::DWORD code, int index, const std::string& utf8) {
  plat::Variant value{std::string_view(utf8)};
  AppendVariant(list, code, index, value);
}

// Cuts the pattern off the end, ignoring case, and then trims trailing blanks. On failure the text
// is unchanged, so callers can try one pattern after another.
bool TryStrip(std::string* text, const std::string& pattern, bool boundary) {
  if (!EndsWithNoCase(*text, pattern)) return false;
  const std::string rest = text->substr(0, text->size() - pattern.size());
  // A boundary is missing only when a letter or digit stands on both sides of the cut: "CD" is not
  // taken off "ABCD", but ", CD" comes off "Live, CD" because the pattern starts with a comma.
  if (boundary && !(rest.empty() || !plat::IsAsciiAlnum(rest.back()) || pattern.empty() || !plat::IsAsciiAlnum(pattern[0]))) {
    return false;
  }
  *text = rest;
  TrimRight(text);
  return true;
}

}  // namespace

// Releases the values first and then the array, and leaves an empty list that can be filled again.
void FreeFieldValueList(FieldValueList* list) {
  if (!list) return;
  for (plat::UINT i = 0; i < list->count; ++i) plat::VariantClear(&list->items[i].value);
  std::free(list->items);
  *list = FieldValueList{};
}

// Reads lines up to one that starts with '.', which alone makes the record complete. Any failure
// returns 0 with an empty record, so a caller never sees half of one.
plat::BOOL ParseXmcdRecord(const char* text, XmcdRecord* out) {
  if (!out) return 0;
  *out = XmcdRecord{};
  if (!text) return 0;
  static constexpr char kRevision[] = "# Revision: ";
  const char* p = text;
  for (;;) {
    const char* lf = std::strchr(p, '\n');
    if (!lf) {  // a line without its end, or no "." line before the text ends
      *out = XmcdRecord{};
      return 0;
    }
    const char* end = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
    const std::string_view line(p, static_cast<std::size_t>(end - p));
    p = lf + 1;
    if (!line.empty() && line[0] == '.') return 1;
    // Comment lines are handled before the search for '=', since they need not contain one.
    if (!line.empty() && line[0] == '#') {
      if (line.starts_with(kRevision)) {
        // atoi's reading of the number, kept within int so that a huge number cannot overflow.
        const std::string number(line.substr(sizeof(kRevision) - 1));
        errno = 0;
        long value = std::strtol(number.c_str(), nullptr, 10);
        // The limit is one below INT_MAX because one is added below: "# Revision: 7" is stored as
        // 8, and a huge number as INT_MAX.
        if (value > INT_MAX - 1) value = INT_MAX - 1;
        if (value < INT_MIN) value = INT_MIN;
        out->hasRevision = true;
        out->revision = static_cast<int>(value) + 1;
      }
      continue;
    }
    if (!line.empty() && line[0] == ' ') continue;
    const std::size_t eq = line.find('=');
    // A line that is neither a comment, blank-led nor a key=value pair rejects the whole record.
    if (eq == std::string_view::npos) {
      *out = XmcdRecord{};
      return 0;
    }
    const std::string_view value = line.substr(eq + 1);
    if (value.empty()) continue;
    // A key that appears again continues its value, which is how long texts are spread over lines.
    // The pieces are joined still escaped, so an escape split between two lines is whole again
    // when UnescapeXmcdValue reads it.
    out->keys[std::string(line.substr(0, eq))].append(value);
  }
}

std::string UnescapeXmcdValue(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\') {
      out.push_back(*p);
      continue;
    }
    const char next = p[1];
    if (next == '\0') break;  // a lone backslash at the end
    ++p;
    switch (next) {
      case 'n': out.append("\r\n"); break;
      case 't': out.push_back('\t'); break;
      // An escaped carriage return is dropped because the escaped line feed already produces CRLF;
      // both together still give one line break.
      case 'r': break;
      // Any other escaped character stands for itself, so a doubled backslash becomes a single
      // one.
      default: out.push_back(next); break;
    }
  }
  return out;
}

// Takes raw record text: it is unescaped first, and then the whole value is checked for UTF-8, so
// one invalid byte sends all of it through the legacy code page.
void AddFieldText(FieldValueList* list, plat::DWORD code, int index, const char* text) {
  AddUtf8(list, code, index, ToUtf8Text(UnescapeXmcdValue(text)));
}

void AddFieldBstr(FieldValueList* list, plat::DWORD code, int index, plat::BSTR text) {
  plat::Variant value;
  value.vt = plat::VT_BSTR;
  value.bstrVal = text ? plat::SysAllocString(text) : plat::SysAllocString(u"");
  if (!value.bstrVal) {
    // Reset before the throw, so that the variant is destroyed as an empty one and not as a string
    // without storage.
    value.vt = plat::VT_EMPTY;
    throw std::bad_alloc();
  }
  AppendVariant(list, code, index, value);
}

void AddFieldInt(FieldValueList* list, plat::DWORD code, int index, int number) {
  plat::Variant value{static_cast<plat::LONG>(number)};
  AppendVariant(list, code, index, value);
}

// Removes a suffix in which "$%" stands for any one of the disc words. Without that slot the
// pattern is taken literally.
plat::BOOL StripTitleSuffix(std::string* text, const char* pattern, plat::BOOL boundary) {
  if (!text || !pattern) return 0;
  // The single letter comes last: without a boundary check, "D" would match the end of "CD" and
  // leave the "C" behind.
  static const char* const kDiscWords[] = {"CD", "Disc", "Disk", "Disque", "D"};
  const std::string p(pattern);
  const std::size_t slot = p.find("$%");
  if (slot == std::string::npos) return TryStrip(text, p, boundary != 0) ? 1 : 0;
  for (const char* word : kDiscWords) {
    std::string filled = p;
    filled.replace(slot, 2, word);
    if (TryStrip(text, filled, boundary != 0)) return 1;
  }
  return 0;
}

// Takes a number from 1 to 256, in digits or as an English word up to twelve, off the end of the
// text. Both the text and the number are written only on success.
plat::BOOL TakeTrailingNumber(std::string* text, int* number) {
  if (!text || !number || text->empty()) return 0;
  if (text->back() >= '0' && text->back() <= '9') {
    std::size_t start = text->size();
    while (start > 0 && (*text)[start - 1] >= '0' && (*text)[start - 1] <= '9') --start;
    const std::string digits = text->substr(start);
    // Leading zeros aside, more than three digits is never a disc number (and cannot overflow).
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    // Refuses zero as well as years: "1999" has four significant digits, while "002" has one and
    // gives 2.
    if (firstNonZero == std::string::npos || digits.size() - firstNonZero > 3) return 0;
    const int value = std::atoi(digits.c_str() + firstNonZero);
    if (value < 1 || value > 256) return 0;
    text->resize(start);
    // One hyphen before the digits goes with them, so "CD-2" leaves "CD".
    if (!text->empty() && text->back() == '-') text->pop_back();
    TrimRight(text);
    *number = value;
    return 1;
  }
  static const char* const kWords[] = {"one", "two", "three", "four", "five", "six",
                                       "seven", "eight", "nine", "ten", "eleven", "twelve"};
  for (int i = 0; i < 12; ++i) {
    if (!EndsWithNoCase(*text, kWords[i])) continue;
    std::string rest = text->substr(0, text->size() - std::strlen(kWords[i]));
    // The word must follow something that is not a letter or digit: "Someone" does not end in a
    // disc number, and a title that is just "One" stays. No word in the list ends in another, so
    // giving up here misses no match.
    if (rest.empty() || plat::IsAsciiAlnum(rest.back())) return 0;
    TrimRight(&rest);
    *text = rest;
    *number = i + 1;
    return 1;
  }
  return 0;
}

// Works from the end inwards: suffix, number, prefix. "Live (Disc 2)" loses ")", then gives 2,
// then loses "(Disc" and ends as "Live". The title changes only if all three steps succeed, and a
// null list just means that the number is not recorded.
plat::BOOL StripDiscNumber(FieldValueList* list, std::string* title) {
  if (!title) return 0;
  struct Pair {
    const char* prefix;
    const char* suffix;
  };
  // Order matters: the bare disc word comes last, since for "Live, CD 2" it would match too but
  // leave the comma on the title.
  static const Pair kPairs[] = {
      {", $%", nullptr}, {",$%", nullptr}, {"- $%", nullptr}, {"-$%", nullptr},
      {"($%", ")"},      {"[$%", "]"},     {"( $%", ")"},     {"[ $%", "]"},
      {": $%", nullptr}, {":$%", nullptr}, {"(", "of 2)"},    {"(", "of 3)"},
      {"(", "of 4)"},    {"$%", nullptr},
  };
  std::string trimmed = *title;
  TrimRight(&trimmed);
  for (const Pair& pair : kPairs) {
    // Each try needs a fresh copy, as a failed one may already have cut off the suffix or the
    // number.
    std::string copy = trimmed;
    if (pair.suffix && !StripTitleSuffix(&copy, pair.suffix, 0)) continue;
    int number = 0;
    if (!TakeTrailingNumber(&copy, &number)) continue;
    if (!StripTitleSuffix(&copy, pair.prefix, 1)) continue;
    *title = copy;
    if (list) {
      AddFieldInt(list, kFieldNumInSet, 0, number);
      AddFieldInt(list, kFieldTotalInSet, 0, 256);
    }
    return 1;
  }
  return 0;
}

// Index 0 holds the values of the whole disc and tracks count from 1. Fields are only appended
// here; existing entries of the list are not looked up or replaced.
void ApplyXmcdToRecord(FieldValueList* list, const XmcdRecord& record, const char* category,
                       plat::UINT trackCount) {
  if (!list) return;
  std::string artist;
  std::string title;
  if (const std::string* dtitle = record.Find("DTITLE")) SplitArtistTitle(dtitle->c_str(), &artist, &title);
  if (!artist.empty()) {
    StripDiscNumber(list, &title);
  } else {
    // A title without an artist part serves as both, and no disc number is taken out of it.
    artist = title;
  }
  if (plat::EqualsAsciiNoCase(artist, "various") || plat::EqualsAsciiNoCase(artist, "various artists")) {
    AddFieldInt(list, kFieldVariousArtists, 0, 1);
    AddUtf8(list, kFieldArtist, 0, plat::LoadString(IDS_VARIOUS_ARTISTS));
  } else {
    AddFieldInt(list, kFieldVariousArtists, 0, 0);
    AddFieldText(list, kFieldArtist, 0, artist.c_str());
  }
  AddFieldText(list, kFieldTitle, 0, title.c_str());
  AddFieldText(list, kFieldCategory, 0, category ? category : "");

  for (plat::UINT i = 0; i < trackCount; ++i) {
    // The record numbers tracks from 0, so TTITLE0 fills index 1. A track's EXTT text is used only
    // if it also has a title.
    const std::string n = std::to_string(i);
    if (const std::string* ttitle = record.Find("TTITLE" + n)) {
      std::string trackArtist;
      std::string trackTitle;
      SplitArtistTitle(ttitle->c_str(), &trackArtist, &trackTitle);
      AddFieldText(list, kFieldTrack, static_cast<int>(i) + 1, trackTitle.c_str());
      AddFieldText(list, kFieldArtist, static_cast<int>(i) + 1, trackArtist.c_str());
      if (const std::string* extt = record.Find("EXTT" + n)) {
        AddFieldText(list, kFieldCddbNotes, static_cast<int>(i) + 1, extt->c_str());
      }
    }
  }
  if (const std::string* extd = record.Find("EXTD")) {
    if (!vlmimg::IsGeneratedComment(extd->c_str())) AddFieldText(list, kFieldCddbNotes, 0, extd->c_str());
  }
  if (record.hasRevision) AddFieldInt(list, kFieldRevision, 0, record.revision);
  if (const std::string* dyear = record.Find("DYEAR")) {
    const long year = std::strtol(dyear->c_str(), nullptr, 10);
    // The range keeps the offset from 1900 between 1 and 255, which fits the top byte: 2001 gives
    // 101, stored as 0x65000000. Text that is not a number reads as 0 and is left out.
    if (year > 1900 && year <= 2155) {
      const plat::DWORD packed = static_cast<plat::DWORD>(year - 1900) << 24;
      AddFieldInt(list, kFieldReleaseDate, 0, static_cast<int>(packed));
    }
  }
  if (const std::string* genre = record.Find("DGENRE")) {
    AddFieldText(list, kFieldGenre1, 0, genre->c_str());
    AddFieldText(list, kFieldGenre2, 0, "");
  }
}

// Returns the first entry with this code and index, so of duplicates the earliest wins. The
// pointer leads into the list's array and is no longer valid once an append has grown it or the
// list is freed.
const FieldValue* FindFieldValue(const FieldValueList* list, plat::DWORD code, int index) {
  if (!list) return nullptr;
  for (plat::UINT i = 0; i < list->count; ++i) {
    if (list->items[i].code == code && list->items[i].index == index) return &list->items[i];
  }
  return nullptr;
}

std::string FieldValueText(const FieldValue& item) {
  return plat::Variant(item.value).ToUtf8();
}

}  // namespace vlmapi
