// The artist dictionary's rows, its stream format, the article rule and the name changes.
#include "engine/artist_dictionary.h"

#include <algorithm>

#include "engine/field_codes.h"
#include "plat/bytes.h"
#include "plat/text/text.h"

namespace tarvik {

using plat::HRESULT;

namespace {

template <typename Char>
Char AsciiLower(Char c) {
  // Letters outside ASCII pass through unchanged, so the article tests don't depend on a locale.
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
bool EqualsNoCaseAscii(std::basic_string_view<Char> text, std::string_view lowerAscii) {
  if (text.size() != lowerAscii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (AsciiLower(text[i]) != static_cast<Char>(static_cast<unsigned char>(lowerAscii[i]))) return false;
  return true;
}

template <typename Char>
bool SortForm(std::basic_string_view<Char> name, std::basic_string<Char>* out) {
  // Whatever the case of the article in the name, the suffix is written as ", The": 'the who'
  // becomes 'who, The'. On false, *out keeps what it held.
  if (name.size() < 4 || !EqualsNoCaseAscii(name.substr(0, 4), "the ")) return false;
  out->assign(name.substr(4));
  for (char c : std::string_view(", The")) out->push_back(static_cast<Char>(c));
  return true;
}

// `count` UTF-16 units, little-endian.
bool ReadUnits(plat::ByteReader& in, std::uint32_t count, std::u16string* out) {
  // View checks the byte length against the input before the string is resized, so a damaged
  // length fails without a large allocation. The count is widened before doubling: in 32 bits,
  // 0x80000000 units would wrap to 0 bytes.
  plat::ByteView units;
  if (!in.View(2 * std::size_t(count), &units)) return false;
  out->resize(count);
  for (std::uint32_t i = 0; i < count; ++i) (*out)[i] = static_cast<char16_t>(plat::LoadLe16(units.data() + 2 * i));
  return true;
}

// Compares the name alone, so rows with equal names count as equivalent and a stable sort leaves
// them in stream order.
bool ByName(const ArtistNameEntry& a, const ArtistNameEntry& b) { return a.name < b.name; }

}  // namespace

bool MakeArticleSortForm(std::u16string_view name, std::u16string* sortForm) { return SortForm(name, sortForm); }

bool MakeArticleSortFormA(std::string_view name, std::string* sortForm) { return SortForm(name, sortForm); }

bool MakeArticleDisplayForm(std::u16string_view name, std::u16string* displayForm) {
  // In 'Who, the' the last five units are cut and 'Who' is left. A name that is just ", the" has
  // nothing in front of the article and is refused.
  if (name.size() <= 5 || !EqualsNoCaseAscii(name.substr(name.size() - 5), ", the")) return false;
  *displayForm = u"The " + std::u16string(name.substr(0, name.size() - 5));
  return true;
}

std::string UpperCaseAnsi(std::string_view text) {
  const std::u16string wide = plat::Utf8ToUtf16(text);
  std::u16string upper;
  upper.reserve(wide.size());
  for (char16_t c : wide) {
    // Upper case lies 0x20 lower in both ranges: 0xE9 becomes 0xC9. 0xF7 is the division sign, not
    // a letter. 0xDF and 0xFF stay as they are because their capitals lie outside Latin-1.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 0x20);
    upper.push_back(c);
  }
  return plat::Utf16ToUtf8(upper);
}

std::uint32_t ArtistIdFromName(std::string_view name, bool alreadyUpper) {
  const std::uint32_t hash = alreadyUpper ? HashFieldName(name) : HashFieldName(UpperCaseAnsi(name));
  // 100 is 0x64, so a hash of 0x12345678 gives 0x12345664. Names whose hashes differ in the low
  // byte alone get the same id.
  return (hash & 0xFFFFFF00u) | 100u;
}

std::vector<std::uint8_t> SerializeArtistDictionary(const ArtistDictionaryImage& image) {
  std::vector<std::uint8_t> out;
  plat::AppendLe32(out, kArtistDictionaryMagic);
  plat::AppendLe32(out, static_cast<std::uint32_t>(image.rows.size()));
  for (const ArtistNameEntry& row : image.rows) {
    // The length counts UTF-16 units, not bytes: a row for 'Who' takes 4 + 6 + 4 + 4 = 18 bytes.
    plat::AppendLe32(out, static_cast<std::uint32_t>(row.name.size()));
    for (char16_t c : row.name) plat::AppendLe16(out, c);
    plat::AppendLe32(out, row.id);
    plat::AppendLe32(out, row.flags);
  }
  plat::AppendLe32(out, image.lastSave);
  return out;
}

HRESULT ParseArtistDictionary(std::span<const std::uint8_t> bytes, ArtistDictionaryImage* image) {
  *image = {};
  plat::ByteReader in(plat::ByteView(bytes.data(), bytes.size()));
  std::uint32_t magic = 0, count = 0;
  if (!in.Le32(&magic)) return kArtistDictionaryShortRead;
  if (magic != kArtistDictionaryMagic) return kArtistDictionaryBadData;
  if (!in.Le32(&count)) return kArtistDictionaryShortRead;
  // A row takes at least 12 bytes: a count beyond that is damage, not a reason to allocate.
  if (count > in.remaining() / 12) return kArtistDictionaryShortRead;
  // Rows are read into a local image, so a return halfway through leaves the caller's image empty,
  // not partly filled.
  ArtistDictionaryImage read;
  read.rows.resize(count);
  bool sorted = true;
  for (std::uint32_t i = 0; i < count; ++i) {
    ArtistNameEntry& row = read.rows[i];
    std::uint32_t length = 0;
    if (!in.Le32(&length) || !ReadUnits(in, length, &row.name) || !in.Le32(&row.id) || !in.Le32(&row.flags))
      return kArtistDictionaryShortRead;
    // The comparison is strict, so two equal neighbours also count as unsorted and reach the step
    // that drops duplicates.
    if (i > 0 && !(read.rows[i - 1].name < row.name)) sorted = false;
  }
  if (in.remaining() >= 4) in.Le32(&read.lastSave);
  if (!sorted) {
    std::stable_sort(read.rows.begin(), read.rows.end(), ByName);
    // Binary search needs each name once; the first row of a name wins.
    auto same = [](const ArtistNameEntry& a, const ArtistNameEntry& b) { return a.name == b.name; };
    read.rows.erase(std::unique(read.rows.begin(), read.rows.end(), same), read.rows.end());
  }
  *image = std::move(read);
  return plat::S_OK;
}

// ---- CArtistDictionary: rows ----

std::size_t CArtistDictionary::Find(std::u16string_view name, bool* found) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), name,
                             [](const ArtistNameEntry& row, std::u16string_view n) { return row.name < n; });
  *found = it != rows_.end() && it->name == name;
  return static_cast<std::size_t>(it - rows_.begin());
}

