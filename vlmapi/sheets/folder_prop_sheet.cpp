#include "vlmapi/folder_prop_sheet.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <cstdio>
#include <limits>

#include "appservices/catalog_batch.h"
#include "plat/com/bstr.h"
#include "plat/com/error_info.h"
#include "plat/com/com_ptr.h"
#include "plat/com/oleauto.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/text_conversion.h"
#include "vlmapi/lookup_lists.h"
#include "vlmimg/host_app.h"
#include "sheets/cover_page.h"
#include "sheets/escape_guard.h"
#include "sheets/folder_pages.h"
#include "sheets/folder_sheet_rules.h"
#include "sheets/links_page.h"
#include "sheets/record_journal.h"

namespace vlmapi {

namespace {

int g_folderLastTab = -1;

// Room for an artist's name and a few aliases.
constexpr int kFolderNameMinChars = 40;
constexpr int kFolderAliasLines = 6;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string TextOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

int GetFolderSheetLastTab() { return g_folderLastTab; }

// --- The sheet -----------------------------------------------------------------------------------

CFolderPropSheet::CFolderPropSheet(const char* caption, plat::PropertyPage* extraPage, const char* name,
                                   plat::BOOL nameIsSortForm, const char* sortName, CRecordRef* record,
                                   tarvik::ICatalogDatabase* db, CSettingsRecord* settings, int startPage)
    : CVPropertySheet(TextOrEmpty(caption), nullptr, static_cast<plat::UINT>(startPage < 0 ? 0 : startPage)),
      settings_(settings),
      record_(record),
      database_(db),
      artistName_(TextOrEmpty(name)) {
  CopyRecord();
  MakePages(name, nameIsSortForm, sortName, plat::FALSE);
  awards_ = std::make_unique<CTextFieldPage>(*this, IDS_FOLDER_AWARDS_CAPTION, IDS_FOLDER_AWARDS_LABEL,
                                             kFieldArtistAwards);
  notes_ = std::make_unique<CTextFieldPage>(*this, IDS_FOLDER_NOTES_CAPTION, IDS_FOLDER_NOTES_LABEL, kFieldArtistNotes);
  AddPage(general_.get());
  AddPage(info_.get());
  AddPage(lineup_.get());
  AddPage(bandPicture_.get());
  AddPage(awards_.get());
  AddPage(links_.get());
  AddPage(notes_.get());
  if (extraPage) AddPage(extraPage);
}

CFolderPropSheet::CFolderPropSheet(const char* caption, plat::PropertyPage* extraPage, const char* name,
                                   plat::BOOL nameIsSortForm, const char* sortName, tarvik::ICatalogDatabase* db,
                                   CSettingsRecord* settings, plat::BOOL hideGeneralPage, int startPage)
    : CVPropertySheet(TextOrEmpty(caption), nullptr, static_cast<plat::UINT>(startPage < 0 ? 0 : startPage)),
      settings_(settings),
      hideGeneralPage_(hideGeneralPage) {
  MakePages(name, nameIsSortForm, sortName, plat::TRUE);
  // The general page looks names up only in the full form.
  (void)db;
  if (!hideGeneralPage) AddPage(general_.get());
  if (extraPage) AddPage(extraPage);
}

CFolderPropSheet::~CFolderPropSheet() {
  // The pages are members that die before the base sheet, which still reaches every page it holds:
  // take them out of it first.
  if (IsCreated()) DestroyDialog();
  while (GetPageCount() > 0) RemovePage(GetPageCount() - 1);
}

void CFolderPropSheet::MakePages(const char* name, plat::BOOL nameIsSortForm, const char* sortName,
                                 plat::BOOL readOnly) {
  general_ = std::make_unique<CFolderGeneralPage>(*this, name, nameIsSortForm, sortName, readOnly ? nullptr : database_,
                                                  readOnly);
  links_ = std::make_unique<CLinksPage>(*this);
  info_ = std::make_unique<CFolderInfoPage>(*this);
  bandPicture_ = std::make_unique<CBandPicturePage>(*this);
  lineup_ = std::make_unique<CLineupPage>(*this);
}

const std::vector<FolderNameEntry>& CFolderPropSheet::NameList() const { return general_->nameList; }
const CLinkEntryArray& CFolderPropSheet::LinkRows() const { return links_->rows; }

plat::BOOL CFolderPropSheet::OnInitDialog() {
  // Before the first page is made: its lookup boxes find the sheet through the window.
  SetLookupValueProvider(GetWidget(), this);
  const plat::BOOL result = CVPropertySheet::OnInitDialog();
  // No Apply button: the pages write into the record, which is saved after OK.
  ShowDlgItem(plat::ID_APPLY_NOW, plat::SW_HIDE);
  WatchTabs();
  return result;
}

void CFolderPropSheet::WatchTabs() {
  QTabBar* tabs = GetTabControl();
  if (!tabs) return;
  QObject::connect(tabs, &QTabBar::currentChanged, tabs, [](int index) { g_folderLastTab = index; });
}

int CFolderPropSheet::FillLookupValues(CValueSink* sink, plat::DWORD code, tarvik::IEnumAbortCallback* abort,
                                       int* total, int* added) {
  if (!database_) return 0;
  // The catalog stays referenced while a long fill lets events (which may close the sheet) run.
  const plat::ComPtr<tarvik::ICatalogDatabase> keep(database_);
  if (abort) return FillFieldValueList(keep.Get(), sink, code, abort, total, added);
  vlmimg::CWaitCursorScope wait;
  return FillFieldValueList(keep.Get(), sink, code, nullptr, total, added);
}

plat::INT_PTR CFolderPropSheet::DoModal() { return CVPropertySheet::DoModal(); }

// The pages edit a copy of the host's record behind a journal of what they write, so that the
// host's record stays as it was until OK and OK can tell which fields the user changed. A record
// that cannot be copied is edited in place, still journaled.
void CFolderPropSheet::CopyRecord() {
  if (!record_ || !record_->record) return;
  storedAtOpen_ = LookUpRecord() == plat::S_OK;
  plat::ComPtr<tarvik::ICatalogRecord> copy;
  tarvik::RecordHeader header{};
  const bool copied =
      database_ &&
      plat::SUCCEEDED(database_->CreateRecord(kAlbumRecordKind, record_->id, copy.ReleaseAndGetAddressOf())) && copy &&
      plat::SUCCEEDED(copy->CopyFrom(record_->record.Get(), 0)) &&
      plat::SUCCEEDED(record_->record->GetHeader(&header)) && plat::SUCCEEDED(copy->SetHeader(&header));
  edited_ = std::make_unique<CRecordRef>();
  edited_->id = record_->id;
  edited_->record = CRecordJournal::Make(copied ? copy : record_->record);
}

// How the catalog answers for the record now.
plat::HRESULT CFolderPropSheet::LookUpRecord() const {
  if (!database_) return plat::E_UNEXPECTED;
  plat::ComPtr<tarvik::ICatalogRecord> probe;
  return database_->GetRecord(kAlbumRecordKind, record_->id, 0, probe.ReleaseAndGetAddressOf());
}

// Whether another program deleted the record since the sheet opened: saving it would bring it
// back whole, with what it held then. Other failures to look are left to the save.
bool CFolderPropSheet::DeletedMeanwhile() const {
  return storedAtOpen_ && LookUpRecord() == plat::VLM_E_RECORD_NOT_FOUND;
}

// Saves what the user changed: S_OK when something was saved, S_FALSE when nothing was changed,
// else the failure, with nothing saved and every edit kept for the next OK. The record is read
// again and only the changed fields are written into it, the re-read and the write inside one
// batch of the catalog (one hold of its lock): what another program stored meanwhile in the other
// fields stands. A record the catalog did not hold when the sheet opened is saved whole, as the
// sheet holds it (OK refused one that another program deleted since, before this). The host's
// reference then holds the record the catalog holds, for the names and links it stores next.
// Artist records are hidden from the album lists.
plat::HRESULT CFolderPropSheet::SaveEdits() {
  CRecordJournal* journal = CRecordJournal::Of(edited_->record.Get());
  const tarvik::RecordHeader hidden{record_->id, tarvik::kRecordFlagHidden, 0};
  CatalogBatch batch(database_);
  if (plat::FAILED(batch.Begun())) return batch.Begun();
  plat::HRESULT hr = plat::S_OK;
  plat::ComPtr<tarvik::ICatalogRecord> current;
  bool changed = true;
  if (!database_ ||
      database_->GetRecord(kAlbumRecordKind, record_->id, 0, current.ReleaseAndGetAddressOf()) != plat::S_OK ||
      !current) {
    current = plat::ComPtr<tarvik::ICatalogRecord>(journal->Record());
    current->SetHeader(&hidden);
    hr = journal->Save();  // with the pictures the journal holds
  } else {
    changed = journal->HasChanges();
    if (changed) hr = journal->ApplyTo(current.Get());
    if (changed && plat::SUCCEEDED(hr)) {
      current->SetHeader(&hidden);
      hr = current->Save();
    }
  }
  // The batch's end is the write that makes the save last.
  hr = batch.Finish(hr);
  if (plat::FAILED(hr)) return hr;
  record_->record = std::move(current);
  return changed ? plat::S_OK : plat::S_FALSE;
}

// Whether the user changed the names or the links, which the host stores next. The links are
// compared with what the record holds: the pages never write them.
bool CFolderPropSheet::NamesOrLinksChanged() const {
  if (general_->NamesChanged()) return true;
  if (!links_->rowsLoaded) return false;
  CLinkEntryArray stored;
  ReadLinkList(edited_.get(), &stored);
  return links_->rows != stored;
}

plat::BOOL CFolderPropSheet::OnOkApplied() {
  if (!edited_) return plat::TRUE;
  // An artist another program deleted is not brought back, nor marked for the collection service:
  // the sheet says so and stays open, with nothing written, for the user to cancel. The host
  // stores the names and links only after OK, so they are not stored either.
  if (DeletedMeanwhile()) {
    char id[16];
    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(record_->id));
    plat::MessageBox(GetWidget(), plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_RECORD_DELETED), std::string(id), artistName_),
                     GetWindowText(), plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return plat::FALSE;
  }
  const bool namesOrLinks = NamesOrLinksChanged();
  const plat::HRESULT hr = SaveEdits();
  // A save that failed is said as the disc sheet says it; the sheet stays open with the user's
  // edits, and the host stores no names or links.
  if (plat::FAILED(hr)) {
    SaySaveFailed(GetWidget(), plat::TakeErrorCause(hr));
    return plat::FALSE;
  }
  const bool saved = hr == plat::S_OK;
  // The collection service sends what it knows of the artists (their names, the record's fields
  // and links) again at its next run only when the user changed some of it. The sheet's modified
  // flag is no measure: a page shown again reloads its controls, which counts as typing.
  if (settings_ && (saved || namesOrLinks)) settings_->SetSettingInt("db_opts", "sync_dict", 1);
  return plat::TRUE;
}

