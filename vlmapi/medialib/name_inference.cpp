/*
 * Derives artist, album, year and disc number from media folder names, decides between a tag value
 * and a name value, and puts a folder's files in track order. ReadFolderNames reads the name by a
 * fixed or the automatic pattern; both can step from a disc folder to the folder above it, whose
 * name then supplies the album. MergeName settles one pair of strings at a time. OrderMediaTracks
 * strips number prefixes from the titles, picks one source of sort keys and reorders the caller's
 * array in place. DetectDiscSet looks on the file system for sibling folders, so results there
 * depend on what exists on disk.
 */
#include "medialib/name_inference.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "plat/text/ascii.h"

namespace vlmapi {
namespace {

constexpr std::string_view kSeparator = " - ";
constexpr long long kNumberCap = 1000000000000LL;  // leading numbers saturate here

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsAsciiPunct(char c) { return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E); }

std::string Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::size_t LeadingDigits(std::string_view s, std::size_t from = 0) {
  std::size_t i = from;
  while (i < s.size() && plat::IsAsciiDigit(s[i])) ++i;
  return i - from;
}

long long LeadingNumber(std::string_view s, std::size_t from = 0) {
  long long value = 0;
  // The cap is applied after each digit, and the cap times ten plus nine still fits a long long,
  // so a long run of digits cannot overflow.
  for (std::size_t i = from; i < s.size() && plat::IsAsciiDigit(s[i]); ++i) value = std::min(value * 10 + (s[i] - '0'), kNumberCap);
  return value;
}

// Four characters holding a year of 1900-2100.
bool IsYearText(std::string_view s) {
  if (s.size() != 4 || LeadingDigits(s) == 0) return false;
  const long long year = LeadingNumber(s);
  // The lower bound also rejects text that is not all digits: "199x" reads as 199, and three
  // digits or fewer never reach 1900.
  return year >= 1900 && year <= 2100;
}

// Four characters "19" or "20" followed by two digits.
bool IsCenturyYear(std::string_view s) {
  // Covers 1900 to 2099, whereas IsYearText also accepts 2100.
  return s.size() == 4 && (s.substr(0, 2) == "19" || s.substr(0, 2) == "20") && plat::IsAsciiDigit(s[2]) &&
         plat::IsAsciiDigit(s[3]);
}

bool SplitAtSeparator(const std::string& name, std::string* left, std::string* right) {
  // The first separator splits, so "A - B - C" gives "A" and "B - C". The outputs stay untouched
  // when there is none, and neither may be the same string as name, which is read again for the
  // right part.
  const std::size_t pos = name.find(kSeparator);
  if (pos == std::string::npos) return false;
  *left = name.substr(0, pos);
  *right = name.substr(pos + kSeparator.size());
  return true;
}

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  // The overload with an error code turns a failed lookup into false instead of an exception.
  return std::filesystem::is_directory(path, ec);
}

std::string NameOf(const std::string& path) {
  std::string parent, name;
  SplitFolderPath(path, &parent, &name);
  return name;
}

// The album folder under examination, which moves one level up when it is a disc of a set.
struct AlbumFolder {
  std::string path;
  std::string parent;
  std::string name;

  explicit AlbumFolder(const std::string& folder) : path(folder) { SplitFolderPath(folder, &parent, &name); }
  // The new object is complete before the assignment overwrites parent, the string it is built
  // from.
  void MoveUp() { *this = AlbumFolder(parent); }
  std::string ArtistFolderName() const { return NameOf(parent); }
};

bool TakeDiscSet(AlbumFolder* folder, FolderNames* out) {
  int number = 0, count = 0;
  if (!DetectDiscSet(folder->parent, folder->name, &number, &count)) return false;
  // The subtitle has to be copied before MoveUp, which replaces the disc folder's name with that
  // of the folder above.
  out->discSubtitle = folder->name;
  out->discNumber = number;
  out->discCount = count;
  folder->MoveUp();
  return true;
}

// Tells ReadAutomaticPattern how to go on: kArtistAlbum is final because both names are set, while
// the other two lead to a second reading.
enum class Step { kNoSeparator, kYearFirst, kArtistAlbum };

