#pragma once
// The second and third pages of the HTML export wizard: the template options page, where the user
// sets the style values of the chosen template (colours, fonts, sizes, which fields show), and the
// HTML options page, where the user says where and how the site is written and may keep the whole
// setup as a named preset. Both take their values when the user leaves them with Next; the export
// reads them from the accessors below.
//
// Every value lives in the per-user profile "Tarvik": section "HTML" for the plain setup, section
// "HTML presets\<name>" for a preset (its values carry a leading "_"), and the style values under
// the settings section of the chosen template or preset.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/catalog_plugin.h"
#include "plat/types.h"
#include "vlmimg/style_list_ctrl.h"
#include "vlmimg/style_model.h"

namespace vlmimg {
class CPathHistoryCombo;
}

namespace tarvik {

class CHTMLPlugin;

// Template options page.
inline constexpr int IDD_TEMPLATE_OPTIONS_PAGE = 616;
inline constexpr int IDC_STYLE_LIST = 2262;
inline constexpr int IDC_STYLE_RESET = 2365;

// HTML options page.
inline constexpr int IDD_HTML_OPTIONS_PAGE = 615;
inline constexpr int IDC_OUTPUT_FOLDER = 2518;
inline constexpr int IDC_OUTPUT_BROWSE = 2443;
inline constexpr int IDC_MEDIA_FOLDER = 1024;
inline constexpr int IDC_MEDIA_BROWSE = 3444;
inline constexpr int IDC_EXTENSION = 2546;
inline constexpr int IDC_SITE_TITLE = 2211;
inline constexpr int IDC_CUSTOM_HEAD = 2212;
inline constexpr int IDC_PREVIEW_INDEX = 2470;
inline constexpr int IDC_SAVE_PRESET = 1081;
inline constexpr int IDC_PRESET_NAME = 1082;
inline constexpr int IDC_RELATIVE_PATH = 1083;
// Posted to itself after the extension changed, so the preview check follows the final text.
inline constexpr plat::UINT kExtensionChangedMessage = 0x8001;

// The characters a preset name may not hold (it becomes a registry key and a file-name-like
// label): < > / \ | * ? : and the double quote.
bool IsValidPresetName(const std::string& name);
// "htm" or "html", without regard to case: only those open in a browser as the site's start page.
bool IsBrowsablePageExtension(const std::string& extension);
// The extension the profile gives when "Extension" was never stored: "html" when "UseHtmlExt"
// (default 1) is non-zero, else "htm". `stored` is the "Extension" value, "@" when not set.
std::string EffectiveExtension(const std::string& stored, int useHtmlExt);
// The folder text without one trailing separator ("/" or "\").
std::string StripOneTrailingSeparator(const std::string& path);


class CTemplateOptionsPage : public CIEPropertyPage {
 public:
  // The plug-in (may be null) gives the source's field labels, the template page's choice and the
  // HTML options page, and receives the style model in its export settings on Next.
  explicit CTemplateOptionsPage(CHTMLPlugin* plugin);
  ~CTemplateOptionsPage() override;

  // The style model the export expands every section with; null when the template has none.
  vlmimg::StyleNode* StyleModel() const { return model_; }

  plat::BOOL OnSetActive() override;
  plat::LRESULT OnWizardNext() override;
  void OnReset() override;

  // The style list's font editor: a new malloc'd value ("small Verdana"), or null when cancelled.
  char* EditFont(const char* current);
  // Replaces the font picker's modal run (tests): answers the new value or null.
  using FontEditor = std::function<char*(const char* current)>;
  void SetFontEditor(FontEditor editor) { fontEditor_ = std::move(editor); }

  const std::string& SeenTemplatePath() const { return seenTemplatePath_; }
  const std::string& SeenSettingsSection() const { return seenSettingsSection_; }
  vlmimg::CStyleListCtrl* StyleList() const;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnWidgetDestroying() override;

 private:
  void ReloadModel(const std::string& templatePath, const std::string& settingsSection);
  void ShowModel();

  CHTMLPlugin* plugin_;
  std::string seenTemplatePath_, seenSettingsSection_;
  std::vector<vlmimg::StyleFieldEntry> fieldChoices_;
  bool fieldChoicesBuilt_ = false;
  vlmimg::StyleNode* model_ = nullptr;
  class PageStyleList;
  std::unique_ptr<PageStyleList> list_;
  FontEditor fontEditor_;
};

class CHtmlOptionsPage : public CIEPropertyPage {
 public:
  // The plug-in (may be null) gives the host (the default site title), the template page's choice
  // and the style model, and receives the options in its export settings on Next.
  explicit CHtmlOptionsPage(CHTMLPlugin* plugin);
  ~CHtmlOptionsPage() override;

  // What Next took (also written into the plug-in's export settings).
  const std::string& OutputFolder() const { return outputFolder_; }
  const std::string& MediaFolder() const { return mediaFolder_; }
  const std::string& Extension() const { return extension_; }
  const std::string& SiteTitle() const { return siteTitle_; }
  const std::string& CustomHead() const { return customHead_; }
  bool PreviewIndex() const { return previewIndex_; }
  bool RelativePath() const { return relativePath_; }

  // The save-as-preset check, cleared whenever the template options page is left with Next.
  void ClearSaveAsPreset();
  bool SaveAsPreset() const { return saveAsPreset_; }

  // The site title the page offers when none is stored: string 5680 with the catalog owner's name
  // from the host, else string 5681.
  std::string DefaultSiteTitle() const;

  plat::BOOL OnSetActive() override;
  plat::LRESULT OnWizardNext() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  void LoadValues();
  void ReportState();
  void UpdatePreviewEnable();
  void UpdateEnables();
  void StorePreset();

  CHTMLPlugin* plugin_;
  std::string section_ = "HTML";
  std::string outputFolder_, mediaFolder_;
  std::string extension_ = "html";
  std::string siteTitle_, customHead_, presetName_;
  bool previewIndex_ = true;
  bool saveAsPreset_ = false;
  bool relativePath_ = false;
  class PathCombo;
  std::unique_ptr<PathCombo> outputCombo_;
  std::unique_ptr<PathCombo> mediaCombo_;
};

}  // namespace tarvik
