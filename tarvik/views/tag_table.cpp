// The tag table: 302 names, sorted once per process, and found by name through a hash.
#include "tag_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "engine/field_codes.h"

namespace tarvik {
namespace {

// Position is meaning here: the name at index i belongs to id 185 + i, so "group" at 0 is
// kTagGroup and "trackendsgroup" at 116 is id 301. A new tag needs its name and its enumerator at
// the same place, and a higher kTagCount. A surplus name does not compile, but a missing one does
// and leaves a null pointer at the end.
constexpr std::array<const char*, kTagCount - kFirstNamedTag> kNamedTagNames = {
    "group",          "album",           "cover",          "medialink",       "queuemedialink",
    "mediafilelink",  "mediafilepath",   "mediafilename",  "mediafiledir",    "charset",
    "css",            "customname1",     "customname2",    "customname3",     "customname4",
    "tracknum",       "tracknumz",       "lyrics",         "volumename",      "volumetime",
    "artistlink",     "artistinfolink",  "composerlink",   "composerinfolink", "albumpagelink",
    "tracklink",      "coverlink",       "volume",         "track",           "webshortcut",
    "webshortcutlink", "webshortcuttitle", "webshortcutdesc", "querytitle",   "queryparttitle",
    "querypart",      "querypartlink",   "groupfield",     "groupcount",      "curdate",
    "datafilename",   "datafilesize",    "totalvolumes",   "lastbackupdate",  "reportchart",
    "reportlegend",   "reportfield",     "rootpagelink",   "homepagelink",    "grouppagelink",
    "ownername",      "fieldname",       "groupfieldname", "albumanchorlink", "albumanchor",
    "albumcount",     "thumbnail",       "sitetitle",      "cddbid",          "mciid",
    "albumsize",      "albumsizekb",     "albumsizemb",    "volumesize",      "volumesizekb",
    "volumesizemb",   "tracksizekb",     "tracksizemb",    "primaryname",     "sortname",
    "artistcountry",  "dateformed",      "datedisbanded",  "biography",       "awards",
    "artistnotes",    "isband",          "lineup",         "lineupname",      "lineuprole",
    "lineupperiod",   "artistphoto",     "artistphotolink", "member",         "membername",
    "memberrole",     "membertracks",    "guest",          "guestname",       "guestrole",
    "guesttracks",    "author",          "authorname",     "authorrole",      "authortracks",
    "production",     "productionname",  "productionrole", "productiontracks", "search",
    "searchlink",     "searchname",      "zpusername",     "zplastsyncdate",  "zpweblink",
    "ratingcombo",    "trackratingcombo", "mediafilepathu", "artists",        "artistjoin",
    "customhead",     "mediafilediru",   "trackartistcollab", "trackgrouptitle", "trackisingroup",
    "trackbeginsgroup", "trackendsgroup",
};

// Borrows the name's characters from the field tables or the literals above, which must therefore
// outlive the table.
struct TagEntry {
  const char* name;
  int id;
};

// Byte-wise, case-sensitive order of the names (the names are ASCII).
bool NameBefore(const TagEntry& a, const TagEntry& b) { return std::strcmp(a.name, b.name) < 0; }

using SortedTable = std::array<TagEntry, kTagCount>;

SortedTable BuildSortedTable() {
  SortedTable table{};
  // Takes the names through TagName, so both directions of the lookup rest on one source.
  // NameBefore compares with strcmp, so each name must end in a zero byte; the length of the view
  // is dropped here.
  for (int id = 0; id < kTagCount; ++id) table[std::size_t(id)] = {TagName(id).data(), id};
  std::sort(table.begin(), table.end(), NameBefore);
  return table;
}

// A function-local static: its one-time initialisation is finished before any thread can search.
const SortedTable& Sorted() {
  static const SortedTable table = BuildSortedTable();
  return table;
}

// Every tag of a page is looked up by its name each time the page runs: by hash, not by a search
// of the sorted names. Built once, like the sorted table, before any thread can look.
const std::unordered_map<std::string_view, int>& TagIdsByName() {
  static const std::unordered_map<std::string_view, int> ids = [] {
    std::unordered_map<std::string_view, int> map;
    // The keys are views of the same characters, not copies. emplace ignores a name that is
    // already present, and std::sort does not keep equal names in id order, so names must be
    // unique for each id to be found.
    for (const TagEntry& e : Sorted()) map.emplace(e.name, e.id);
    return map;
  }();
  return ids;
}

}  // namespace

// Matches the exact bytes and does no lower-casing itself; the caller must have done that. Id 0 is
// a valid result, so test for -1 and not for zero.
int FindTagId(std::string_view name) {
  const auto& ids = TagIdsByName();
  const auto found = ids.find(name);
  return found == ids.end() ? -1 : found->second;
}

// Picks the table by range, then subtracts the range's first id: 117 becomes track row 5, 301
// becomes named tag 116. The field tables must hold at least 112 and 73 rows, as the row index is
// not checked against their size.
std::string_view TagName(int id) {
  if (IsDiscFieldTag(id)) return DiscFields()[std::size_t(id)].name;
  if (IsTrackFieldTag(id)) return TrackFields()[std::size_t(id - kFirstTrackFieldTag)].name;
  if (id >= kFirstNamedTag && id < kTagCount) return kNamedTagNames[std::size_t(id - kFirstNamedTag)];
  return {};
}

// Named tags, from 185 on, have no field behind them and give 0, just like ids out of range.
std::uint32_t TagFieldCode(int id) {
  if (IsDiscFieldTag(id)) return DiscFields()[std::size_t(id)].code;
  if (IsTrackFieldTag(id)) return TrackFields()[std::size_t(id - kFirstTrackFieldTag)].code;
  return 0;
}

// Splits the ids as TagFieldCode does, so a tag with a kind other than 0 is a field tag.
std::uint32_t TagFieldKind(int id) {
  if (IsDiscFieldTag(id)) return DiscFields()[std::size_t(id)].kind;
  if (IsTrackFieldTag(id)) return TrackFields()[std::size_t(id - kFirstTrackFieldTag)].kind;
  return 0;
}

}  // namespace tarvik