// --- The general page ----------------------------------------------------------------------------

CFolderGeneralPage::CFolderGeneralPage(CFolderPropSheet& sheet, const char* name, plat::BOOL nameIsSortForm,
                                       const char* sortName, tarvik::ICatalogDatabase* db, plat::BOOL readOnly)
    : CVPropertyPage(IDD_FOLDER_GENERAL_PAGE, IDS_FOLDER_NAMES_CAPTION),
      sheet_(sheet),
      database_(db),
      name_(TextOrEmpty(name)),
      givenSortName_(TextOrEmpty(sortName)),
      nameIsSortForm_(nameIsSortForm),
      readOnly_(readOnly),
      guard_(std::make_unique<CEscapeGuard>(*this, [] { return EscapeTextState::kClean; })) {
  OnCommandId(IDC_FOLDER_TOGGLE_SORT, [this] { Toggle(IDC_FOLDER_SORT_NAME); });
  OnCommandId(IDC_FOLDER_TOGGLE_DISPLAY, [this] { Toggle(IDC_FOLDER_DISPLAY_NAME); });
  for (int id : {IDC_FOLDER_DISPLAY_NAME, IDC_FOLDER_ALIASES, IDC_FOLDER_SORT_NAME})
    OnNotifyCode(id, plat::EN_CHANGE, [this] { sheet_.MarkModified(); });
}

