#pragma once
// The themes page of the options: which page template ("theme", a ".tkx" package of the templates
// folder) the catalog views draw their pages with, the values of that template's style model
// (colours, fonts, switches, numbers, fields), and a style sheet (".css") made for the theme's
// model. Everything is kept in the "Tarvik" profile of the host application, section "Themes":
// "UITheme" (the template's file name), "CSS" (the style sheet's file name, empty for none) and
// one subsection per template with its style values. The catalog views read these; Apply tells
// the host's main window with VLM_MSG_THEME_CHANGED.
//
// The folder is watched while the page is shown: templates that appear, vanish or are rewritten
// in place show up in the list within a timer period.
//
// ThemesPrefsModel holds the choices and does every file and profile access; CThemesPrefsPage is
// its face.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/com/com_ptr.h"
#include "plat/fswatch/folder_change_notice.h"
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "vlmimg/style_list_ctrl.h"
#include "vlmimg/style_model.h"

class QFont;

namespace vlmimg {
class CAutoComboBox;
class CHyperLink;
}  // namespace vlmimg

namespace vlmapi {

inline constexpr plat::UINT IDD_THEMES_PREFS_PAGE = 608;
inline constexpr int IDC_THEME_STYLE_SHEET = 1084;
inline constexpr int IDC_THEME_GALLERY_LINK = 2243;
inline constexpr int IDC_THEME_COMBO = 2044;
inline constexpr int IDC_THEME_STYLE_LIST = 2262;
inline constexpr int IDC_THEME_NO_VALUES = 2264;
inline constexpr int IDC_THEME_RESET = 2365;

inline constexpr plat::UINT IDS_THEMES_PAGE_TITLE = 7371;
inline constexpr plat::UINT IDS_THEMES_THEME_LABEL = 7372;
inline constexpr plat::UINT IDS_THEMES_STYLE_SHEET_LABEL = 7373;
inline constexpr plat::UINT IDS_THEMES_VALUES_LABEL = 7374;
inline constexpr plat::UINT IDS_THEMES_RESET = 7375;
inline constexpr plat::UINT IDS_THEMES_NO_VALUES = 7376;
inline constexpr plat::UINT IDS_THEMES_GALLERY = 7377;
inline constexpr plat::UINT IDS_THEMES_NO_STYLE_SHEET = 6989;
inline constexpr plat::UINT IDS_THEMES_BAD_FONT_TEXT = 5657;

// Posted (wParam and lParam 0) to the host's main window after the page applied.
inline constexpr plat::UINT VLM_MSG_THEME_CHANGED = 0x8202;
// The timer that polls the folder watch, and its period.
inline constexpr plat::UINT_PTR kThemeFolderTimer = 0x1001;
inline constexpr plat::UINT kThemeFolderTimerMs = 200;

inline constexpr char kThemesSection[] = "Themes";
inline constexpr char kThemeValue[] = "UITheme";
inline constexpr char kThemeStyleSheetValue[] = "CSS";
inline constexpr char kDefaultThemeFile[] = "Default V6.tkx";
inline constexpr char kThemeGalleryUrl[] = "https://www.halvorne.example/tarvik/themes/";

// One template of the folder that loads.
struct VLMAPI_API ThemeEntry {
  ThemeEntry() = default;
  ~ThemeEntry();
  ThemeEntry(const ThemeEntry&) = delete;
  ThemeEntry& operator=(const ThemeEntry&) = delete;

  vlmimg::StyleNode* model = nullptr;  // owned; null when the template declares none
  std::string fileName;                // with extension
  bool hasStyleSheet = false;
  std::string modelName;  // empty when the template names none
  // The file as it was loaded, to see it rewritten.
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
};

// A style sheet of the folder that fits the selected theme.
struct ThemeStyleSheet {
  std::string fileName;  // with extension
  std::string path;
};

// The 112 catalog fields a "field" style value can name: template key and label id (-1 to -30:
// the user's custom field names).
struct ThemeFieldRow {
  const char* key;
  int label;
};
VLMAPI_API const std::vector<ThemeFieldRow>& ThemeFieldRows();
// The rows with their display names, custom names read from the database (which may be null).
VLMAPI_API std::vector<vlmimg::StyleFieldEntry> BuildThemeFieldTable(tarvik::ICatalogDatabase* database);

// "%upt/%upt face" of a font value: size, line height and face (quoted, or bare as values stored
// before faces were quoted; see vlmimg::ReadStyleFontFace); nothing when any part is missing.
struct ThemeFontValue {
  unsigned points = 0;
  unsigned linePoints = 0;
  std::string face;
};
VLMAPI_API std::optional<ThemeFontValue> ParseThemeFontValue(const char* text);
// The value for a chosen font: "12pt/15pt Face" (the line three points higher), the face quoted
// when a style sheet would not read it whole bare ("12pt/15pt \"M+ 1p\"").
VLMAPI_API std::string FormatThemeFontValue(unsigned points, const std::string& face);

class VLMAPI_API ThemesPrefsModel {
 public:
  // folder: the templates folder, ending with '/'.
  explicit ThemesPrefsModel(std::string folder);
  ~ThemesPrefsModel();
  ThemesPrefsModel(const ThemesPrefsModel&) = delete;
  ThemesPrefsModel& operator=(const ThemesPrefsModel&) = delete;

