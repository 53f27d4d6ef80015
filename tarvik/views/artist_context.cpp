// The artist context: an artist's names, record texts, line-up, photo and web shortcuts.
#include "views/artist_context.h"

#include "engine/field_codes.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "views/field_values.h"
#include "views/html_escape.h"
#include "views/link_builder.h"
#include "views/page_pictures.h"
#include "vlmimg/date_format.h"

namespace tarvik {
namespace {

constexpr unsigned kStrDefaultSiteTitle = 5681;
constexpr int kDefaultPhotoSize = 300;
// Both values are accepted by ReadWebShortcuts; the second one only tells it that each entry ends
// in one more integer.
constexpr std::uint32_t kShortcutsVersion = 256;
constexpr std::uint32_t kShortcutsVersionWithExtra = 257;
constexpr std::uint32_t kArtistIsBandValue = 2;
constexpr plat::DWORD kFindWithoutCreating = 2;

// The names of a joined-artists text: "name\tjoining words|name|..."; entries that are empty or
// begin with a tab name nobody.
std::vector<std::string> JoinedNames(const std::string& joined) {
  // The loop also runs when start equals the size, so the text after the last bar counts as an
  // entry, and an empty text yields one empty entry that is dropped. For "Ann\t & |Bob" the first
  // bar is at 7, start moves to 8, "Bob" ends at the size 11, and start 12 ends the loop with Ann
  // and Bob.
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t bar = joined.find('|', start);
    if (bar == std::string::npos) bar = joined.size();
    std::string entry = joined.substr(start, bar - start);
    // An entry without a tab is kept whole, because find then returns npos.
    if (!entry.empty() && entry[0] != '\t') names.push_back(entry.substr(0, entry.find('\t')));
    start = bar + 1;
  }
  return names;
}

// Returns null when the lookup fails, and in that case leaves *id as it was. A caller that needs
// only the record passes a null id.
plat::ComPtr<ICatalogRecord> FindArtistRecord(ICatalogDatabase* database, const std::string& name,
                                              plat::DWORD* id) {
  plat::ComPtr<ICatalogRecord> record;
  const std::u16string wide = plat::Utf8ToUtf16(name);
  plat::DWORD found = 0;
  if (plat::FAILED(database->FindArtist(kFieldArtist, reinterpret_cast<const plat::WCHAR*>(wide.c_str()),
                                  kFindWithoutCreating, &found, record.ReleaseAndGetAddressOf())))
    return {};
  if (id) *id = found;
  return record;
}

}  // namespace

