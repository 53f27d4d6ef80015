// The themes page of the options and the choices behind it.
#include "vlmapi/themes_prefs_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plat/registry/app_profile.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/headless.h"
#include "plat/ui/message_box.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/host_app.h"
#include "vlmimg/hyperlink.h"
#include "vlmimg/template_file.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

// Lets the user pick a theme file from the templates folder, edit its style variables and choose a
// matching style sheet, then stores those choices through the host's profile. ThemesPrefsModel is
// the data side: Load reads the folder and the stored values, Rescan folds in changes on disk
// while keeping edits in memory, and Apply writes the result. CThemesPrefsPage holds that model
// while its widgets exist and lends the selected theme's variable tree to the list control. The
// list must therefore be given its tree anew whenever themes are reloaded, and none before the
// model goes.
constexpr char kTarvikProfile[] = "Tarvik";

// ---- Files of the templates folder ---------------------------------------------------------------

struct FileFacts {
  // Size and modification time are compared together in Rescan to spot a file rewritten in place.
  std::int64_t size = 0;
  std::int64_t modified = 0;
};

// A readable regular file (links followed; a dangling or looping link is none).
std::optional<FileFacts> ReadableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (::access(path.c_str(), R_OK) != 0) return std::nullopt;
  // The time is kept in nanoseconds, so 2 s and 5 ns become 2000000005 and two writes within one
  // second can still be told apart.
  return FileFacts{std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The name must be longer than the extension, so a file called just ".css" does not count.
// "Dark.CSS" does: it has 8 characters against 4, and its last four match without regard to case.
bool HasExtension(const std::string& name, const char* extension) {
  const std::size_t n = std::strlen(extension);
  return name.size() > n && plat::EqualsNoCase(name.substr(name.size() - n).c_str(), extension);
}

// The names of the folder's readable, not hidden files with the extension, sorted without regard
// to case so that the list reads the same whatever order the file system keeps.
std::vector<std::string> ListFolder(const std::string& folder, const char* extension) {
  std::vector<std::string> names;
  std::error_code error;
  // The error code overloads keep a missing or unreadable folder from throwing: the list is then
  // empty, or ends with the names read so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || !HasExtension(name, extension)) continue;
    // Folder and name are joined as they are, so the folder must end in a slash, which the
    // ThemesPrefsModel constructor sees to.
    if (ReadableFile(folder + name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names that differ only in case fall back to byte order, so "A.css" comes before "a.css" on
    // each listing.
    const int order = plat::CompareNoCase(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
  });
  return names;
}

// ---- The "Tarvik" profile -------------------------------------------------------------------------

std::string ReadThemesString(const char* entry) {
  vlmimg::IHostApp* host = GetHostApp();
  if (!host) return {};
  // The profile name is switched only for the life of this object, which lasts until the string
  // has been read. Without a host the result is empty, the same as for an entry that is not there.
  const plat::ScopedProfileName tarvik(host->Profile(), kTarvikProfile);
  return host->Profile().GetProfileString(kThemesSection, entry, "");
}

// Gives a theme a section of its own below the themes section, named by the whole file name,
// extension included. ReadStoredValues and Apply both build their key with it, so the two must
// stay in step.
std::string ValuesSection(const std::string& fileName) { return std::string(kThemesSection) + "\\" + fileName; }

// Copies the values of the variables that both trees have with the same kind.
void CarryValues(vlmimg::StyleNode* from, vlmimg::StyleNode* to) {
  // Siblings are walked by the loop and children by recursion, while "from" is passed on
  // unchanged, so each lookup starts at the same node of the old tree.
  for (vlmimg::StyleNode* node = to; node; node = node->next) {
    CarryValues(from, node->children);
    if (node->type == vlmimg::kStyleGroup || !node->name) continue;
    const vlmimg::StyleNode* old = vlmimg::FindStyleVariable(node->name, int(std::strlen(node->name)), from);
    // A variable that is new or has changed its kind keeps the value it got in the new tree, since
    // an old value of another kind would mean nothing to it.
    if (!old || old->type != node->type) continue;
    node->value = old->value;
    if (node->type == vlmimg::kStyleFont || node->type == vlmimg::kStyleField) {
      // Each tree owns its strings. The text is copied rather than shared because Rescan frees the
      // old tree right after this.
      std::free(node->text);
      node->text = old->text ? strdup(old->text) : nullptr;
      node->listFieldIndex = 0;
    }
  }
}

// Who gets told that the theme changed: the host program's main window, when it has one.
plat::HWND HostMainWindow() {
  // The cast gives null both without a host and for a host of another class, so callers must check
  // the result.
  auto* app = dynamic_cast<CLangEnabledApp*>(GetHostApp());
  return app ? app->GetMainWindow() : nullptr;
}

// The font dialog for a font value: scalable faces only (the pages scale them to any size the
// values ask for), opened on the face's upright style, without a choice of script (a page's font
// names a face, not a script).
std::optional<QFont> RunThemeFontDialog(QFont initial, QWidget* parent) {
  // The face's plain style: upright, of normal weight, and of those the shortest name ("Book"
  // rather than "Condensed"); faces do not agree on what to call it.
  const QString family = initial.family();
  QString plain;
  for (const QString& style : QFontDatabase::styles(family)) {
    // The size of 10 serves only to build a font whose slant and weight can be looked at; it does
    // not reach the result.
    const QFont font = QFontDatabase::font(family, style, 10);
    if (font.style() != QFont::StyleNormal || font.weight() != QFont::Normal) continue;
    if (plain.isEmpty() || style.size() < plain.size()) plain = style;
  }
  // When the face has no upright style of normal weight, the font goes into the dialog as it came.
  if (!plain.isEmpty()) initial.setStyleName(plain);
  QFontDialog dialog(initial, parent);
  // Qt's own dialog is required here: the loop below looks for its combo boxes and labels as child
  // widgets, which a native dialog would not offer.
  dialog.setOptions(QFontDialog::ScalableFonts | QFontDialog::DontUseNativeDialog);
  for (QComboBox* scripts : dialog.findChildren<QComboBox*>()) {
    scripts->hide();
    for (QLabel* label : dialog.findChildren<QLabel*>())
      if (label->buddy() == scripts) label->hide();
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFont();
}

}  // namespace

// ---- Field table -----------------------------------------------------------------------------------

const std::vector<ThemeFieldRow>& ThemeFieldRows() {
  // Built on the first call and kept, so the returned reference stays valid. Negative labels run
  // through the numbered fields in blocks: custom3 is -3, checkbox1 is -11, memo1 is -21 and date1
  // is -26. Rows are not sorted by label, so a search must not assume that.
  static const std::vector<ThemeFieldRow> rows = {
      {"title", 5329},         {"artist", 5330},       {"artistsort", 5643},   {"year", 5331},
      {"albumkind", 5332},     {"category", 5333},     {"genre", 5334},        {"format", 5335},
      {"comment", 5005},       {"cddbext", 5006},      {"trackcount", 5007},   {"releasedate", 5744},
      {"label", 5337},         {"number", 5338},       {"mono", 5339},         {"live", 5340},
      {"instrumental", 5341},  {"engineer", 5343},     {"producer", 5344},     {"conductor", 5345},
      {"soloist", 5346},       {"orchestra", 5347},    {"recordingdate", 5743}, {"single", 5350},
      {"compilation", 5351},   {"soundtrack", 5352},   {"composer", 5015},     {"dateadded", 5679},
      {"lastplayed", 6983},    {"totalplayed", 6984},  {"private", 5353},      {"rare", 5354},
      {"bootleg", 5355},       {"incollection", 5356}, {"interview", 5357},    {"quadro", 6358},
      {"hybridquadro", 6996},  {"hires", 6997},        {"hybridhires", 6998},  {"custom1", -1},
      {"custom2", -2},         {"custom3", -3},        {"custom4", -4},        {"shelfid", 5420},
      {"price", 5421},         {"origprice", 6927},    {"bitrate", 5623},      {"path", 5624},
      {"upc", 6368},           {"subtitle", 6369},     {"country", 6526},      {"company", 6544},
      {"reissuelabel", 6546},  {"reissuedate", 6811},  {"distributor", 6603},  {"promo", 6812},
      {"keywords", 6813},      {"store", 6928},        {"location", 6929},     {"status", 6930},
      {"borrower", 6931},      {"custom5", -5},        {"custom6", -6},        {"custom7", -7},
      {"custom8", -8},         {"custom9", -9},        {"custom10", -10},      {"checkbox1", -11},
      {"checkbox2", -12},      {"checkbox3", -13},     {"checkbox4", -14},     {"checkbox5", -15},
      {"checkbox6", -16},      {"checkbox7", -17},     {"checkbox8", -18},     {"checkbox9", -19},
      {"checkbox10", -20},     {"rating", 6079},       {"memo1", -21},         {"memo2", -22},
      {"memo3", -23},          {"memo4", -24},         {"memo5", -25},         {"date1", -26},
      {"date2", -27},          {"date3", -28},         {"date4", -29},         {"date5", -30},
      {"checkindate", 6932},   {"checkoutdate", 6933}, {"moddate", 6189},      {"source", 6614},
      {"generation", 6615},    {"quality", 6941},      {"tour", 6942},         {"recordingcity", 6943},
      {"recordingcountry", 6944}, {"venue", 6945},     {"studio", 6946},       {"bpm", 6948},
      {"spars", 6949},         {"packaging", 6990},    {"condition", 6991},    {"bookletpages", 6994},
      {"quantity", 6290},      {"medialabel", 5202},   {"remastered", 5239},   {"reviewsource", 5240},
      {"ensemble", 5241},      {"chorus", 5242},       {"playcount", 5309},    {"albumtime", 40042},
  };
  return rows;
}

// Pairs each key with its display name, in the order of ThemeFieldRows. The database goes along
// because GetFieldDisplayName gets the negative labels of the numbered fields as well.
std::vector<vlmimg::StyleFieldEntry> BuildThemeFieldTable(tarvik::ICatalogDatabase* database) {
  std::vector<vlmimg::StyleFieldEntry> table;
  table.reserve(ThemeFieldRows().size());
  for (const ThemeFieldRow& row : ThemeFieldRows()) {
    std::string caption;
    GetFieldDisplayName(&caption, row.label, database, nullptr);
    table.push_back({row.key, caption});
  }
  return table;
}

// ---- Font values ------------------------------------------------------------------------------------

std::optional<ThemeFontValue> ParseThemeFontValue(const char* text) {
  if (!text) return std::nullopt;
  unsigned points = 0, line = 0;
  int used = 0;
  // "12pt/15pt Arial" gives 12, 15 and a used count of 10, where the face begins. sscanf does not
  // count %n, so it returns 2 even when the second "pt" is missing; used then stays 0, and that is
  // how such a text is refused.
  if (std::sscanf(text, "%upt/%upt %n", &points, &line, &used) != 2 || used <= 0) return std::nullopt;
  std::optional<std::string> face = vlmimg::ReadStyleFontFace(text + used);
  if (!face) return std::nullopt;
  return ThemeFontValue{points, line, *face};
}

// A face that a style sheet would not read whole as it is (a blank-separated word starting with a
// digit, "-", "+", ".", non-ASCII letters) is stored quoted, so it reads back whole here and in
// the pages' style.
std::string FormatThemeFontValue(unsigned points, const std::string& face) {
  // The line height is always 3 points above the size, so 12 is written as "12pt/15pt" and the
  // face. ParseThemeFontValue reads this form back.
  return std::to_string(points) + "pt/" + std::to_string(points + 3) + "pt " + vlmimg::QuoteStyleFontFace(face);
}

// ---- ThemesPrefsModel -------------------------------------------------------------------------------

ThemeEntry::~ThemeEntry() { vlmimg::FreeStyleModel(model); }

// An empty folder stays empty; adding the slash would turn it into the root of the file system.
ThemesPrefsModel::ThemesPrefsModel(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

ThemesPrefsModel::~ThemesPrefsModel() = default;

// Reads one file into a new entry, or returns null when the file cannot be read or its "start"
// page does not load. The values are those of the file; stored ones are added by ReadStoredValues.
std::unique_ptr<ThemeEntry> ThemesPrefsModel::LoadTheme(const std::string& fileName) const {
  const std::string path = folder_ + fileName;
  // The facts are taken before the file is parsed. If it is written to meanwhile, the entry holds
  // the older facts and a later Rescan sees the difference and loads it again.
  const std::optional<FileFacts> facts = ReadableFile(path);
  if (!facts) return nullptr;
  vlmimg::CTemplateFile file(path, vlmimg::CTemplateFile::kUiMode);
  int linesBefore = 0;
  std::string used;
  vlmimg::StyleNode* model = nullptr;
  if (!file.LoadPage("start", nullptr, nullptr, &linesBefore, &used, &model, nullptr)) return nullptr;
  auto entry = std::make_unique<ThemeEntry>();
  // From here the entry owns the tree and frees it in its destructor.
  entry->model = model;
  entry->fileName = fileName;
  entry->hasStyleSheet = file.HasStyleSheet() != 0;
  entry->modelName = file.GetModelName();
  entry->size = facts->size;
  entry->modified = facts->modified;
  return entry;
}

// Lays the user's stored values over the ones from the file. Without a tree, a host or a registry
// key name there is nothing to read, and the file's values stand.
void ThemesPrefsModel::ReadStoredValues(ThemeEntry& entry) const {
  vlmimg::IHostApp* host = GetHostApp();
  if (!entry.model || !host) return;
  const std::string registryKey = host->Profile().GetRegistryKey();
  if (registryKey.empty()) return;
  // Opened for reading only: showing the page must not create keys.
  const std::string path =
      "Software\\" + registryKey + "\\" + kTarvikProfile + "\\" + ValuesSection(entry.fileName);
  plat::HKEY key = nullptr;
  // A theme whose values were never stored has no key, which is a normal case and leaves the entry
  // as it is.
  if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, path.c_str(), plat::KEY_READ, &key) != plat::ERROR_SUCCESS) return;
  vlmimg::LoadStyleModel(entry.model, key, plat::TRUE);
}

void ThemesPrefsModel::Load() {
  themes_.clear();
  selected_ = -1;
  std::string chosen = ReadThemesString(kThemeValue);
  // The default stands in only for an empty entry. A stored name that matches no loaded theme
  // leaves nothing selected, with selected_ at -1.
  if (chosen.empty()) chosen = kDefaultThemeFile;
  for (const std::string& name : ListFolder(folder_, ".tkx")) {
    std::unique_ptr<ThemeEntry> entry = LoadTheme(name);
    if (!entry) continue;
    ReadStoredValues(*entry);
    // The index is taken just before the entry is added, so files that did not load are not
    // counted: if the second of three fails, the third gets index 1. Of names equal but for case,
    // the first wins.
    if (selected_ < 0 && plat::EqualsNoCase(name.c_str(), chosen.c_str())) selected_ = int(themes_.size());
    themes_.push_back(std::move(entry));
  }
}

// Brings the list in line with the folder and returns whether any theme was dropped, reloaded or
// added. Unsaved edits and the selection survive where the file does.
bool ThemesPrefsModel::Rescan() {
  // The selection is remembered by pointer, since indexes shift as soon as an earlier theme drops
  // out.
  const ThemeEntry* selected = SelectedTheme();
  const std::vector<std::string> present = ListFolder(folder_, ".tkx");
  const auto isPresent = [&](const std::string& name) {
    return std::find(present.begin(), present.end(), name) != present.end();
  };
  bool changed = false;
  int newSelected = -1;
  std::vector<std::unique_ptr<ThemeEntry>> kept;
  for (std::unique_ptr<ThemeEntry>& entry : themes_) {
    // Has to be settled before the entry is replaced by its reloaded version, whose address
    // differs.
    const bool wasSelected = entry.get() == selected;
    if (!isPresent(entry->fileName)) {
      changed = true;
      continue;
    }
    const std::optional<FileFacts> facts = ReadableFile(folder_ + entry->fileName);
    // The file can vanish or lose its read permission between the listing and this check.
    if (!facts) {
      changed = true;
      continue;
    }
    if (facts->size != entry->size || facts->modified != entry->modified) {
      // Rewritten in place: its model may have new variables, lost ones or none at all now.
      std::unique_ptr<ThemeEntry> reloaded = LoadTheme(entry->fileName);
      changed = true;
      // A file that no longer loads as a theme leaves the list, and the selection with it if it
      // was the selected one.
      if (!reloaded) continue;
      ReadStoredValues(*reloaded);
      // Comes after the stored values so that edits win: with 10 in the file, 11 stored and 12
      // typed but not applied, the reloaded theme shows 12.
      CarryValues(entry->model, reloaded->model);
      entry = std::move(reloaded);
    }
    if (wasSelected) newSelected = int(kept.size());
    kept.push_back(std::move(entry));
  }
  // New files go behind the kept ones, so newSelected stays right. One that does not load is tried
  // again at each rescan and does not count as a change.
  for (const std::string& name : present) {
    const bool known = std::any_of(kept.begin(), kept.end(), [&](const auto& e) { return e->fileName == name; });
    if (known) continue;
    if (std::unique_ptr<ThemeEntry> entry = LoadTheme(name)) {
      kept.push_back(std::move(entry));
      changed = true;
    }
  }
  // Entries that were dropped or replaced are gone after this, so pointers got earlier from
  // SelectedTheme or Themes must not be used any more.
  themes_ = std::move(kept);
  selected_ = newSelected;
  return changed;
}

ThemeEntry* ThemesPrefsModel::SelectedTheme() const {
  return selected_ >= 0 && selected_ < int(themes_.size()) ? themes_[size_t(selected_)].get() : nullptr;
}

// An index of -1 is valid and means no theme, as a combo box reports it. False means nothing
// changed, be it the same index or one out of range.
bool ThemesPrefsModel::Select(int index) {
  if (index < -1 || index >= int(themes_.size()) || index == selected_) return false;
  selected_ = index;
  return true;
}

std::string ThemesPrefsModel::StoredStyleSheet() const { return ReadThemesString(kThemeStyleSheetValue); }

std::vector<ThemeStyleSheet> ThemesPrefsModel::StyleSheets(bool* enabled) const {
  std::vector<ThemeStyleSheet> sheets;
  const ThemeEntry* theme = SelectedTheme();
  // Sheets are matched by model name, so a theme without a style sheet or without such a name can
  // offer none. "enabled" tells this case from a theme that allows a choice but has no matching
  // sheet in the folder.
  const bool possible = theme && theme->hasStyleSheet && !theme->modelName.empty();
  if (enabled) *enabled = possible;
  if (!possible) return sheets;
  for (const std::string& name : ListFolder(folder_, ".css")) {
    const std::string path = folder_ + name;
    if (plat::EqualsNoCase(vlmimg::ReadTemplateModelName(path.c_str()).c_str(), theme->modelName.c_str()))
      sheets.push_back({name, path});
  }
  return sheets;
}

void ThemesPrefsModel::Apply(const std::string& styleSheet, bool choiceEnabled) {
  vlmimg::IHostApp* host = GetHostApp();
  if (!host) return;
  plat::AppProfile& profile = host->Profile();
  // Stays in force to the end of the method, so both the entries and the section key of the values
  // belong to this profile.
  const plat::ScopedProfileName tarvik(profile, kTarvikProfile);
  // Only the selected theme has its values written; edits made to another theme stay in memory.
  if (const ThemeEntry* theme = SelectedTheme()) {
    profile.WriteProfileString(kThemesSection, kThemeValue, theme->fileName.c_str());
    if (theme->model) {
      if (plat::HKEY key = profile.GetSectionKey(ValuesSection(theme->fileName).c_str()))
        vlmimg::SaveStyleModel(theme->model, key, plat::TRUE);
    }
  }
  // Three cases are kept apart: "no sheet" picked in an enabled box passes null, a picked sheet
  // passes its file name, and a disabled box passes an empty string.
  if (choiceEnabled && styleSheet.empty()) {
    profile.WriteProfileString(kThemesSection, kThemeStyleSheetValue, nullptr);
  } else {
    profile.WriteProfileString(kThemesSection, kThemeStyleSheetValue, choiceEnabled ? styleSheet.c_str() : "");
  }
}

// ---- CThemesPrefsPage ---------------------------------------------------------------------------------

class CThemesPrefsPage::PageStyleList : public vlmimg::CStyleListCtrl {
 public:
  // The page owns this list, so the plain pointer back to it stays valid for the list's whole
  // life.
  explicit PageStyleList(CThemesPrefsPage* page) : page_(page) {}
  char* ChooseFontText(const char* current) override { return page_->EditFontValue(current); }
  // Goes through the page's message handler to MarkModified, so changes made while the page is
  // being filled are ignored there.
  void OnStyleChanged() override { page_->SendMessage(vlmimg::VLM_MSG_STYLE_CHANGED); }

 private:
  CThemesPrefsPage* page_;
};

// Handlers are bound by control id here, before any widget exists. The companion objects are tied
// to their widgets later, in OnInitDialog.
CThemesPrefsPage::CThemesPrefsPage(tarvik::ICatalogDatabase* database)
    : CVPropertyPage(IDD_THEMES_PREFS_PAGE, IDS_THEMES_PAGE_TITLE),
      database_(database),
      themeCombo_(std::make_unique<vlmimg::CAutoComboBox>()),
      sheetCombo_(std::make_unique<vlmimg::CAutoComboBox>()),
      list_(std::make_unique<PageStyleList>(this)),
      gallery_(std::make_unique<vlmimg::CHyperLink>()) {
  OnNotifyCode(IDC_THEME_COMBO, plat::CBN_SELCHANGE, [this] { OnThemeChanged(); });
  OnNotifyCode(IDC_THEME_STYLE_SHEET, plat::CBN_SELCHANGE, [this] { MarkModified(); });
  OnCommandId(IDC_THEME_RESET, [this] { OnReset(); });
  OnMessage(vlmimg::VLM_MSG_STYLE_CHANGED, [this](plat::WPARAM, plat::LPARAM) {
    MarkModified();
    return plat::LRESULT(0);
  });
  OnMessage(plat::WM_TIMER, [this](plat::WPARAM id, plat::LPARAM) {
    OnTimer(plat::UINT_PTR(id));
    return plat::LRESULT(0);
  });
}

CThemesPrefsPage::~CThemesPrefsPage() {
  // The list may still refer to a tree inside model_, so it lets go of it before the members are
  // destroyed.
  list_->Detach();
  list_->SetModel(nullptr);
}

vlmimg::CStyleListCtrl* CThemesPrefsPage::StyleList() const { return list_.get(); }

void CThemesPrefsPage::MarkModified() {
  // filling_ is a counter and not a flag because fills nest: OnInitDialog raises it to 1,
  // FillThemes to 2 and back to 1, and the page is still protected.
  if (filling_ == 0) SetModified(plat::TRUE);
}

void CThemesPrefsPage::CreateControls() {
  const auto text = [](plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); };
  auto* outer = new QVBoxLayout(GetWidget());

  auto* grid = new QGridLayout;
  auto* themeLabel = new QLabel(text(IDS_THEMES_THEME_LABEL), ControlParent());
  auto* themes = AddControl<QComboBox>(IDC_THEME_COMBO);
  // Keeps a long file name from widening the whole page.
  themes->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  themeLabel->setBuddy(themes);
  grid->addWidget(themeLabel, 0, 0);
  grid->addWidget(themes, 0, 1);
  auto* gallery = AddControl<QLabel>(IDC_THEME_GALLERY_LINK, text(IDS_THEMES_GALLERY));
  grid->addWidget(gallery, 1, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  outer->addLayout(grid);

  auto* valuesLabel = new QLabel(text(IDS_THEMES_VALUES_LABEL), ControlParent());
  outer->addWidget(valuesLabel);
  auto* tree = AddControl<QTreeView>(IDC_THEME_STYLE_LIST);
  valuesLabel->setBuddy(tree);
  outer->addWidget(tree, 1);
  // Takes the place of the tree when there is nothing to edit: both have the same stretch, and
  // ShowModel shows just one of them.
  auto* none = AddControl<QLabel>(IDC_THEME_NO_VALUES, text(IDS_THEMES_NO_VALUES));
  none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  none->setFrameShape(QFrame::StyledPanel);
  none->setWordWrap(true);
  none->setEnabled(false);
  outer->addWidget(none, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* reset = AddControl<QPushButton>(IDC_THEME_RESET, text(IDS_THEMES_RESET));
  // Keeps Enter in the dialog from pressing Reset and throwing away the edited values.
  reset->setAutoDefault(false);
  buttons->addWidget(reset);
  outer->addLayout(buttons);

  auto* sheetRow = new QHBoxLayout;
  auto* sheetLabel = new QLabel(text(IDS_THEMES_STYLE_SHEET_LABEL), ControlParent());
  auto* sheets = AddControl<QComboBox>(IDC_THEME_STYLE_SHEET);
  sheets->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  sheetLabel->setBuddy(sheets);
  sheetRow->addWidget(sheetLabel);
  sheetRow->addWidget(sheets, 1);
  outer->addLayout(sheetRow);
}

void CThemesPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  // The controls are companions of the page's widgets, bound once the widgets exist.
  (void)dx;
}

plat::BOOL CThemesPrefsPage::OnInitDialog() {
  ++filling_;
  themeCombo_->Attach(qobject_cast<QComboBox*>(GetDlgItem(IDC_THEME_COMBO)));
  sheetCombo_->Attach(qobject_cast<QComboBox*>(GetDlgItem(IDC_THEME_STYLE_SHEET)));
  gallery_->Attach(qobject_cast<QLabel*>(GetDlgItem(IDC_THEME_GALLERY_LINK)));
  gallery_->SetURL(kThemeGalleryUrl);
  list_->Attach(qobject_cast<QTreeView*>(GetDlgItem(IDC_THEME_STYLE_LIST)));

  std::string folder;
  if (vlmimg::GetTemplatesFolder(folder).empty()) {
    vlmimg::InitDataFolders(plat::FALSE);  // a host that has not settled the folders yet
    vlmimg::GetTemplatesFolder(folder);
  }
  model_ = std::make_unique<ThemesPrefsModel>(folder);
  model_->Load();
  // The captions are built once and kept, even if the page's widgets are destroyed and made again.
  if (!fieldsBuilt_) {
    fields_ = BuildThemeFieldTable(database_.Get());
    fieldsBuilt_ = true;
  }
  list_->SetFieldTable(fields_);
  FillThemes();
  ShowModel();

  // Only the folder's own entries count: names, attributes, sizes, writes and permissions.
  const plat::DWORD filter = plat::kChangeFileName | plat::kChangeAttributes | plat::kChangeSize |
                             plat::kChangeLastWrite | plat::kChangeSecurity;
  std::string watched = model_->Folder();
  // The watch gets the folder without its trailing slash, but a lone "/" is left whole.
  if (watched.size() > 1 && watched.back() == '/') watched.pop_back();
  // The timer only polls the watch, so it is started only when the watch could be opened.
  if (watch_.Open(watched, filter) == 0) timer_ = SetTimer(kThemeFolderTimer, kThemeFolderTimerMs);
  FillStyleSheets(false);
  --filling_;
  return plat::TRUE;
}

// Adds one item per theme in the model's order, so an index in the box is an index in the model;
// OnThemeChanged relies on that. Sorting the box or skipping a theme would break it.
void CThemesPrefsPage::FillThemes() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_THEME_COMBO));
  if (!combo || !model_) return;
  ++filling_;
  combo->clear();
  for (const auto& theme : model_->Themes()) {
    const std::string& name = theme->fileName;
    const std::size_t dot = name.rfind('.');
    // Only the last extension is cut off, so "Dark.v2.tkx" is shown as "Dark.v2".
    combo->addItem(QString::fromStdString(dot == std::string::npos ? name : name.substr(0, dot)));
  }
  combo->setCurrentIndex(model_->Selected());
  combo->setEnabled(!model_->Themes().empty());
  --filling_;
}

