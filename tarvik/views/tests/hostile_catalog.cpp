/*
 * Builds a test database in which the texts of an album, two artists and the settings are script
 * payloads. Attack makes each payload from a field's label, and the writers here place them
 * through the engine's record interfaces. AddHostileCatalog runs the steps in order: the album is
 * saved first, FillTextFields then fetches it again by its id to fill further tags, and the artist
 * and settings records follow. The first failing HRESULT ends the sequence and is returned.
 */
#include "hostile_catalog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/field_codes.h"
#include "page_test_support.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/text/text.h"
#include "settings_page_writer.h"
#include "views/artist_context.h"
#include "views/field_values.h"
#include "views/picture_renderer.h"
#include "views/tag_table.h"
#include "vlmimg/credits.h"
#include "vlmimg/custom_page_set.h"
#include "vlmimg/lineup.h"

namespace hostiletest {

using plat::HRESULT;
using namespace tarvik;

namespace {

constexpr std::uint32_t kFieldLyric = 0x05A39303;
constexpr std::uint32_t kFieldTrackGroupState = 0x3E773B77;
constexpr std::uint32_t kFieldTrackGroupTitle = 0x34983B77;
constexpr std::uint32_t kFieldMembers = 0x3482B4AE;
constexpr std::uint32_t kFieldGuests = 0x56C84FD4;
constexpr std::uint32_t kFieldIsBand = 0x226D2588;
constexpr int kGroupStateFirst = 3, kGroupStateFurther = 1;
// Must agree with the number of titles AddHostileCatalog passes to Tracks: the per-track loops
// write indexes 1 to kTracks.
constexpr int kTracks = 2;

// Pages and login go into one settings record that is saved once at the end, so a failure on the
// way returns before anything is saved here.
HRESULT WriteSettings(CTKDatabase* db) {
  plat::ComPtr<ICatalogRecord> settings;
  HRESULT hr = db->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  vlmimg::CCustomPageSet pages(6814, 6815, 6922, 6923);
  // Two fields per page, numbered on from page to page: page 2 takes field indexes 4 and 5 with
  // the labels customname5 and customname6, and the four pages together use indexes 0 to 7.
  for (int page = 0; page < 4; ++page) {
    vlmimg::CustomPageDef def;
    def.count = 2;
    def.fieldIndexes[0] = page * 2;
    def.fieldIndexes[1] = page * 2 + 1;
    def.labels[0] = Attack("customname" + std::to_string(page * 2 + 1));
    def.labels[1] = Attack("customname" + std::to_string(page * 2 + 2));
    pages.SetPage(page, def);
  }
  tarviktest::SettingsPageWriter store(settings.Get());
  // Errors while saving the pages are collected in the store, so its result has to be read before
  // going on.
  pages.Save(&store);
  if (plat::FAILED(store.result)) return store.result;
  plat::Variant login(Attack("synclogin"));
  hr = settings->SetField(HashFieldName("db_opts\\sync_login"), 0, &login);
  return plat::FAILED(hr) ? hr : settings->Save();
}

// The two credits differ on purpose: the first has a free-text role and a track list, the second a
// numeric role and no tracks set. The kind "guest" yields guestname, guestrole and guestname2.
vlmimg::CCreditArray Credits(const std::string& kind) {
  vlmimg::CCreditArray credits(2);
  credits[0].name = Attack(kind + "name");
  credits[0].customRole = Attack(kind + "role");
  credits[0].tracks = {0};
  credits[1].name = Attack(kind + "name2");
  credits[1].role = 1;
  return credits;
}

// `name` arrives as a finished payload and is stored as it is, so that it equals the album's
// artist or composer text; `where` is only a prefix for the labels of the other fields.
HRESULT WriteArtist(CTKDatabase* db, plat::DWORD id, const std::string& name, const std::string& where) {
  viewstest::AddArtist(db, id, {{plat::Utf8ToUtf16(name), 3}});
  std::vector<std::vector<std::string>> shortcuts;
  int n = 0;
  // The address goes in raw, while title and description are wrapped by Attack. A braced list is
  // evaluated left to right, so ++n in the title comes before n in the description and both carry
  // the same number.
  for (const std::string& address : HostileWebAddresses())
    shortcuts.push_back({Attack(where + "title" + std::to_string(++n)), address, Attack(where + "desc" + std::to_string(n))});
  return viewstest::RecordWriter(db, id)
      .Text(kFieldArtist, 0, name)
      .Text(kFieldBiography, 0, Attack(where + "biography"))
      .Text(kFieldAwards, 0, Attack(where + "awards"))
      .Text(kFieldArtistNotes, 0, Attack(where + "notes"))
      .Text(kFieldArtistCountry, 0, Attack(where + "country"))
      .Number(kFieldIsBand, 0, 2)
      .Lineup(kFieldLineup, {{Attack(where + "lineupname"), Attack(where + "lineuprole"), Attack(where + "period")}})
      .Blob(kFieldWebShortcuts, 0, viewstest::WebShortcutBlob(256, shortcuts))
      .Picture(u"bandpic0", viewstest::MakeJpeg(120, 90))
      .Save();
}

}  // namespace

// `where` is inserted unescaped, so it must hold no quotes. For "title" the text starts
// javascript:top.pwn('title')//, where the slashes turn the rest into a script comment and keep
// the whole text runnable as an address. The "> after it closes a double-quoted attribute and its
// tag. The tail closes a single-quoted attribute, so its call uses double quotes, and the open x='
// takes up the quote that follows in the page.
std::string Attack(const std::string& where) {
  const std::string call = "top.pwn('" + where + "')";
  return "javascript:" + call + "//\"><script>" + call + "</script><img src=x onerror=\"" + call + "\"><svg onload=" +
         call + "><a href=\"javascript:" + call + "\">" + where + "</a>' onmouseover='top.pwn(\"" + where + "\")' x='";
}

// The number in each call is the entry's position in the list. In the ninth, \\x27 is a literal
// backslash and x27, which a script string reads as an apostrophe unless the backslash itself is
// escaped.
std::vector<std::string> HostileWebAddresses() {
  return {
      "javascript:top.pwn('shortcut1')",
      " JaVaScRiPt:top.pwn('shortcut2')",
      "java\tscript:top.pwn('shortcut3')",
      "\x01javascript:top.pwn('shortcut4')",
      "data:text/html,<script>top.pwn('shortcut5')</script>",
      "vbscript:top.pwn('shortcut6')",
      "http://example.invalid/\" onmouseover=\"top.pwn('shortcut7')\" x=\"",
      "https://example.invalid/');top.pwn('shortcut8');('",
      "https://example.invalid/\\x27);top.pwn('shortcut9');//",
      "mailto:ann@example.invalid?subject=</script><script>top.pwn('shortcut10')</script>",
      "ftp://example.invalid/';top.pwn('shortcut11');'",
  };
}

namespace {

// Every text field of the stored album and of its tracks, named after its tag. A track field has
// the same text on every track, so that the disc's value gathered from its tracks (custom fields,
// notes, credits' people) shows it too; the fields the engine computes itself refuse a value and
// are left alone.
HRESULT FillTextFields(CTKDatabase* db) {
  plat::ComPtr<ICatalogRecord> record;
  HRESULT hr = db->GetRecord(2, kHostileAlbum, 0, record.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  // Keeps the first real failure in hr and lets the loop go on; a refusal with
  // VLM_E_FIELD_CANNOT_BE_SET does not count as one.
  const auto set = [&](std::uint32_t code, int index, const std::string& text) {
    plat::Variant value(text);
    const HRESULT result = record->SetField(code, index, &value);
    if (plat::FAILED(result) && result != plat::VLM_E_FIELD_CANNOT_BE_SET && plat::SUCCEEDED(hr)) hr = result;
  };
  // Artist and composer must keep the texts AddHostileCatalog gave them, because the artist
  // records are named with the same strings.
  const std::uint32_t special[] = {0, kFieldTrackCount, kFieldArtist, kFieldComposer, kFieldPath, kFieldTrackTitle};
  for (int id = kFirstDiscFieldTag; id < kFirstNamedTag; ++id) {
    const std::uint32_t kind = TagFieldKind(id);
    const std::uint32_t code = TagFieldCode(id);
    if ((kind != 1 && kind != 4) || std::find(std::begin(special), std::end(special), code) != std::end(special))
      continue;
    if (IsDiscFieldTag(id)) {
      set(code, 0, Attack(std::string(TagName(id))));
    } else {
      // Index 0 addresses the disc, so tracks count from 1.
      for (int t = 1; t <= kTracks; ++t) set(code, t, Attack(std::string(TagName(id))));
    }
  }
  return plat::FAILED(hr) ? hr : record->Save();
}

}  // namespace

HRESULT AddHostileCatalog(CTKDatabase* db) {
  // Both names are built once and used twice, for the album's field and for the artist record, so
  // the two match exactly.
  const std::string artist = Attack("artist");
  const std::string composer = Attack("composer");
  viewstest::RecordWriter album(db, kHostileAlbum);
  // Attack adds no tab or bar of its own, so the only separators in the joined artists' text are
  // the ones put in here.
  album.Text(kFieldTitle, 0, Attack("title"))
      .Text(kFieldArtist, 0, artist)
      .Text(kFieldComposer, 0, composer)
      .Text(kFieldJoinedArtists, 0, artist + "\t" + Attack("joinwords") + "|" + Attack("joined2"))
      .Text(kFieldPath, 0, Attack("path"))
      .Text(kFieldCoverSourceFile, 0, Attack("coverfile"))
      .Tracks({Attack("tracktitle1"), Attack("tracktitle2")});
  // The tracks' file names, lyrics and group title.
  for (int t = 1; t <= kTracks; ++t) {
    album.Text(kFieldTrackFileName, t, Attack("file" + std::to_string(t)) + ".mp3")
        .Text(kFieldLyric, t, Attack("lyric" + std::to_string(t)))
        .Number(kFieldTrackGroupState, t, t == 1 ? kGroupStateFirst : kGroupStateFurther)
        .Text(kFieldTrackGroupTitle, t, Attack("grouptitle" + std::to_string(t)));
  }
  album.Credits(kFieldMembers, Credits("member"))
      .Credits(kFieldGuests, Credits("guest"))
      .Picture(u"cover", viewstest::MakeJpeg(200, 200));
  // The save has to come before FillTextFields, which gets the album from the database and not
  // from this writer.
  HRESULT hr = album.Save();
  if (plat::SUCCEEDED(hr)) hr = FillTextFields(db);
  if (plat::SUCCEEDED(hr)) hr = WriteArtist(db, kHostileArtistRecord, artist, "artist");
  if (plat::SUCCEEDED(hr)) hr = WriteArtist(db, kHostileComposerRecord, composer, "composer");
  if (plat::SUCCEEDED(hr)) hr = WriteSettings(db);
  return hr;
}

}  // namespace hostiletest