// The pointer leads into rows_: inserting or erasing rows can invalidate it.
const ArtistNameEntry* CArtistDictionary::Lookup(std::u16string_view name) const {
  bool found = false;
  const std::size_t at = Find(name, &found);
  return found ? &rows_[at] : nullptr;
}

void CArtistDictionary::Insert(std::u16string_view name, std::uint32_t id, std::uint32_t flags) {
  bool found = false;
  const std::size_t at = Find(name, &found);
  if (found) return;
  // Inserting at the place Find gave keeps rows_ sorted, which its binary search depends on.
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), ArtistNameEntry{std::u16string(name), id, flags});
}

std::vector<ArtistNameEntry> CArtistDictionary::NamesOf(std::uint32_t id) const {
  std::vector<ArtistNameEntry> out;
  for (const ArtistNameEntry& row : rows_)
    if (row.id == id) out.push_back(row);
  return out;
}

namespace {

// The name itself when it carries `flag`, else the first name of its artist that does, else
// the name itself.
std::u16string NameWithFlag(const std::vector<ArtistNameEntry>& rows, const ArtistNameEntry& row, std::uint32_t flag) {
  if (row.flags & flag) return row.name;
  // Rows are ordered by name, not by id, so finding an artist's other names takes a scan of the
  // whole list.
  for (const ArtistNameEntry& other : rows)
    if (other.id == row.id && (other.flags & flag)) return other.name;
  return row.name;
}

}  // namespace

bool CArtistDictionary::GetSortName(std::u16string_view name, std::u16string* out) const {
  if (name.empty()) return false;
  const ArtistNameEntry* row = Lookup(name);
  // A name without a row still sorts by the article rule. A name with a row takes its flagged sort
  // name, and the rule is not applied.
  if (!row) return MakeArticleSortForm(name, out);
  *out = NameWithFlag(rows_, *row, kArtistSortName);
  return true;
}

bool CArtistDictionary::GetDisplayName(std::u16string_view name, std::u16string* out) const {
  if (name.empty()) return false;
  const ArtistNameEntry* row = Lookup(name);
  if (!row) return false;
  *out = NameWithFlag(rows_, *row, kArtistDisplayName);
  return true;
}