CFolderGeneralPage::~CFolderGeneralPage() = default;

void CFolderGeneralPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* grid = new QGridLayout(parent);
  grid->setColumnStretch(1, 1);
  auto* display = AddControl<QLineEdit>(IDC_FOLDER_DISPLAY_NAME);
  auto* sort = AddControl<QLineEdit>(IDC_FOLDER_SORT_NAME);
  auto* aliases = AddControl<QPlainTextEdit>(IDC_FOLDER_ALIASES);
  for (QLineEdit* edit : {display, sort}) {
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * kFolderNameMinChars);
  }
  aliases->setMinimumHeight(aliases->fontMetrics().lineSpacing() * kFolderAliasLines);
  const auto label = [&](int id, plat::UINT textId, QWidget* buddy) {
    auto* l = AddControl<QLabel>(id, QString::fromStdString(plat::LoadString(textId)));
    l->setBuddy(buddy);
    return l;
  };
  const auto toggle = [&](int id) {
    // The article moves to the end and back ("The Band" / "Band, The").
    auto* button = AddControl<QPushButton>(id, QStringLiteral("\u21c4"));
    button->setToolTip(QString::fromStdString(plat::LoadString(IDS_FOLDER_TOGGLE_TIP)));
    return button;
  };
  grid->addWidget(label(IDC_FOLDER_DISPLAY_LABEL, IDS_FOLDER_DISPLAY_LABEL, display), 0, 0);
  grid->addWidget(display, 0, 1);
  grid->addWidget(toggle(IDC_FOLDER_TOGGLE_DISPLAY), 0, 2);
  grid->addWidget(label(IDC_FOLDER_SORT_LABEL, IDS_FOLDER_SORT_LABEL, sort), 1, 0);
  grid->addWidget(sort, 1, 1);
  grid->addWidget(toggle(IDC_FOLDER_TOGGLE_SORT), 1, 2);
  grid->addWidget(label(IDC_FOLDER_ALIASES_LABEL, IDS_FOLDER_ALIASES_LABEL, aliases), 2, 0, 1, 3);
  grid->addWidget(aliases, 3, 0, 1, 3);
  grid->setRowStretch(3, 1);
}

