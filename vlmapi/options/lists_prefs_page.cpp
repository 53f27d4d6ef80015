// The lookup-lists page of the preferences and its model.
#include "vlmapi/lists_prefs_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <ctime>

#include "medialib/library_sheet_model.h"
#include "plat/com/error_info.h"
#include "plat/com/oleauto.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "plat/ui/messages.h"
#include "sheets/custom_pages_dlg.h"
#include "vlmapi/error_text.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/list_manager_dlg.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/value_sink.h"
#include "vlmimg/auto_combo_box.h"

namespace vlmapi {
namespace {

enum : plat::UINT {
  IDS_LISTS_PAGE_TITLE = 42560,
  IDS_LISTS_CHARSET_LABEL = 42561,
  IDS_LISTS_KINDS_LABEL = 42562,
  IDS_LISTS_EDIT = 42563,
  IDS_LISTS_CUSTOM_PAGES = 42564,
  IDS_LISTS_IGNORED_NOTE = 42565,
  // The default group captions of the custom fields.
  IDS_CUSTOM_TEXT_GROUP = 6814,
  IDS_CUSTOM_CHECK_GROUP = 6815,
  IDS_CUSTOM_MEMO_GROUP = 6922,
  IDS_CUSTOM_DATE_GROUP = 6923,
};

// The position in this table is the kind's number throughout the model and the page. The entry
// without keys must stand at kIgnoredWordsKind: those words live in the catalog database, and
// IsList keeps that kind away from the code that uses the keys.
constexpr ListKind kListKinds[kListKindCount] = {
    {6934, "user_genres", "t_user_genres"},
    {6935, "user_categories", "t_user_categories"},
    {6936, "user_formats", "t_user_formats"},
    {6937, "user_locations", "t_user_locations"},
    {6938, "user_stati", "t_user_stati"},
    {IDS_LISTS_IGNORED_WORDS, nullptr, nullptr},
    {6342, "user_rqual", "t_user_rqual"},
    {6349, "user_rgen", "t_user_rgen"},
    {6947, "user_rsrc", "t_user_rsrc"},
    {6950, "user_spars", "t_user_spars"},
    {6992, "user_packagings", "t_user_packagings"},
    {6993, "user_conditions", "t_user_conditions"},
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// Guards the per-kind arrays and the keys: it is false for a number out of range, such as the -1
// of an empty selection, and for the ignored words.
bool IsList(int kind) { return kind >= 0 && kind < kListKindCount && kind != kIgnoredWordsKind; }

// The lookup-list field whose setting is `key`.
const LookupListInfo* ListOfKey(const char* key) {
  for (const LookupListInfo& info : LookupLists()) {
    if (std::strcmp(info.settingKey, key) == 0) return &info;
  }
  return nullptr;
}

// Puts a line break between words but none at the end, so "a" and "the" become "a\nthe".
// WordsOfText takes such a text apart again.
std::string JoinWords(const std::vector<std::u16string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text += plat::Utf16ToUtf8(words[i]);
  }
  return text;
}

// The database's word list (0 the one in use, 1 the built-in one); the BSTR block is freed here.
plat::HRESULT ReadWords(tarvik::ICatalogDatabase* database, int which, std::vector<std::u16string>* out) {
  // Emptied before anything can fail, so that no words of an earlier read are left when an error
  // is returned.
  out->clear();
  if (!database) return plat::E_POINTER;
  plat::DWORD count = 0;
  plat::BSTR* words = nullptr;
  const plat::HRESULT hr = database->GetIgnoredWords(which, &count, &words);
  if (plat::SUCCEEDED(hr) && words) {
    out->reserve(count);
    // A null entry becomes an empty word, so the result has as many words as the database
    // reported. The length comes from the BSTR itself and not from a search for a closing null.
    for (plat::DWORD i = 0; i < count; ++i) {
      out->emplace_back(words[i] ? std::u16string(words[i], plat::SysStringLen(words[i])) : std::u16string());
    }
  }
  // Runs after a failed call too, when it still handed out a block. The strings go first, since
  // the block holds the only pointers to them.
  if (words) {
    for (plat::DWORD i = 0; i < count; ++i) plat::SysFreeString(words[i]);
    plat::CoTaskMemFree(words);
  }
  if (plat::FAILED(hr)) out->clear();
  return hr;
}

// The words of an edited text: lower-cased, one per line, without empty lines.
std::vector<std::u16string> WordsOfText(const std::string& text) {
  std::vector<std::u16string> words;
  const QStringList lines =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    // A line break at the end of the text or two in a row would otherwise add empty words:
    // "The\n\nA\n" gives "the" and "a".
    if (line.isEmpty()) continue;
    const QString lower = line.toLower();
    words.emplace_back(reinterpret_cast<const char16_t*>(lower.utf16()), static_cast<std::size_t>(lower.size()));
  }
  return words;
}

// The blobs a custom page set writes, kept in memory to be compared.
class CustomPageBlobs : public vlmimg::ICustomPageStore {
 public:
  // Saving the set into this object fills the blobs through WritePage. They exist by then, because
  // members are built before the constructor's body runs.
  explicit CustomPageBlobs(const vlmimg::CCustomPageSet& set) { set.Save(this); }
  void ReadPage(int, int* size, void** data) override {
    // This store only collects. A read reports a page without data, so callers get defined values.
    if (size) *size = 0;
    if (data) *data = nullptr;
  }
  void WritePage(int page, int size, const void* data) override {
    // The page number indexes a fixed array, so a number outside it is dropped.
    if (page < 0 || page >= vlmimg::kCustomPageCount) return;
    // A null pointer and a size of zero both leave an empty blob, so two pages without data
    // compare as equal.
    if (data && size > 0) blobs[page].assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    else blobs[page].clear();
  }
  std::string blobs[vlmimg::kCustomPageCount];
};

}  // namespace