// One reading of the automatic pattern: "Artist - Album (year)", "year - rest" or a plain name.
Step ReadAutomatic(std::string* name, FolderNames* out) {
  std::string left, right;
  if (!SplitAtSeparator(*name, &left, &right)) {
    TakeTrailingYear(name, &out->year);
    return Step::kNoSeparator;
  }
  if (IsCenturyYear(left)) {
    // A year found by an earlier reading is kept.
    if (out->year.empty()) out->year = left;
    *name = right;
    return Step::kYearFirst;
  }
  out->artist = left;
  out->album = right;
  out->year.clear();
  TakeTrailingYear(&out->album, &out->year);
  return Step::kArtistAlbum;
}

void ReadAutomaticPattern(AlbumFolder folder, bool discSets, FolderNames* out) {
  std::string name = folder.name;
  const Step first = ReadAutomatic(&name, out);
  if (first == Step::kArtistAlbum) return;
  // The first reading may have cut a trailing year off the name, so the disc check uses the
  // shortened name: "CD1 (1999)" is tested as "CD1". The check runs on a copy, and folder changes
  // only if a set is found.
  if (first == Step::kNoSeparator && discSets) {
    AlbumFolder named = folder;
    named.name = name;
    if (TakeDiscSet(&named, out)) {
      folder = named;
      name = folder.name;
    }
  }
  // Reads what is left: the rest after a leading year, or the name of the folder above a disc.
  // "1999 - Album" arrives here as "Album" with the year already stored, and the artist then comes
  // from the parent folder.
  if (ReadAutomatic(&name, out) == Step::kArtistAlbum) return;
  out->album = name;
  out->artist = folder.ArtistFolderName();
}

// "artist - rest": the artist and what follows; without a separator the name is both.
std::string TakeArtist(const std::string& name, FolderNames* out) {
  std::string left, right;
  if (!SplitAtSeparator(name, &left, &right)) {
    out->artist = name;
    return name;
  }
  out->artist = left;
  return right;
}

void ReadFixedPattern(AlbumFolder folder, int pattern, bool discSets, FolderNames* out) {
  // Must run before the name is copied, because for a disc folder the pattern applies to the
  // folder above it.
  if (discSets) TakeDiscSet(&folder, out);
  std::string name = folder.name;
  std::string left, right;
  switch (pattern) {
    case 1:
      // Pattern 1 is pattern 3 with a trailing year, which must be gone from the name before the
      // shared code stores it as the album.
      TakeTrailingYear(&name, &out->year);
      [[fallthrough]];
    case 3:
      out->album = name;
      out->artist = folder.ArtistFolderName();
      break;
    case 2:
      // "1999 - Album" splits into year and album; if the left part is no year, as in "Live -
      // Album", the whole name stays the album.
      if (SplitAtSeparator(name, &left, &right) && IsYearText(left)) {
        out->year = left;
        out->album = right;
      } else {
        out->album = name;
      }
      out->artist = folder.ArtistFolderName();
      break;
    case 4:
      // The year goes first, so "Artist - Album (1999)" leaves "Artist - Album" for TakeArtist and
      // the album carries no parentheses.
      TakeTrailingYear(&name, &out->year);
      out->album = TakeArtist(name, out);
      break;
    case 6:
      out->album = TakeArtist(name, out);
      break;
    case 5: {
      // For "Artist - 1999 - Album" the rest is "1999 - Album", which is split a second time.
      const std::string rest = TakeArtist(name, out);
      if (SplitAtSeparator(rest, &left, &right) && IsYearText(left)) {
        out->year = left;
        out->album = right;
      } else {
        out->album = rest;
      }
      break;
    }
    case 7: {
      const std::size_t open = name.find('(');
      // The form is "Artist (1999) Album". A name that starts with the parenthesis has no artist
      // part, and as with a missing parenthesis, artist, album and year stay empty.
      if (open == std::string::npos || open < 1) break;
      const std::size_t close = name.find(')', open + 1);
      if (close == std::string::npos) break;
      const std::string between = name.substr(open + 1, close - open - 1);
      if (IsYearText(between)) out->year = between;
      out->artist = Trimmed(std::string_view(name).substr(0, open));
      out->album = Trimmed(std::string_view(name).substr(close + 1));
      break;
    }
    default:
      break;
  }
}

