// The rules by which one record adds values to a field index.
#include "engine/index_contributions.h"

#include <vector>

#include "engine/artist_dictionary.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "plat/text/compare.h"
#include "plat/text/text.h"
#include "vlmimg/credits.h"

namespace tarvik {
namespace {

constexpr std::uint32_t kArtistsList = 0x403572B4;
constexpr std::uint32_t kComposerFlag = 0x69863143;
// The one code for which hidden records still contribute; see IndexRecordValues.
constexpr std::uint32_t kArtistCountry = 0xBB6BF04A;
constexpr std::uint32_t kReadFlags = kReadDictionaryAsLoaded;

// Carries the target of one contribution, so that the helpers need not know whether the index
// takes whole values or initials. The index is borrowed. With kIndexInitials the group is not
// passed on.
struct Adder {
  CFieldIndex* index;
  std::uint32_t flags;
  std::uint32_t id;
  void Add(const plat::VARIANT& v, std::int32_t group = 0) const {
    if (flags & kIndexInitials)
      index->AddInitial(v, id);
    else
      index->AddValue(v, group, id);
  }
  void AddText(const std::string& text) const { Add(plat::Variant(std::string_view(text))); }
};

// A failed read, a blank text and the integer 0 all read as no value.
plat::Variant Read(CCatalogRecord* record, std::uint32_t code, int at) {
  plat::Variant v;
  // A fresh empty variant is returned even if the failed call left something in v, so callers need
  // to test for VT_EMPTY alone.
  if (plat::FAILED(record->GetFieldValue(code, at, &v, kReadFlags)) || IsBlankIndexValue(v)) return plat::Variant();
  return v;
}

// These codes index a whole list, whatever role each person has. Fields for a single role go
// through FindCreditMapping instead.
bool IsCreditList(std::uint32_t code) {
  return code == kFieldAuthorCredits || code == kFieldProductionCredits || code == 0x3482B4AE ||
         code == 0x56C84FD4 || code == 0x2648F558;
}

// Compares without regard to case, so the first spelling met is the one that gets indexed.
bool SeenNoCase(const std::vector<std::string>& seen, const std::string& name) {
  for (const std::string& s : seen)
    if (plat::CompareNoCase(s, name) == 0) return true;
  return false;
}

// The list as the record shows it: people entered per track only live in per-track fields until
// the merge folds them in, and they must be indexed like everyone in the stored list.
vlmimg::CCreditArray ReadCredits(CCatalogRecord* record, std::uint32_t listCode) {
  // A failed read leaves the array empty, so callers see a record without credits and not an
  // error.
  vlmimg::CCreditArray credits;
  plat::Variant blob;
  if (plat::SUCCEEDED(record->GetFieldValue(listCode, 0, &blob, kReadFlags)))
    vlmimg::VariantToCredits(&blob, &credits);
  return credits;
}

// Calls AddValue directly, so whole names are added whatever the flags say. A record without named
// credits adds nothing, unlike in AddSinglePerson. Names "Abc", "ABC" and "" add the single value
// "Abc".
void AddCreditList(CCatalogRecord* record, std::uint32_t code, const Adder& add) {
  std::vector<std::string> seen;
  for (const vlmimg::CCredit& c : ReadCredits(record, code)) {
    if (c.name.empty() || SeenNoCase(seen, c.name)) continue;
    seen.push_back(c.name);
    add.index->AddValue(plat::Variant(std::string_view(c.name)), 0, add.id);
  }
}

// Adds the people of one role from a list, each once. What counts as a repeat depends on the
// index: the same initial when it holds initials, else the same name without regard to case.
void AddSinglePerson(CCatalogRecord* record, std::uint32_t listCode, int role, const Adder& add) {
  std::vector<std::string> seen;
  std::vector<plat::LONG> initials;
  for (const vlmimg::CCredit& c : ReadCredits(record, listCode)) {
    if (c.role != role || c.name.empty()) continue;
    plat::Variant name{std::string_view(c.name)};
    if (add.flags & kIndexInitials) {
      // Uses the index's own word list. Two names with the same initial would otherwise add this
      // record twice under one entry.
      const plat::LONG initial = collation::GetSortInitial(&name, add.index->Words());
      bool known = false;
      for (plat::LONG i : initials) known = known || i == initial;
      if (known) continue;
      initials.push_back(initial);
    } else {
      if (SeenNoCase(seen, c.name)) continue;
      seen.push_back(c.name);
    }
    add.Add(name);
  }
  // A call fills just one of the two vectors, so both being empty means that nobody had this role.
  // The blank entry keeps the record in the index.
  if (seen.empty() && initials.empty()) add.Add(plat::Variant());
}

// Adds the names of an artists list ("a|b\tmore|c"); false when the list is blank.
bool AddArtistsList(const IndexContext& ctx, const plat::Variant& list, bool sortNames, const Adder& add) {
  // False tells the caller to fall back to the plain artist field; Read has already turned a blank
  // list into an empty variant.
  if (list.vt != plat::VT_BSTR) return false;
  const std::string text = list.ToUtf8();
  std::size_t start = 0;
  // For "a|b" the start moves 0, 2, 4 and the loop ends past size 3. With "a|" the last piece is
  // empty and is skipped. Both separators are ASCII, so cutting UTF-8 bytes there cannot split a
  // character.
  while (start <= text.size()) {
    std::size_t end = text.find('|', start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    start = end + 1;
    // Only the part before the tab is a name: "b\tmore" is indexed as "b".
    if (const std::size_t tab = piece.find('\t'); tab != std::string::npos) piece.resize(tab);
    if (piece.empty()) continue;
    std::u16string sortName;
    // Without a dictionary, or without a sort name for this artist, the name is indexed as
    // written.
    if (sortNames && ctx.artists && ctx.artists->GetSortName(plat::Utf8ToUtf16(piece), &sortName))
      piece = plat::Utf16ToUtf8(sortName);
    add.AddText(piece);
  }
  return true;
}

bool IsArtistCode(std::uint32_t code) { return code == kFieldArtist || code == kFieldArtistSort; }
bool IsComposerCode(std::uint32_t code) { return code == kFieldComposer || code == kFieldComposerSort; }

void AddTrackValues(const IndexContext& ctx, CCatalogRecord* record, std::uint32_t code, const Adder& add) {
  // A track count that is missing or not an integer gives 0 tracks, so nothing is added. Tracks
  // are numbered from 1, because position 0 addresses the album itself.
  const plat::Variant count = Read(record, kFieldTrackCount, 0);
  const int tracks = count.vt == plat::VT_I4 ? count.lVal : 0;
  for (int t = 1; t <= tracks && t <= kMaxTrackCount; ++t) {
    const plat::Variant v = Read(record, code, t);
    // A blank artist or composer on a track adds nothing, and its artists list is not consulted.
    // Any other blank field goes on to add a blank entry.
    if (v.vt == plat::VT_EMPTY && (IsArtistCode(code) || IsComposerCode(code))) continue;
    if (IsArtistCode(code) && AddArtistsList(ctx, Read(record, kArtistsList, t), code == kFieldArtistSort, add))
      continue;
    add.Add(v);
  }
}

void AddDiscValue(const IndexContext& ctx, CCatalogRecord* record, std::uint32_t code, const Adder& add) {
  if (code == kFieldDateAddedText) {
    const plat::Variant added = Read(record, kFieldDateAdded, 0);
    // The group number serves as both the value and the group. A missing date is passed as 0 and
    // lands in the last group.
    const std::int32_t g = DateAddedGroup(added.vt == plat::VT_I4 ? added.lVal : 0, ctx.stamp);
    add.Add(plat::Variant(static_cast<plat::LONG>(g)), g);
    return;
  }
  plat::Variant v = Read(record, code, 0);
  if (code == kFieldGenre) {
    const plat::Variant second = Read(record, kFieldGenre2, 0);
    if (v.vt != plat::VT_EMPTY) add.Add(v);
    // Compares by the index's own words and order, so two genres that rank equal there add one
    // entry. "Rock" with a blank second genre adds "Rock" alone, and two blanks add one blank
    // entry.
    const bool differs = CompareIndexValues(v, second, add.index->Words(), add.index->Order()) != 0;
    if (second.vt != plat::VT_EMPTY && differs) add.Add(second);
    if (v.vt == plat::VT_EMPTY && second.vt == plat::VT_EMPTY) add.Add(v);
    return;
  }
  if (code == kFieldFormat && v.vt == plat::VT_EMPTY) v = plat::Variant("CD");
  if (IsArtistCode(code)) {
    // Read turns 0 into no value, so VT_I4 here means a non-zero flag. The flag wins over the
    // artists list, which is then not read.
    const plat::Variant various = Read(record, kFieldVariousArtists, 0);
    if (various.vt == plat::VT_I4) {
      v = plat::Variant(std::string_view(ctx.variousArtists));
    } else if (AddArtistsList(ctx, Read(record, kArtistsList, 0), code == kFieldArtistSort, add)) {
      return;
    }
  }
  if (IsComposerCode(code) && Read(record, kComposerFlag, 0).vt == plat::VT_I4)
    v = plat::Variant(std::string_view(ctx.composerFlagText));
  add.Add(v);
}

}  // namespace

std::int32_t DateAddedGroup(std::int32_t added, std::time_t stamp) {
  if (added == 0) return 0x7FFFFFFF;
  std::tm then{}, now{};
  // Going through uint32 keeps times past 2038 positive: a stored -1 becomes 4294967295 and not a
  // moment before 1970.
  const std::time_t t = static_cast<std::time_t>(static_cast<std::uint32_t>(added));
  if (!localtime_r(&t, &then) || !localtime_r(&stamp, &now)) return 0x7FFFFFFF;
  if (then.tm_year == now.tm_year && then.tm_mon == now.tm_mon) return then.tm_mday == now.tm_mday ? 0 : 1;
  // Later months get smaller numbers, so ascending order runs from newest to oldest. May 2023
  // gives 122801 - 24276 - 5 = 98520 and April 2023 gives 98521. The step holds across years:
  // January 2023 is 98524, December 2022 is 98525.
  return 122801 - 12 * (then.tm_year + 1900) - (then.tm_mon + 1);
}

void IndexRecordValues(const IndexContext& ctx, bool hidden, std::uint32_t code, std::uint32_t flags,
                       std::uint32_t kind, CCatalogRecord* record, std::uint32_t id, CFieldIndex* index) {
  if (hidden && code != kArtistCountry) return;
  const Adder add{index, flags, id};
  // Credit lists and single-role fields are settled first and return without looking at kind. For
  // the rest both bits may be set, and the record then adds its track values and its album value.
  if (IsCreditList(code)) return AddCreditList(record, code, add);
  std::uint32_t listCode = 0;
  int role = 0;
  if (FindCreditMapping(code, &listCode, &role)) return AddSinglePerson(record, listCode, role, add);
  if (kind & kIndexTrackValues) AddTrackValues(ctx, record, code, add);
  if (kind & kIndexDiscValue) AddDiscValue(ctx, record, code, add);
}

}  // namespace tarvik
