#pragma once
// Every link and picture reference of a catalog page comes from the page's link builder, so one
// template serves both the live "tarvik:" pages (CBrowseLinkBuilder: "?key=value" links and the
// host's window.external calls) and a static site on disk (CExportLinkBuilder: file links, and
// the jobs of every page and picture a link points to).
//
// Each operation replaces *out with the opening markup and answers TRUE, or answers FALSE for
// "no link" (the page then writes nothing and skips the link's body). The closing markup is the
// text of string 5505, written by the page. Builders never throw. Every record text that goes into
// markup here is escaped for its place, and no scheme is ever taken from a record's text: files
// are linked as file URLs or as percent-encoded relative links (a ":" in a record's path cannot
// start a scheme), and stored web addresses are linked only when they are http(s) or mailto
// addresses.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plat/types.h"
#include "views/disc_collection.h"
#include "views/page_pictures.h"
#include "vlmimg/dib.h"
#include "vlmimg/style_model.h"
#include "vlmimg/template_file.h"

namespace vlmimg {
class CTemplateProcessor;
}

namespace tarvik {

class CTKDatabase;

class CLinkBuilder {
 public:
  virtual ~CLinkBuilder();

  // `discs`: pointers to the `discCount` entries of one album (one disc, or a set in set order).
  virtual plat::BOOL AlbumLink(int discCount, const DiscEntry* const* discs, const GroupEntry* group,
                               std::string* out) = 0;
  virtual plat::BOOL CoverLink(int discCount, const DiscEntry* const* discs, std::string* out) = 0;
  virtual plat::BOOL PhotoLink(const DiscEntry* artist, std::string* out) = 0;
  virtual plat::BOOL CoverImage(int discCount, const DiscEntry* const* discs, int width, int height,
                                const plat::BYTE* picture, plat::DWORD pictureSize, plat::BOOL fullSize,
                                std::string* out) = 0;
  // The entries hold the artist record; the photo name is the artist's name.
  virtual plat::BOOL PhotoImage(int discCount, const DiscEntry* const* entries, int width, int height,
                                const plat::BYTE* picture, plat::DWORD pictureSize, plat::BOOL fullSize,
                                const char* photoName, std::string* out) = 0;
  // trackIndex is 0-based.
  virtual plat::BOOL TrackLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex,
                               std::string* out) = 0;
  // tagId: the id of "medialink", "queuemedialink" or "mediafilelink"; an index of -1 stands for
  // the whole album.
  virtual plat::BOOL MediaLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex,
                               int tagId, std::string* out) = 0;
  virtual plat::BOOL ArtistLink(const char* name, plat::BOOL composer, std::string* out) = 0;
  virtual plat::BOOL ArtistInfoLink(const char* name, plat::BOOL composer, std::string* out) = 0;
  virtual plat::BOOL RootLink(std::string* out) = 0;
  virtual plat::BOOL HomeLink(std::string* out) = 0;
  virtual plat::BOOL GroupLink(const GroupEntry& group, std::string* out) = 0;
  // The style-sheet markup of the page head.
  virtual plat::BOOL StyleSheet(vlmimg::CTemplateProcessor* page, std::string* out) = 0;
  virtual std::string OwnerName() = 0;
  virtual plat::BOOL SupportsSavedQueries() { return 0; }
  virtual plat::BOOL SavedQueryLink(const char* queryFilePath, std::string* out);
  // A stored outside address (a record's web link).
  virtual plat::BOOL WebLink(const char* address, std::string* out) = 0;
  // Whether a page shows this picture of a record (the bytes a RecordPicture read: the record's
  // cover, or with `photo` its artist photo): the picture's condition holds, and CoverImage or
  // PhotoImage is asked for its markup, only then. A live page shows every picture its address
  // sends (IsShowablePicture).
  virtual bool ShowsPicture(plat::DWORD recordId, bool photo, const plat::BYTE* picture, plat::DWORD pictureSize);
  // How a page judges each form of a record's picture when it reads it (RecordPicture): empty for
  // the live pages' rule.
  virtual RecordPicture::Judge PictureJudge(plat::DWORD recordId, bool photo);
  // The address of one rating star picture (the strip's band `image`: "nostar", "halfstar",
  // "fullstar", ...) over the background `colour` ("#RRGGBB", anything else for white), not yet
  // escaped for its attribute.
  virtual std::string RatingStarSource(const std::string& image, const std::string& colour) = 0;
};