bool ReadWebShortcuts(const std::vector<std::uint8_t>& blob, std::vector<WebShortcut>* out) {
  // Entries are gathered here and moved to the caller at the very end, so a blob that breaks off
  // halfway adds nothing. Entries already in *out stay, which lets LoadWebShortcuts call this once
  // per artist on the same vector.
  std::vector<WebShortcut> read;
  try {
    plat::MemoryFile file{std::span<const std::uint8_t>(blob)};
    plat::Archive archive(file, plat::Archive::Mode::kLoad);
    const std::uint32_t version = archive.ReadU32();
    if (version != kShortcutsVersion && version != kShortcutsVersionWithExtra) return false;
    const std::uint32_t count = archive.ReadU32();
    for (std::uint32_t i = 0; i < count; ++i) {
      WebShortcut entry;
      entry.title = archive.ReadString();
      entry.address = archive.ReadString();
      entry.description = archive.ReadString();
      // The value is not used, but it has to be read; otherwise the next title would be read from
      // the wrong position.
      if (version == kShortcutsVersionWithExtra) (void)archive.ReadU32();
      // The test comes after the entry has been read in full, so dropping an entry does not
      // disturb the position of the next one.
      if (!entry.title.empty() && !entry.address.empty()) read.push_back(std::move(entry));
    }
  } catch (const plat::ArchiveError&) {
    return false;
  }
  out->insert(out->end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  return true;
}

// No artist is known yet. Until SetArtist is called, the names are empty and the tags that draw on
// the record have nothing to show.
CArtistContext::CArtistContext(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax,
                               const PageExportOptions* exportOptions)
    : CCatalogTemplatePage(buffer, length, links, elementSyntax), exportOptions_(exportOptions) {}

CArtistContext::~CArtistContext() = default;

bool CArtistContext::IsArtistTag(int id) {
  // Both tests rely on the order of the tag ids: a new artist tag must get an id inside one of the
  // two ranges, or the album context will not hand it on.
  return (id >= kTagWebShortcut && id <= kTagWebShortcutDesc) || (id >= kTagPrimaryName && id <= kTagArtistPhotoLink);
}

// Switches the context to another artist and drops what was cached for the previous one. Because a
// null joinedArtists leaves the old text in place, a caller that goes from several artists back to
// one must pass an empty string, or the early return below skips the lookup.
void CArtistContext::SetArtist(ICatalogDatabase* database, const char* name, const char* joinedArtists,
                               plat::BOOL composer) {
  database_ = database;
  composer_ = composer;
  displayName_ = sortName_ = name ? name : "";
  if (joinedArtists) joinedArtists_ = joinedArtists;
  // The reader was made from the raw pointer of record_, so it goes before the record is released.
  reader_.reset();
  record_.Reset();
  recordId_ = 0;
  // The shortcuts are read on demand, so clearing this flag is what makes LoadWebShortcuts fetch
  // those of the new artist.
  shortcutsLoaded_ = false;
  shortcuts_.clear();
  shortcutIndex_ = -1;
  lineup_.reset();
  lineupIndex_ = -1;
  // With joined artists, without a database or without a name, the display and sort names stay as
  // given and there is no record, so record texts come out empty.
  if (!joinedArtists_.empty() || !database_ || displayName_.empty()) return;

  const std::u16string wide = plat::Utf8ToUtf16(displayName_);
  plat::DWORD count = 0;
  ArtistNameOut* names = nullptr;
  if (plat::SUCCEEDED(database_->GetArtistNames(kFieldArtist, reinterpret_cast<const plat::WCHAR*>(wide.c_str()), 0,
                                          &count, &names)) &&
      names) {
    for (plat::DWORD i = 0; i < count; ++i) {
      // The strings and the array that holds them are freed here, each string right after it was
      // copied. An entry without a string is passed over.
      if (!names[i].name) continue;
      const std::string text = plat::BstrToUtf8(names[i].name);
      // Bit 2 marks the display form and bit 1 the sort form. One entry with flags 3 sets both,
      // and a form that no entry marks keeps the name that was passed in.
      if (names[i].flags & 2) displayName_ = text;
      if (names[i].flags & 1) sortName_ = text;
      plat::SysFreeString(names[i].name);
    }
    plat::CoTaskMemFree(names);
  }
  // The lookup uses the name as passed in, since displayName_ may have been replaced by the loop
  // above. From here on reader_ is set exactly when record_ is.
  record_ = FindArtistRecord(database_, name ? name : "", &recordId_);
  if (record_) reader_ = std::make_unique<CFieldReader>(record_.Get());
}

// TRUE means that the reading was done, not that anything was found, so callers also test
// shortcuts_ for emptiness. The shortcuts of joined artists follow one another in the order of
// their names.
plat::BOOL CArtistContext::LoadWebShortcuts() {
  if (shortcutsLoaded_) return plat::TRUE;
  shortcuts_.clear();
  if (!database_) return plat::FALSE;
  const std::vector<std::string> names =
      joinedArtists_.empty() ? std::vector<std::string>{displayName_} : JoinedNames(joinedArtists_);
  for (const std::string& name : names) {
    plat::ComPtr<ICatalogRecord> record = FindArtistRecord(database_, name, nullptr);
    if (!record) continue;
    plat::Variant blob;
    // A field that is missing or is not a byte array is skipped, and the result of
    // ReadWebShortcuts is ignored, so one artist's unreadable blob does not cost the others their
    // shortcuts.
    if (plat::SUCCEEDED(record->GetField(kFieldWebShortcuts, 0, &blob)) && blob.Type() == (plat::VT_ARRAY | plat::VT_UI1))
      ReadWebShortcuts(blob.Bytes(), &shortcuts_);
  }
  shortcutsLoaded_ = true;
  return plat::TRUE;
}

// Reads the field anew on each call and leaves lineup_ alone, so a condition can use it as a mere
// test. An empty line-up is reported as null, which spares callers a block with no entry to stand
// on.
std::unique_ptr<vlmimg::CLineupArray> CArtistContext::LoadLineup() {
  if (!reader_) return nullptr;
  plat::Variant value;
  if (plat::FAILED(record_->GetField(kFieldLineup, 0, &value))) return nullptr;
  auto lineup = std::make_unique<vlmimg::CLineupArray>();
  if (!vlmimg::VariantToLineup(&value, lineup.get()) || lineup->empty()) return nullptr;
  return lineup;
}

std::string CArtistContext::RecordText(std::uint32_t code) const {
  std::string text;
  if (reader_) reader_->GetText(text, code, 0, "");
  return text;
}

// A missing record gives 0, the same as the default for a missing field. The date conditions
// therefore take 0 as "no date".
int CArtistContext::RecordInt(std::uint32_t code) const { return reader_ ? reader_->GetInt(code, 0, 0) : 0; }

// The photo follows the cover's rule: shown only when its address would send it (on a site, when
// the export can make its file).
bool CArtistContext::HasPhoto() const {
  if (!record_) return false;
  const RecordPicture picture(record_.Get(), kArtistPhotoName, true, PhotoJudge());
  return ShowsPhoto(picture);
}

RecordPicture::Judge CArtistContext::PhotoJudge() const {
  CLinkBuilder* links = GetLinkBuilder();
  return links ? links->PictureJudge(recordId_, true) : RecordPicture::Judge();
}

// False without a link builder. PhotoMarkup depends on that: once this has returned true it calls
// the link builder without testing it again.
bool CArtistContext::ShowsPhoto(const RecordPicture& picture) const {
  CLinkBuilder* links = GetLinkBuilder();
  return !picture.empty() && links && links->ShowsPicture(recordId_, true, picture.data(), plat::DWORD(picture.size()));
}

std::string CArtistContext::PhotoMarkup(int size) {
  if (!record_) return {};
  RecordPicture picture(record_.Get(), kArtistPhotoName, true, PhotoJudge());
  if (!ShowsPhoto(picture)) return {};
  // Fits the picture to the wanted size; the resulting width, height and natural flag go into the
  // image markup.
  const PictureFit fit = FitPagePicture(picture.data(), picture.size(), size, false);
  const DiscEntry entry{record_.Get(), recordId_};
  const DiscEntry* entries[] = {&entry};
  std::string markup;
  if (!GetLinkBuilder()->PhotoImage(1, entries, fit.width, fit.height, picture.data(), plat::DWORD(picture.size()),
                                    fit.natural, displayName_.c_str(), &markup))
    return {};
  return markup;
}

// TRUE means the tag belongs to this context, even if its text is empty, as with a biography of an
// artist without a record. FALSE leaves the tag unanswered.
plat::BOOL CArtistContext::GetTagTextById(int id, std::string& text) {
  text.clear();
  switch (id) {
    case kTagWebShortcutTitle:
    case kTagWebShortcutDesc:
      // Outside a WEBSHORTCUT block these two tags are not answered at all, whereas the line-up
      // tags below are answered with an empty text.
      if (!InShortcut()) return plat::FALSE;
      text = EscapeHtmlText(id == kTagWebShortcutTitle ? shortcuts_[std::size_t(shortcutIndex_)].title
                                                       : shortcuts_[std::size_t(shortcutIndex_)].description);
      return plat::TRUE;
    case kTagCharset:
      DeclareCharset(FormatCharsetMeta(&text, database_, 0));
      return plat::TRUE;
    case kTagCss:
      GetLinkBuilder()->StyleSheet(this, &text);
      return plat::TRUE;
    case kTagSiteTitle: {
      // Without export options, or with an empty title in them, the page gets the default title
      // from the string resources.
      const std::string title = exportOptions_ ? exportOptions_->siteTitle : std::string();
      text = EscapeHtmlText(title.empty() ? LoadPageString(kStrDefaultSiteTitle) : title);
      return plat::TRUE;
    }
    case kTagPrimaryName:
      text = EscapeHtmlText(displayName_);
      return plat::TRUE;
    case kTagSortName:
      text = EscapeHtmlText(sortName_);
      return plat::TRUE;
    case kTagArtistCountry:
      text = EscapeHtmlText(RecordText(kFieldArtistCountry));
      return plat::TRUE;
    case kTagBiography:
      text = EscapeHtmlText(RecordText(kFieldBiography));
      return plat::TRUE;
    case kTagAwards:
      text = EscapeHtmlText(RecordText(kFieldAwards));
      return plat::TRUE;
    case kTagArtistNotes:
      text = EscapeHtmlText(RecordText(kFieldArtistNotes));
      return plat::TRUE;
    case kTagDateFormed:
    case kTagDateDisbanded:
      if (reader_) {
        std::string date;
        // The record holds the date packed into one integer; the two date tags differ only in the
        // field they read.
        vlmimg::FormatPackedDate(plat::DWORD(RecordInt(id == kTagDateFormed ? kFieldDateFormed : kFieldDateDisbanded)),
                                 date);
        text = EscapeHtmlText(date);
      }
      return plat::TRUE;
    case kTagIsBand:
      return plat::TRUE;  // meant for conditions
    case kTagLineupName:
    case kTagLineupRole:
    case kTagLineupPeriod:
      if (InLineup()) {
        const vlmimg::LineupEntry& entry = (*lineup_)[std::size_t(lineupIndex_)];
        text = EscapeHtmlText(id == kTagLineupName   ? entry.name
                              : id == kTagLineupRole ? entry.role
                                                     : entry.period);
      }
      return plat::TRUE;
    case kTagArtistPhoto:
      text = PhotoMarkup(kDefaultPhotoSize);
      return plat::TRUE;
    case kTagCustomHead:
      // Markup the user wrote for the head of every exported page: written as it is.
      if (exportOptions_) text = exportOptions_->customHead;
      return plat::TRUE;
    default:
      return plat::FALSE;
  }
}

plat::BOOL CArtistContext::GetTagTextWithArgs(int id, int argc, char** argv, std::string& text) {
  // The photo is the only tag here that takes arguments. Its single argument replaces the default
  // size of 300 that GetTagTextById uses.
  if (id != kTagArtistPhoto) return plat::FALSE;
  int size = 0;
  if (argc != 1 || !ParsePictureSizeArgument(argv[0], &size)) ThrowError("Invalid COVER arguments");
  text = PhotoMarkup(size);
  return plat::TRUE;
}

// The base class does the work with the link. Its result is dropped on purpose of the return value
// below: the tag counts as handled even when no link could be made.
plat::BOOL CArtistContext::OpenLink(plat::BOOL answered, const std::string& markup, plat::BOOL* repeat) {
  CCatalogTemplatePage::OpenLink(answered, markup, repeat);
  return plat::TRUE;
}

// Opens a tag. For the two repeating blocks, *repeat is set only when there is a first entry;
// NextIterationById then moves the index on and EndTagById puts it back to -1.
plat::BOOL CArtistContext::BeginTagById(int id, plat::BOOL* repeat) {
  std::string markup;
  CLinkBuilder* links = GetLinkBuilder();
  switch (id) {
    case kTagArtistLink:
    case kTagComposerLink:
      return OpenLink(links->ArtistLink(displayName_.c_str(), composer_, &markup), markup, repeat);
    case kTagWebShortcut:
      if (!displayName_.empty() && LoadWebShortcuts() && !shortcuts_.empty()) {
        shortcutIndex_ = 0;
        *repeat = plat::TRUE;
      }
      return plat::TRUE;
    case kTagWebShortcutLink:
      // The test has to come before the access below, because outside the block shortcutIndex_ is
      // -1.
      if (!InShortcut()) ThrowError("Invalid nesting (WEBSHORTCUTLINK outside WEBSHORTCUT)");
      return OpenLink(links->WebLink(shortcuts_[std::size_t(shortcutIndex_)].address.c_str(), &markup), markup,
                      repeat);
    case kTagRootPageLink:
      return OpenLink(links->RootLink(&markup), markup, repeat);
    case kTagHomePageLink:
      return OpenLink(links->HomeLink(&markup), markup, repeat);
    case kTagLineup:
      // A LINEUP inside LINEUP shows nothing and leaves the outer block's line-up alone.
      if (!lineup_) {
        lineup_ = LoadLineup();
        if (lineup_) {
          lineupIndex_ = 0;
          *repeat = plat::TRUE;
        }
        // Pushed even when nothing was loaded, so that each LINEUP begun has one entry for
        // EndTagById to pop.
        lineupOwners_.push_back(true);
      } else {
        lineupOwners_.push_back(false);
      }
      return plat::TRUE;
    case kTagArtistPhotoLink: {
      // Without a record the link builder gets a null entry and decides itself what to answer.
      const DiscEntry entry{record_.Get(), recordId_};
      return OpenLink(links->PhotoLink(record_ ? &entry : nullptr, &markup), markup, repeat);
    }
    default:
      return plat::FALSE;
  }
}

// Moves on only while another entry follows. With three shortcuts the index goes 0, 1, 2, and the
// next call returns FALSE with the index still at 2.
plat::BOOL CArtistContext::NextIterationById(int id, int) {
  if (id == kTagWebShortcut && InShortcut() && shortcutIndex_ + 1 < int(shortcuts_.size())) {
    ++shortcutIndex_;
    return plat::TRUE;
  }
  if (id == kTagLineup && InLineup() && lineupIndex_ + 1 < int(lineup_->size())) {
    ++lineupIndex_;
    return plat::TRUE;
  }
  return plat::FALSE;
}

void CArtistContext::EndTagById(int id) {
  switch (id) {
    // These are the tags that BeginTagById opens through OpenLink. The two lists must stay the
    // same, so that each opened link is closed.
    case kTagArtistLink:
    case kTagComposerLink:
    case kTagWebShortcutLink:
    case kTagRootPageLink:
    case kTagHomePageLink:
    case kTagArtistPhotoLink:
      CloseLink();
      break;
    case kTagWebShortcut:
      // Outside the block the entry's tags are not answered.
      shortcutIndex_ = -1;
      break;
    case kTagLineup:
      if (!lineupOwners_.empty()) {
        const bool owner = lineupOwners_.back();
        lineupOwners_.pop_back();
        // Only the block that tried to load the line-up clears it; a nested one leaves the outer
        // block on its current entry.
        if (owner) {
          lineup_.reset();
          lineupIndex_ = -1;
        }
      }
      break;
    default:
      break;
  }
}

plat::BOOL CArtistContext::EvaluateConditionById(int id) {
  switch (id) {
    case kTagCharset:
      return plat::TRUE;
    case kTagCss: {
      std::string markup;
      // Only the result counts here; the markup is thrown away.
      return GetLinkBuilder()->StyleSheet(this, &markup);
    }
    case kTagWebShortcut:
      // May read the shortcuts from the database. They stay cached, so the block that usually
      // follows such a condition does not read them again.
      return !displayName_.empty() && LoadWebShortcuts() && !shortcuts_.empty();
    case kTagWebShortcutTitle:
      return InShortcut() && !shortcuts_[std::size_t(shortcutIndex_)].title.empty();
    case kTagWebShortcutDesc:
      return InShortcut() && !shortcuts_[std::size_t(shortcutIndex_)].description.empty();
    case kTagPrimaryName:
      return !displayName_.empty();
    case kTagSortName:
      return !sortName_.empty();
    case kTagArtistCountry:
      return !RecordText(kFieldArtistCountry).empty();
    case kTagBiography:
      return !RecordText(kFieldBiography).empty();
    case kTagAwards:
      return !RecordText(kFieldAwards).empty();
    case kTagArtistNotes:
      return !RecordText(kFieldArtistNotes).empty();
    case kTagDateFormed:
      return RecordInt(kFieldDateFormed) != 0;
    case kTagDateDisbanded:
      return RecordInt(kFieldDateDisbanded) != 0;
    case kTagIsBand:
      return reader_ && std::uint32_t(RecordInt(kFieldArtistIsBand)) == kArtistIsBandValue;
    case kTagLineup:
      // False inside an open line-up, in step with BeginTagById, where a nested LINEUP shows
      // nothing. Otherwise the line-up is loaded just for this test and then discarded.
      return !lineup_ && LoadLineup() != nullptr;
    case kTagLineupName:
      return InLineup();
    case kTagLineupRole:
      return InLineup() && !(*lineup_)[std::size_t(lineupIndex_)].role.empty();
    case kTagLineupPeriod:
      return InLineup() && !(*lineup_)[std::size_t(lineupIndex_)].period.empty();
    case kTagArtistPhoto:
      return HasPhoto();
    default:
      return plat::FALSE;
  }
}

}  // namespace tarvik
