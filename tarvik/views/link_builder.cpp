/*
 * Builds the links, image elements and style markup of pages in two ways. The live builder writes
 * query addresses such as "?disc=...", while the export builder writes names of files and queues a
 * job for each page or picture it has not named before. The Next...Job methods hand those jobs out
 * through cursors, so links made while one page is being built can still add work at the end of
 * the queues. CoverPicture then turns one picture's bytes into its files, decoding them at most
 * once. A return value of 0 tells the caller that there is no link or element to show.
 */
#include "views/link_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/artist_dictionary.h"
#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/registry/hive_stamp.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "views/field_values.h"
#include "views/html_escape.h"
#include "views/kept_sections.h"
#include "views/page_pictures.h"
#include "views/picture_renderer.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/image_stream.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/png_codec.h"
#include "vlmimg/resample.h"
#include "vlmimg/text_utils.h"

namespace tarvik {

using plat::BOOL;
using plat::DWORD;
using plat::LONG;

namespace {

constexpr unsigned kStrTrackLinkTitle = 8001;
constexpr unsigned kStrPlayTitle = 8002;
constexpr unsigned kStrQueueTitle = 8003;
constexpr unsigned kStrWordAlbum = 8004;
constexpr unsigned kStrWordSong = 8005;

// Eight lower-case hex digits; a page of many albums makes one per link, so no printf here.
std::string Hex8(DWORD id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  // Digits are filled from the last one back, so the leading zeros of the start value remain:
  // 0x1a2b gives "00001a2b".
  for (int i = 7; i >= 0; --i, id >>= 4) text[static_cast<std::size_t>(i)] = kDigits[id & 0xF];
  return text;
}

// The file of one disc's track, as a path; empty when the record names none.
std::string MediaFilePath(const DiscEntry& disc, int trackIndex) {
  const CFieldReader reader(disc.record, disc.id);
  std::string path;
  std::string fileName;
  reader.GetText(path, kFieldPath, 0, "");
  // Track indexes count from 0, but the field's entries count from 1.
  reader.GetText(fileName, kFieldTrackFileName, trackIndex + 1, "");
  if (path.empty() || fileName.empty() || path.front() == '%') return {};
  // "/" is used only for a path that has slashes and no backslash, so "/music" gets "/" while
  // "D:\Music", a mixed path or one without separators gets "\".
  const char separator = path.find('/') != std::string::npos && path.find('\\') == std::string::npos ? '/' : '\\';
  if (path.back() != '/' && path.back() != '\\') path += separator;
  return path + fileName;
}

// "#", "?" and "%" are missing here because in a file name they are plain characters: left bare,
// "a#1.mp3" would be cut at the "#" and read as a fragment. They go out as %23, %3F and %25.
bool IsFileUrlByte(unsigned char c) {
  if (plat::IsAsciiAlnum(static_cast<char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '/': case ':': case '|': case '!': case '$': case '&':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

void AppendEscapedUrlByte(std::string* url, char ch) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto c = static_cast<unsigned char>(ch);
  if (IsFileUrlByte(c)) {
    url->push_back(ch);
  } else {
    url->push_back('%');
    // The high half of the byte comes first: a space, 0x20, gives "2" and "0", so "%20".
    url->push_back(kHex[c >> 4]);
    url->push_back(kHex[c & 15]);
  }
}

// A file path as a file URL: backslashes as "/", every byte a URL cannot carry as %XX. The URL
// always begins "file:///" (a drive path "file:///D|/", a network path "file://///server/"), so
// whatever the path holds can only name a file.
std::string FileUrl(std::string_view path) {
  std::string normalized(path);
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  std::string url = "file:///";
  if (normalized.size() >= 2 && normalized[1] == ':' && plat::IsAsciiLetter(normalized[0])) {
    url += normalized[0];
    url += '|';
    normalized.erase(0, 2);
  } else if (normalized.starts_with("/") && !normalized.starts_with("//")) {
    normalized.erase(0, 1);
  }
  for (char ch : normalized) AppendEscapedUrlByte(&url, ch);
  return url;
}

// A path relative to the page as a relative link: backslashes as "/", no leading separator (which
// would leave the site's folder), and every byte outside the URL path characters as %XX, the
// colon among them, so that no part of the path can be read as a scheme ("javascript:").
std::string RelativeFileLink(std::string_view path) {
  std::string link;
  link.reserve(path.size() + 16);
  // All leading separators are skipped, not only the first, since "//server" at the start of a
  // link would name another host.
  std::size_t start = 0;
  while (start < path.size() && (path[start] == '/' || path[start] == '\\')) ++start;
  for (char ch : path.substr(start)) {
    if (ch == '\\' || ch == '/') link.push_back('/');
    else if (ch == ':') link += "%3A";
    else AppendEscapedUrlByte(&link, ch);
  }
  return link;
}

// Both separators count, whichever comes last. A path that ends in one gives an empty name.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Appends the template's "css" section with its style variables filled in (nothing when there is
// none). Every page of a theme fills the same section with the same values: the text is kept while
// the package and the values are the same, and goes into the page without copies between.
void AppendExpandedCssSection(vlmimg::CTemplateFile* templateFile, vlmimg::StyleNode* styleModel, std::string* out) {
  if (!templateFile) return;
  const std::shared_ptr<const void> package = templateFile->CurrentPackage();
  const std::string key = KeptSectionKey(*templateFile, "\x01css");
  // Without a model of the page's the section's own defaults fill it, which the package fixes.
  const std::string values = styleModel ? "m" + vlmimg::StyleModelValues(styleModel) : std::string("d");
  if (const std::shared_ptr<const KeptSection> kept = FindKeptSection(key, package)) {
    // When the values differ the text is filled again below and takes the place of this entry,
    // because the values are not part of the key.
    if (kept->values == values) {
      // Room for the markup around it too: the text is copied once.
      out->reserve(out->size() + kept->text.size() + 64);
      out->append(kept->text);
      return;
    }
  }
  char* body = nullptr;
  int length = 0;
  int linesBefore = 0;
  std::string pathUsed;
  vlmimg::StyleNode* sectionModel = nullptr;
  BOOL pageFile = 0;
  if (!templateFile->LoadPage("css", &body, &length, &linesBefore, &pathUsed, &sectionModel, &pageFile)) return;
  // Taken over at once, so that the section's own model is freed on every way out from here.
  const vlmimg::StyleModelPtr ownedModel(sectionModel);
  std::string text;
  // The page's model wins over the section's own. Both `body` and `length` are passed by address,
  // so they are read only after the call. When filling fails, `text` stays empty and nothing is
  // added to the page.
  if (templateFile->ExpandVariables(&body, &length, styleModel ? styleModel : sectionModel, linesBefore))
    text.assign(body, static_cast<std::size_t>(length));
  std::free(body);
  // This has to come before the text is moved into the kept section below.
  out->append(text);
  // Without a package object a later page would have nothing to compare, so such a text is loaded
  // and filled anew for each page.
  if (package && !pageFile) {
    auto kept = std::make_shared<KeptSection>();
    kept->package = package;
    kept->values = values;
    kept->text = std::move(text);
    KeepSection(key, std::move(kept));
  }
}

// `open` + the css section + "</style>" appended to *out, or nothing when the section is empty.
void AppendStyleElement(vlmimg::CTemplateFile* templateFile, vlmimg::StyleNode* styleModel, const char* open,
                        std::string* out) {
  // The opening tag is written straight into the page and taken back if no css follows it, which
  // spares a separate string for the section.
  const std::size_t start = out->size();
  out->append(open);
  const std::size_t cssStart = out->size();
  AppendExpandedCssSection(templateFile, styleModel, out);
  if (out->size() == cssStart) {
    out->resize(start);
  } else {
    out->append("</style>");
  }
}

// The name of the theme's own style sheet ("CSS" of the theme settings). Every page asks: a name
// read under the settings hive's stamp stands while the stamp does (a change of the settings, in
// this process or by another, gives a new one).
std::string ThemeSheetName() {
  static std::mutex lock;
  static bool kept = false;
  static std::uint64_t keptStamp = 0;
  static std::string keptName;
  std::uint64_t stamp = 0;
  // Taken before the name is read: a change in between leaves the name under the old stamp only.
  const bool stamped = plat::RegGetHiveStamp(plat::HKEY_CURRENT_USER, &stamp) == plat::ERROR_SUCCESS;
  if (stamped) {
    // The lock covers only the kept values, not the reading of the settings. Two threads may
    // therefore both read the name, and each stores it together with the stamp it took itself.
    std::lock_guard<std::mutex> guard(lock);
    if (kept && keptStamp == stamp) return keptName;
  }
  std::string name = ReadTarvikProfileString(1, "Themes", "CSS", "");
  // Without a stamp a later change could not be noticed, so the name is not kept and the next call
  // reads it again.
  if (stamped) {
    std::lock_guard<std::mutex> guard(lock);
    kept = true;
    keptStamp = stamp;
    keptName = name;
  }
  return name;
}

std::string UrlEncoded(const std::string& text) { return vlmimg::UrlEncode(text); }

}  // namespace

CLinkBuilder::~CLinkBuilder() = default;

// The default for builders that have no page to show a saved query on; the live builder overrides
// it.
BOOL CLinkBuilder::SavedQueryLink(const char*, std::string* out) {
  out->clear();
  return 0;
}

bool CLinkBuilder::ShowsPicture(DWORD, bool, const plat::BYTE* picture, DWORD pictureSize) {
  return IsShowablePicture(picture, pictureSize);
}

RecordPicture::Judge CLinkBuilder::PictureJudge(DWORD, bool) { return {}; }

// ---------------------------------------------------------------------------------------------
// Live pages

CBrowseLinkBuilder::CBrowseLinkBuilder(CTKDatabase* database, vlmimg::StyleNode* styleModel,
                                       vlmimg::CTemplateFile* templateFile)
    : database_(database), styleModel_(styleModel), template_(templateFile) {}

// The builder owns the style model it was constructed with, so nothing else may free it. The
// database and the template are only used here and must outlive the builder.
CBrowseLinkBuilder::~CBrowseLinkBuilder() { vlmimg::FreeStyleModel(styleModel_); }

BOOL CBrowseLinkBuilder::AlbumLink(int discCount, const DiscEntry* const* discs, const GroupEntry*, std::string* out) {
  out->clear();
  if (discCount < 1 || !discs) return 0;
  std::string ids;
  if (discCount > 16) {
    // Very large sets are named by their first disc; the page shows the whole set.
    ids = Hex8(discs[0] ? discs[0]->id : 0) + "&amp;partial=1";
  } else {
    for (int i = 0; i < discCount; ++i) {
      if (i) ids += ',';
      // A null entry keeps its place in the list as 00000000. Two discs with ids 10 and 11 give
      // "0000000a,0000000b".
      ids += Hex8(discs[i] ? discs[i]->id : 0);
    }
    if (setFlag_) ids += "&amp;partial=1";
  }
  *out = "<a href=\"?disc=" + ids + "\">";
  return 1;
}

BOOL CBrowseLinkBuilder::CoverLink(int discCount, const DiscEntry* const* discs, std::string* out) {
  out->clear();
  if (discCount < 1 || !discs || !discs[0]) return 0;
  *out = "<a href=\"?disc=" + Hex8(discs[0]->id) + "&amp;cover=1&amp;full=1\">";
  return 1;
}

BOOL CBrowseLinkBuilder::PhotoLink(const DiscEntry* artist, std::string* out) {
  out->clear();
  if (!artist) return 0;
  *out = "<a href=\"?photo=" + Hex8(artist->id) + "&amp;full=1\">";
  return 1;
}

BOOL CBrowseLinkBuilder::CoverImage(int discCount, const DiscEntry* const* discs, int width, int height,
                                    const plat::BYTE*, DWORD, BOOL, std::string* out) {
  out->clear();
  if (discCount < 1 || !discs || !discs[0]) return 0;
  // The buffer cannot run over: the fixed markup and the id take 85 characters and four numbers of
  // at most 11 characters each take 44, so 129 and the closing NUL fit in 160.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer,
                "<img class=\"cover\" width=\"%d\" height=\"%d\" src=\"?disc=%08x&amp;cover=1&amp;w=%d&amp;h=%d\">",
                width, height, discs[0]->id, width, height);
  *out = buffer;
  return 1;
}

// Like CoverImage, this leaves the picture's bytes aside: the address names the record, and the
// picture is asked for separately. The name given for the photo is not needed for that either.
BOOL CBrowseLinkBuilder::PhotoImage(int discCount, const DiscEntry* const* entries, int width, int height,
                                    const plat::BYTE*, DWORD, BOOL, const char*, std::string* out) {
  out->clear();
  if (discCount < 1 || !entries || !entries[0]) return 0;
  char buffer[160];
  std::snprintf(buffer, sizeof buffer,
                "<img class=\"cover\" width=\"%d\" height=\"%d\" src=\"?photo=%08x&amp;w=%d&amp;h=%d\">", width, height,
                entries[0]->id, width, height);
  *out = buffer;
  return 1;
}

BOOL CBrowseLinkBuilder::TrackLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex,
                                   std::string* out) {
  out->clear();
  // `discCount` needs no test of its own, since no index from 0 up is below a count of 0 or less.
  if (!discs || discIndex < 0 || discIndex >= discCount || trackIndex < 0 || !discs[discIndex]) return 0;
  // The title is the same for every track of the page: loaded and escaped once.
  if (trackLinkStart_.empty())
    trackLinkStart_ = "<a title=\"" + EscapeHtmlAttribute(LoadPageString(kStrTrackLinkTitle)) + "\" href=\"?disc=";
  static constexpr char kHex[] = "0123456789abcdef";
  char id[8];
  // The first digit comes from the top four bits: i = 0 shifts by 28 and i = 7 by 0. The eight
  // characters have no closing NUL, which is why they are appended with their length.
  for (int i = 0; i < 8; ++i) id[i] = kHex[(discs[discIndex]->id >> (28 - 4 * i)) & 0xF];
  // Addresses count tracks from 1, unlike the file names of the exported site, which use the index
  // itself.
  const std::string track = std::to_string(trackIndex + 1);
  // The 16 spare characters cover "&amp;track=" with 11 and the closing quote and bracket with 2.
  out->reserve(trackLinkStart_.size() + sizeof id + track.size() + 16);
  *out = trackLinkStart_;
  out->append(id, sizeof id).append("&amp;track=").append(track).append("\">");
  return 1;
}

BOOL CBrowseLinkBuilder::MediaLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex,
                                   int tagId, std::string* out) {
  out->clear();
  // -1 is a valid value for both indexes here: no particular disc, which is sent as id 0, and no
  // particular track, which stands for the whole album and is sent as track 0.
  if (!discs || discIndex < -1 || discIndex >= discCount || trackIndex < -1) return 0;
  if (discIndex >= 0 && !discs[discIndex]) return 0;
  if (tagId == kLinkTagMediaLink || tagId == kLinkTagQueueMediaLink) {
    const bool queue = tagId == kLinkTagQueueMediaLink;
    const DWORD id = discIndex >= 0 ? discs[discIndex]->id : 0;
    // Numbers only inside the script: nothing from a record reaches it.
    static constexpr std::string_view kStart = "<a href=\"#\" title=\"";
    static constexpr std::string_view kQueue = "\" onclick=\"window.external.queue(";
    static constexpr std::string_view kPlay = "\" onclick=\"window.external.play(";
    static constexpr std::string_view kEnd = ");return false;\">";
    const std::string& title = MediaTitle(queue, trackIndex == -1);
    char disc[16], track[16];
    // std::to_chars writes no closing NUL, so the lengths have to be kept. A 32-bit number has at
    // most 10 digits, or 11 characters with a sign, which 16 hold.
    const std::size_t discLength = std::size_t(std::to_chars(disc, disc + sizeof disc, id).ptr - disc);
    const std::size_t trackLength =
        std::size_t(std::to_chars(track, track + sizeof track, trackIndex + 1).ptr - track);
    const std::string_view call = queue ? kQueue : kPlay;
    out->reserve(kStart.size() + title.size() + call.size() + discLength + 1 + trackLength + kEnd.size());
    // The script gets the id in decimal, not in the hexadecimal form of the addresses: id 0x1a
    // with track index 2 becomes "play(26,3)".
    out->append(kStart).append(title).append(call).append(disc, discLength).append(1, ',');
    out->append(track, trackLength).append(kEnd);
    return 1;
  }
  if (tagId == kLinkTagMediaFileLink) {
    // The play and queue calls can do without a disc, but a file link needs the disc's record to
    // find the path.
    if (discIndex < 0) return 0;
    const std::string path = MediaFilePath(*discs[discIndex], trackIndex);
    if (path.empty()) return 0;
    *out = "<a href=\"" + EscapeHtmlAttribute(FileUrl(path)) + "\">";
    return 1;
  }
  return 1;
}