  const std::string& Folder() const { return folder_; }

  // Reads the chosen theme, lists the folder's templates that load (their stored values read in)
  // and selects the chosen one. Templates that do not load, hidden files, folders and files that
  // cannot be read are left out without a word.
  void Load();
  // Follows the folder: drops templates that vanished, became hidden or unreadable or no longer
  // load; reloads those rewritten (keeping the values shown, new values from the profile);
  // appends new ones with their default values. The selection stays on its template, or is none
  // when that went. True when anything changed.
  bool Rescan();

  const std::vector<std::unique_ptr<ThemeEntry>>& Themes() const { return themes_; }
  int Selected() const { return selected_; }
  ThemeEntry* SelectedTheme() const;
  // True when the index differs from the selected one (it is then selected).
  bool Select(int index);

  // The profile's "CSS" value ("" when none).
  std::string StoredStyleSheet() const;
  // The style sheets of the folder whose model name is the selected theme's, sorted by name;
  // none (and *enabled false) when the theme has no style sheet or no model name.
  std::vector<ThemeStyleSheet> StyleSheets(bool* enabled) const;

  // Writes the selected theme and its values, then "CSS": the file name given, deleted for an
  // empty one when the choice is possible (choiceEnabled), else an empty text. Registry failures
  // are not reported (the catalog views fall back to their defaults).
  void Apply(const std::string& styleSheet, bool choiceEnabled);

 private:
  std::unique_ptr<ThemeEntry> LoadTheme(const std::string& fileName) const;
  void ReadStoredValues(ThemeEntry& entry) const;

  std::string folder_;
  std::vector<std::unique_ptr<ThemeEntry>> themes_;
  int selected_ = -1;
};

class VLMAPI_API CThemesPrefsPage : public CVPropertyPage {
 public:
  // The database gives the custom fields' names for the field values; it may be null.
  explicit CThemesPrefsPage(tarvik::ICatalogDatabase* database);
  ~CThemesPrefsPage() override;

  // The font operation of the style list: a new malloc'd value or null to keep the old one.
  char* EditFontValue(const char* current);
  // Replaces the font dialog's run (tests): the chosen font, or nothing when cancelled.
  using FontChooser = std::function<std::optional<QFont>(const QFont& initial)>;
  void SetFontChooser(FontChooser chooser) { fontChooser_ = std::move(chooser); }

  // While shown; null otherwise.
  ThemesPrefsModel* Model() const { return model_.get(); }
  vlmimg::CStyleListCtrl* StyleList() const;
  const std::vector<vlmimg::StyleFieldEntry>& FieldTable() const { return fields_; }
  // The folder watch started (it fails for a folder that does not exist).
  bool IsWatching() const { return watch_.IsOpen(); }

  plat::BOOL OnApply() override;
  void OnReset() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  class PageStyleList;
  void OnTimer(plat::UINT_PTR id);
  void OnThemeChanged();
  void ShowModel();
  void FillThemes();
  // keepChoice: the file chosen in the box stays chosen when it is still there.
  void FillStyleSheets(bool keepChoice);
  void MarkModified();

  plat::ComPtr<tarvik::ICatalogDatabase> database_;
  std::vector<vlmimg::StyleFieldEntry> fields_;
  bool fieldsBuilt_ = false;
  std::unique_ptr<ThemesPrefsModel> model_;
  plat::FolderChangeNotice watch_;
  plat::UINT_PTR timer_ = 0;
  std::unique_ptr<vlmimg::CAutoComboBox> themeCombo_;
  std::unique_ptr<vlmimg::CAutoComboBox> sheetCombo_;
  std::unique_ptr<PageStyleList> list_;
  std::unique_ptr<vlmimg::CHyperLink> gallery_;
  FontChooser fontChooser_;
  int filling_ = 0;
};

}  // namespace vlmapi
