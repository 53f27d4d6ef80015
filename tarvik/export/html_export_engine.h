#pragma once
// The HTML site export: a selection of catalog records written as a static web site (start page,
// album, track, group and artist pages, cover and artist pictures, the template's style sheet).
//
// The pages come from the sections of a page template ("start", "album", "track", "group",
// "artist"), filled by the same page contexts that serve the live catalog pages and linked by the
// export link builder, which names the files and records a job for every page and picture a
// written page links to. The engine renders the start page, then takes the builder's jobs pass by
// pass until no linked page is left, then writes the pictures and copies the style sheet.
//
// Threads: the pages are rendered on the thread that calls Run, the only one that reads the
// catalog and talks to the host. Their files are written in the same order on a writer thread
// (a short queue of finished pages); the cover files are decoded, resampled, encoded and written
// on up to three worker threads while the calling thread reads the next pictures. Run returns
// only when every thread is done.
//
// What the site may touch: files inside the output folder only. Every page and picture goes to a
// temporary file in the same folder that is renamed over its final name when complete (so a
// cancelled or failed export never leaves a half-written file under a final name), and a file
// whose bytes did not change is not written at all (an unchanged site keeps its file times). A
// symbolic link found at the name of a file the site writes is replaced by the file, never written
// through; the same holds for a link in place of the covers folder. File names come from record
// ids and from the builder's stems (a-z, 0-9, "_"); an extension holding a path separator is
// refused, so no name made from the settings or a record leaves the folder.
//
// Unchanged sites: after a complete run the engine keeps a memo of what it read and wrote (see
// site_export_memo.h). The next run with the same selection, template and settings into the same
// folder renders nothing when the memo shows that no input changed and every file is still the
// one it wrote: the site is then exactly what a full export would leave.
//
// Errors: Run answers an HRESULT and never throws. A file that cannot be written or copied (the
// style sheet too) is a failure with HRESULT_FROM_WIN32 of the system error; a cancel answers
// E_ABORT, and the files already written stay.
//
// Albums of the selection that cannot be read (damaged records of a damaged catalog) are in no
// page; the run goes on without them and answers kExportIncomplete with the report that names
// them (unreadable_albums.h). Such a site keeps no memo: the next run renders it again and says
// the same. Any other failure to read an album fails the run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/site_export_memo.h"
#include "export/unreadable_albums.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/catalog_template_page.h"
#include "views/field_values.h"
#include "views/link_builder.h"
#include "vlmimg/style_model.h"
#include "vlmimg/template_file.h"

namespace tarvik {

// Everything an HTML export run reads. The wizard pages fill it when the user leaves them with
// Next; a host without a wizard sets the same values through the plug-in's named options.
struct HtmlExportSettings {
  // Chosen on the template page.
  std::string templatePath;     // the template file whose sections are rendered
  std::string settingsSection;  // profile section of the template's or preset's saved values
  std::string presetName;       // empty in template mode
  std::string styleSheetPath;   // copied into the site when a page links it; empty for none
  // The style values that replace the "$name" variables of every section. Not owned (the template
  // options page owns it); null: the run has no style values (the plug-in then loads the
  // template's own model with LoadExportStyleModel).
  vlmimg::StyleNode* styleModel = nullptr;
  // Chosen on the HTML options page.
  std::string outputFolder;  // folder of every written file; no trailing separator needed
  std::string mediaFolder;   // media-file links are relative to it when relativePath is on
  bool relativePath = false;
  std::string extension = "html";  // page file extension without the dot
  std::string siteTitle;
  std::string customHead;
  bool openInBrowser = true;  // open the start page when the export is done
};

// What the engine asks of whoever runs it. Every method may be left to do nothing.
class IHtmlExportHost {
 public:
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetProgress(plat::DWORD done, plat::DWORD total) = 0;
  // true: the user cancelled.
  virtual bool QueryCancel() = 0;
  // The catalog owner's name for the "ownername" tag; empty when the host has none.
  virtual std::string OwnerName() = 0;

 protected:
  ~IHtmlExportHost() = default;
};

// Progress to the host at most once per thousandth: Accept answers true (and remembers the pair)
// when the pair should be sent.
class ProgressThrottle {
 public:
  void Reset() { lastDone_ = lastTotal_ = 0; }
  bool Accept(int done, int total);
  int LastDone() const { return lastDone_; }
  int LastTotal() const { return lastTotal_; }