// The result refers to storage of the calling thread and stays valid until a later call finds a
// new generation and clears it, so it should be copied into the link at once.
const std::string& CBrowseLinkBuilder::MediaTitle(bool queue, bool album) {
  // The same four titles on every page: each thread keeps them while the language library's
  // search order stays the same.
  thread_local std::uint64_t generation = 0;
  thread_local std::string titles[4];
  const std::uint64_t now = plat::ResourceSearchGeneration();
  if (generation != now) {
    for (std::string& kept : titles) kept.clear();
    generation = now;
  }
  // The four places are 0 for playing a song, 1 for playing an album, 2 for queueing a song and 3
  // for queueing an album.
  std::string& title = titles[(queue ? 2 : 0) + (album ? 1 : 0)];
  if (title.empty()) {
    const std::string what = LoadPageString(album ? kStrWordAlbum : kStrWordSong);
    // Escaping comes after the word has been put into the sentence, so the finished title can
    // stand in an attribute whatever the language library holds.
    title = EscapeHtmlAttribute(plat::FormatPlaceholders(LoadPageString(queue ? kStrQueueTitle : kStrPlayTitle), what));
  }
  return title;
}

// Both results start as the name itself, so a missing database, dictionary or entry still leaves
// something usable. The two lookups are independent: an artist may have a sort name and no display
// name. `name` must not be null, which both callers check first.
void CBrowseLinkBuilder::ArtistNames(const char* name, std::string* sortName, std::string* displayName) {
  *sortName = name;
  *displayName = name;
  if (!database_) return;
  database_->EnsureArtistDictionary();
  const CArtistDictionary* dictionary = database_->ArtistDictionary();
  if (!dictionary) return;
  const std::u16string wide = plat::Utf8ToUtf16(name);
  std::u16string answer;
  if (dictionary->GetSortName(wide, &answer)) *sortName = plat::Utf16ToUtf8(answer);
  if (dictionary->GetDisplayName(wide, &answer)) *displayName = plat::Utf16ToUtf8(answer);
}