void CThemesPrefsPage::ShowModel() {
  // A theme without variables is treated like no theme at all: the list gets no tree, and the
  // notice replaces the list and the Reset button.
  const ThemeEntry* theme = model_ ? model_->SelectedTheme() : nullptr;
  const bool shows = theme && theme->model;
  list_->SetModel(shows ? theme->model : nullptr);
  ShowDlgItem(IDC_THEME_STYLE_LIST, shows);
  ShowDlgItem(IDC_THEME_RESET, shows);
  ShowDlgItem(IDC_THEME_NO_VALUES, !shows);
}

void CThemesPrefsPage::FillStyleSheets(bool keepChoice) {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_THEME_STYLE_SHEET));
  if (!combo || !model_) return;
  ++filling_;
  // The user's choice outlives a change of the folder; otherwise the stored one is shown.
  const std::string stored = keepChoice && combo->currentIndex() >= 0
                                 ? (combo->currentIndex() == 0 ? std::string() : combo->currentText().toStdString())
                                 : model_->StoredStyleSheet();
  // The current choice has been copied by now; after clearing, the box could no longer tell it.
  combo->clear();
  combo->addItem(QString::fromStdString(plat::LoadString(IDS_THEMES_NO_STYLE_SHEET)));
  // Item 0 is the "no style sheet" entry. The value -1 marks a stored name not yet found among the
  // sheets that fit.
  int current = stored.empty() ? 0 : -1;
  bool enabled = false;
  for (const ThemeStyleSheet& sheet : model_->StyleSheets(&enabled)) {
    // The count before adding is the index the new item will get, so the first sheet is 1.
    if (sheet.fileName == stored) current = combo->count();
    combo->addItem(QString::fromStdString(sheet.fileName), QString::fromStdString(sheet.path));
  }
  // A stored sheet that does not fit this theme is not used: the box says so.
  combo->setCurrentIndex(current < 0 ? 0 : current);
  combo->setEnabled(enabled);
  --filling_;
}