// ---- Track order ----

// "Track", one optional blank and only digits (none allowed): the number (0 without digits).
bool ReadTrackTitle(const std::string& title, long long* number) {
  if (!plat::StartsWithAsciiNoCase(title, "track")) return false;
  std::size_t i = 5;
  if (i < title.size() && title[i] == ' ') ++i;
  // The digits must reach the end: "Track 07" has 2 digits in 2 remaining characters and passes,
  // "Track 7b" has 1 in 2 and fails. A bare "Track" passes with 0 in 0.
  if (LeadingDigits(title, i) != title.size() - i) return false;
  *number = LeadingNumber(title, i);
  return true;
}

std::size_t CommonPrefixLength(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// How many of the separator's leading characters are separator characters.
std::size_t SeparatorLength(std::string_view separator) {
  std::size_t s = 0;
  while (s < separator.size() && std::string_view(" )-._").find(separator[s]) != std::string_view::npos) ++s;
  return s;
}

// Strips the number prefix shared by every text: the digits (where `numberEnd` says they end), then
// as many separator characters as all texts share. False (nothing changed) unless every text
// begins with a digit. `wholeFirst`: the first text's rest is the separator candidate as a whole
// (up to 15 characters), not only up to its first letter.
bool StripNumberPrefixes(std::vector<std::string*> texts, const std::vector<std::size_t>& numberEnd, bool wholeFirst) {
  for (const std::string* t : texts)
    if (t->empty() || !plat::IsAsciiDigit((*t)[0])) return false;
  // Needs at least one text; OrderMediaTracks ensures this by returning early for an empty list.
  const std::string_view first = std::string_view(*texts[0]).substr(numberEnd[0]);
  std::size_t length = 0;
  if (wholeFirst) {
    length = std::min<std::size_t>(first.size(), 15);
  } else {
    while (length < first.size() && length < 15 && (IsBlank(first[length]) || IsAsciiPunct(first[length]))) ++length;
  }
  std::string_view separator = first.substr(0, length);
  for (std::size_t i = 1; i < texts.size(); ++i)
    separator = separator.substr(0, CommonPrefixLength(separator, std::string_view(*texts[i]).substr(numberEnd[i])));
  // Given "01 - Intro" and "02 - Outro", the shared separator is " - ", so 2 digits and 3
  // characters go and "Intro" and "Outro" remain. The length is taken now because separator is a
  // view into the first text, which the next loop rewrites.
  const std::size_t s = SeparatorLength(separator);
  for (std::size_t i = 0; i < texts.size(); ++i) *texts[i] = texts[i]->substr(std::min(texts[i]->size(), numberEnd[i] + s));
  return true;
}

void SelectionSort(MediaFileInfo* files, std::vector<long long> keys) {
  const std::size_t count = keys.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < count; ++j)
      if (keys[j] < keys[best]) best = j;
    if (best != i) {
      // Files and keys are swapped together so that each key stays with its file. There is at most
      // one swap per position.
      std::swap(files[i], files[best]);
      std::swap(keys[i], keys[best]);
    }
  }
}

// Numbers right after the beginning all file names share; false when there is no such beginning
// or the numbers are missing or repeat.
bool NumbersAfterCommonBeginning(const MediaFileInfo* files, std::size_t count, std::vector<long long>* keys) {
  std::string_view common = files[0].fileName;
  // The shared beginning may take in leading digits: "song01" and "song02" share "song0" and yield
  // 1 and 2, while adding "song10" shortens it to "song" and yields 1, 2 and 10.
  for (std::size_t i = 1; i < count; ++i) common = common.substr(0, CommonPrefixLength(common, files[i].fileName));
  if (common.empty()) return false;
  keys->clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = files[i].fileName;
    // Also rejects a single file, whose whole name is the common beginning.
    if (name.size() <= common.size() || !plat::IsAsciiDigit(name[common.size()])) return false;
    keys->push_back(LeadingNumber(name, common.size()));
  }
  // Sorting a copy brings repeats side by side while keys stays in file order, as SelectionSort
  // needs it.
  std::vector<long long> sorted = *keys;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

}  // namespace