// The sort name selects the artist and the display name travels along as the term. Both are
// encoded as URL values, so an "&" inside a name cannot begin another parameter.
BOOL CBrowseLinkBuilder::ArtistLink(const char* name, BOOL composer, std::string* out) {
  out->clear();
  if (!name || !*name) return 0;
  std::string sortName, displayName;
  ArtistNames(name, &sortName, &displayName);
  *out = std::string("<a href=\"?") + (composer ? "_composersort=" : "_artistsort=") + UrlEncoded(sortName) +
         "&amp;term=" + UrlEncoded(displayName) + "\">";
  return 1;
}

BOOL CBrowseLinkBuilder::ArtistInfoLink(const char* name, BOOL composer, std::string* out) {
  out->clear();
  if (!name || !*name) return 0;
  std::string sortName, displayName;
  ArtistNames(name, &sortName, &displayName);
  *out = std::string("<a href=\"?") + (composer ? "composerinfo=" : "artistinfo=") + UrlEncoded(sortName) + "\">";
  return 1;
}

BOOL CBrowseLinkBuilder::RootLink(std::string* out) {
  *out = "<a href=\"?term=Entire+Collection\">";
  return 1;
}

BOOL CBrowseLinkBuilder::HomeLink(std::string* out) {
  *out = "<a href=\"?home=1\">";
  return 1;
}

BOOL CBrowseLinkBuilder::GroupLink(const GroupEntry&, std::string* out) {
  // Live pages have no page per group: the group's title is shown as text inside a bare anchor,
  // which the closing markup ends.
  *out = "<a>";
  return 1;
}