// ---- CArtistDictionary: changing names ----

HRESULT CArtistDictionary::MergeNames(bool apply, std::uint32_t id, const std::vector<ArtistNameRequest>& rows,
                                      std::vector<plat::LONG>* results) {
  // With apply false this is a dry run that fills results and reports conflicts but leaves rows_
  // alone; with apply true it carries out the same requests and takes conflicting names over.
  bool changed = false, displayConflict = false, aliasConflict = false;
  results->assign(rows.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ArtistNameRequest& req = rows[i];
    bool found = false;
    // Looked up afresh for each request, because an earlier Insert may have shifted the rows.
    std::size_t at = Find(req.name, &found);
    if (!found) {
      changed = true;
      if (apply) Insert(req.name, id, req.flags);
      continue;
    }
    if (rows_[at].id == id) {
      if (rows_[at].flags == req.flags) {
        (*results)[i] = 1;
        continue;
      }
      changed = true;
      if (apply) rows_[at].flags = req.flags;
      continue;
    }
    // Both are read before the takeover below overwrites the row's id and flags.
    const std::uint32_t owner = rows_[at].id;
    const bool isDisplay = (rows_[at].flags & kArtistDisplayName) != 0;
    if (!apply) {
      (*results)[i] = isDisplay ? plat::VLM_E_NAME_IS_DISPLAYNAME : plat::VLM_E_NAME_IS_ALIAS;
      (isDisplay ? displayConflict : aliasConflict) = true;
      continue;
    }
    if (isDisplay) {
      // The other artist is taken over whole: its names become aliases of this one.
      for (ArtistNameEntry& row : rows_) {
        if (row.id != owner) continue;
        row.id = id;
        row.flags = 0;
        // SetNames drops names of this artist that were not requested; listing the taken-over ones
        // here is what lets them stay as aliases.
        if (row.name != req.name) moved_.push_back(row.name);
      }
    } else if (rows_[at].flags == kArtistSortName) {
      // The other artist loses its sort name; its display name sorts from now on.
      for (ArtistNameEntry& row : rows_)
        if (row.id == owner && (row.flags & kArtistDisplayName)) row.flags |= kArtistSortName;
    }
    rows_[at].id = id;
    rows_[at].flags = req.flags;
    changed = true;
  }
  // With both kinds of conflict the display name code is returned. The applying pass sets neither
  // flag, so it ends in S_OK or S_FALSE.
  if (displayConflict) return plat::VLM_E_NAME_IS_DISPLAYNAME;
  if (aliasConflict) return plat::VLM_E_NAME_IS_ALIAS;
  return changed ? plat::S_OK : plat::S_FALSE;
}

// Runs MergeNames dry first, then for real, and finally removes the artist's rows that were not
// requested. An empty request list therefore removes all names of the artist.
HRESULT CArtistDictionary::SetNames(bool force, std::uint32_t id, const std::vector<ArtistNameRequest>& rows,
                                    std::vector<plat::LONG>* results) {
  moved_.clear();
  HRESULT hr = MergeNames(false, id, rows, results);
  if (plat::FAILED(hr) && !force) return hr;
  // S_FALSE means no request adds or changes a row, so the second pass is skipped. When it runs,
  // it resets results, and conflict codes from the dry run are gone.
  if (hr != plat::S_FALSE) hr = MergeNames(true, id, rows, results);
  auto keep = [&](const ArtistNameEntry& row) {
    if (row.id != id) return true;
    for (const ArtistNameRequest& req : rows)
      if (req.name == row.name) return true;
    return std::find(moved_.begin(), moved_.end(), row.name) != moved_.end();
  };
  // The stable partition keeps the remaining rows in name order; an unstable one could break the
  // binary search in Find.
  const auto removed = std::stable_partition(rows_.begin(), rows_.end(), keep);
  if (removed != rows_.end()) {
    rows_.erase(removed, rows_.end());
    // A removal alone is a change too, even if the merge found nothing to do.
    hr = plat::S_OK;
  }
  moved_.clear();
  return hr;
}

HRESULT CArtistDictionary::RemoveArtist(std::u16string_view name) {
  const ArtistNameEntry* row = Lookup(name);
  if (!row || row->id == 0) return plat::S_FALSE;
  // The id is copied first because row points into the vector that the erase rearranges.
  const std::uint32_t id = row->id;
  std::erase_if(rows_, [id](const ArtistNameEntry& r) { return r.id == id; });
  return plat::S_OK;
}

}  // namespace tarvik