void SplitFolderPath(const std::string& path, std::string* parent, std::string* name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // "/music" gives an empty parent rather than "/"; joining parent, "/" and name restores the
  // path, which is how DetectDiscSet builds its sibling paths.
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    *parent = "";
    *name = p;
  } else {
    *parent = p.substr(0, slash);
    *name = p.substr(slash + 1);
  }
}

bool TakeTrailingYear(std::string* name, std::string* year) {
  const std::string& n = *name;
  const std::size_t size = n.size();
  // At least one character must precede the parentheses, so a folder named just "(1999)" keeps its
  // name.
  if (size <= 6 || n[size - 1] != ')' || n[size - 6] != '(') return false;
  const std::string_view digits = std::string_view(n).substr(size - 5, 4);
  if (!IsCenturyYear(digits)) return false;
  *year = std::string(digits);
  // For "Album (1999)" the size is 12, so keep starts at 6 and drops to 5 past the blank, leaving
  // "Album".
  std::size_t keep = size - 6;
  while (keep > 0 && IsBlank(n[keep - 1])) --keep;
  name->resize(keep);
  return true;
}

bool DetectDiscSet(const std::string& parent, const std::string& name, int* number, int* count) {
  if (name.empty() || name.size() > 6) return false;
  std::size_t digits = 0;
  while (digits < name.size() && plat::IsAsciiDigit(name[name.size() - 1 - digits])) ++digits;
  // More than two digits is no disc number, which keeps folders named by a year, such as "1999",
  // out.
  if (digits == 0 || digits > 2) return false;
  const std::string base = name.substr(0, name.size() - digits);
  const int disc = static_cast<int>(LeadingNumber(name, name.size() - digits));
  if (disc == 0) return false;
  const auto exists = [&](int n) {
    // Tries "CD2" first and then "CD02", so a set may mix both spellings.
    if (IsDirectory(parent + "/" + base + std::to_string(n))) return true;
    char twoDigits[16];
    std::snprintf(twoDigits, sizeof twoDigits, "%02d", n);
    return n < 10 && IsDirectory(parent + "/" + base + twoDigits);
  };
  // Disc 3 needs discs 2 and 1 beside it. Disc 1 has none before it and needs disc 2 instead, so a
  // lone "CD1" is not a set.
  if (disc != 1) {
    for (int n = disc - 1; n >= 1; --n)
      if (!exists(n)) return false;
  } else if (!exists(2)) {
    return false;
  }
  int discs = disc == 1 ? 2 : disc;
  // Counts up to the first gap: with CD1 to CD4 present, 5 is missing and the count is 4. For disc
  // 1 the search starts at 3, since 2 was just confirmed.
  for (int n = disc == 1 ? 3 : 1; n < 100; ++n)
    if (!exists(n)) {
      discs = n - 1;
      break;
    }
  *number = disc;
  *count = discs;
  return true;
}

void ReadFolderNames(const std::string& folder, int namePattern, plat::DWORD scanFlags, FolderNames* out) {
  *out = FolderNames();
  if (!(scanFlags & SCAN_FILE_NAMES)) return;
  const bool discSets = !(scanFlags & SCAN_NO_DISC_SETS);
  const AlbumFolder album(folder);
  // A pattern number outside 1 to 7 selects the automatic pattern.
  if (namePattern >= 1 && namePattern <= 7) ReadFixedPattern(album, namePattern, discSets, out);
  else ReadAutomaticPattern(album, discSets, out);
  if (scanFlags & SCAN_UNDERSCORES) {
    // Only artist and album change; the disc subtitle keeps its underscores.
    std::replace(out->artist.begin(), out->artist.end(), '_', ' ');
    std::replace(out->album.begin(), out->album.end(), '_', ' ');
  }
}