BOOL CBrowseLinkBuilder::StyleSheet(vlmimg::CTemplateProcessor*, std::string* out) {
  out->clear();
  const std::string sheet = ThemeSheetName();
  // The standard styles stay unless a sheet was really opened and does not ask to keep them. A
  // missing name, a name with a folder in it or a file that cannot be read all leave the page with
  // the standard styles.
  bool keepStandard = true;
  // The theme's sheet is a file of the templates folder, named without any folder.
  if (!sheet.empty() && sheet.find_first_of("/\\") == std::string::npos && sheet != "." && sheet != "..") {
    std::string folder;
    vlmimg::GetTemplatesFolder(folder);
    std::ifstream file(folder + sheet, std::ios::binary);
    if (file) {
      // Only the first 1023 bytes are searched, so the key has to stand near the top of the sheet.
      // A shorter file ends the read early, and the count of bytes read trims the buffer to what
      // was there.
      std::string head(1023, '\0');
      file.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<std::size_t>(file.gcount()));
      *out = "<link rel=\"stylesheet\" href=\"?css=1\" type=\"text/css\">";
      keepStandard = plat::EqualsAsciiNoCase(vlmimg::FindKeyValue(head.c_str(), "TKX_CSS_KEEP_STANDARD"), "true");
    }
  }
  if (keepStandard && template_) {
    // The style element before the sheet's link, if any.
    const std::string link = std::move(*out);
    // A string that was moved from has no defined content, so it is cleared before the style
    // element is built in it. The link is added last because CSS lets the later of two equally
    // specific rules win: the theme's sheet can then override the standard styles.
    out->clear();
    AppendStyleElement(template_, styleModel_, "<style type=\"text/css\">", out);
    out->append(link);
  }
  return 1;
}

std::string CBrowseLinkBuilder::OwnerName() { return {}; }

// The path is escaped as a URL value before it is put into the link text from the resources. If
// that text is empty there is no link, and the caller is told so.
BOOL CBrowseLinkBuilder::SavedQueryLink(const char* queryFilePath, std::string* out) {
  out->clear();
  if (!queryFilePath || !*queryFilePath) return 0;
  *out = plat::FormatPlaceholders(plat::LoadString(kStrSavedQueryLink), EscapeUrlValue(queryFilePath));
  return out->empty() ? 0 : 1;
}

BOOL CBrowseLinkBuilder::WebLink(const char* address, std::string* out) {
  out->clear();
  std::string url;
  // Only an address with an allowed scheme passes. The result is used in two places that need
  // different escaping, as an attribute value and inside a script string, and the "return false"
  // in the script stops the browser from also following the href.
  if (!address || !*address || !MakeSafeUrl(address, &url)) return 0;
  *out = "<a href=\"" + EscapeHtmlAttribute(url) + "\" onclick=\"window.external.go('" + EscapeScriptString(url) +
         "'); return false;\" target=\"_blank\">";
  return 1;
}

std::string CBrowseLinkBuilder::RatingStarSource(const std::string& image, const std::string& colour) {
  // The colour travels as a URL value: a bare "#" would start the address's fragment.
  return "?res=" + image + (!colour.empty() && colour[0] == '#' ? "&bgcolor=" + EscapeUrlValue(colour) : "");
}

// ---------------------------------------------------------------------------------------------
// The static site

CExportLinkBuilder::CExportLinkBuilder(std::string exportFolder, IExportLinkSite* site, CDiscCollection* collection)
    : exportFolder_(std::move(exportFolder)), site_(site), collection_(collection) {
  // The closing slash lets file paths be made by simply joining names to the folder. An empty
  // folder stays empty, so that the paths are relative and do not start at the root.
  if (!exportFolder_.empty() && exportFolder_.back() != '/') exportFolder_ += '/';
}

CExportLinkBuilder::~CExportLinkBuilder() = default;

// The extension comes without a dot, since the callers add it. A missing site or an empty answer
// gives "html", so a page name is never left ending in a dot.
std::string CExportLinkBuilder::Extension() const {
  const std::string extension = site_ ? site_->PageExtension() : std::string();
  return extension.empty() ? "html" : extension;
}