 private:
  int lastDone_ = 0;
  int lastTotal_ = 0;
};

// Whether a template file is there and can be read (a folder cannot).
bool IsReadableTemplateFile(const std::string& path);

// The template's own style model for a run without the template options page: the "start"
// section's model (the view-option defaults for a plain page file) with the values stored under
// `settingsSection` of the Tarvik profile (none when the section is empty). Null when the template
// has no model or cannot be loaded. The caller owns the result.
vlmimg::StyleModelPtr LoadExportStyleModel(const std::string& templatePath, const std::string& settingsSection);

// The status text, last error texts and own error codes of the export.
inline constexpr unsigned kStrHtmlPluginName = 5434;
inline constexpr unsigned kStrHtmlPluginDescription = 5499;
inline constexpr unsigned kStrTemplateSectionMissing = 5504;  // %1 "album/web", %2 the template path
inline constexpr unsigned kStrWritingFile = 5653;             // %1 the file name
inline constexpr unsigned kStrTemplateSyntaxError = 5658;     // %1 path, %2 line, %3 column
inline constexpr unsigned kStrTemplateUndefinedVariable = 5659;  // %1 name, %2 path, %3 line, %4 column
inline constexpr unsigned kStrBadPageExtension = 8120;        // %1 the extension
inline constexpr unsigned kStrStyleSheetNotCopied = 8121;     // %1 the style sheet, %2 the reason
inline constexpr unsigned kStrFileNotWritten = 8122;          // %1 the file, %2 the reason
inline constexpr unsigned kStrSourceNotCatalog = 8123;
inline constexpr unsigned kStrNoOutputFolder = 8127;
inline constexpr unsigned kStrNoTemplateChosen = 8128;
inline constexpr unsigned kStrTemplateNotReadable = 8129;  // %1 the template path
inline constexpr unsigned kStrAlbumReadFailed = 8289;      // %1 the album, %2 the failure code

// The text of a template error (syntax or undefined variable) of `file` for the template at
// `path`; empty for any other kind.
std::string FormatTemplateError(const vlmimg::CTemplateFile& file, const std::string& path);

class CHtmlExportEngine final : private IExportLinkSite {
 public:
  // The source must be a catalog database object of this library; host may be null (no status,
  // progress or cancel). All are the caller's and must outlive Run.
  CHtmlExportEngine(ICatalogDatabase* source, std::vector<plat::DWORD> ids, const HtmlExportSettings& settings,
                    IHtmlExportHost* host);
  ~CHtmlExportEngine();
  CHtmlExportEngine(const CHtmlExportEngine&) = delete;
  CHtmlExportEngine& operator=(const CHtmlExportEngine&) = delete;

  // The whole export. S_OK, kExportIncomplete with the report of the albums left out, or the
  // failure; *errorText is replaced only when the failure or the report has a text (it is never
  // cleared).
  plat::HRESULT Run(std::string* errorText);

  // The link builder of the running export (null outside Run).
  CExportLinkBuilder* CurrentLinkBuilder() const { return links_; }
  // Status line and, at most once per thousandth, progress for the file about to be written.
  void ReportFileProgress(const std::string& path);
  // Throws (E_ABORT) when the host says the user cancelled.
  void CheckCancel();

  // Pages the last Run rendered (written or found unchanged).
  std::size_t PagesRendered() const { return pagesRendered_; }
  // True when the last Run found the site unchanged since the export before and rendered nothing.
  bool SiteKept() const { return siteKept_; }
  // The albums of the selection the last Run could not read, in selection order.
  const std::vector<UnreadableAlbum>& UnreadableAlbums() const { return unreadable_; }

 private:
  struct Section;
  class PageFileWriter;

  // A page of the site by its job (an index into the builder's list of its kind), enough to build
  // it again; an album page also by the group it was shown in (-1 none).
  enum class PageKind : std::uint8_t { kStart, kAlbum, kTrack, kGroup, kArtist };
  struct PageRef {
    PageKind kind;
    std::uint32_t index;
    std::int32_t group;
    auto operator<=>(const PageRef&) const = default;
  };