void MergeName(std::string* target, const std::string& candidate, plat::BOOL discFlag, int discNumber) {
  if (target->empty()) {
    *target = candidate;
    return;
  }
  // A name that tells nothing never erases what a tag said.
  if (*target == candidate || candidate.empty()) return;
  // Signed sizes let the limit below go negative for a short tag instead of wrapping round to a
  // huge value.
  const long long targetSize = static_cast<long long>(target->size());
  const long long candidateSize = static_cast<long long>(candidate.size());
  if (targetSize < candidateSize && candidate.compare(0, target->size(), *target) == 0) {
    *target = candidate;  // a cut-off tag
    return;
  }
  if (discFlag) {
    // "Album (Disc 2)" in the tag, "Album" as the folder of the set: the folder's name wins.
    const std::string number = std::to_string(discNumber);
    for (const std::string_view suffix : {"", "]", ")", "}"}) {
      const std::string ending = number + std::string(suffix);
      const long long limit = targetSize - static_cast<long long>(suffix.size()) - static_cast<long long>(number.size());
      // For "Album (Disc 2)" and disc 2 the ending "2)" matches; the limit is 14 - 1 - 1 = 12, and
      // "Album" with 5 characters is below it.
      if (candidateSize < limit && target->size() >= ending.size() &&
          target->compare(target->size() - ending.size(), ending.size(), ending) == 0) {
        *target = candidate;
        return;
      }
    }
  }
  // "Greatest H.." gives way to "greatest hits": the part before the dots is compared without
  // regard to case, unlike the cut-off check above.
  if (targetSize < candidateSize && targetSize >= 2 && target->compare(target->size() - 2, 2, "..") == 0 &&
      plat::EqualsAsciiNoCase(std::string_view(*target).substr(0, target->size() - 2),
                              std::string_view(candidate).substr(0, target->size() - 2))) {
    *target = candidate;  // an abbreviated tag
  }
}

void OrderMediaTracks(plat::BOOL allTracksNumbered, MediaFileInfo* files, int count) {
  if (!files || count <= 0) return;
  const std::size_t n = static_cast<std::size_t>(count);
  std::vector<long long> numbers(n, 0);
  bool haveNumbers = true;
  for (std::size_t i = 0; i < n && haveNumbers; ++i) haveNumbers = ReadTrackTitle(files[i].title, &numbers[i]);
  if (haveNumbers) {
    // Titles such as "Track 3" hold nothing but the number, which is now in numbers.
    for (std::size_t i = 0; i < n; ++i) files[i].title.clear();
  } else {
    std::vector<std::string*> titles;
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < n; ++i) {
      titles.push_back(&files[i].title);
      ends.push_back(LeadingDigits(files[i].title));
    }
    // The result is ignored: this only cleans the titles, and their numbers are not used for
    // sorting.
    StripNumberPrefixes(titles, ends, false);
  }

  std::vector<std::string*> nameTitles;
  std::vector<std::size_t> ends;
  std::vector<long long> nameNumbers;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& t = files[i].nameTitle;
    // For "1-03 Title" in an M4A file, end grows from 1 to 1 + 1 + 2 = 4, so the whole "1-03"
    // counts as the number prefix.
    std::size_t end = LeadingDigits(t);
    // Disc-track names ("1-03 Title") of files in the MP4 family.
    if (plat::EqualsAsciiNoCase(files[i].format, "M4A") && end < t.size() && t[end] == '-' &&
        LeadingDigits(t, end + 1) > 0)
      end += 1 + LeadingDigits(t, end + 1);
    nameTitles.push_back(&files[i].nameTitle);
    ends.push_back(end);
    nameNumbers.push_back(LeadingNumber(t));
  }
  // The call stands first so that the name titles are stripped even when the titles already
  // supplied the numbers.
  if (StripNumberPrefixes(nameTitles, ends, true) && !haveNumbers) {
    numbers = nameNumbers;
    haveNumbers = true;
  }

  std::vector<long long> keys(n, 0);
  if (allTracksNumbered) {
    for (std::size_t i = 0; i < n; ++i) {
      const int disc = files[i].disc;
      // Track 5 of disc 2 gets 10005 and sorts after disc 1, whose tracks get no offset; neither
      // do discs outside 2 to 256.
      keys[i] = files[i].track + (disc >= 2 && disc <= 256 ? (disc - 1) * 10000LL : 0);
    }
  } else if (haveNumbers) {
    keys = numbers;
  } else if (!NumbersAfterCommonBeginning(files, n, &keys)) {
    // Without usable numbers the files keep the order they came in, though their titles may
    // already be stripped.
    return;
  }
  SelectionSort(files, std::move(keys));
}

}  // namespace vlmapi