std::size_t CExportLinkBuilder::CoverKeyHash::operator()(const CoverKey& key) const {
  std::uint64_t h = key.recordId;
  // Multiplying before each value is mixed in makes the order count, so a width of 100 and a
  // height of 200 hash differently from 200 and 100. The last shift carries the high bits down
  // into the low ones.
  h = h * 0x9E3779B97F4A7C15ull ^ key.width;
  h = h * 0x9E3779B97F4A7C15ull ^ key.height;
  h = h * 0x9E3779B97F4A7C15ull ^ key.sizeIndex;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::size_t CExportLinkBuilder::IdListHash::operator()(const std::vector<DWORD>& ids) const {
  // Starting from the count and mixing in the ids one by one makes both length and order matter;
  // the same ids in another order are another list.
  std::uint64_t h = ids.size();
  for (const DWORD id : ids) h = (h ^ id) * 0x100000001B3ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// Same generation and byte-equal titles (two missing titles are equal), as GroupEntry::SameGroup.
int CExportLinkBuilder::FindGroupJob(const GroupEntry& group) const {
  // The flag in the middle of the key tells a missing title from an empty one, which value_or
  // alone would make equal. -1 means that no page has been queued for the group yet.
  const auto found = groupJobIndex_.find({group.generation, group.title.has_value(), group.title.value_or("")});
  return found == groupJobIndex_.end() ? -1 : found->second;
}

BOOL CExportLinkBuilder::AlbumLink(int discCount, const DiscEntry* const* discs, const GroupEntry* group,
                                   std::string* out) {
  out->clear();
  if (discCount < 1 || !discs) return 0;
  std::vector<DWORD> ids;
  for (int i = 0; i < discCount; ++i)
    if (discs[i] && discs[i]->id != 0) ids.push_back(discs[i]->id);
  if (ids.empty()) return 0;
  // The list is widened to the whole volume set before the file is named, so that links from the
  // single discs of a set can share one page, named by the first id of the list.
  if (collection_) ids = collection_->ExpandToVolumeSet(std::move(ids));
  *out = "<a href=\"" + Hex8(ids.front()) + "." + EscapeHtmlAttribute(Extension()) + "\">";
  // A list already queued gets its link again but no second job. Everything that reads `ids` has
  // to come before the move into the job. The job's group is the one of the first link, or -1 if
  // that group had no page at that time.
  if (albumJobIds_.contains(ids)) return 1;
  albumJobIds_.insert(ids);
  albumJobs_.push_back({group ? FindGroupJob(*group) : -1, std::move(ids)});
  return 1;
}

BOOL CExportLinkBuilder::CoverLink(int, const DiscEntry* const*, std::string* out) {
  *out = "<a href=\"#\">";
  return 1;
}

BOOL CExportLinkBuilder::PhotoLink(const DiscEntry*, std::string* out) {
  *out = "<a href=\"#\">";
  return 1;
}

bool CExportLinkBuilder::ShowsPicture(DWORD recordId, bool photo, const plat::BYTE* picture, DWORD pictureSize) {
  return Judged(recordId, photo, picture, pictureSize);
}

RecordPicture::Judge CExportLinkBuilder::PictureJudge(DWORD recordId, bool photo) {
  // The returned function holds a pointer to this builder, so it must not be used after the
  // builder is gone. It judges by the record id given here and ignores the one it is called with.
  return [this, recordId, photo](DWORD, const plat::BYTE* bytes, std::size_t size) {
    return Judged(recordId, photo, bytes, size);
  };
}

std::size_t CExportLinkBuilder::PictureFormHash::operator()(const PictureForm& key) const {
  std::uint64_t h = key.record;
  h = h * 0x9E3779B97F4A7C15ull ^ key.size;
  h = h * 0x9E3779B97F4A7C15ull ^ key.hash;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

CExportLinkBuilder::PictureForm CExportLinkBuilder::FormOf(DWORD recordId, bool photo, const plat::BYTE* picture,
                                                           std::size_t pictureSize) {
  // The lowest bit tells a photo from a cover of the same record: id 5 gives 10 for its cover and
  // 11 for its photo. Size and hash stand for the bytes, so a record whose picture changes is
  // judged afresh.
  return {(std::uint64_t(recordId) << 1) | (photo ? 1u : 0u), pictureSize,
          std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(picture), pictureSize))};
}

bool CExportLinkBuilder::Judged(DWORD recordId, bool photo, const plat::BYTE* picture, std::size_t pictureSize) {
  const std::uint64_t record = (std::uint64_t(recordId) << 1) | (photo ? 1u : 0u);
  // Noted before the test for an empty picture, so records that turn out to have none are listed
  // too. The set keeps a record from being listed twice, and the vector keeps the order of the
  // first requests.
  if (picturesAskedSet_.insert(record).second) picturesAsked_.push_back(record);
  if (!picture || pictureSize == 0) return false;
  const PictureForm key = FormOf(recordId, photo, picture, pictureSize);
  if (const auto known = pictureVerdicts_.find(key); known != pictureVerdicts_.end()) return known->second;
  // By the headers, as a live page: a PNG or BMP is decoded whole only once, to make its files, and
  // one that does not decode then is noted (NoteUnwritable) and its pages built again.
  const bool shown = IsShowablePicture(picture, pictureSize);
  pictureVerdicts_.emplace(key, shown);
  return shown;
}

void CExportLinkBuilder::NoteUnwritable(const PictureForm& form) {
  // Later questions about the same bytes find this answer first, so the pages built again leave
  // the picture out.
  pictureVerdicts_[form] = false;
  const auto recordId = static_cast<DWORD>(form.record >> 1);
  // The shift takes the photo bit off again, 11 >> 1 being 5. Forgetting the stems of the record,
  // in every size and for both cover and photo, lets PictureElement queue new jobs if its pages
  // still ask for a picture.
  std::erase_if(coverJobStems_, [&](const auto& job) { return job.first.recordId == recordId; });
}

std::vector<std::uint64_t> CExportLinkBuilder::TakePicturesAsked() {
  // Both have to start empty together: a record left in the set would be missing from the next
  // list although it was asked for again.
  picturesAskedSet_.clear();
  return std::exchange(picturesAsked_, {});
}

std::string CExportLinkBuilder::RatingStarSource(const std::string& image, const std::string& colour) {
  // The site has nothing that answers "?res=": each picture the pages use is a file, written once.
  StarImageJob job{image, StarBackgroundColor(colour.c_str())};
  // The name must be made before the job is moved into the set on the next line.
  std::string source = coversFolder_ + "/" + StarFileName(job);
  starJobs_.insert(std::move(job));
  return source;
}

// "star_<image>.png" over white, "star_<image>_<rrggbb>.png" over another colour: no cover file
// (a record id or an a-z 0-9 stem, ".jpeg") can have such a name.
std::string CExportLinkBuilder::StarFileName(const StarImageJob& job) {
  std::string file = "star_";
  // Anything but ASCII letters and digits becomes "_", so an image "Star-On" gives "star_star_on".
  for (const char c : job.image) file += plat::IsAsciiAlnum(c) ? plat::AsciiLower(c) : '_';
  if (job.color != 0xFFFFFF) {
    // The colour holds red in its lowest byte, and the file name wants red first: 0x332211 becomes
    // 112233. The masks drop the top byte, so "_", six digits and the closing NUL fill the 8
    // characters of `text` exactly.
    const std::uint32_t rgb = ((job.color & 0xFF) << 16) | (job.color & 0xFF00) | ((job.color >> 16) & 0xFF);
    char text[8];
    std::snprintf(text, sizeof text, "_%06x", static_cast<unsigned>(rgb));
    file += text;
  }
  return file + ".png";
}

BOOL CExportLinkBuilder::PictureElement(DWORD recordId, int width, int height, BOOL fullSize, const char* photoName,
                                        bool photo, std::string* out) {
  // Sizes are told apart by the longer side alone, and a full-size picture has a key of its own
  // whatever width and height the page gives it.
  const DWORD sizeKey = fullSize ? kFullSizeKey : static_cast<DWORD>(std::max(std::max(width, height), 0));
  auto size = std::find(coverSizes_.begin(), coverSizes_.end(), sizeKey);
  // This is taken before a new size is added, when the position of end() is the index the new
  // entry will get. The first size met on the site has index 0 and no suffix; the next has index 1
  // and "_1".
  const auto sizeIndex = static_cast<DWORD>(size - coverSizes_.begin());
  if (size == coverSizes_.end()) coverSizes_.push_back(sizeKey);
  const auto w = static_cast<DWORD>(std::max(width, 0));
  const auto h = static_cast<DWORD>(std::max(height, 0));
  std::string stem;
  const CoverKey key{recordId, w, h, sizeIndex};
  if (const auto existing = coverJobStems_.find(key); existing != coverJobStems_.end()) {
    stem = existing->second;
  } else {
    // Only a photo with a name gets a stem made from it. Covers and unnamed photos keep an empty
    // stem, which later stands for the record id as eight hex digits.
    if (photo && photoName && *photoName) MakeUniqueFileStem(photoName, &stem, kMaxFileStem, true);
    coverJobs_.push_back({recordId, w, h, sizeIndex, stem});
    coverJobStems_.emplace(key, stem);
    // Recording the stem is what makes MakeUniqueFileStem give the next photo of the same name
    // another one.
    if (!stem.empty()) photoStems_.insert(stem);
  }
  // CoverFilePath builds the file's name by the same steps; a change here has to be made there
  // too, or the page points to a file that is not written.
  std::string file = stem.empty() ? Hex8(recordId) : stem;
  if (sizeIndex > 0) file += "_" + std::to_string(sizeIndex);
  *out = "<img alt=\"\" class=\"cover\" style=\"width: " + std::to_string(w) + "px; height: " + std::to_string(h) +
         "px\" src=\"" + EscapeHtmlAttribute(coversFolder_) + "/" + file + ".jpeg\" />";
  return 1;
}

BOOL CExportLinkBuilder::CoverImage(int discCount, const DiscEntry* const* discs, int width, int height,
                                    const plat::BYTE*, DWORD, BOOL fullSize, std::string* out) {
  out->clear();
  if (discCount < 1 || !discs || !discs[0]) return 0;
  return PictureElement(discs[0]->id, width, height, fullSize, nullptr, false, out);
}

BOOL CExportLinkBuilder::PhotoImage(int discCount, const DiscEntry* const* entries, int width, int height,
                                    const plat::BYTE*, DWORD, BOOL fullSize, const char* photoName,
                                    std::string* out) {
  out->clear();
  if (discCount < 1 || !entries || !entries[0]) return 0;
  return PictureElement(entries[0]->id, width, height, fullSize, photoName, true, out);
}

BOOL CExportLinkBuilder::TrackLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex,
                                   std::string* out) {
  out->clear();
  if (discCount < 1 || !discs || discIndex < 0 || discIndex >= discCount || !discs[discIndex] || trackIndex < 0)
    return 0;
  const DWORD id = discs[discIndex]->id;
  *out = "<a href=\"" + Hex8(id) + "_" + std::to_string(trackIndex) + "." + EscapeHtmlAttribute(Extension()) + "\">";
  // The id fills the upper 32 bits and the track the lower 32. The index was checked to be 0 or
  // more, so two different tracks cannot share a key.
  const std::uint64_t key = (std::uint64_t(id) << 32) | static_cast<std::uint32_t>(trackIndex);
  if (trackJobKeys_.insert(key).second) trackJobs_.push_back({id, trackIndex});
  return 1;
}