const ListKind* ListKinds() { return kListKinds; }

// --- Model ---------------------------------------------------------------------------------------

plat::BOOL ListsPrefsModel::Load(CSettingsRecord* settings, tarvik::ICatalogDatabase* database) {
  // Three texts are kept for each list: stored_ is the setting as it was read, lists_ is what the
  // user sees and edits, and applied_ is lists_ as last loaded or applied. ApplyLists compares
  // them to find what has to be written.
  for (int kind = 0; kind < kListKindCount; ++kind) {
    lists_[kind].clear();
    stored_[kind].clear();
    if (!IsList(kind)) continue;
    if (settings) settings->GetSettingString(&stored_[kind], kListsSection, kListKinds[kind].key, "");
    // An empty setting stands for the built-in list, so the user sees its items while stored_
    // remains "".
    lists_[kind] = stored_[kind].empty() ? BuiltInText(kind) : stored_[kind];
    applied_[kind] = lists_[kind];
  }
  ignoredChanged_ = false;
  // Both word lists have to be read. If one fails, both are emptied, so the page never pairs the
  // words in use with a missing built-in list. The result speaks of these words only; the other
  // lists are loaded either way.
  const bool read =
      plat::SUCCEEDED(ReadWords(database, 0, &ignored_)) && plat::SUCCEEDED(ReadWords(database, 1, &builtInIgnored_));
  if (!read) {
    ignored_.clear();
    builtInIgnored_.clear();
  }
  return read ? plat::TRUE : plat::FALSE;
}

std::string ListsPrefsModel::Text(int kind) const {
  if (kind == kIgnoredWordsKind) return JoinWords(ignored_);
  return IsList(kind) ? lists_[kind] : std::string();
}

std::string ListsPrefsModel::BuiltInText(int kind) const {
  if (kind == kIgnoredWordsKind) return JoinWords(builtInIgnored_);
  if (!IsList(kind)) return {};
  // The kind and the built-in items are matched by setting key, not by position, so the order of
  // LookupLists() does not matter here. A key without an entry gives an empty text.
  const LookupListInfo* info = ListOfKey(kListKinds[kind].key);
  if (!info) return {};
  std::vector<std::string> items(info->builtIn.begin(), info->builtIn.end());
  return JoinListText(items);
}