void CThemesPrefsPage::OnThemeChanged() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_THEME_COMBO));
  // Picking the theme already selected stops here, so it neither rebuilds the list nor marks the
  // page as modified.
  if (!combo || !model_ || !model_->Select(combo->currentIndex())) return;
  ShowModel();
  // Sheets depend on the theme, so the box is filled again from the stored choice, not from the
  // one made for the previous theme.
  FillStyleSheets(false);
  MarkModified();
}

void CThemesPrefsPage::OnTimer(plat::UINT_PTR id) {
  // The signal is asked for last because taking it uses it up; a tick of another timer must not
  // swallow a change of the folder.
  if (id != kThemeFolderTimer || !model_ || !watch_.TakeSignal()) return;
  // A change of style sheets alone leaves the list, and a value being edited in it, alone.
  if (model_->Rescan()) {
    FillThemes();
    ShowModel();  // the shown model may have been freed: the list takes the selected one anew
  }
  // Runs for any signal, since Rescan looks at theme files only and does not report changed style
  // sheets.
  FillStyleSheets(true);
}

plat::BOOL CThemesPrefsPage::OnApply() {
  if (!IsCreated() || !model_) return plat::TRUE;  // never shown: nothing of it changed
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_THEME_STYLE_SHEET));
  // An enabled box at index 0 is a real choice of "no sheet" and goes on as an empty name with
  // enabled set. A disabled box says nothing about the user's wish, and Apply stores it
  // differently.
  const bool enabled = combo && combo->isEnabled() && combo->currentIndex() >= 0;
  std::string sheet;
  if (enabled && combo->currentIndex() > 0) sheet = combo->currentText().toStdString();
  model_->Apply(sheet, enabled);
  // Told only after Apply has written everything, so the main window finds the new choices when it
  // gets to the message. Posting does not wait for it to do so.
  if (plat::HWND main = HostMainWindow(); main && plat::IsWindow(main))
    plat::PostMessage(main, VLM_MSG_THEME_CHANGED, 0, 0);
  return plat::TRUE;
}