  void RunExport();
  // Loads and expands a section; a missing one throws with the "<name>/web" text.
  std::unique_ptr<Section> LoadSection(const char* name);
  // The pages of every job not yet taken, and of the jobs those pages add.
  void BuildPendingPages();
  void BuildPage(const Section& section, const PageRef& ref);
  void BuildTrackPage(const Section& section, std::uint32_t index, const DiscEntry* disc);
  // Renders one page, notes the pictures it asked about and hands it to the page writer.
  void RunPage(CCatalogTemplatePage& page, const Section& section, const std::string& path,
               const std::function<plat::BOOL()>& run, const PageRef& ref);
  // Builds again every page that asked about one of the pictures (record id << 1 | photo).
  void RebuildPagesShowing(const std::vector<std::uint64_t>& pictures);
  // The files of the cover jobs not yet taken, each record's picture decoded once for all of them.
  // Answers the pictures (record id << 1 | photo) of which a form could not be made into files:
  // the builder has noted it, and the pages that showed it are to be built again.
  std::vector<std::uint64_t> WritePictures();
  // The rating star pictures the pages named, one file each.
  void WriteStarPictures();
  // The selection's albums the collection could not read: kept for the report, or the run fails
  // when the read failed for another reason than the album's own record.
  void NoteUnreadableAlbums(CDiscCollection& collection);
  void CopyStyleSheet();
  // Replaces a symbolic link at `path` by nothing, so that the write that follows makes a file.
  static void RemoveLinkAt(const std::string& path);
  // Counts the page and hands its file to the page writer.
  void CommitPage(CCatalogTemplatePage& page, std::unique_ptr<CPageOutputFile> output);
  // Waits for the page writer and raises the failure of a page it could not write.
  void FinishPageWrites();
  // What the memo keys the site by, other than files: settings, style values, selection, owner,
  // language.
  std::string RunKey(CTKDatabase& database);
  // The input files known before the run: the template, the style sheet, the covers folder and
  // the program's own modules.
  std::vector<CSiteExportMemo::File> RunInputs(CTKDatabase& database) const;
  // The catalog's change counters and its file, read under the catalog's lock.
  struct CatalogMark {
    bool valid = false;
    std::uint32_t sequence = 0;
    std::uint32_t dictionaryGeneration = 0;
    SiteFileState file;
  };
  static CatalogMark MarkCatalog(CTKDatabase& database);
  // After a complete run: the memo of what it read and wrote, unless an input changed meanwhile.
  void SaveMemo(const std::string& memoPath, const std::string& key,
                const std::vector<CSiteExportMemo::File>& inputsBefore, const CatalogMark& catalogBefore,
                CTKDatabase& database);

  // IExportLinkSite
  std::string PageExtension() override;
  std::string StyleSheetPath() override;
  std::string HostOwnerName() override;
  void WritingFile(const std::string& path) override;

  ICatalogDatabase* source_;
  std::vector<plat::DWORD> ids_;
  const HtmlExportSettings& settings_;
  IHtmlExportHost* host_;
  std::string folder_;  // with its trailing "/"
  std::string extension_;
  vlmimg::CTemplateFile template_;
  vlmimg::StyleNode* model_ = nullptr;
  PageExportOptions options_;
  CExportLinkBuilder* links_ = nullptr;
  CDiscCollection* collection_ = nullptr;  // during a run
  // The jobs taken from the builder, by kind, as its cursors.
  std::size_t albumsTaken_ = 0, tracksTaken_ = 0, groupsTaken_ = 0, artistsTaken_ = 0, coverJobsTaken_ = 0;
  // The pages that asked about each picture (record id << 1 | photo) during the run.
  std::unordered_map<std::uint64_t, std::vector<PageRef>> picturePages_;
  std::unique_ptr<PageFileWriter> pageWriter_;  // during the pages of a run
  std::string ownerName_;                       // the host's, asked once per run
  ProgressThrottle progress_;
  std::string errorText_;
  bool hasErrorText_ = false;
  std::size_t pagesRendered_ = 0;
  bool siteKept_ = false;
  std::vector<UnreadableAlbum> unreadable_;
  // Gathered for the memo during a full run.
  std::vector<PageClockReading> clockReadings_;
  std::vector<std::string> writtenFiles_;              // every page, picture and style sheet path
  std::vector<CSiteExportMemo::File> readFiles_;       // template section files and cover files
};

}  // namespace tarvik