BOOL CExportLinkBuilder::MediaLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex,
                                   int tagId, std::string* out) {
  out->clear();
  // Exported pages have no program behind them that could play or queue anything, so file links
  // are the only media links they get.
  if (tagId != kLinkTagMediaFileLink || discCount < 1 || !discs || discIndex < 0 || trackIndex < 0 ||
      discIndex >= discCount || !discs[discIndex])
    return 0;
  const CFieldReader reader(discs[discIndex]->record, discs[discIndex]->id);
  std::string path;
  reader.GetText(path, kFieldPath, 0, "");
  if (path.empty() || path.front() == '%') return 0;
  const char separator = path.find('/') != std::string::npos && path.find('\\') == std::string::npos ? '/' : '\\';
  if (path.back() != '/' && path.back() != '\\') path += separator;
  if (!mediaBase_.empty()) {
    std::string base = mediaBase_;
    // The closing separator makes the base match whole folder names only: without it "D:\Music"
    // would also accept "D:\Music2\".
    if (base.back() != '/' && base.back() != '\\') base += separator;
    if (!path.starts_with(base)) return 0;
    // With the base "D:\Music" the path "D:\Music\Pop\" is cut to "Pop\", and the link becomes
    // "Pop/a.mp3". A path that lies elsewhere has already been refused, because nothing on the
    // site could reach it.
    path.erase(0, base.size());
  }
  std::string fileName;
  reader.GetText(fileName, kFieldTrackFileName, trackIndex + 1, "");
  if (fileName.empty()) return 0;
  path += fileName;
  // Tested only now, since cutting off the base is what turns an absolute path into a relative
  // one.
  const bool absolute = path.starts_with("\\\\") || path.starts_with("/") ||
                        (path.size() >= 2 && path[1] == ':' && plat::IsAsciiLetter(path[0]));
  // Inside the media base the link is relative (the site sits beside the media folder); any other
  // path is a file URL. Neither can carry a scheme of the record's text.
  *out = "<a href=\"" + EscapeHtmlAttribute(absolute ? FileUrl(path) : RelativeFileLink(path)) + "\">";
  return 1;
}

BOOL CExportLinkBuilder::ArtistLink(const char*, BOOL, std::string* out) {
  out->clear();
  return 0;
}

BOOL CExportLinkBuilder::ArtistInfoLink(const char* name, BOOL composer, std::string* out) {
  out->clear();
  if (!name || !*name) return 0;
  std::string sortName = name;
  CTKDatabase* database = collection_ ? collection_->Database() : nullptr;
  if (database) {
    database->EnsureArtistDictionary();
    std::u16string answer;
    if (const CArtistDictionary* dictionary = database->ArtistDictionary();
        dictionary && dictionary->GetSortName(plat::Utf8ToUtf16(name), &answer))
      sortName = plat::Utf16ToUtf8(answer);
  }
  // Names equal but for ASCII case are one artist: the first job made for them serves all.
  std::string folded = sortName;
  for (char& c : folded) c = plat::AsciiLower(c);
  // The stored number is the position the new job will take, so the job has to be added to the end
  // of artistJobs_ right below. For a known artist nothing is inserted and the earlier number is
  // used.
  auto [index, added] = artistJobIndex_.try_emplace(std::move(folded), artistJobs_.size());
  if (added) {
    ArtistPageJob job{sortName, composer ? 1 : 0, {}};
    // Artist and group pages draw on the same set of taken stems, because their files lie in one
    // folder. Without the insert that follows, two pages could be given the same file.
    MakeUniqueFileStem(sortName.c_str(), &job.stem, kMaxFileStem, false);
    pageStems_.insert(job.stem);
    artistJobs_.push_back(std::move(job));
  }
  *out = "<a href=\"" + artistJobs_[index->second].stem + "." + EscapeHtmlAttribute(Extension()) + "\">";
  return 1;
}

BOOL CExportLinkBuilder::RootLink(std::string* out) {
  *out = "<a href=\"index." + EscapeHtmlAttribute(Extension()) + "\">";
  return 1;
}

BOOL CExportLinkBuilder::HomeLink(std::string* out) { return RootLink(out); }

BOOL CExportLinkBuilder::GroupLink(const GroupEntry& group, std::string* out) {
  int index = FindGroupJob(group);
  if (index < 0) {
    // The job outlives the caller's group, so it gets a copy of its own.
    GroupPageJob job{group.Clone(), {}};
    MakeUniqueFileStem(group.title ? group.title->c_str() : nullptr, &job.stem, kMaxFileStem, false);
    pageStems_.insert(job.stem);
    groupJobs_.push_back(std::move(job));
    index = static_cast<int>(groupJobs_.size()) - 1;
    // The key must be made of the same three values as in FindGroupJob, or the next link to this
    // group would queue a second page.
    groupJobIndex_.emplace(std::make_tuple(group.generation, group.title.has_value(), group.title.value_or("")), index);
  }
  *out = "<a href=\"" + groupJobs_[static_cast<std::size_t>(index)].stem + "." + EscapeHtmlAttribute(Extension()) +
         "\">";
  return 1;
}

BOOL CExportLinkBuilder::StyleSheet(vlmimg::CTemplateProcessor*, std::string* out) {
  out->clear();
  // The sources are tried in a fixed order: the inline text if that mode is on, then the site's
  // own sheet as a link, then the theme's css section.
  if (inlineStyle_) {
    if (inlineStyleText_.empty()) return 0;
    *out = "<style type=\"text/css\">" + inlineStyleText_ + "</style>";
    return 1;
  }
  const std::string sheetPath = site_ ? site_->StyleSheetPath() : std::string();
  if (!sheetPath.empty()) {
    *out = "<link rel=\"stylesheet\" href=\"" + EscapeHtmlAttribute(RelativeFileLink(FileNameOf(sheetPath))) +
           "\" type=\"text/css\">";
    styleSheetLinked_ = true;
    return 1;
  }
  if (!styleCached_) {
    // Set before the text is built and whatever comes of it, so an empty css section is not loaded
    // again for each page.
    styleCached_ = true;
    styleCache_.clear();
    AppendStyleElement(template_, styleModel_, "<style type=\"text/css\">\r\n", &styleCache_);
  }
  *out = styleCache_;
  return out->empty() ? 0 : 1;
}

