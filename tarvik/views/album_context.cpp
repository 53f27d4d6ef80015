// The album context: the tags of one album, its volumes and tracks.
#include "views/album_context.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "engine/field_codes.h"
#include "plat/com/variant.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "views/artist_context.h"
#include "views/catalog_request.h"
#include "views/html_escape.h"
#include "views/link_builder.h"
#include "views/page_pictures.h"
#include "vlmimg/date_format.h"

namespace tarvik {
namespace {

// Resolves the tags of an album's page template into text, link markup, repeated blocks and yes/no
// conditions. The position is shared state: volumeIndex_, trackIndex_ and artistIndex_ are moved
// by the begin, next and end calls of the blocks, and -1 means that no such block is open. A text
// lookup goes from the innermost level outwards: track, volume, artist context, album. SetAlbum
// has to run first because it builds the field readers and clears the position; SetTrackPage may
// then place the context on one track. The artist context is made on first use and kept on the
// same output as this page.
constexpr unsigned kStrInstrumental = 5588;
constexpr unsigned kStrNoLyrics = 5589;
constexpr unsigned kStrNotRated = 6154;

constexpr std::uint32_t kFieldMciId = 0x05A970C6;
constexpr std::uint32_t kFieldLyric = 0x05A39303;
constexpr std::uint32_t kFieldTrackGroupState = 0x3E773B77;
constexpr std::uint32_t kFieldTrackGroupTitle = 0x34983B77;
constexpr std::uint32_t kFieldMembers = 0x3482B4AE;
constexpr std::uint32_t kFieldGuestMusicians = 0x56C84FD4;

// Stored per track: the track that opens a group holds 3 and the ones after it 1. States 3, 1, 1,
// 3 are a group of three tracks followed by a new group starting at the fourth.
constexpr int kGroupStateNone = 0;
constexpr int kGroupStateFurther = 1;
constexpr int kGroupStateFirst = 3;

constexpr int kCoverSize = 170;
constexpr int kThumbnailSize = 64;
constexpr int kFramesPerSecond = 75;
// 60 * 75, and the hour below is 60 * 4500, so the three constants only change together.
constexpr int kFramesPerMinute = 4500;
constexpr int kFramesPerHour = 270000;
constexpr int kStarCount = 5;
// The default for a missing quantity, so that a stored 0 still counts as a quantity.
constexpr int kNoQuantity = -1;
constexpr char16_t kCoverPictureName[] = u"cover";

// Records come from files anyone can hand over: a track count beyond what a disc or folder can
// hold would only make a page loop for ever.
constexpr int kMaxTracks = static_cast<int>(kMaxTrackNumber);

// Besides the two named tags this takes "trackdate" plus exactly one more character, such as
// "trackdate1". Their fields hold packed numbers, which TrackFieldText must format as dates
// instead of reading as text.
bool IsDateTrackTag(int id) {
  const std::string_view name = TagName(id);
  return id == kTagTrackRecordingDate || id == kTagTrackOrigDate ||
         (name.size() == 10 && name.substr(0, 9) == "trackdate");
}

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  // Text of nothing but blanks has no first position, and substr would throw on npos. The empty
  // result lets the lyrics tag and its condition treat blank lyrics as none.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string FormatFrames(std::int64_t frames) {
  // 274575 frames give 1 hour, 61 % 60 = 1 minute and 3661 % 60 = 1 second: "1:01:01".
  if (frames / kFramesPerHour != 0)
    return plat::Format("%" PRId64 ":%02d:%02d", frames / kFramesPerHour, int(frames / kFramesPerMinute % 60),
                        int(frames / kFramesPerSecond % 60));
  // Below an hour the minutes cannot reach 60 and need no remainder: 13575 frames give "3:01".
  return plat::Format("%" PRId64 ":%02d", frames / kFramesPerMinute, int(frames / kFramesPerSecond % 60));
}

// Ends a folder path with a separator: the one the path already uses.
std::string WithFinalSeparator(std::string path) {
  // An empty path stays empty, since a separator alone would turn "no path" into the root folder.
  if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
  // A backslash is added only when the path has backslashes and no slash. "C:\Music" gets a
  // backslash; a mixed path, or a plain "Music", gets a slash.
  const bool backslashes = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
  path += backslashes ? '\\' : '/';
  return path;
}

// Serves the tag variants ending in U, which show the same path with forward slashes.
std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

// group and exportOptions are kept as pointers and read while tags are resolved, so both must
// outlive this context. Either may be null: without a group the group tags are refused, and
// without options the style values take their defaults and media paths are shown whole.
CAlbumContext::CAlbumContext(CLinkBuilder* links, const PageExportOptions* exportOptions, const GroupEntry* group,
                             plat::BOOL elementSyntax)
    : CCatalogTemplatePage(nullptr, 0, links, elementSyntax),
      group_(group),
      exportOptions_(exportOptions),
      mediaBase_(exportOptions ? exportOptions->mediaBase : std::string()) {}

CAlbumContext::~CAlbumContext() = default;

void CAlbumContext::ShareOutputOf(vlmimg::CTemplateProcessor& page) {
  SetOutput(page.GetOutput());
  SetName(page.GetName());
  // Null when the other page is not a catalog page; DeclareCharsetOn is then called with null.
  auto* owner = dynamic_cast<CCatalogTemplatePage*>(&page);
  DeclareCharsetOn(owner);
  // An artist context that does not exist yet needs nothing here: GetArtistContext gives it this
  // page's output and name when it makes it.
  if (artistContext_) {
    artistContext_->SetOutput(page.GetOutput());
    artistContext_->SetName(page.GetName());
    artistContext_->DeclareCharsetOn(owner);
  }
}

// Starts a new album and drops everything derived from the former one. The entries are copied, but
// the records they point to are not, so those must stay alive as long as the readers are used. A
// negative count is taken as 0.
void CAlbumContext::SetAlbum(ICatalogDatabase* database, const DiscEntry* discs, int discCount) {
  database_ = database;
  discs_.assign(discs, discs + std::max(0, discCount));
  readers_.clear();
  readerPtrs_.clear();
  entryPtrs_.clear();
  for (const DiscEntry& disc : discs_) {
    // A disc without a record still gets a slot, holding null, so an index means the same volume
    // in discs_, readers_, readerPtrs_ and entryPtrs_.
    readers_.push_back(disc.record ? std::make_unique<CFieldReader>(disc.record, disc.id) : nullptr);
    readerPtrs_.push_back(readers_.back().get());
  }
  // These point into discs_, so discs_ must not grow or be reassigned without rebuilding them.
  // That is why they are taken after the whole list is filled.
  for (const DiscEntry& disc : discs_) entryPtrs_.push_back(&disc);
  volumeIndex_ = trackIndex_ = trackCount_ = artistIndex_ = -1;
  singleTrackPage_ = false;
  artists_.clear();
  artistsBuilt_ = false;
  // It was set up with the former album's artist, so the next use has to build a new one.
  artistContext_.reset();
  for (CreditBlock& block : credits_) block = CreditBlock();
  savedTracks_.clear();
  savedArtists_.clear();
  // The layout may still refer to a reader that readers_.clear() has just destroyed.
  layout_.SetReader(nullptr);
}

// Places the context as if a VOLUME and a TRACK block were open on the first volume, so track tags
// work without any block. trackIndex is zero-based and stored as given. Call this after SetAlbum,
// which would reset the position.
void CAlbumContext::SetTrackPage(int trackIndex, bool singleTrackPage) {
  volumeIndex_ = discs_.empty() ? -1 : 0;
  trackCount_ = TrackCountOf(0);
  trackIndex_ = trackIndex;
  singleTrackPage_ = singleTrackPage;
  layout_.SetReader(Reader(0));
}

// Null means either a volume outside the album or a disc without a record, so one null check at
// the caller covers both.
const CFieldReader* CAlbumContext::Reader(int volume) const {
  if (volume < 0 || volume >= DiscCount()) return nullptr;
  return readers_[std::size_t(volume)].get();
}

int CAlbumContext::TrackCountOf(int volume) const {
  const CFieldReader* reader = Reader(volume);
  if (!reader) return 0;
  // A missing count reads as 0 and a negative one is raised to 0, so loops over the result do not
  // run at all.
  return std::clamp(reader->GetInt(kFieldTrackCount, 0, 0), 0, kMaxTracks);
}

// The context is made once per album and then reused, which keeps its own block positions across
// begin, next and end calls. Only its output, name and charset owner are refreshed on reuse.
CArtistContext* CAlbumContext::GetArtistContext() {
  if (artistContext_) {
    // The page may have been pointed at another output since (a new run of the same context).
    artistContext_->SetOutput(GetOutput());
    artistContext_->SetName(GetName());
    artistContext_->DeclareCharsetOn(this);
  } else {
    artistContext_ = std::make_unique<CArtistContext>(nullptr, 0, GetLinkBuilder(), UsesElementSyntax(), exportOptions_);
    artistContext_->SetOutput(GetOutput());
    artistContext_->SetName(GetName());
    artistContext_->DeclareCharsetOn(this);
    // Both stay empty when the first volume has no record; the artist context is then set up with
    // empty names.
    std::string artist;
    std::string joined;
    if (const CFieldReader* first = Reader(0)) {
      first->GetText(artist, kFieldArtist, 0, "");
      first->GetText(joined, kFieldJoinedArtists, 0, "");
    }
    artistContext_->SetArtist(database_, artist.c_str(), joined.c_str(), plat::FALSE);
  }
  return artistContext_.get();
}

// ---- Field reads ----

std::string CAlbumContext::SetText(std::uint32_t code) const {
  std::string text;
  // Inside a volume the value comes from that disc alone, passed as an array of one; outside, all
  // volumes are combined into one text.
  if (InVolume()) {
    const CFieldReader* reader = VolumeReader();
    FormatSetFieldValue(&text, 1, &reader, code, "");
  } else {
    FormatSetFieldValue(&text, DiscCount(), ReaderArray(), code, "");
  }
  return text;
}

std::string CAlbumContext::TrackText(std::uint32_t code) const {
  std::string text;
  // The record keeps its own values at index 0 and tracks from 1, hence the + 1 on the zero-based
  // trackIndex_.
  if (const CFieldReader* reader = VolumeReader(); reader && InTrack())
    reader->GetText(text, code, trackIndex_ + 1, "");
  return text;
}

int CAlbumContext::TrackInt(std::uint32_t code, int defaultValue) const {
  // The default also stands in for "no record" and "not in a track", so callers choose one that
  // means absent.
  const CFieldReader* reader = VolumeReader();
  if (!reader || !InTrack()) return defaultValue;
  return reader->GetInt(code, trackIndex_ + 1, defaultValue);
}

// ---- Text tags ----

plat::BOOL CAlbumContext::GetTagTextById(int id, std::string& text) {
  text.clear();
  // Each level answers TRUE for a tag it knows, even with empty text, and that ends the search. An
  // empty track value is therefore not replaced by the album's.
  if (InTrack() && TrackTagText(id, text)) return plat::TRUE;
  if (InVolume() && VolumeTagText(id, text)) return plat::TRUE;
  if (IsArtistTag(id)) return GetArtistContext()->GetTagTextById(id, text);
  return AlbumTagText(id, text);
}

// Gives the text of a tag bound directly to a track field, with special rules for times, dates,
// the artist and the title. The result is already escaped or consists of digits and a colon.
std::string CAlbumContext::TrackFieldText(int id) const {
  const std::uint32_t code = TagFieldCode(id);
  if (id == kTagTrackTime) {
    const int frames = TrackInt(code, 0);
    // Zero and negative times are unknown and show nothing, not "0:00".
    if (frames <= 0) return {};
    // Minutes and two-digit seconds ("%d:%02d"), written without a format run on every track.
    const int seconds = frames / kFramesPerSecond % 60;
    // There is no hour part here, unlike in FormatFrames: 274575 frames come out as "61:01".
    std::string time = std::to_string(frames / kFramesPerMinute);
    time += ':';
    time += static_cast<char>('0' + seconds / 10);
    time += static_cast<char>('0' + seconds % 10);
    return time;
  }
  std::string text;
  if (IsDateTrackTag(id)) {
    const int packed = TrackInt(code, 0);
    // A packed value of 0 means no date and leaves the text empty.
    if (packed != 0) vlmimg::FormatPackedDate(plat::DWORD(packed), text);
    return EscapeHtmlText(text);
  }
  text = TrackText(code);
  if (id == kTagTrackArtist) {
    std::string discArtist;
    VolumeReader()->GetText(discArtist, kFieldArtist, 0, "");
    // A track artist equal to the disc's is blanked, so the tag shows something only on tracks by
    // somebody else. The comparison is exact, including case.
    if (text == discArtist) text.clear();
  } else if (id == kTagTrackTitle && text.empty()) {
    // An untitled track still gets a visible name: trackIndex_ 6 gives "Track 07".
    text = plat::Format("Track %02d", trackIndex_ + 1);
  }
  return EscapeHtmlText(text);
}

std::string CAlbumContext::TrackDisplayNumber() {
  const CFieldReader* reader = VolumeReader();
  if (!reader) return std::to_string(trackIndex_ + 1);
  // layout_ must hold the reader of the current volume. SetTrackPage and the VOLUME block set it
  // together with trackCount_.
  return FormatTrackDisplayNumber(&layout_, trackIndex_, trackCount_);
}

int CAlbumContext::TrackGroupState(int track) const {
  const CFieldReader* reader = VolumeReader();
  // track is zero-based here. A volume without a record counts as having no groups.
  return reader ? reader->GetInt(kFieldTrackGroupState, track + 1, kGroupStateNone) : kGroupStateNone;
}

std::string CAlbumContext::TrackGroupTitle() const {
  if (TrackGroupState(trackIndex_) == kGroupStateNone) return {};
  int first = 0;
  // The title is read from the track that opens the group, so walk back to the nearest one. With
  // states 3, 1, 1 and trackIndex_ 2 the walk stops at 0 and the title is read at record index 1.
  for (int t = trackIndex_; t >= 0; --t) {
    if (TrackGroupState(t) == kGroupStateFirst) {
      first = t;
      break;
    }
  }
  std::string title;
  VolumeReader()->GetText(title, kFieldTrackGroupTitle, first + 1, "");
  return title;
}

// Shortens a track artist that repeats the disc's artist. With disc artist "The Band", "The Band
// feat. Guest" becomes "feat. Guest", while "The Bandits" is returned whole because no joiner
// follows the common start.
std::string CAlbumContext::ArtistCollaboration() const {
  const std::string trackArtist = TrackText(kFieldArtist);
  std::string discArtist;
  VolumeReader()->GetText(discArtist, kFieldArtist, 0, "");
  // An empty disc artist would match the start of any text, so it is ruled out first.
  if (discArtist.empty() || trackArtist.compare(0, discArtist.size(), discArtist) != 0) return trackArtist;
  const std::string rest = trackArtist.substr(discArtist.size());
  for (const char* joiner : {" with ", " w/ ", " feat. ", " featuring "}) {
    // Dropping one character removes the joiner's leading blank.
    if (rest.compare(0, std::strlen(joiner), joiner) == 0) return rest.substr(1);
  }
  return trackArtist;
}

// TRUE with empty text means the tag belongs to a track but has nothing to show; FALSE passes the
// id on to the volume level.
plat::BOOL CAlbumContext::TrackTagText(int id, std::string& text) {
  if (IsTrackFieldTag(id)) {
    text = TrackFieldText(id);
    return plat::TRUE;
  }
  switch (id) {
    case kTagTrackNum:
      text = TrackDisplayNumber();
      return plat::TRUE;
    case kTagTrackNumZ:
      // The zero-based number, with none of the formatting of the display number above.
      text = std::to_string(trackIndex_);
      return plat::TRUE;
    case kTagLyrics:
      // The instrumental flag wins over stored lyrics. The condition for this tag is false in that
      // case, although the tag itself shows a text.
      if (TrackInt(kFieldInstrumental, 0) != 0) {
        text = EscapeHtmlText(LoadPageString(kStrInstrumental));
      } else {
        const std::string lyric = Trimmed(TrackText(kFieldLyric));
        text = EscapeHtmlText(lyric.empty() ? LoadPageString(kStrNoLyrics) : lyric);
      }
      return plat::TRUE;
    case kTagTrackSizeKb:
      text = FormatKilobytes(std::uint32_t(TrackInt(kFieldTrackSize, 0)));
      return plat::TRUE;
    case kTagTrackSizeMb:
      text = FormatMegabytesTenths(std::uint32_t(TrackInt(kFieldTrackSize, 0)));
      return plat::TRUE;
    case kTagMediaFilePath:
    case kTagMediaFilePathU: {
      std::string path;
      const std::string file = TrackFileName();
      // Both halves are needed: without a usable folder or without a file name the text stays
      // empty, never half a path.
      if (MediaPath(volumeIndex_, &path) && !file.empty()) {
        path += file;
        text = EscapeHtmlText(id == kTagMediaFilePathU ? WithSlashes(path) : path);
      }
      return plat::TRUE;
    }
    case kTagMediaFileName:
      text = EscapeHtmlText(TrackFileName());
      return plat::TRUE;
    case kTagTrackRatingCombo:
      // On a page for a single track the stars take the id prefix "a" and the not-rated marker; in
      // a track list they take "t" and no marker.
      text = RatingStars(TrackRating(), "", singleTrackPage_ ? "a" : "t", singleTrackPage_);
      return plat::TRUE;
    case kTagTrackArtistCollab:
      text = EscapeHtmlText(ArtistCollaboration());
      return plat::TRUE;
    case kTagTrackGroupTitle:
      text = EscapeHtmlText(TrackGroupTitle());
      return plat::TRUE;
    case kTagTrackIsInGroup:
      if (TrackGroupState(trackIndex_) != kGroupStateNone) text = "1";
      return plat::TRUE;
    case kTagTrackBeginsGroup:
      if (TrackGroupState(trackIndex_) == kGroupStateFirst) text = "1";
      return plat::TRUE;
    case kTagTrackEndsGroup:
      // A group ends at the last track or where the next one is not a further member. With states
      // 3, 0 the first track both begins and ends its group.
      if (TrackGroupState(trackIndex_) != kGroupStateNone &&
          (trackIndex_ + 1 >= trackCount_ || TrackGroupState(trackIndex_ + 1) != kGroupStateFurther))
        text = "1";
      return plat::TRUE;
    default:
      return plat::FALSE;
  }
}

std::string CAlbumContext::VolumeNameText() const {
  const CFieldReader* reader = VolumeReader();
  // A missing set size reads as 1, so a single disc shows no volume name.
  if (!reader || reader->GetInt(kFieldTotalInSet, 0, 1) == 1) return {};
  std::string name;
  FormatVolumeName(&name, reader, volumeIndex_);
  return name;
}

std::string CAlbumContext::VolumeTimeText() const {
  const CFieldReader* reader = VolumeReader();
  std::int64_t frames = 0;
  for (int t = 1; reader && t <= trackCount_; ++t) {
    const int time = reader->GetInt(kFieldTrackTime, t, 0);
    // One track with time 0, stored or missing, makes the whole volume "0:00" instead of a sum
    // that leaves that track out.
    if (time == 0) return "0:00";
    if (time > 0) frames += time;  // -1 (unknown) and other negatives count nothing
  }
  return FormatFrames(frames);
}

plat::BOOL CAlbumContext::VolumeTagText(int id, std::string& text) {
  const CFieldReader* reader = VolumeReader();
  switch (id) {
    case kTagVolumeName:
      text = EscapeHtmlText(VolumeNameText());
      return plat::TRUE;
    case kTagVolumeTime:
      text = VolumeTimeText();
      return plat::TRUE;
    case kTagCddbId:
      // Eight hexadecimal digits with leading zeros, so id 0x1234 becomes "00001234".
      text = plat::Format("%08x", unsigned(discs_[std::size_t(volumeIndex_)].id));
      return plat::TRUE;
    case kTagMciId:
      // Unlike the id above, this is upper case and unpadded; a volume without a record gives "0".
      text = plat::Format("%X", unsigned(reader ? reader->GetInt(kFieldMciId, 0, 0) : 0));
      return plat::TRUE;
    case kTagVolumeSize:
    case kTagVolumeSizeKb:
    case kTagVolumeSizeMb: {
      // The single reader is passed as an array of one. The album size tags use the same function
      // over all volumes.
      const std::uint64_t bytes = SumTrackFileSizes(1, &reader);
      text = id == kTagVolumeSize     ? std::to_string(bytes)
             : id == kTagVolumeSizeKb ? FormatKilobytes(bytes)
                                      : FormatMegabytesTenths(bytes);
      return plat::TRUE;
    }
    case kTagMediaFileDir:
    case kTagMediaFileDirU: {
      std::string path;
      if (MediaPath(volumeIndex_, &path)) {
        path.pop_back();
        text = EscapeHtmlText(id == kTagMediaFileDirU ? WithSlashes(path) : path);
      }
      return plat::TRUE;
    }
    default:
      return plat::FALSE;
  }
}

std::string CAlbumContext::DiscFieldText(int id) const {
  // Inside an ARTISTS block the artist tag names the artist the block stands on, not the album's
  // combined artist text.
  if (id == kTagArtist && artistIndex_ >= 0 && artistIndex_ < int(artists_.size()))
    return EscapeHtmlText(artists_[std::size_t(artistIndex_)].name);
  return EscapeHtmlText(SetText(TagFieldCode(id)));
}

// Gives the words between the current artist and the next. The caller checks that artistIndex_ is
// not negative before it is used as an index here.
std::string CAlbumContext::ArtistJoinText() const {
  const int count = int(artists_.size());
  // The last artist has nothing after it.
  if (artistIndex_ + 1 >= count) return {};
  const std::string& words = artists_[std::size_t(artistIndex_)].joiningWords;
  // Without stored words, three artists read as "A, B & C": a comma while at least two more
  // follow, an ampersand before the last. This literal is already escaped, so it must not go
  // through EscapeHtmlText again.
  if (words.empty()) return artistIndex_ + 2 < count ? ", " : " &amp; ";
  const bool punctuation = words[0] == ',' || words[0] == ';' || words[0] == ':';
  // Stored words that start with punctuation sit directly behind the name: ", and" becomes ", and
  // " while "with" becomes " with ".
  return EscapeHtmlText((punctuation ? words : " " + words) + " ");
}

plat::BOOL CAlbumContext::AlbumTagText(int id, std::string& text) {
  if (IsDiscFieldTag(id)) {
    text = DiscFieldText(id);
    return plat::TRUE;
  }
  int part = 0;
  const int creditKind = CreditKindOfTag(id, &part);
  // Part 0 is the block tag itself and has no text, so it falls through to the switch and ends as
  // unknown.
  if (creditKind >= 0 && part > 0) {
    const CCreditGroup* group = CurrentCredit(creditKind);
    // The name, role and track list of a credit exist only while a block of that kind is open.
    if (!group) return plat::FALSE;
    if (part == 1) {
      text = EscapeHtmlText(group->Name());
    } else if (part == 2) {
      text = EscapeHtmlText(group->Role());
    } else if (!InTrack() && group->HasSpecificTracks(DiscCount())) {
      std::string tracks;
      group->FormatTracks(&tracks, ReaderArray(), DiscCount());
      text = EscapeHtmlText(tracks);
    }
    return plat::TRUE;
  }
  switch (id) {
    case kTagCover:
    case kTagThumbnail: {
      bool realSize = false;
      // Built-in sizes that a style variable of the right type can replace. Only the cover has a
      // real-size switch; the thumbnail is always fitted.
      int size = id == kTagCover ? kCoverSize : kThumbnailSize;
      if (id == kTagCover) {
        realSize = StyleInt("v4_realsizecover", vlmimg::kStyleBool, 0) != 0;
        size = StyleInt("v4_coversize", vlmimg::kStyleInt, size);
      } else {
        size = StyleInt("v4_thumbsize", vlmimg::kStyleInt, size);
      }
      text = CoverMarkup(size, realSize);
      return plat::TRUE;
    }
    case kTagCharset: {
      const CFieldReader* first = Reader(0);
      // The charset is that of the first volume. FormatCharsetMeta fills the text and its result
      // is declared for the page, so both come from the same field value.
      DeclareCharset(FormatCharsetMeta(&text, database_, first ? first->GetInt(kFieldCharSet, 0, 0) : 0));
      return plat::TRUE;
    }
    case kTagCss:
      GetLinkBuilder()->StyleSheet(this, &text);
      return plat::TRUE;
    case kTagCustomName1:
    case kTagCustomName2:
    case kTagCustomName3:
    case kTagCustomName4: {
      std::string label;
      // Maps the four tags to -1 to -4, which relies on their ids being consecutive:
      // kTagCustomName3 gives -3.
      GetViewFieldLabel(&label, -(id - kTagCustomName1 + 1), database_, nullptr);
      text = EscapeHtmlText(label);
      return plat::TRUE;
    }
    case kTagGroupField:
      if (!group_) return plat::FALSE;
      if (group_->title) text = EscapeHtmlText(*group_->title);
      return plat::TRUE;
    case kTagAlbumAnchor:
      // The anchor link built in BeginLinkTag uses the same "%08x" of the first disc's id; the two
      // formats must stay equal or the link finds no target.
      if (!discs_.empty()) text = plat::Format("<a name=\"%08x\"></a>", unsigned(discs_[0].id));
      return plat::TRUE;
    case kTagAlbumSize:
    case kTagAlbumSizeKb:
    case kTagAlbumSizeMb: {
      const std::uint64_t bytes = SumTrackFileSizes(DiscCount(), ReaderArray());
      text = id == kTagAlbumSize     ? std::to_string(bytes)
             : id == kTagAlbumSizeKb ? FormatKilobytes(bytes)
                                     : FormatMegabytesTenths(bytes);
      return plat::TRUE;
    }
    case kTagRatingCombo:
      text = RatingStars(SetRating(), "", "a", true);
      return plat::TRUE;
    case kTagArtistJoin:
      // Outside an ARTISTS block there is no next artist to join, so the tag is refused.
      if (artistIndex_ < 0) return plat::FALSE;
      text = ArtistJoinText();
      return plat::TRUE;
    default:
      return plat::FALSE;
  }
}

// Handles the tags written with arguments. Wrong arguments stop the page through ThrowError, while
// an id without an argument form returns FALSE.
plat::BOOL CAlbumContext::GetTagTextWithArgs(int id, int argc, char** argv, std::string& text) {
  text.clear();
  switch (id) {
    case kTagCover: {
      int size = 0;
      if (argc != 1 || !ParsePictureSizeArgument(argv[0], &size)) ThrowError("Invalid COVER arguments");
      // A size given in the tag replaces the style's size, and real size is switched off for it.
      text = CoverMarkup(size, false);
      return plat::TRUE;
    }
    case kTagRatingCombo: {
      // The arguments are a colour, then an optional id prefix, then an optional "short", which
      // drops the not-rated marker. "short" counts only in third place, and any other third
      // argument is an error.
      const bool shortForm = argc == 3 && plat::EqualsAsciiNoCase(argv[2] ? argv[2] : "", "short");
      if (argc < 1 || argc > 3 || (argc == 3 && !shortForm)) ThrowError("Invalid RATINGCOMBO arguments");
      // A null or empty prefix falls back to "a", the one the form without arguments uses.
      const std::string prefix = argc >= 2 && argv[1] && argv[1][0] ? argv[1] : "a";
      text = RatingStars(SetRating(), argv[0] ? argv[0] : "", prefix, !shortForm);
      return plat::TRUE;
    }
    case kTagTrackRatingCombo:
      // Tested before the arguments, so outside a track even a badly written tag gives empty text
      // and no error.
      if (!InTrack()) return plat::TRUE;
      if (argc != 1) ThrowError("Invalid TRACKRATINGCOMBO arguments");
      text = RatingStars(TrackRating(), argv[0] ? argv[0] : "", singleTrackPage_ ? "a" : "t", singleTrackPage_);
      return plat::TRUE;
    default:
      if (IsArtistTag(id)) return GetArtistContext()->GetTagTextWithArgs(id, argc, argv, text);
      return plat::FALSE;
  }
}

// ---- Pictures and ratings ----

int CAlbumContext::StyleInt(const char* name, int type, int defaultValue) const {
  if (!exportOptions_ || !exportOptions_->styleModel) return defaultValue;
  const vlmimg::StyleNode* node = vlmimg::FindStyleVariable(name, int(std::strlen(name)), exportOptions_->styleModel);
  // A variable of another type is treated like a missing one, since its value would not mean what
  // the caller expects.
  return node && node->type == type ? int(node->value) : defaultValue;
}

bool CAlbumContext::HasCover() const {
  const CFieldReader* first = Reader(0);
  if (!first) return false;
  // Loads the picture with the same name, judge and test as CoverMarkup, so that the condition and
  // the tag agree. Only the first volume is looked at.
  const RecordPicture picture(first->Record(), kCoverPictureName, true, CoverJudge());
  return ShowsCover(picture);
}

RecordPicture::Judge CAlbumContext::CoverJudge() const {
  CLinkBuilder* links = GetLinkBuilder();
  // An empty judge is returned when there is no link builder to ask or no disc to ask about.
  return links && !discs_.empty() ? links->PictureJudge(discs_[0].id, false) : RecordPicture::Judge();
}

bool CAlbumContext::ShowsCover(const RecordPicture& picture) const {
  CLinkBuilder* links = GetLinkBuilder();
  // The first disc's id stands for the album here, as it does in CoverJudge; both must use the
  // same id.
  return !picture.empty() && links && !discs_.empty() &&
         links->ShowsPicture(discs_[0].id, false, picture.data(), plat::DWORD(picture.size()));
}

// Every cover tag of every page (album, track and start pages, the index and group pages of a
// site) writes its picture here, and only one its condition would show: never a broken image.
std::string CAlbumContext::CoverMarkup(int size, bool realSize) {
  const CFieldReader* first = Reader(0);
  if (!first) return {};
  RecordPicture picture(first->Record(), kCoverPictureName, true, CoverJudge());
  if (!ShowsCover(picture)) return {};
  // The requested size is a wish: the width and height written are the ones fitted to this
  // picture's own data.
  const PictureFit fit = FitPagePicture(picture.data(), picture.size(), size, realSize);
  std::string markup;
  if (!GetLinkBuilder()->CoverImage(DiscCount(), EntryArray(), fit.width, fit.height, picture.data(),
                                    plat::DWORD(picture.size()), fit.natural, &markup))
    return {};
  return markup;
}

std::string CAlbumContext::RatingStars(int rating, const std::string& colour, const std::string& prefix,
                                       bool notRatedMarker) const {
  // The prefix can come from a template argument and ends up inside an attribute, so it is escaped
  // once before the loop. With prefix "a" the star ids run from "ra0" to "ra4".
  const std::string id = EscapeHtmlAttribute(prefix);
  CLinkBuilder* links = GetLinkBuilder();
  std::string out;
  for (int k = 0; k < kStarCount; ++k) {
    // <img class="rating" id="r<id><k>" src="<the star's picture>" width="15" height="15">
    const std::string image = RatingStarImage(rating, k);
    out += "<img class=\"rating\" id=\"r";
    out += id;
    out += std::to_string(k);
    out += "\" src=\"";
    // Without a link builder the star is named as a plain resource request, and the colour is not
    // used.
    out += EscapeHtmlAttribute(links ? links->RatingStarSource(image, colour) : "?res=" + image);
    out += "\" width=\"15\" height=\"15\">";
  }
  if (notRatedMarker) {
    // With a rating the marker is hidden, not left out, so its element id is in the page either
    // way.
    out += rating <= 0 ? "<span id=\"notrated\">" : "<span id=\"notrated\" style=\"visibility: hidden\">";
    out += EscapeHtmlText(LoadPageString(kStrNotRated));
    out += "</span>";
  }
  return out;
}

int CAlbumContext::SetRating() const {
  // The album's rating is the highest of its volumes, not their average: 0, 3 and 4 give 4. With
  // no rated volume it stays 0.
  int best = 0;
  for (const CFieldReader* reader : readerPtrs_)
    if (reader) best = std::max(best, reader->GetInt(kFieldRating, 0, 0));
  return best;
}

int CAlbumContext::TrackRating() const { return TrackInt(kFieldRating, 0); }

// ---- Media files ----

bool CAlbumContext::MediaPath(int volume, std::string* path) const {
  // Finds the folder of a volume's files, relative to mediaBase_ if there is one. *path is written
  // only when the answer is true.
  const CFieldReader* reader = Reader(volume);
  if (!reader) return false;
  std::string stored;
  reader->GetText(stored, kFieldPath, 0, "");
  // Paths starting with a percent sign are refused, so the file path and folder tags stay empty
  // for them.
  if (stored.empty() || stored[0] == '%') return false;
  stored = WithFinalSeparator(stored);
  if (mediaBase_.empty()) {
    *path = stored;
    return true;
  }
  // The separator is added before comparing so that base "/music" does not match "/musicals/x".
  // For "/music/rock" the rest is "rock/".
  const std::string base = WithFinalSeparator(mediaBase_);
  // A folder outside the base has no relative path and gives none. The comparison is exact in case
  // and in the kind of separator.
  if (stored.compare(0, base.size(), base) != 0) return false;
  *path = stored.substr(base.size());
  return true;
}

std::string CAlbumContext::TrackFileName() const { return TrackText(kFieldTrackFileName); }

// ---- Credits and artists ----

std::uint32_t CAlbumContext::CreditField(int kind) {
  switch (kind) {
    case kMembers:
      return kFieldMembers;
    case kGuests:
      return kFieldGuestMusicians;
    case kAuthors:
      return kFieldAuthorCredits;
    // Any kind other than the three above, kProduction included, reads the production credits.
    default:
      return kFieldProductionCredits;
  }
}

int CAlbumContext::CreditKindOfTag(int id, int* part) {
  struct Row {
    int block;
    int kind;
  };
  // Each block tag must be followed directly by its three part ids: name, role and track list. The
  // function returns the kind and puts 0 to 3 into *part.
  constexpr Row rows[] = {
      {kTagMember, kMembers}, {kTagGuest, kGuests}, {kTagAuthor, kAuthors}, {kTagProduction, kProduction}};
  for (const Row& row : rows) {
    if (id >= row.block && id <= row.block + 3) {
      *part = id - row.block;
      return row.kind;
    }
  }
  // *part is left untouched here, which is why callers initialise it and test the kind first.
  return -1;
}

const CCreditGroup* CAlbumContext::CurrentCredit(int kind) const {
  const CreditBlock& block = credits_[std::size_t(kind)];
  // Null covers both a block that is not open and a position outside the list.
  if (!block.list || block.index < 0 || block.index >= int(block.list->Count())) return nullptr;
  return &block.list->At(std::size_t(block.index));
}

// Collects the credits of one kind for the current scope: all volumes, or inside a track only the
// credits that cover it. Null means there is nothing to list, which the block and its condition
// both rely on.
std::unique_ptr<CCreditGroupList> CAlbumContext::BuildCreditGroups(int kind) {
  auto list = std::make_unique<CCreditGroupList>();
  bool added = false;
  for (int v = 0; v < DiscCount(); ++v) {
    // Track numbers mean something only within their own volume, so the others are skipped.
    if (InTrack() && v != volumeIndex_) continue;
    const CFieldReader* reader = Reader(v);
    if (!reader) continue;
    plat::Variant blob;
    if (plat::FAILED(reader->Record()->GetField(CreditField(kind), 0, &blob))) continue;
    vlmimg::CCreditArray credits;
    // A field that is missing or does not decode leaves this volume out but not the rest of the
    // album.
    if (!vlmimg::VariantToCredits(&blob, &credits)) continue;
    if (InTrack()) {
      // Filtered before grouping, so a person whose credit covers other tracks only does not
      // appear in this track's list.
      std::erase_if(credits, [&](const vlmimg::CCredit& c) { return !CreditCoversTrack(c, trackIndex_, plat::FALSE); });
    }
    // Set after the filter: credits that were all removed for this track count as none when the
    // line-up is considered below.
    if (!credits.empty()) added = true;
    list->AddCredits(credits, v);
  }
  if (!added && kind == kMembers) {
    // A band's album without member credits lists the band's line-up instead.
    if (std::unique_ptr<vlmimg::CLineupArray> lineup = GetArtistContext()->LoadLineup()) {
      for (const vlmimg::LineupEntry& entry : *lineup) {
        vlmimg::CCredit credit;
        credit.name = entry.name;
        credit.SetRole(entry.role.c_str());
        // A line-up belongs to the band and not to one disc, so every entry is added for each
        // volume.
        for (int v = 0; v < DiscCount(); ++v) list->AddCredit(credit, v);
      }
    }
  }
  if (list->Count() == 0) return nullptr;
  return list;
}

void CAlbumContext::BuildArtists() {
  if (artistsBuilt_) return;
  // Set before the work, so an album without any artist is not read again at every tag. SetAlbum
  // clears it.
  artistsBuilt_ = true;
  const CFieldReader* first = Reader(0);
  if (!first) return;
  // A various-artists album gets one entry with the localized name, whatever artists are stored.
  if (first->GetInt(kFieldVariousArtists, 0, 0) != 0) {
    artists_.push_back({LoadPageString(kStrVariousArtists), {}});
    return;
  }
  std::string joined;
  first->GetText(joined, kFieldJoinedArtists, 0, "");
  std::size_t start = 0;
  // Entries are separated by bars, each a name and optionally a tab and the words joining it to
  // the next. "A", tab, "with", bar, "B" gives A with the words "with", then B with none.
  while (start < joined.size()) {
    std::size_t bar = joined.find('|', start);
    // The last entry has no bar behind it. Ending it at the text's size also moves start past the
    // end and stops the loop.
    if (bar == std::string::npos) bar = joined.size();
    const std::string entry = joined.substr(start, bar - start);
    start = bar + 1;
    // Entries without a name are dropped, including ones that hold joining words alone.
    if (entry.empty() || entry[0] == '\t') continue;
    const std::size_t tab = entry.find('\t');
    artists_.push_back({entry.substr(0, tab), tab == std::string::npos ? std::string() : entry.substr(tab + 1)});
  }
  // Without a usable joined list the plain artist field becomes a single entry; if that is empty
  // too, artists_ stays empty and the ARTISTS block does not run.
  if (artists_.empty()) {
    std::string artist;
    first->GetText(artist, kFieldArtist, 0, "");
    if (!artist.empty()) artists_.push_back({artist, {}});
  }
}

bool CAlbumContext::IsArtistTag(int id) const { return CArtistContext::IsArtistTag(id); }

// ---- Blocks ----

bool CAlbumContext::IsLinkTag(int id) const {
  // Must list the same ids as the switch in BeginLinkTag. EndTagById also uses it to decide that a
  // closing tag ends a link.
  switch (id) {
    case kTagMediaLink:
    case kTagQueueMediaLink:
    case kTagMediaFileLink:
    case kTagArtistLink:
    case kTagArtistInfoLink:
    case kTagComposerLink:
    case kTagComposerInfoLink:
    case kTagAlbumPageLink:
    case kTagTrackLink:
    case kTagCoverLink:
    case kTagRootPageLink:
    case kTagHomePageLink:
    case kTagGroupPageLink:
    case kTagAlbumAnchorLink:
      return true;
    default:
      return false;
  }
}

std::string CAlbumContext::LinkName(bool composer) const {
  const std::uint32_t code = composer ? kFieldComposer : kFieldArtist;
  if (InTrack()) {
    const std::string own = TrackText(code);
    // A track that stores no name of its own takes the album's combined value below.
    if (!own.empty()) return own;
  } else if (artistIndex_ >= 0 && artistIndex_ < int(artists_.size())) {
    return artists_[std::size_t(artistIndex_)].name;
  }
  std::string text;
  FormatSetFieldValue(&text, DiscCount(), ReaderArray(), code, "");
  return text;
}

plat::BOOL CAlbumContext::BeginLinkTag(int id, plat::BOOL* repeat) {
  CLinkBuilder* links = GetLinkBuilder();
  std::string markup;
  plat::BOOL made = plat::FALSE;
  // -1 tells the link builder that the link is for the whole album and not for a volume or track.
  const int volume = InVolume() ? volumeIndex_ : -1;
  const int track = InTrack() ? trackIndex_ : -1;
  switch (id) {
    case kTagMediaLink:
    case kTagQueueMediaLink:
    case kTagMediaFileLink:
      made = links->MediaLink(DiscCount(), EntryArray(), volume, track, id, &markup);
      break;
    case kTagAlbumPageLink:
      made = links->AlbumLink(DiscCount(), EntryArray(), group_, &markup);
      break;
    case kTagTrackLink:
      made = links->TrackLink(DiscCount(), EntryArray(), volume, track, &markup);
      break;
    case kTagCoverLink:
      made = links->CoverLink(DiscCount(), EntryArray(), &markup);
      break;
    case kTagRootPageLink:
      made = links->RootLink(&markup);
      break;
    case kTagHomePageLink:
      made = links->HomeLink(&markup);
      break;
    case kTagArtistLink:
    case kTagComposerLink:
    case kTagArtistInfoLink:
    case kTagComposerInfoLink: {
      const bool composer = id == kTagComposerLink || id == kTagComposerInfoLink;
      // The name is passed on as stored, without escaping.
      const std::string name = LinkName(composer);
      made = (id == kTagArtistLink || id == kTagComposerLink) ? links->ArtistLink(name.c_str(), composer, &markup)
                                                               : links->ArtistInfoLink(name.c_str(), composer, &markup);
      break;
    }
    case kTagGroupPageLink:
      // Without a group, or when no link can be made, this tag is refused outright. The other link
      // tags hand their failure to OpenLink instead.
      if (!group_ || !links->GroupLink(*group_, &markup)) return plat::FALSE;
      made = plat::TRUE;
      break;
    case kTagAlbumAnchorLink:
      made = discs_.empty() ? plat::FALSE : plat::TRUE;
      if (made) markup = plat::Format("<a href=\"#%08x\">", unsigned(discs_[0].id));
      break;
    default:
      return plat::FALSE;
  }
  // Called even when no link was made, since EndTagById calls CloseLink for link tags without
  // knowing how the begin went.
  OpenLink(made, markup, repeat);
  return plat::TRUE;
}

// TRUE means the tag is known; *repeat is set only when there is something to run the body for. An
// empty album, volume or credit list is therefore a known block that leaves *repeat as it was.
plat::BOOL CAlbumContext::BeginTagById(int id, plat::BOOL* repeat) {
  if (IsArtistTag(id)) return GetArtistContext()->BeginTagById(id, repeat);
  if (IsLinkTag(id)) return BeginLinkTag(id, repeat);
  int part = 0;
  const int creditKind = CreditKindOfTag(id, &part);
  if (creditKind >= 0) {
    if (part != 0) return plat::FALSE;
    CreditBlock& block = credits_[std::size_t(creditKind)];
    if (block.list) {
      ++block.nested;  // the open block of this kind keeps its list and position
      return plat::TRUE;
    }
    // The list is built once and kept while the block is open, so positions and the name, role and
    // track tags refer to the same groups.
    block.list = BuildCreditGroups(creditKind);
    if (block.list) {
      block.index = 0;
      *repeat = plat::TRUE;
    }
    return plat::TRUE;
  }
  switch (id) {
    case kTagVolume:
      if (InVolume()) ThrowError("Invalid nesting (VOLUME inside VOLUME)");
      if (discs_.empty()) return plat::TRUE;
      volumeIndex_ = 0;
      // The track count and the layout depend on the volume and must change with volumeIndex_;
      // NextIterationById does the same three steps.
      trackCount_ = TrackCountOf(0);
      layout_.SetReader(Reader(0));
      *repeat = plat::TRUE;
      return plat::TRUE;
    case kTagTrack:
      if (!InVolume()) ThrowError("Invalid nesting (TRACK outside VOLUME)");
      // A TRACK block inside a track (a track page, or nested blocks) walks the tracks and then
      // gives the outer track back, so the outer block neither loses its place nor starts over.
      savedTracks_.push_back(trackIndex_);
      // The outer track is already saved at this point, because EndTagById takes one entry back
      // for every TRACK block, empty ones included.
      if (trackCount_ <= 0) return plat::TRUE;
      trackIndex_ = 0;
      *repeat = plat::TRUE;
      return plat::TRUE;
    case kTagArtists:
      BuildArtists();
      // Saved before the empty test for the same reason: the end of the block takes it back even
      // if the body never ran.
      savedArtists_.push_back(artistIndex_);
      if (artists_.empty()) return plat::TRUE;
      artistIndex_ = 0;
      *repeat = plat::TRUE;
      return plat::TRUE;
    default:
      return plat::FALSE;
  }
}

// Moves a block to its next item, or answers FALSE and leaves the position on the last one until
// EndTagById. The passed index matters only to the artist context.
plat::BOOL CAlbumContext::NextIterationById(int id, int index) {
  if (IsArtistTag(id)) return GetArtistContext()->NextIterationById(id, index);
  int part = 0;
  const int creditKind = CreditKindOfTag(id, &part);
  if (creditKind >= 0) {
    CreditBlock& block = credits_[std::size_t(creditKind)];
    // A nested block of the same kind shares the outer block's list, so it must not advance the
    // position.
    if (part != 0 || block.nested > 0 || !block.list || block.index + 1 >= int(block.list->Count()))
      return plat::FALSE;
    ++block.index;
    return plat::TRUE;
  }
  switch (id) {
    case kTagVolume:
      if (!InVolume() || volumeIndex_ + 1 >= DiscCount()) return plat::FALSE;
      ++volumeIndex_;
      trackCount_ = TrackCountOf(volumeIndex_);
      layout_.SetReader(Reader(volumeIndex_));
      return plat::TRUE;
    case kTagTrack:
      if (!InTrack() || trackIndex_ + 1 >= trackCount_) return plat::FALSE;
      ++trackIndex_;
      return plat::TRUE;
    case kTagArtists:
      if (artistIndex_ < 0 || artistIndex_ + 1 >= int(artists_.size())) return plat::FALSE;
      ++artistIndex_;
      return plat::TRUE;
    default:
      return plat::FALSE;
  }
}

// Undoes what BeginTagById did, and has to be called even for blocks whose body never ran.
void CAlbumContext::EndTagById(int id) {
  if (IsArtistTag(id)) {
    GetArtistContext()->EndTagById(id);
    return;
  }
  if (IsLinkTag(id)) {
    CloseLink();
    return;
  }
  int part = 0;
  const int creditKind = CreditKindOfTag(id, &part);
  if (creditKind >= 0) {
    CreditBlock& block = credits_[std::size_t(creditKind)];
    if (part != 0) return;
    if (block.nested > 0) {
      // Only the outermost block of a kind releases the list; inner ones just lower the count.
      --block.nested;
    } else {
      block.list.reset();
      block.index = -1;
    }
    return;
  }
  switch (id) {
    case kTagVolume:
      // Back to "no volume", which also takes the tracks away. SetTrackPage or a new VOLUME block
      // sets them again.
      volumeIndex_ = trackCount_ = -1;
      trackIndex_ = -1;
      break;
    case kTagTrack:
      // An outer track index comes back here: with trackIndex_ 4 outside, an inner block may run
      // from 0 to the end and the page then continues on 4.
      trackIndex_ = savedTracks_.empty() ? -1 : savedTracks_.back();
      if (!savedTracks_.empty()) savedTracks_.pop_back();
      break;
    case kTagArtists:
      artistIndex_ = savedArtists_.empty() ? -1 : savedArtists_.back();
      if (!savedArtists_.empty()) savedArtists_.pop_back();
      break;
    default:
      break;
  }
}

// ---- Conditions ----

bool CAlbumContext::AnyDisc(const std::function<bool(const CFieldReader&)>& test) const {
  // Discs without a record are skipped, so they can never make a condition true.
  for (const CFieldReader* reader : readerPtrs_)
    if (reader && test(*reader)) return true;
  return false;
}

bool CAlbumContext::AnyTrack(int volume, std::uint32_t code) const {
  const CFieldReader* reader = Reader(volume);
  const int count = TrackCountOf(volume);
  // Stops at the first track with a value other than 0, so conditions need not add up or format
  // anything.
  for (int t = 1; reader && t <= count; ++t)
    if (reader->GetInt(code, t, 0) != 0) return true;
  return false;
}

plat::BOOL CAlbumContext::FieldCondition(int id) {
  const std::uint32_t code = TagFieldCode(id);
  if (IsDiscFieldTag(id) && TagFieldKind(id) == kKindFlag) {
    // Outside a volume a flag is answered by the first disc alone and not by all of them.
    const CFieldReader* reader = InVolume() ? VolumeReader() : Reader(0);
    // A record that does not store the in-collection flag counts as in the collection; other
    // missing flags count as off.
    return reader && reader->GetInt(code, 0, code == kFieldInCollection ? 1 : 0) != 0;
  }
  // Track flags are false outside a track.
  if (IsTrackFieldTag(id) && TagFieldKind(id) == kKindFlag) return InTrack() && TrackInt(code, 0) != 0;
  if (IsDiscFieldTag(id)) {
    // What DiscFieldText would show, without escaping it when the answer is plain: escaping drops
    // control characters only, so a text with a printable ASCII character, a tab or a line end
    // shows, and an empty one does not.
    const bool ownArtist = id == kTagArtist && artistIndex_ >= 0 && artistIndex_ < int(artists_.size());
    std::string text;
    if (ownArtist) {
      text = artists_[std::size_t(artistIndex_)].name;
    } else {
      // Many fields' rules answer without formatting the value (a price, a duration, no date);
      // the others hand back the text SetText gives.
      const CFieldReader* volume = InVolume() ? VolumeReader() : nullptr;
      const SetValueShape shape = InVolume() ? SetFieldValueShape(1, &volume, code, &text)
                                             : SetFieldValueShape(DiscCount(), ReaderArray(), code, &text);
      // The two definite answers return at once; any other shape leaves the text in place for the
      // checks below.
      if (shape == SetValueShape::kEmpty) return plat::FALSE;
      if (shape == SetValueShape::kPrintable) return plat::TRUE;
    }
    if (text.empty()) return plat::FALSE;
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if ((u >= 0x20 && u < 0x7F) || c == '\t' || c == '\n' || c == '\r') return plat::TRUE;
    }
    // What remains is text without plain ASCII, such as accented letters or control characters
    // alone, and only real escaping tells whether any of it shows.
    return !EscapeHtmlText(text).empty();
  }
  std::string text;
  // For the remaining tags the condition is simply whether the tag would give any text here.
  GetTagTextById(id, text);
  return !text.empty();
}

