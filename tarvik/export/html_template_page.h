#pragma once
// The first page of the HTML export wizard: the user picks a page template of the templates folder
// or a saved preset (a template with its own style values, style sheet and export options), and for
// a plain template a style sheet. A thumbnail of the template's start page, rendered from the first
// records of the export, shows what the choice looks like.
//
// The list rules (which files count as templates, which presets are listed, the preview key) are
// plain functions below, so that they are tested without widgets. The preview is rendered by a
// page snapshotter (page_snapshot.h) that runs the browser engine off screen; the engine lives in
// a module of its own, loaded on the first preview, so that hosts that never preview never load it.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "export/catalog_plugin.h"
#include "plat/registry/app_profile.h"
#include "plat/types.h"

namespace tarvik {

class CHTMLPlugin;
class IPageSnapshotter;
class CPreviewStatic;
class CPreviewTempFolder;

// Control ids of the page.
inline constexpr int IDD_HTML_TEMPLATE_PAGE = 614;
inline constexpr int IDC_TEMPLATE_LIST = 2044;
inline constexpr int IDC_SHOW_TEMPLATES = 1085;
inline constexpr int IDC_SHOW_PRESETS = 3555;
inline constexpr int IDC_STYLE_SHEET = 1084;
inline constexpr int IDC_TEMPLATE_PREVIEW = 2470;
inline constexpr int IDC_PREVIEW_STATUS = 2558;
inline constexpr int IDC_GALLERY_LINK = 2243;
inline constexpr int IDC_DELETE_PRESET = 2379;
inline constexpr int IDC_TEMPLATE_CAPTION = 1087;

// Timers: the templates folder is polled for changes; the off-screen browser is let go when no
// preview was asked for a while.
inline constexpr plat::UINT_PTR kFolderWatchTimer = 4097;
inline constexpr plat::UINT_PTR kBrowserIdleTimer = 4098;
inline constexpr plat::UINT kFolderWatchPeriodMs = 200;
inline constexpr plat::UINT kBrowserIdleMs = 10000;
// The preview renders at this page width (pixels at 96 dpi), scaled down into the thumbnail.
inline constexpr int kPreviewPageWidth = 636;
// At most this many records of the export take part in the preview.
inline constexpr int kPreviewRecordLimit = 10;

// The profile (per-user, "Tarvik") and its sections.
inline constexpr const char* kTarvikProfile = "Tarvik";
inline constexpr const char* kHtmlSection = "HTML";
inline constexpr const char* kHtmlPresetsSection = "HTML presets";
// The library's per-user profile (HKEY_CURRENT_USER\SOFTWARE\Halvorne\Tarvik), whether or not the
// library's application object has started.
plat::AppProfile& HtmlPagesProfile();

// One entry of the template list.
struct TemplateEntry {
  std::string templatePath;     // full path of the template file
  std::string settingsSection;  // "HTML\<file name>" or "HTML presets\<preset>"
  std::string presetName;       // empty for a template
  std::string styleSheetPath;   // a preset's style sheet; empty for a template
  std::string listText;         // what the list shows
  bool operator==(const TemplateEntry& other) const {
    return templatePath == other.templatePath && settingsSection == other.settingsSection &&
           presetName == other.presetName && styleSheetPath == other.styleSheetPath;
  }
};

// ---- The list rules, without widgets ----------------------------------------------------------

// The list text of a plain HTML page file that counts as a template ("report.htm" gives
// "Report (v4)"); empty when the file is no template: another extension, or one of the further
// pages "<name>_group", "_album", "_track" of a page template.
std::string PageFileListText(const std::string& fileName);
// The templates of a folder (ending with '/'), in directory order: plain page files by the rule
// above and ".tkx" packages whose start page loads. Folders and hidden files are skipped.
std::vector<TemplateEntry> ListTemplates(const std::string& templatesFolder);
// The presets of the profile, in key order, whose base template exists in the templates folder.
std::vector<TemplateEntry> ListPresets(const std::string& templatesFolder);
// The style sheets of the templates folder that belong to no style model: {file name, full path}.
std::vector<std::pair<std::string, std::string>> ListStyleSheets(const std::string& templatesFolder);
// The key a thumbnail is cached under: the template path, and for a preset "|" and its style sheet.
std::string PreviewKey(const TemplateEntry& entry, bool presetMode);
// The settings section of a template file or of a preset.
std::string TemplateSettingsSection(const std::string& templatePath);
std::string PresetSettingsSection(const std::string& presetName);
// Looks a preset up by name; false when it is not listed (missing, or its template is gone).
bool FindPreset(const std::string& templatesFolder, const std::string& presetName, TemplateEntry* entry);
// The size of a thumbnail of a capture of captureWidth x captureHeight that fits a client area
// of clientWidth x clientHeight with the capture's proportions.
void FitThumbnail(int captureWidth, int captureHeight, int clientWidth, int clientHeight, int* width, int* height);

// ---- The page ----------------------------------------------------------------------------------

class CTemplatePresetPage : public CIEPropertyPage {
 public:
  // Preview states of the status line and the thumbnail.
  enum PreviewState { kPreviewEmpty = 0, kPreviewRendering = 1, kPreviewUnavailable = 2, kPreviewShown = 3 };