std::string CExportLinkBuilder::OwnerName() { return site_ ? site_->HostOwnerName() : std::string(); }

BOOL CExportLinkBuilder::WebLink(const char* address, std::string* out) {
  out->clear();
  std::string href;
  if (!address || !*address || !MakeSafeHref(address, &href)) return 0;
  *out = "<a href=\"" + href + "\">";
  return 1;
}

BOOL CExportLinkBuilder::NextAlbumJob(AlbumPageJob* job) {
  // A 0 means that nothing is waiting now, not that the export is finished: pages built from other
  // queues may still add albums, so the caller has to ask again after them.
  if (albumCursor_ >= albumJobs_.size()) return 0;
  *job = albumJobs_[albumCursor_++];
  return 1;
}

BOOL CExportLinkBuilder::NextGroupJob(GroupPageJob* job) {
  if (groupCursor_ >= groupJobs_.size()) return 0;
  const GroupPageJob& next = groupJobs_[groupCursor_++];
  job->group = next.group.Clone();
  job->stem = next.stem;
  return 1;
}

BOOL CExportLinkBuilder::NextTrackJob(TrackPageJob* job) {
  if (trackCursor_ >= trackJobs_.size()) return 0;
  *job = trackJobs_[trackCursor_++];
  return 1;
}

BOOL CExportLinkBuilder::NextCoverJob(CoverImageJob* job) {
  if (coverCursor_ >= coverJobs_.size()) return 0;
  *job = coverJobs_[coverCursor_++];
  return 1;
}

BOOL CExportLinkBuilder::NextArtistJob(ArtistPageJob* job) {
  if (artistCursor_ >= artistJobs_.size()) return 0;
  *job = artistJobs_[artistCursor_++];
  return 1;
}

// Puts the waiting jobs of one record next to each other, so that one decoded picture can serve
// all its sizes. Jobs already handed out lie before the cursor and must not move, or some would be
// skipped and others done twice. Being stable, the sort keeps the order of the requests within a
// record.
void CExportLinkBuilder::SortCoverJobs() {
  std::stable_sort(coverJobs_.begin() + static_cast<std::ptrdiff_t>(coverCursor_), coverJobs_.end(),
                   [](const CoverImageJob& a, const CoverImageJob& b) { return a.recordId < b.recordId; });
}

// The total grows while pages are built, because their links add jobs, so the share that is done
// can fall from one call to the next.
void CExportLinkBuilder::GetProgressCounts(int* done, int* total) const {
  *total = static_cast<int>(albumJobs_.size() + groupJobs_.size() + trackJobs_.size() + coverJobs_.size());
  *done = static_cast<int>(albumCursor_ + groupCursor_ + trackCursor_ + coverCursor_);
}

std::string CExportLinkBuilder::CoverFilePath(const CoverImageJob& job) {
  const std::string folder = PicturesFolder();
  std::string file = job.stem.empty() ? Hex8(job.recordId) : job.stem;
  if (job.sizeIndex > 0) file += "_" + std::to_string(job.sizeIndex);
  return folder + "/" + file + ".jpeg";
}

std::string CExportLinkBuilder::StarFilePath(const StarImageJob& job) {
  return PicturesFolder() + "/" + StarFileName(job);
}

std::string CExportLinkBuilder::PicturesFolder() {
  const std::string folder = exportFolder_ + coversFolder_;
  if (!coversFolderMade_) {
    struct stat info{};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      // EEXIST is no failure if a folder is there by now, as when something else made it after the
      // first check. Only the last level is created: the export folder itself must exist.
      if (mkdir(folder.c_str(), 0777) != 0 && (errno != EEXIST || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        // If the name belongs to something that is not a folder, "already exists" would mislead,
        // so the error is changed to say that.
        if (errno == 0 || errno == EEXIST) errno = ENOTDIR;
        throw vlmimg::CFileException(vlmimg::Win32ErrorFromErrno(errno), "cannot create the covers folder " + folder);
      }
    }
    coversFolderMade_ = true;
  }
  return folder;
}

bool CExportLinkBuilder::IsFullSize(const CoverImageJob& job) const {
  return job.sizeIndex < coverSizes_.size() && coverSizes_[job.sizeIndex] == kFullSizeKey;
}

BOOL CExportLinkBuilder::WriteCoverImage(const plat::BYTE* picture, DWORD pictureSize, const CoverImageJob& job) {
  const std::string path = CoverFilePath(job);
  // The site is told of the path before the picture is looked at, so it hears of files that are
  // then not written as well.
  if (site_) site_->WritingFile(path);
  if (!picture || pictureSize == 0) return 0;
  CoverPicture source(picture, pictureSize);
  return source.WriteFile(job, IsFullSize(job), path) == CoverFileResult::kWritten ? 1 : 0;
}

namespace {

// The quality of every cover file the site encodes.
constexpr int kCoverQuality = 80;

bool StartsWith(const plat::BYTE* bytes, std::size_t size, std::string_view head) {
  // The length is compared first, so that memcmp never reads past the end of a short picture.
  return size >= head.size() && std::memcmp(bytes, head.data(), head.size()) == 0;
}

bool IsJpegBytes(const plat::BYTE* bytes, std::size_t size) { return StartsWith(bytes, size, "\xFF\xD8\xFF"); }

// ResampleDib works at 4 bytes a pixel within the picture limits, which a picture the decoders
// take at 3 may pass (a 10000 x 7000 JPEG, a 16384 x 5461 PNG).
bool Resamplable(LONG width, LONG height) { return vlmimg::ImageSizeAcceptable(width, height, 4); }

// The largest size a page shows a picture at: its longer side kMaxPictureSize, the other in
// proportion.
void PageSizeOf(LONG width, LONG height, LONG* pageWidth, LONG* pageHeight) {
  // The products below are formed in 64 bits, where a large side times the limit cannot overflow.
  // The longer side is the divisor and must be above 0, and the lower bound of 1 keeps a very
  // narrow picture from losing its shorter side altogether.
  const long long longer = std::max(width, height);
  *pageWidth = static_cast<LONG>(std::max(1LL, static_cast<long long>(width) * kMaxPictureSize / longer));
  *pageHeight = static_cast<LONG>(std::max(1LL, static_cast<long long>(height) * kMaxPictureSize / longer));
}

}  // namespace

namespace {
CoverPicture::DecodeHook& TheDecodeHook() {
  static CoverPicture::DecodeHook hook;
  return hook;
}
}  // namespace

// The hook serves the whole process and is read without a lock, so it has to be set before any
// picture is decoded.
void CoverPicture::SetDecodeHookForTesting(DecodeHook hook) { TheDecodeHook() = std::move(hook); }