// The tag ids MediaLink tells apart (positions in the page's tag table).
inline constexpr int kLinkTagMediaLink = 188;
inline constexpr int kLinkTagQueueMediaLink = 189;
inline constexpr int kLinkTagMediaFileLink = 190;

// The live pages of the "tarvik:" scheme.
class CBrowseLinkBuilder final : public CLinkBuilder {
 public:
  // The database (not owned) gives the artist dictionary; the style model is taken over (freed
  // here); the template (not owned) may be null.
  CBrowseLinkBuilder(CTKDatabase* database, vlmimg::StyleNode* styleModel, vlmimg::CTemplateFile* templateFile);
  ~CBrowseLinkBuilder() override;

  // Album links carry "&partial=1" (the track page sets this).
  void SetSetFlag(bool set) { setFlag_ = set; }

  plat::BOOL AlbumLink(int discCount, const DiscEntry* const* discs, const GroupEntry* group,
                       std::string* out) override;
  plat::BOOL CoverLink(int discCount, const DiscEntry* const* discs, std::string* out) override;
  plat::BOOL PhotoLink(const DiscEntry* artist, std::string* out) override;
  plat::BOOL CoverImage(int discCount, const DiscEntry* const* discs, int width, int height,
                        const plat::BYTE* picture, plat::DWORD pictureSize, plat::BOOL fullSize,
                        std::string* out) override;
  plat::BOOL PhotoImage(int discCount, const DiscEntry* const* entries, int width, int height,
                        const plat::BYTE* picture, plat::DWORD pictureSize, plat::BOOL fullSize, const char* photoName,
                        std::string* out) override;
  plat::BOOL TrackLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex,
                       std::string* out) override;
  plat::BOOL MediaLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex, int tagId,
                       std::string* out) override;
  plat::BOOL ArtistLink(const char* name, plat::BOOL composer, std::string* out) override;
  plat::BOOL ArtistInfoLink(const char* name, plat::BOOL composer, std::string* out) override;
  plat::BOOL RootLink(std::string* out) override;
  plat::BOOL HomeLink(std::string* out) override;
  plat::BOOL GroupLink(const GroupEntry& group, std::string* out) override;
  plat::BOOL StyleSheet(vlmimg::CTemplateProcessor* page, std::string* out) override;
  std::string OwnerName() override;
  plat::BOOL SupportsSavedQueries() override { return 1; }
  plat::BOOL SavedQueryLink(const char* queryFilePath, std::string* out) override;
  plat::BOOL WebLink(const char* address, std::string* out) override;
  // "?res=<image>", with "&bgcolor=<colour>" for a colour.
  std::string RatingStarSource(const std::string& image, const std::string& colour) override;

 private:
  // The dictionary's sort and display names of an artist, or the name itself.
  void ArtistNames(const char* name, std::string* sortName, std::string* displayName);
  // The title of a play or queue link of the album or a song, escaped for the attribute; loaded
  // once for the builder's page, which has one such link or more for every track.
  const std::string& MediaTitle(bool queue, bool album);

  bool setFlag_ = false;
  CTKDatabase* database_;
  vlmimg::StyleNode* styleModel_;
  vlmimg::CTemplateFile* template_;
  std::string trackLinkStart_;  // a track link up to its address, made at the first one
};

// ---- The static site ----

struct AlbumPageJob {
  int groupIndex = -1;               // position in the group jobs, -1 for none
  std::vector<plat::DWORD> discIds;  // the album's discs in set order
};
struct GroupPageJob {
  GroupEntry group;  // own copy
  std::string stem;
};
struct TrackPageJob {
  plat::DWORD discId = 0;
  int trackIndex = 0;  // 0-based
};
struct CoverImageJob {
  plat::DWORD recordId = 0;  // the disc, or the artist record for photos
  plat::DWORD width = 0;
  plat::DWORD height = 0;
  plat::DWORD sizeIndex = 0;  // position in the requested sizes
  std::string stem;           // empty for disc covers
};
// What became of one cover file.
enum class CoverFileResult {
  kWritten,
  kUndecodable,  // the stored bytes are no picture this suite reads: no file
  kFailed,       // the picture was read but its file could not be made or written
};