plat::BOOL CFolderGeneralPage::OnInitDialog() {
  const plat::BOOL modifiedBefore = sheet_.modified;
  // Escape cancels the sheet at once: nothing typed here is long enough to ask about.
  guard_->Watch();
  if (readOnly_) {
    displayName = name_;
    sortName = givenSortName_;
    SetDlgItemText(IDC_FOLDER_SORT_LABEL, plat::LoadString(IDS_FOLDER_READONLY_SORT_LABEL));
    SetDlgItemText(IDC_FOLDER_DISPLAY_LABEL, plat::LoadString(IDS_FOLDER_READONLY_DISPLAY_LABEL));
    if (auto* sort = qobject_cast<QLineEdit*>(GetDlgItem(IDC_FOLDER_SORT_NAME))) sort->setReadOnly(true);
    EnableDlgItem(IDC_FOLDER_ALIASES, plat::FALSE);
    EnableDlgItem(IDC_FOLDER_ALIASES_LABEL, plat::FALSE);
    ShowDlgItem(IDC_FOLDER_TOGGLE_SORT, plat::SW_HIDE);
    ShowDlgItem(IDC_FOLDER_TOGGLE_DISPLAY, plat::SW_HIDE);
  } else {
    LoadNames();
  }
  UpdatePageData(plat::FALSE);
  // Filling the controls is no change of the user's.
  sheet_.modified = modifiedBefore;
  return plat::TRUE;
}

void CFolderGeneralPage::LoadNames() {
  displayName.clear();
  sortName.clear();
  aliases.clear();
  if (!database_) return;
  const std::u16string wide = QString::fromStdString(name_).toStdU16String();
  plat::DWORD count = 0;
  tarvik::ArtistNameOut* names = nullptr;
  const plat::HRESULT hr = database_->GetArtistNames(kArtistNameField, reinterpret_cast<const plat::WCHAR*>(wide.c_str()),
                                                     nameIsSortForm_ ? kArtistLookupSortForm : 0, &count, &names);
  if (plat::FAILED(hr)) return;
  for (plat::DWORD i = 0; names && i < count; ++i) {
    const std::string text = plat::BstrToUtf8(names[i].name);
    const auto flags = static_cast<plat::DWORD>(names[i].flags);
    if (flags & kArtistNameSort) sortName = text;
    if (flags & kArtistNameDisplay) displayName = text;
    if (!(flags & (kArtistNameSort | kArtistNameDisplay))) aliases += text + "\r\n";
    plat::SysFreeString(names[i].name);
  }
  plat::CoTaskMemFree(names);
  if (count > 0) loadedNames_ = BuildFolderNameList(sortName, displayName, aliases);
}

bool CFolderGeneralPage::NamesChanged() const { return !readOnly_ && !nameList.empty() && nameList != loadedNames_; }

void CFolderGeneralPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, IDC_FOLDER_DISPLAY_NAME, displayName);
  plat::DDX_Text(dx, IDC_FOLDER_ALIASES, aliases);
  plat::DDX_Text(dx, IDC_FOLDER_SORT_NAME, sortName);
  if (!dx.saving() || readOnly_) return;
  displayName = Trimmed(displayName);
  if (displayName.empty()) {
    dx.PrepareControl(IDC_FOLDER_DISPLAY_NAME);
    dx.Fail(plat::LoadString(IDS_FOLDER_NO_DISPLAY_NAME));
  }
  sortName = Trimmed(sortName);
  if (sortName.empty()) {
    dx.PrepareControl(IDC_FOLDER_SORT_NAME);
    dx.Fail(plat::LoadString(IDS_FOLDER_NO_SORT_NAME));
  }
}

plat::BOOL CFolderGeneralPage::OnApply() {
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  if (readOnly_) return plat::TRUE;
  nameList = BuildFolderNameList(sortName, displayName, aliases);
  return plat::TRUE;
}

void CFolderGeneralPage::Toggle(int editId) {
  std::string text = GetDlgItemText(editId);
  ToggleSortName(&text);
  SetDlgItemText(editId, text);
}

}  // namespace vlmapi