bool ListsPrefsModel::SetText(int kind, const std::string& text) {
  // The result tells the page whether to mark itself as modified, so an edit that ends with the
  // same text leaves it unmarked.
  if (text == Text(kind)) return false;
  if (kind == kIgnoredWordsKind) {
    // The words are normalised on the way in, so Text() can return something other than what was
    // typed: "The\n" comes back as "the".
    ignored_ = WordsOfText(text);
    ignoredChanged_ = true;
    return true;
  }
  if (!IsList(kind)) return false;
  lists_[kind] = text;
  return true;
}

// Writes the changed lists into the settings, each with `now` as its stamp, and returns how many
// were stamped. For example, a list stored as "X" and reset to the built-in items is written as
// "", and applied_ then holds the built-in text.
int ListsPrefsModel::ApplyLists(CSettingsRecord* settings, plat::DWORD now) {
  if (!settings) return 0;
  int stamped = 0;
  for (int kind = 0; kind < kListKindCount; ++kind) {
    if (!IsList(kind)) continue;
    // A list the user left alone is not written, also when another program stored the built-in
    // items themselves.
    if (lists_[kind] == applied_[kind]) continue;
    // The built-in list is stored as "", so that a later version's built-in list takes its place.
    const std::string value = lists_[kind] == BuiltInText(kind) ? std::string() : lists_[kind];
    if (value != stored_[kind]) {
      settings->SetSettingString(kListsSection, kListKinds[kind].key, value.c_str());
      stored_[kind] = value;
    }
    settings->SetSettingInt(kListsSection, kListKinds[kind].stampKey, static_cast<int>(now));
    // From here on the list counts as untouched, so a second Apply without a new edit neither
    // writes nor stamps it.
    applied_[kind] = lists_[kind];
    ++stamped;
  }
  return stamped;
}

plat::HRESULT ListsPrefsModel::ApplyIgnoredWords(tarvik::ICatalogDatabase* database) {
  // Checked before the database pointer, so a page without a database can still be applied as long
  // as the words were not edited.
  if (!ignoredChanged_) return plat::S_OK;
  if (!database) return plat::E_POINTER;
  std::vector<const plat::WCHAR*> pointers;
  pointers.reserve(ignored_.size());
  // The pointers refer to the strings in ignored_, which must not change until SetIgnoredWords has
  // returned.
  for (const std::u16string& word : ignored_) pointers.push_back(word.c_str());
  const plat::HRESULT hr = database->SetIgnoredWords(static_cast<plat::DWORD>(pointers.size()),
                                                     pointers.empty() ? nullptr : pointers.data());
  // After a failure the flag stays set, and the next Apply sends the words again.
  if (plat::SUCCEEDED(hr)) ignoredChanged_ = false;
  return hr;
}

// --- Page ----------------------------------------------------------------------------------------

CListsPrefsPage::CListsPrefsPage(CSettingsRecord* settings, tarvik::ICatalogDatabase* database)
    : CVPropertyPage(IDD_LISTS_PREFS_PAGE, IDS_LISTS_PAGE_TITLE),
      settings_(settings),
      database_(database),
      customPages_(IDS_CUSTOM_TEXT_GROUP, IDS_CUSTOM_CHECK_GROUP, IDS_CUSTOM_MEMO_GROUP, IDS_CUSTOM_DATE_GROUP) {
  OnNotifyCode(IDC_LISTS_KINDS, plat::LBN_SELCHANGE, [this] { ShowDescription(); });
  OnNotifyCode(IDC_LISTS_KINDS, plat::LBN_DBLCLK, [this] { EditSelected(); });
  OnCommandId(IDC_LISTS_EDIT, [this] { EditSelected(); });
  OnCommandId(IDC_LISTS_CUSTOM_PAGES, [this] { EditCustomPages(); });
  // An empty charsetRows_ means that there are no rows to choose from yet, so a notification at
  // that stage does not mark the page.
  OnNotifyCode(IDC_LISTS_CHARSET, plat::CBN_SELCHANGE, [this] {
    if (IsCreated() && !charsetRows_.empty()) SetModified(plat::TRUE);
  });
}