// A stored cover or photo that cover files of the site are made from, in JPEG, PNG or BMP. Every
// file is a JPEG, as its name says: a JPEG at full size is copied as stored; any other size, and
// a PNG or BMP at any size, is decoded, resampled to the size unless full size, and encoded. The
// picture is decoded at most once for all its sizes. A picture too large to resample (over about 67
// megapixels) is fitted to each size by averaging its pixels instead, a JPEG from a decode at a
// reduced scale: one large cover never fails a site. The bytes are the caller's and must outlive
// the object; one object is used by one thread at a time, and objects of other pictures may work
// on other threads meanwhile (the pixels are the object's own; the JPEG codec serialises itself).
class CoverPicture {
 public:
  CoverPicture(const plat::BYTE* bytes, plat::DWORD size) : bytes_(bytes), size_(size) {}
  CoverPicture(const CoverPicture&) = delete;
  CoverPicture& operator=(const CoverPicture&) = delete;

  // Makes the file at `path` for one job; kUndecodable when the bytes are no picture or, for a file
  // made from the pixels, their pixels do not decode. Never throws.
  CoverFileResult WriteFile(const CoverImageJob& job, bool fullSize, const std::string& path);
  // Called with the bytes at every decode of a picture's pixels, on the decoding thread; empty:
  // none. Set while no export runs.
  using DecodeHook = std::function<void(const plat::BYTE* bytes, plat::DWORD size)>;
  static void SetDecodeHookForTesting(DecodeHook hook);

 private:
  // The pixels as a 24-bit DIB, decoded at the first call; null when the bytes do not decode.
  const plat::BYTE* Pixels(vlmimg::BITMAPINFO* info);

  const plat::BYTE* bytes_;
  plat::DWORD size_;
  bool decodeTried_ = false;
  vlmimg::DibBits decoded_;       // from the JPEG and PNG decoders
  vlmimg::MallocBytes decodedBmp_;  // from the BMP decoder
  vlmimg::BITMAPINFO info_{};
  plat::LONG fullWidth_ = 0;  // the picture's own size (its pixels may be a reduced decode)
  plat::LONG fullHeight_ = 0;
};

// One rating star picture of a site: the band of the star strip over a background colour.
struct StarImageJob {
  std::string image;             // "nostar", "halfstar", "fullstar", ...
  std::uint32_t color = 0xFFFFFF;  // 0x00BBGGRR
  bool operator<(const StarImageJob& other) const {
    return std::tie(image, color) < std::tie(other.image, other.color);
  }
};

struct ArtistPageJob {
  std::string name;  // the sort name
  plat::BOOL composer = 0;
  std::string stem;
};

// What the export link builder asks of the running export.
class IExportLinkSite {
 public:
  // The page file extension without the dot ("html").
  virtual std::string PageExtension() = 0;
  // The style-sheet file the site uses, empty for none.
  virtual std::string StyleSheetPath() = 0;
  // The catalog owner's name as the host gives it (empty when it cannot).
  virtual std::string HostOwnerName() = 0;
  // A picture file is about to be written (status text and progress).
  virtual void WritingFile(const std::string& path) = 0;

 protected:
  ~IExportLinkSite() = default;
};

inline constexpr plat::DWORD kFullSizeKey = 0x7FFFFFFF;
inline constexpr int kMaxFileStem = 11;

class CExportLinkBuilder final : public CLinkBuilder {
 public:
  // exportFolder: the site's folder ("/" is added when missing). The site, collection, style
  // model and template are not owned; any may be null.
  CExportLinkBuilder(std::string exportFolder, IExportLinkSite* site, CDiscCollection* collection);
  ~CExportLinkBuilder() override;

  // Media-file links are written relative to this folder; empty: absolute file links.
  void SetMediaBase(std::string mediaBase) { mediaBase_ = std::move(mediaBase); }
  void SetInlineStyle(bool inlineStyle, std::string styleText) {
    inlineStyle_ = inlineStyle;
    inlineStyleText_ = std::move(styleText);
  }
  void SetTemplate(vlmimg::StyleNode* styleModel, vlmimg::CTemplateFile* templateFile) {
    styleModel_ = styleModel;
    template_ = templateFile;
  }
  const std::string& CoversFolderName() const { return coversFolder_; }
  bool StyleSheetLinked() const { return styleSheetLinked_; }