void CThemesPrefsPage::OnReset() {
  // Also the sheet's Cancel: the values in memory go back to their defaults, nothing is stored.
  const ThemeEntry* theme = model_ ? model_->SelectedTheme() : nullptr;
  if (!theme || !theme->model) return;
  list_->ResetToDefaults();
  MarkModified();
}

void CThemesPrefsPage::OnWidgetDestroying() {
  // The timer goes first so that no tick meets half-detached controls; the exchange also leaves
  // timer_ at 0, so it is not stopped twice.
  if (timer_) KillTimer(std::exchange(timer_, 0));
  watch_.Close();
  // The list gives up its tree before model_ is reset, which frees that tree.
  list_->SetModel(nullptr);
  list_->Detach();
  themeCombo_->Detach();
  sheetCombo_->Detach();
  gallery_->Detach();
  model_.reset();
  CVPropertyPage::OnWidgetDestroying();
}

// Turns the current text into a font, lets the user choose and returns the new text, allocated
// with strdup. Null means there is no new value: the text could not be read, the dialog was
// cancelled, or there was nobody to ask.
char* CThemesPrefsPage::EditFontValue(const char* current) {
  const std::optional<ThemeFontValue> value = ParseThemeFontValue(current);
  if (!value) {
    plat::MessageBox(GetWidget(), plat::LoadString(IDS_THEMES_BAD_FONT_TEXT), {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return nullptr;
  }
  QFont initial(QString::fromStdString(value->face.substr(0, 31)));
  // A size of 0 leaves the font at its default size, and larger ones are capped at 1000 points
  // before the conversion to int.
  if (value->points > 0) initial.setPointSize(int(std::min(value->points, 1000u)));
  std::optional<QFont> chosen;
  // A chooser that has been set replaces the dialog and is also asked when running headless;
  // without one, headless runs choose nothing.
  if (fontChooser_) {
    chosen = fontChooser_(initial);
  } else if (!plat::IsHeadless()) {
    chosen = RunThemeFontDialog(initial, GetWidget());
  }
  if (!chosen) return nullptr;
  // A font sized in pixels reports -1 for both point sizes; -1 + 0.5 is cut to 0, and the lower
  // limit below makes it 1.
  const int points = chosen->pointSize() > 0 ? chosen->pointSize() : int(chosen->pointSizeF() + 0.5);
  return strdup(FormatThemeFontValue(unsigned(std::max(points, 1)), chosen->family().toStdString()).c_str());
}

}  // namespace vlmapi