  // section: the profile section of the page's own values ("HTML", at most 15 characters); the
  // plug-in (may be null) gives the host flags and the records of the preview, and receives the
  // choice in its export settings on Next.
  CTemplatePresetPage(const char* section, CHTMLPlugin* plugin);
  ~CTemplatePresetPage() override;

  // What Next (or a cancelled wizard) took, for the other pages and the export.
  const std::string& ChosenTemplatePath() const { return chosenTemplatePath_; }
  const std::string& ChosenSettingsSection() const { return chosenSettingsSection_; }
  const std::string& ChosenStyleSheetPath() const { return chosenStyleSheetPath_; }
  bool IsPresetMode() const { return presetMode_; }

  // Makes the off-screen browser when a preview needs one (tests give their own): null, with the
  // reason in *error, when it cannot. The default loads the browser module (CreatePageSnapshotter).
  using SnapshotterFactory = std::function<std::unique_ptr<IPageSnapshotter>(std::string* error)>;
  void SetSnapshotterFactory(SnapshotterFactory factory) { factory_ = std::move(factory); }

  // Read by tests and the picture program.
  int PreviewStateValue() const { return previewState_; }
  const std::string& KeyOnShow() const { return keyOnShow_; }
  bool HasBrowser() const { return snapshotter_ != nullptr; }
  int RenderCount() const { return renderCount_; }
  // Why the last preview could not be made (a template or page error), for the log and tests.
  const std::string& PreviewError() const { return previewError_; }
  const QImage* CachedThumbnail(const std::string& key) const;
  const std::string& TempFolderPath() const;
  const std::string& TempPageFile() const { return pageFile_; }
  const std::vector<TemplateEntry>& Entries() const { return entries_; }
  int SelectedIndex() const;

  // SheetPage / dialog.
  plat::BOOL OnSetActive() override;
  plat::LRESULT OnWizardNext() override;
  void OnReset() override;

  // The steps of the page, public for tests.
  void FillTemplateList(bool selectSaved, bool presetMode, bool keepSelection);
  void FillCssList(bool selectSaved, bool keepSelection);
  void UpdateCssEnable();
  void UpdatePreview();
  void SetPreviewState(int state);
  void ArrangeForMode(bool presetMode);
  void UpdateState();
  void SaveSettings(const TemplateEntry& entry);
  void DeleteTempFiles();
  void DestroyBrowser();
  void DeleteSelected();
  // The snapshotter's answer for the page it was asked to show: a picture, or a null image when
  // the page could not be loaded or drawn.
  void OnSnapshot(const std::string& url, const QImage& image);
  // The browser's refused requests while it lives (tests).
  std::vector<std::string> RefusedRequests() const;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnWidgetDestroying() override;

 private:
  bool RenderPreview(const TemplateEntry& entry);
  std::string SelectedStyleSheet() const;
  const TemplateEntry* SelectedEntry() const;
  void TakeStyleSheetResult(const TemplateEntry& entry);
  void OnFolderTimer();
  void OnModeClicked();

  CHTMLPlugin* plugin_;
  std::string section_;
  std::string templatesFolder_;
  std::string savedTemplate_, savedCss_, savedPreset_;
  std::string galleryUrl_;  // empty: no gallery link
  bool disablePreview_ = false;
  bool presetMode_ = false;
  std::string chosenTemplatePath_, chosenSettingsSection_, chosenStyleSheetPath_;
  std::vector<TemplateEntry> entries_;
  std::vector<std::string> cssPaths_;  // item data of the style-sheet combo ("" for the standard)
  bool listEnabled_ = false;
  std::string keyOnShow_;
  std::string pageFile_;
  std::string renderFolder_;  // the page file's folder, with its pictures
  std::unique_ptr<CPreviewTempFolder> tempFolder_;
  std::map<std::string, QImage> thumbnails_;
  std::unique_ptr<IPageSnapshotter> snapshotter_;
  SnapshotterFactory factory_;
  int previewState_ = kPreviewEmpty;
  int renderCount_ = 0;
  std::string previewError_;
  struct Watch;
  std::unique_ptr<Watch> watch_;
  CPreviewStatic* preview_ = nullptr;
};

}  // namespace tarvik