  plat::BOOL AlbumLink(int discCount, const DiscEntry* const* discs, const GroupEntry* group,
                       std::string* out) override;
  plat::BOOL CoverLink(int discCount, const DiscEntry* const* discs, std::string* out) override;
  plat::BOOL PhotoLink(const DiscEntry* artist, std::string* out) override;
  plat::BOOL CoverImage(int discCount, const DiscEntry* const* discs, int width, int height,
                        const plat::BYTE* picture, plat::DWORD pictureSize, plat::BOOL fullSize,
                        std::string* out) override;
  plat::BOOL PhotoImage(int discCount, const DiscEntry* const* entries, int width, int height,
                        const plat::BYTE* picture, plat::DWORD pictureSize, plat::BOOL fullSize, const char* photoName,
                        std::string* out) override;
  plat::BOOL TrackLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex,
                       std::string* out) override;
  plat::BOOL MediaLink(int discCount, const DiscEntry* const* discs, int discIndex, int trackIndex, int tagId,
                       std::string* out) override;
  plat::BOOL ArtistLink(const char* name, plat::BOOL composer, std::string* out) override;
  plat::BOOL ArtistInfoLink(const char* name, plat::BOOL composer, std::string* out) override;
  plat::BOOL RootLink(std::string* out) override;
  plat::BOOL HomeLink(std::string* out) override;
  plat::BOOL GroupLink(const GroupEntry& group, std::string* out) override;
  plat::BOOL StyleSheet(vlmimg::CTemplateProcessor* page, std::string* out) override;
  std::string OwnerName() override;
  plat::BOOL WebLink(const char* address, std::string* out) override;
  // A picture by its headers, as a live page shows it (IsShowablePicture), unless the export found
  // its files cannot be made (NoteUnwritable): a form of a record's picture that cannot be written
  // gives way to the other (PictureJudge), and a page never links a file the export does not
  // write once the pages that asked are built again. Judged once for each form of each record's
  // cover and photo; every ask is noted for TakePicturesAsked.
  bool ShowsPicture(plat::DWORD recordId, bool photo, const plat::BYTE* picture, plat::DWORD pictureSize) override;
  RecordPicture::Judge PictureJudge(plat::DWORD recordId, bool photo) override;
  // One form of a record's picture among the verdicts: record id << 1 | photo, the byte count and a
  // hash of the bytes. FormOf may be called on any thread.
  struct PictureForm {
    std::uint64_t record, size, hash;
    bool operator==(const PictureForm&) const = default;
  };
  static PictureForm FormOf(plat::DWORD recordId, bool photo, const plat::BYTE* picture, std::size_t pictureSize);
  // The files of this form cannot be made (its pixels do not decode): from now on it is no picture,
  // and the record's cover jobs taken so far are forgotten, so that a page built again asks for its
  // files anew, of the other form.
  void NoteUnwritable(const PictureForm& form);
  // The pictures (record id << 1 | photo) asked about since the last call, each once.
  std::vector<std::uint64_t> TakePicturesAsked();
  // A file of the site's covers folder, which the export writes once for all pages (StarJobs).
  std::string RatingStarSource(const std::string& image, const std::string& colour) override;

  // The job at each cursor, advancing it; FALSE at the end. Jobs added meanwhile come in turn.
  plat::BOOL NextAlbumJob(AlbumPageJob* job);
  plat::BOOL NextGroupJob(GroupPageJob* job);
  plat::BOOL NextTrackJob(TrackPageJob* job);
  plat::BOOL NextCoverJob(CoverImageJob* job);
  plat::BOOL NextArtistJob(ArtistPageJob* job);
  // The jobs not yet taken by record id, ascending.
  void SortCoverJobs();
  // total: album, group, track and cover jobs; done: their cursors.
  void GetProgressCounts(int* done, int* total) const;
  // Writes the picture file of one cover job (see CoverPicture); FALSE when the picture cannot be
  // decoded, resampled, encoded or written. Raises vlmimg::CFileException only when the covers
  // folder cannot be made.
  plat::BOOL WriteCoverImage(const plat::BYTE* picture, plat::DWORD pictureSize, const CoverImageJob& job);
  // WriteCoverImage in parts, for a caller that makes the files elsewhere: the file of a job,
  // after the covers folder is made (raises vlmimg::CFileException when it cannot be), and
  // whether the job is the picture's full size.
  std::string CoverFilePath(const CoverImageJob& job);
  bool IsFullSize(const CoverImageJob& job) const;
  // The rating star pictures the pages named, and the file of one (the covers folder is made
  // first; raises vlmimg::CFileException when it cannot be).
  const std::set<StarImageJob>& StarJobs() const { return starJobs_; }
  std::string StarFilePath(const StarImageJob& job);
  // A file stem of at most maxLength characters of a-z 0-9 "_" that no page or picture of the site
  // uses yet (see link_builder.cpp).
  void MakeUniqueFileStem(const char* text, std::string* stem, int maxLength, bool photoMode) const;

  const std::vector<AlbumPageJob>& AlbumJobs() const { return albumJobs_; }
  const std::vector<GroupPageJob>& GroupJobs() const { return groupJobs_; }
  const std::vector<TrackPageJob>& TrackJobs() const { return trackJobs_; }
  const std::vector<CoverImageJob>& CoverJobs() const { return coverJobs_; }
  const std::vector<ArtistPageJob>& ArtistJobs() const { return artistJobs_; }
  const std::vector<plat::DWORD>& CoverSizes() const { return coverSizes_; }

 private:
  int FindGroupJob(const GroupEntry& group) const;
  // The file stem of a stem-less cover job or of a photo job, for the lookup of a picture asked
  // for again.
  struct CoverKey {
    plat::DWORD recordId, width, height, sizeIndex;
    bool operator==(const CoverKey&) const = default;
  };
  struct CoverKeyHash {
    std::size_t operator()(const CoverKey& key) const;
  };
  struct IdListHash {
    std::size_t operator()(const std::vector<plat::DWORD>& ids) const;
  };
  plat::BOOL PictureElement(plat::DWORD recordId, int width, int height, plat::BOOL fullSize, const char* photoName,
                            bool photo, std::string* out);
  std::string Extension() const;
  // The covers folder in the site, made at the first call.
  std::string PicturesFolder();
  static std::string StarFileName(const StarImageJob& job);

  std::vector<plat::DWORD> coverSizes_;
  std::vector<AlbumPageJob> albumJobs_;
  std::size_t albumCursor_ = 0;
  std::vector<GroupPageJob> groupJobs_;
  std::size_t groupCursor_ = 0;
  std::vector<TrackPageJob> trackJobs_;
  std::size_t trackCursor_ = 0;
  std::vector<CoverImageJob> coverJobs_;
  std::size_t coverCursor_ = 0;
  std::vector<ArtistPageJob> artistJobs_;
  std::size_t artistCursor_ = 0;
  std::string exportFolder_;
  std::string coversFolder_ = "covers";
  std::string mediaBase_;
  std::string inlineStyleText_;
  bool inlineStyle_ = false;
  IExportLinkSite* site_;
  bool coversFolderMade_ = false;
  CDiscCollection* collection_;
  bool styleSheetLinked_ = false;
  vlmimg::StyleNode* styleModel_ = nullptr;
  vlmimg::CTemplateFile* template_ = nullptr;
  bool styleCached_ = false;
  std::string styleCache_;
  // Every page or picture links many others: these answer "is there a job for it already" at
  // once, however large the site. The job lists stay the order of the site's files.
  std::unordered_set<std::vector<plat::DWORD>, IdListHash> albumJobIds_;
  std::unordered_set<std::uint64_t> trackJobKeys_;  // disc id << 32 | track index
  std::unordered_map<CoverKey, std::string, CoverKeyHash> coverJobStems_;
  std::map<std::tuple<std::int32_t, bool, std::string>, int> groupJobIndex_;  // generation, title
  std::unordered_map<std::string, std::size_t> artistJobIndex_;                // ASCII-lowered sort name
  std::unordered_set<std::string> pageStems_;   // of group and artist jobs
  std::unordered_set<std::string> photoStems_;  // of photo jobs
  // The lowest number a stem made from a text may carry: the ones below are taken (stems are only
  // ever added). Keyed by the photo flag, the length limit and the text's base stem.
  mutable std::unordered_map<std::string, unsigned> stemNumberFloor_;
  // By PictureForm: the two forms of a picture, and the one form a record has read twice, are
  // judged once each.
  struct PictureFormHash {
    std::size_t operator()(const PictureForm& key) const;
  };
  bool Judged(plat::DWORD recordId, bool photo, const plat::BYTE* picture, std::size_t pictureSize);
  std::unordered_map<PictureForm, bool, PictureFormHash> pictureVerdicts_;
  std::vector<std::uint64_t> picturesAsked_;
  std::unordered_set<std::uint64_t> picturesAskedSet_;
  std::set<StarImageJob> starJobs_;
};

// The string id of the live saved-query link format (%1 the escaped query file path).
inline constexpr unsigned kStrSavedQueryLink = 7019;

}  // namespace tarvik