const plat::BYTE* CoverPicture::Pixels(vlmimg::BITMAPINFO* info) {
  if (!decodeTried_) {
    // Set before the attempt, so a picture that fails is not decoded again for its other sizes;
    // later calls return null at once.
    decodeTried_ = true;
    if (const DecodeHook& hook = TheDecodeHook()) hook(bytes_, size_);
    int width = 0, height = 0;
    if (IsJpegBytes(bytes_, size_) && vlmimg::PeekJpegSize(bytes_, size_, &width, &height) &&
        !Resamplable(width, height)) {
      // A JPEG's pixels only make its smaller files (its full size is copied as stored): one too
      // large to resample is decoded at the smallest whole-block scale that still covers a page's
      // largest size, which spares most of the work and memory of its full decode.
      LONG pageWidth = 0, pageHeight = 0;
      PageSizeOf(width, height, &pageWidth, &pageHeight);
      decoded_ = vlmimg::DecodeJpegReduced(bytes_, size_, pageWidth, pageHeight, &info_);
      fullWidth_ = width;
      fullHeight_ = height;
    } else if (IsJpegBytes(bytes_, size_)) {
      decoded_ = vlmimg::DecodeJpeg(bytes_, size_, &info_);
    } else if (StartsWith(bytes_, size_, "\x89PNG\r\n\x1A\n")) {
      decoded_ = vlmimg::DecodePngMemory(bytes_, size_, &info_);
    } else if (StartsWith(bytes_, size_, "BM")) {
      decodedBmp_ = vlmimg::DecodeBmpMemory(bytes_, size_, &info_);
    }
    // Still 0 unless the reduced decode above filled it in, since there the header describes the
    // smaller pixels and not the picture. WriteFile needs the true size to choose between its two
    // ways of resizing.
    if (fullWidth_ == 0) {
      fullWidth_ = info_.bmiHeader.biWidth;
      fullHeight_ = info_.bmiHeader.biHeight;
    }
  }
  *info = info_;
  // At most one of the two holds pixels, depending on the decoder used. The memory stays with this
  // object, so the pointer is good only as long as the object lives.
  return decoded_ ? decoded_.get() : decodedBmp_.get();
}

// kUndecodable says that the bytes themselves cannot serve as a picture, and kFailed that
// something else went wrong, such as resizing, encoding or writing. Exceptions end here as
// kFailed, so one bad file does not stop the caller's loop.
CoverFileResult CoverPicture::WriteFile(const CoverImageJob& job, bool fullSize, const std::string& path) {
  try {
    if (!bytes_ || size_ == 0) return CoverFileResult::kUndecodable;
    CPageOutputFile output(path);
    // A JPEG shown at full size is copied byte by byte, which costs no quality. Other formats have
    // to be encoded even at full size, because every cover file is a ".jpeg".
    if (fullSize && IsJpegBytes(bytes_, size_)) {
      // As stored, but only a picture: the site is published, and the covers folder's files are
      // whatever was put there.
      if (DecodablePictureType(std::string_view(reinterpret_cast<const char*>(bytes_), size_)).empty())
        return CoverFileResult::kUndecodable;
      output.Write(bytes_, size_);
    } else {
      vlmimg::BITMAPINFO info{};
      const plat::BYTE* pixels = Pixels(&info);
      if (!pixels) return CoverFileResult::kUndecodable;
      vlmimg::DibBits resized;
      vlmimg::BITMAPINFO resizedInfo{};
      if (!fullSize) {
        const auto width = static_cast<LONG>(job.width), height = static_cast<LONG>(job.height);
        // A picture too large to resample is fitted by averaging its pixels, as the live page
        // fits its covers: one large cover never fails a site.
        resized = Resamplable(fullWidth_, fullHeight_)
                      ? vlmimg::ResampleDib(pixels, &info, width, height, &resizedInfo)
                      : vlmimg::FitReducedDibToCanvas(pixels, &info, fullWidth_, fullHeight_, width, height, 0, 0, 0,
                                                      &resizedInfo);
        if (!resized) return CoverFileResult::kFailed;
      }
      // The picture is encoded into memory first, so a failing encoder has put nothing into the
      // output file.
      vlmimg::MemoryImageStream encoded;
      if (!vlmimg::EncodeJpeg(resized ? resized.get() : pixels, resized ? &resizedInfo : &info, &encoded, kCoverQuality))
        return CoverFileResult::kFailed;
      output.Write(encoded.data(), encoded.size());
    }
    // Last of all, so that every earlier return leaves the output uncommitted.
    output.Commit();
    return CoverFileResult::kWritten;
  } catch (...) {
    return CoverFileResult::kFailed;
  }
}

// Finds a free stem but does not reserve it: the caller has to add it to photoStems_ or
// pageStems_, or the next call may return it again.
void CExportLinkBuilder::MakeUniqueFileStem(const char* text, std::string* stem, int maxLength, bool photoMode) const {
  const auto limit = static_cast<std::size_t>(std::max(maxLength, 1));
  std::string base;
  // Characters that are dropped do not count towards the limit: "AC/DC" gives "acdc". Bytes
  // outside ASCII are dropped too, so a title written wholly in another script ends up as "_".
  for (const char* p = text; p && *p && base.size() < limit; ++p) {
    const char c = plat::AsciiLower(*p);
    if (plat::IsAsciiLower(c) || plat::IsAsciiDigit(c)) base.push_back(c);
  }
  if (base.empty()) base = "_";
  const auto isHex = [](char c) { return plat::IsAsciiDigit(c) || (c >= 'a' && c <= 'f'); };
  const auto refused = [&](const std::string& candidate) {
    // "index" is the site's root page. Pictures have their own folder and ending, so photos may
    // use the name.
    if (!photoMode && candidate == "index") return true;
    // Eight hex digits are the form of names made from record ids, so a title such as "Deadbeef"
    // has to move on to "deadbeef1".
    if (candidate.size() == 8 && std::all_of(candidate.begin(), candidate.end(), isHex)) return true;
    if (photoMode) {
      if (candidate.size() >= 10 && std::all_of(candidate.begin(), candidate.begin() + 8, isHex) &&
          candidate[8] == '_' && std::all_of(candidate.begin() + 9, candidate.end(), isHex))
        return true;
      return photoStems_.contains(candidate);
    }
    return pageStems_.contains(candidate);
  };
  const auto numbered = [&](unsigned number) {
    if (number == 0) return base;
    const std::string suffix = std::to_string(number);
    // The base gives way to the number, so the limit holds: with a limit of 8, "longname" and 12
    // give "longna12".
    const std::size_t keep = suffix.size() >= limit ? 0 : std::min(base.size(), limit - suffix.size());
    return base.substr(0, keep) + suffix;
  };
  // The first free one of base, base1, base2, ...: stems are never taken back, so the numbers
  // found taken before are taken still and the search goes on from the last free one.
  unsigned& floor = stemNumberFloor_[std::string(photoMode ? "p" : "s") + std::to_string(limit) + ":" + base];
  std::string candidate = numbered(floor);
  while (refused(candidate)) candidate = numbered(++floor);
  *stem = std::move(candidate);
}

}  // namespace tarvik