plat::BOOL CAlbumContext::EvaluateConditionById(int id) {
  int part = 0;
  const int creditKind = CreditKindOfTag(id, &part);
  if (creditKind >= 0) {
    // Builds a list only to see whether there is one and drops it, so the state of an open block
    // of this kind is not disturbed.
    if (part == 0) return BuildCreditGroups(creditKind) != nullptr;
    const CCreditGroup* group = CurrentCredit(creditKind);
    if (!group) return plat::FALSE;
    if (part == 1) return !group->Name().empty();
    if (part == 2) return !group->Role().empty();
    return !InTrack() && group->HasSpecificTracks(DiscCount());
  }
  const std::uint32_t code = TagFieldCode(id);
  // Field codes come first because several tags share one. A case that breaks instead of returning
  // goes on to the switch over ids.
  switch (code) {
    case kFieldReleaseDate:
    case kFieldReissueDate:
      // One dated volume is enough, even when the question is asked inside another volume.
      if (IsDiscFieldTag(id)) return AnyDisc([&](const CFieldReader& r) { return r.GetInt(code, 0, 0) != 0; });
      break;
    case kFieldRecordingDate:
      if (IsDiscFieldTag(id)) {
        // The disc-level tag asks the tracks, so the album has a recording date as soon as one
        // track on any volume has one.
        for (int v = 0; v < DiscCount(); ++v)
          if (AnyTrack(v, kFieldRecordingDate)) return plat::TRUE;
        return plat::FALSE;
      }
      break;
    case kFieldRating:
      if (IsDiscFieldTag(id)) {
        if (InVolume()) return VolumeReader() && VolumeReader()->GetInt(kFieldRating, 0, 0) != 0;
        return AnyDisc([](const CFieldReader& r) { return r.GetInt(kFieldRating, 0, 0) != 0; });
      }
      break;
    case kFieldQuantity:
      // Compared with -1 and not 0, so a stored quantity of 0 makes the condition true.
      if (InVolume()) return VolumeReader() && VolumeReader()->GetInt(kFieldQuantity, 0, kNoQuantity) != kNoQuantity;
      return AnyDisc([](const CFieldReader& r) { return r.GetInt(kFieldQuantity, 0, kNoQuantity) != kNoQuantity; }) ||
             !SetText(kFieldQuantity).empty();
    default:
      break;
  }
  switch (id) {
    case kTagTrackRecordingDate:
    case kTagTrackOrigDate:
      return InTrack() && TrackInt(code, 0) != 0;
    case kTagMediaFilePath:
    case kTagMediaFilePathU: {
      std::string path;
      // The same two requirements as in TrackTagText, so the condition is true exactly when both
      // halves of the path exist.
      return InTrack() && MediaPath(volumeIndex_, &path) && !TrackFileName().empty();
    }
    case kTagMediaFileName:
      return InTrack() && !TrackFileName().empty();
    case kTagMediaFileDir:
    case kTagMediaFileDirU: {
      std::string path;
      return InVolume() && MediaPath(volumeIndex_, &path);
    }
    case kTagLyrics:
      // Asks for real lyrics: instrumental tracks and blank lyrics are false, although the tag
      // would show a message for both.
      return InTrack() && TrackInt(kFieldInstrumental, 0) == 0 && !Trimmed(TrackText(kFieldLyric)).empty();
    case kTagAlbumSize:
    case kTagAlbumSizeKb:
    case kTagAlbumSizeMb:
      // One sized track is enough. Testing the text would not do, since a sum of 0 is still
      // written as "0".
      for (int v = 0; v < DiscCount(); ++v)
        if (AnyTrack(v, kFieldTrackSize)) return plat::TRUE;
      return plat::FALSE;
    case kTagVolumeSize:
    case kTagVolumeSizeKb:
    case kTagVolumeSizeMb:
      return InVolume() && AnyTrack(volumeIndex_, kFieldTrackSize);
    case kTagTrackSizeKb:
    case kTagTrackSizeMb:
      return InTrack() && TrackInt(kFieldTrackSize, 0) != 0;
    case kTagCover:
    case kTagThumbnail:
      return HasCover();
    case kTagMediaLink:
    case kTagQueueMediaLink:
    case kTagMediaFileLink: {
      // A link to a single file needs a track; the other two media links also work for a volume or
      // the album.
      if (!InTrack() && id == kTagMediaFileLink) return plat::FALSE;
      std::string stored;
      // Outside a volume the first disc's path answers for the album.
      if (const CFieldReader* reader = InVolume() ? VolumeReader() : Reader(0))
        reader->GetText(stored, kFieldPath, 0, "");
      if (stored.empty()) return plat::FALSE;
      if (!InTrack()) return plat::TRUE;
      // A path starting with a percent sign rules out the direct file link but not the other two.
      if (id == kTagMediaFileLink && stored[0] == '%') return plat::FALSE;
      return !TrackFileName().empty();
    }
    case kTagCss: {
      std::string markup;
      // The style sheet markup is made only to learn whether there is any, and is then dropped.
      return GetLinkBuilder()->StyleSheet(this, &markup);
    }
    case kTagArtists:
      BuildArtists();
      return !artists_.empty();
    default:
      break;
  }
  // Judged by the number, because 0 means no size or no rating whatever text it would give.
  if (IsTrackFieldTag(id) && (code == kFieldTrackSize || code == kFieldRating))
    return InTrack() && TrackInt(code, 0) != 0;
  return FieldCondition(id);
}

}  // namespace tarvik