CListsPrefsPage::~CListsPrefsPage() = default;

void CListsPrefsPage::CreateControls() {
  QWidget* face = GetWidget();
  auto* outer = new QVBoxLayout(face);

  auto* charsetRow = new QHBoxLayout;
  auto* charset = AddControl<QComboBox>(IDC_LISTS_CHARSET);
  auto* charsetLabel = new QLabel(Text(IDS_LISTS_CHARSET_LABEL), face);
  charsetLabel->setBuddy(charset);
  charsetRow->addWidget(charsetLabel);
  charsetRow->addWidget(charset, 1);
  outer->addLayout(charsetRow);

  outer->addWidget(new QLabel(Text(IDS_LISTS_KINDS_LABEL), face));
  auto* grid = new QGridLayout;
  auto* kinds = AddControl<QListWidget>(IDC_LISTS_KINDS);
  kinds->setMinimumWidth(200);
  // The list of kinds spans three grid rows. The description and the button stand beside the first
  // two, and the third takes up the spare height, which keeps the button close to the description.
  grid->addWidget(kinds, 0, 0, 3, 1);
  auto* description = AddControl<QLabel>(IDC_LISTS_DESCRIPTION);
  description->setWordWrap(true);
  // The text comes from a resource string; as plain text, characters such as "<" are shown and not
  // read as markup.
  description->setTextFormat(Qt::PlainText);
  description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  description->setMinimumWidth(220);
  grid->addWidget(description, 0, 1);
  auto* editRow = new QHBoxLayout;
  editRow->addWidget(AddControl<QPushButton>(IDC_LISTS_EDIT, Text(IDS_LISTS_EDIT)));
  editRow->addStretch(1);
  grid->addLayout(editRow, 1, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
  outer->addLayout(grid, 1);

  auto* note = AddControl<QLabel>(IDC_LISTS_IGNORED_NOTE, Text(IDS_LISTS_IGNORED_NOTE));
  note->setWordWrap(true);
  outer->addWidget(note);

  auto* customRow = new QHBoxLayout;
  customRow->addWidget(AddControl<QPushButton>(IDC_LISTS_CUSTOM_PAGES, Text(IDS_LISTS_CUSTOM_PAGES)));
  customRow->addStretch(1);
  outer->addLayout(customRow);

  charsetCombo_ = std::make_unique<vlmimg::CAutoComboBox>();
  charsetCombo_->Attach(charset);
}

void CListsPrefsPage::OnWidgetDestroying() {
  // The helper lets go of the combo before the base class carries on with the destruction. It is
  // created in CreateControls, so the pointer can still be null here.
  if (charsetCombo_) charsetCombo_->Detach();
  CVPropertyPage::OnWidgetDestroying();
}

plat::BOOL CListsPrefsPage::OnInitDialog() {
  CSettingsPageStore store(settings_);
  customPages_.Load(&store);
  customPagesChanged_ = false;
  // The baseline for OnApply is the loaded set written out again, not the stored bytes. Both sides
  // of the later comparison thus come from the same Save, and a difference in form alone does not
  // count as a change.
  const CustomPageBlobs loaded(customPages_);
  for (int page = 0; page < vlmimg::kCustomPageCount; ++page) customPageBlobs_[page] = loaded.blobs[page];

  vlmimg::IHostApp* host = GetHostApp();
  const bool showAll = host && host->Profile().GetProfileInt("Settings", kDisplayAllCharsetsEntry, 0) != 0;
  loadedCharsetRow_ = ValidCodePageRow(settings_ ? settings_->GetSettingInt(kListsSection, kDefaultCharsetKey, 1) : 1);
  charsetRows_.clear();
  charsetIndex_ = -1;
  if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_LISTS_CHARSET))) {
    // Filling the combo would otherwise send change signals, which could mark a page as modified
    // that the user has not touched.
    const QSignalBlocker quiet(combo);
    for (const CodePageChoice& choice : CodePageChoices(showAll, loadedCharsetRow_, &charsetIndex_)) {
      combo->addItem(QString::fromStdString(choice.name), choice.row);
      // charsetRows_ runs parallel to the combo: entry i is the code page row behind combo row i,
      // which OnApply looks up through charsetIndex_.
      charsetRows_.push_back(choice.row);
    }
  }

  // When the words cannot be read the page still opens with its other lists, and only the note on
  // ignored words is disabled.
  const bool wordsRead = model_.Load(settings_, database_) != plat::FALSE;
  EnableDlgItem(IDC_LISTS_IGNORED_NOTE, wordsRead);

  if (auto* kinds = qobject_cast<QListWidget*>(GetDlgItem(IDC_LISTS_KINDS))) {
    const QSignalBlocker quiet(kinds);
    for (int kind = 0; kind < kListKindCount; ++kind) {
      const std::string text = plat::LoadString(kListKinds[kind].nameId);
      // The resource string holds the name, a line break and the description: "A\nB" gives the row
      // "A", and ShowDescription shows "B". Without a line break the whole string is the name.
      auto* item = new QListWidgetItem(QString::fromStdString(text.substr(0, text.find('\n'))), kinds);
      item->setData(Qt::UserRole, kind);
    }
    kinds->setCurrentRow(0);
  }
  // Signals were blocked while the first row was selected, so the description has to be filled in
  // by hand.
  ShowDescription();
  UpdateData(plat::FALSE);
  return plat::TRUE;
}

void CListsPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_CBIndex(dx, IDC_LISTS_CHARSET, charsetIndex_);
}

// Gives -1 when the list does not exist or has no current row. Callers check the range before they
// index kListKinds.
int CListsPrefsPage::SelectedKind() const {
  const auto* kinds = qobject_cast<QListWidget*>(GetDlgItem(IDC_LISTS_KINDS));
  const QListWidgetItem* item = kinds ? kinds->currentItem() : nullptr;
  return item ? item->data(Qt::UserRole).toInt() : -1;
}

void CListsPrefsPage::ShowDescription() {
  const int kind = SelectedKind();
  // Stays empty for a string without a line break or with nothing selected, which clears the
  // description of the row shown before.
  std::string description;
  if (kind >= 0 && kind < kListKindCount) {
    const std::string text = plat::LoadString(kListKinds[kind].nameId);
    const std::size_t lineBreak = text.find('\n');
    if (lineBreak != std::string::npos) description = text.substr(lineBreak + 1);
  }
  SetDlgItemText(IDC_LISTS_DESCRIPTION, description);
}

// Reached from the button and from a double click. The editor works on a copy of the text, and the
// model takes it over only after OK, so Cancel leaves the model as it was.
void CListsPrefsPage::EditSelected() {
  const int kind = SelectedKind();
  if (kind < 0 || kind >= kListKindCount) return;
  const plat::UINT titleId = kListKinds[kind].nameId;
  const std::string reset = model_.BuiltInText(kind);
  std::string text = model_.Text(kind);
  plat::INT_PTR answer;
  // A set listEditor_ replaces the dialog. It gets the text by name and edits it in place, whereas
  // the dialog's text is copied back after OK.
  if (listEditor_) {
    answer = listEditor_(GetWidget(), titleId, reset, text);
  } else {
    CListManagerDlg dialog(titleId, reset.c_str(), GetWidget());
    dialog.text = text;
    answer = dialog.DoModal();
    if (answer == plat::IDOK) text = dialog.text;
  }
  if (answer != plat::IDOK) return;
  if (model_.SetText(kind, text)) SetModified(plat::TRUE);
}

