#pragma once
// The lookup-lists page of the preferences: the catalog's default character set, the eleven lists
// that fill the drop-down lists of the disc sheet (section "db_opts"), the words that sorting
// ignores (kept by the database), and a button to the layout of the four custom pages.
//
// ListsPrefsModel holds what the page edits and decides what Apply writes, without a window: a
// list is stored as "" while it equals its built-in list, and stored (with its time stamp) only
// when it changed; the ignored words go to the database only when they changed, and a refusal
// there keeps the page open with its edit. The page owns its model; the settings record and the
// database are the caller's and outlive the page.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "vlmimg/custom_page_set.h"

namespace vlmimg {
class CAutoComboBox;
}

namespace vlmapi {

class CSettingsRecord;

inline constexpr plat::UINT IDD_LISTS_PREFS_PAGE = 555;

inline constexpr int IDC_LISTS_KINDS = 1054;
inline constexpr int IDC_LISTS_EDIT = 1053;
inline constexpr int IDC_LISTS_DESCRIPTION = 2315;
inline constexpr int IDC_LISTS_CHARSET = 2336;
inline constexpr int IDC_LISTS_CUSTOM_PAGES = 1005;
inline constexpr int IDC_LISTS_IGNORED_NOTE = 2606;

inline constexpr plat::UINT IDS_LISTS_IGNORED_WORDS = 5639;
inline constexpr plat::UINT IDS_LISTS_WORDS_REFUSED = 42566;  // %1 the reason

// Lists and their settings.
inline constexpr char kListsSection[] = "db_opts";
inline constexpr char kDefaultCharsetKey[] = "def_charset";
inline constexpr char kDisplayAllCharsetsEntry[] = "DisplayAllCharsets";  // host profile, "Settings"
inline constexpr int kListKindCount = 12;
inline constexpr int kIgnoredWordsKind = 5;
// The message the page posts to the application's main window after Apply: lists, ignored words
// or custom pages may have changed.
inline constexpr plat::UINT kListsPageChangedMessage = 0x8202;

// One row of the list box, in its order.
struct ListKind {
  plat::UINT nameId;     // the kind's name, then "\n" and its description
  const char* key;       // in "db_opts"; null for the ignored words
  const char* stampKey;  // the time of the last change; null for the ignored words
};
VLMAPI_API const ListKind* ListKinds();  // kListKindCount rows

class VLMAPI_API ListsPrefsModel {
 public:
  // The lists from the settings (the built-in list for an empty value) and the ignored words
  // from the database, the ones in use and the built-in ones. FALSE when the database could not
  // give both word lists: they are then empty, and can still be edited.
  plat::BOOL Load(CSettingsRecord* settings, tarvik::ICatalogDatabase* database);

  // The text of a kind, items joined by "\n" (the ignored words too).
  std::string Text(int kind) const;
  // The built-in text of a kind (the restore text of the list editor).
  std::string BuiltInText(int kind) const;
  // Takes an edited text; FALSE (and nothing changes) when it equals the current text exactly.
  // The ignored words are taken lower-cased, one per line; empty lines give no word (the engine
  // would refuse an empty one).
  bool SetText(int kind, const std::string& text);
  bool IgnoredWordsChanged() const { return ignoredChanged_; }
  const std::vector<std::u16string>& IgnoredWords() const { return ignored_; }

  // Writes each list whose text differs from the one last loaded or applied, stamped with `now`
  // ("" for a list equal to its built-in list; the value itself only when its stored form
  // changed). A list left alone is not written. Answers the number of lists stamped.
  int ApplyLists(CSettingsRecord* settings, plat::DWORD now);
  // Hands changed ignored words to the database; S_OK (and nothing done) when they did not
  // change, else the database's answer. The change stays pending after a failure.
  plat::HRESULT ApplyIgnoredWords(tarvik::ICatalogDatabase* database);

 private:
  std::string lists_[kListKindCount];    // current texts (none for the ignored words)
  std::string applied_[kListKindCount];  // as last loaded or applied
  std::string stored_[kListKindCount];   // the stored values
  std::vector<std::u16string> ignored_;
  std::vector<std::u16string> builtInIgnored_;
  bool ignoredChanged_ = false;
};

class VLMAPI_API CListsPrefsPage : public CVPropertyPage {
 public:
  CListsPrefsPage(CSettingsRecord* settings, tarvik::ICatalogDatabase* database);
  ~CListsPrefsPage() override;

  const ListsPrefsModel& Model() const { return model_; }
  const vlmimg::CCustomPageSet& CustomPages() const { return customPages_; }

  // Runs the list editor: title string id, restore text, the text in and out; IDOK when the user
  // confirmed. The default runs CListManagerDlg; tests and hosts may replace it.
  using ListEditor = std::function<plat::INT_PTR(QWidget* parent, plat::UINT titleId, const std::string& resetText,
                                                 std::string& text)>;
  void SetListEditor(ListEditor editor) { listEditor_ = std::move(editor); }
  // Runs the custom-page layout dialog over the page's set; IDOK when confirmed. The default runs
  // CCustomPagesDlg.
  using CustomPagesRunner = std::function<plat::INT_PTR(vlmimg::CCustomPageSet& set)>;
  void SetCustomPagesRunner(CustomPagesRunner runner) { customPagesRunner_ = std::move(runner); }

  // The edit button on the selected kind.
  void EditSelected();
  // The custom pages button.
  void EditCustomPages();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  plat::BOOL OnApply() override;
  void OnWidgetDestroying() override;

 private:
  void ShowDescription();
  int SelectedKind() const;

  CSettingsRecord* settings_;
  tarvik::ICatalogDatabase* database_;
  ListsPrefsModel model_;
  vlmimg::CCustomPageSet customPages_;
  bool customPagesChanged_ = false;
  // Each custom page as the store would hold it when loaded or last saved: only a page whose
  // form changed is written.
  std::string customPageBlobs_[vlmimg::kCustomPageCount];
  int charsetIndex_ = -1;
  int loadedCharsetRow_ = 1;
  std::vector<int> charsetRows_;  // the combo box's rows of the character-set table
  std::unique_ptr<vlmimg::CAutoComboBox> charsetCombo_;
  ListEditor listEditor_;
  CustomPagesRunner customPagesRunner_;
};

}  // namespace vlmapi