void CListsPrefsPage::EditCustomPages() {
  plat::INT_PTR answer;
  if (customPagesRunner_) {
    answer = customPagesRunner_(customPages_);
  } else {
    CCustomPagesDlg dialog(&customPages_, -1, nullptr);
    answer = dialog.DoModal();
  }
  if (answer != plat::IDOK) return;
  // OK only says that pages may have changed. OnApply compares their blobs to find out which ones
  // did.
  customPagesChanged_ = true;
  SetModified(plat::TRUE);
}

plat::BOOL CListsPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  // The ignored words first: when the catalog refuses them, nothing else is written and the page
  // stays open with every edit, saying why.
  const plat::HRESULT words = model_.ApplyIgnoredWords(database_);
  if (plat::FAILED(words)) {
    std::string reason;
    GetErrorText(plat::TakeErrorCause(words), &reason);
    plat::MessageBox(GetWidget(), plat::FormatPlaceholders(plat::LoadString(IDS_LISTS_WORDS_REFUSED), reason), {},
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return plat::FALSE;
  }
  // What tells the page what is stored goes back as well when the save fails, so that the next OK
  // writes the same values again.
  CSettingsApply apply(settings_);
  // Taken after the ignored words were accepted, so the copy has their flag cleared already. If
  // the save fails and the copy is put back, a second try does not send the words to the catalog
  // again.
  const ListsPrefsModel modelBefore = model_;
  const auto blobsBefore = std::to_array(customPageBlobs_);
  const bool pagesChangedBefore = customPagesChanged_;
  const int charsetRowBefore = loadedCharsetRow_;
  if (customPagesChanged_) {
    // The layout dialog ended with OK: only the pages it really changed are written.
    CSettingsPageStore store(settings_);
    const CustomPageBlobs now(customPages_);
    for (int page = 0; page < vlmimg::kCustomPageCount; ++page) {
      // Compared with the baseline from OnInitDialog or the last Apply: when only one page's blob
      // differs, only that page is written.
      if (now.blobs[page] == customPageBlobs_[page]) continue;
      store.WritePage(page, static_cast<int>(now.blobs[page].size()), now.blobs[page].data());
      customPageBlobs_[page] = now.blobs[page];
    }
    customPagesChanged_ = false;
  }
  if (charsetIndex_ >= 0 && charsetIndex_ < static_cast<int>(charsetRows_.size())) {
    const int row = ValidCodePageRow(charsetRows_[static_cast<std::size_t>(charsetIndex_)]);
    // Both sides have gone through ValidCodePageRow, so the setting is written only when the
    // user's choice leads to another row than the one loaded.
    if (row != loadedCharsetRow_ && settings_) {
      settings_->SetSettingInt(kListsSection, kDefaultCharsetKey, row);
      loadedCharsetRow_ = row;
    }
  }
  model_.ApplyLists(settings_, static_cast<plat::DWORD>(std::time(nullptr)));
  // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
  // save that failed is said, and the sheet stays open with the user's values.
  if (!apply.CommitOrSay(GetWidget())) {
    // The four values go back together. With the new ones left in place, the next Apply would find
    // no difference and would write nothing.
    model_ = modelBefore;
    std::copy(blobsBefore.begin(), blobsBefore.end(), std::begin(customPageBlobs_));
    customPagesChanged_ = pagesChangedBefore;
    loadedCharsetRow_ = charsetRowBefore;
    return plat::FALSE;
  }
  if (auto* app = dynamic_cast<CLangEnabledApp*>(GetHostApp())) {
    // Posted, not sent, so OnApply returns without waiting for the main window to handle it. It is
    // reached only after a successful save.
    if (plat::HWND main = app->GetMainWindow()) plat::PostMessage(main, kListsPageChangedMessage, 0, 0);
  }
  return plat::TRUE;
}

}  // namespace vlmapi
