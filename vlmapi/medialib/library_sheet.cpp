// The media library sheet and its two pages: thin Qt faces over library_sheet_model.
#include "medialib/library_sheet.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/ui/common_dialogs.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/save_failure.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/host_app.h"
#include "vlmimg/report_list_ctrl.h"

namespace vlmapi {
namespace {

// The template and page title ids go to the CVPropertyPage constructor; the remaining ids are
// string resources, loaded with LoadString where they are shown.
constexpr plat::UINT kFoldersPageTemplate = 129;
constexpr plat::UINT kOptionsPageTemplate = 650;
constexpr plat::UINT kSheetCaptionText = 5029;
constexpr plat::UINT kBrowseTitleText = 5030;
constexpr plat::UINT kEmptyListWarningText = 5033;
constexpr plat::UINT kFolderColumnText = 5036;
constexpr plat::UINT kTimeColumnText = 5040;
constexpr plat::UINT kFoldersPageTitle = 8500;
constexpr plat::UINT kFoldersIntroText = 8501;
constexpr plat::UINT kAddText = 8502;
constexpr plat::UINT kChangeText = 8503;
constexpr plat::UINT kRemoveText = 8504;
constexpr plat::UINT kOptionsPageTitle = 8505;
constexpr plat::UINT kTagsGroupText = 8506;
constexpr plat::UINT kNamesGroupText = 8510;
constexpr plat::UINT kPatternLabelText = 8512;
constexpr plat::UINT kFolderFilesGroupText = 8515;
constexpr plat::UINT kSingleScanInfoText = 8518;
constexpr plat::UINT kCodePageLabelText = 8519;
constexpr plat::UINT kCodePageNoteText = 8520;
constexpr plat::UINT kAllFoldersNoteText = 8523;

// Check texts in the order of kScanOptionChecks.
constexpr plat::UINT kCheckTexts[8] = {8507, 8513, 8511, 8508, 8516, 8517, 8509, 8514};

// Qt reads the std::string as UTF-8, so the loaded resource text has to be in that encoding.
QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// The single-scan note: tooltip colours, one centred line, the middle elided when too long.
class InfoBox : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // Draws everything itself and does not call the QLabel version, so label settings such as
  // alignment or rich text have no effect on what is shown.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPalette& colors = palette();
    painter.fillRect(rect(), colors.color(QPalette::ToolTipBase));
    painter.setPen(colors.color(QPalette::ToolTipText));
    painter.setFont(font());
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, inner.width());
    painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, shown);
  }
  QSize sizeHint() const override {
    // The height comes from one text line plus 10 pixels, in keeping with the single-line
    // painting, whatever height QLabel itself would ask for.
    const QSize base = QLabel::sizeHint();
    return {base.width() + 8, fontMetrics().height() + 10};
  }
};

}  // namespace

// ---- folders page ----

class CMediaFoldersPage::List : public vlmimg::CReportListCtrl {
 public:
  explicit List(CMediaFoldersPage* page) : page_(page) {}
  // `data` is the index into the model's entries that Refill stored with the row. The texts are
  // fetched from the model and not kept here.
  void GetCellText(int, std::uintptr_t data, int column, std::string& text) override {
    const auto& entries = page_->model_.entries;
    // An index past the entries leaves the cell text as it was instead of reading beyond the
    // vector.
    if (data >= entries.size()) return;
    text = column == 0 ? entries[data].path : MediaFoldersModel::TimeText(entries[data].time);
  }
  void OnSelectionChanged() override { page_->OnSelectionChanged(); }

 private:
  // Not owned: the page owns this list and detaches it in its own destructor.
  CMediaFoldersPage* page_;
};

CMediaFoldersPage::CMediaFoldersPage(CLibraryPropSheet* sheet)
    : CVPropertyPage(kFoldersPageTemplate, kFoldersPageTitle), sheet_(sheet), list_(std::make_unique<List>(this)) {
  // Cancelling the folder dialog gives an empty path, which AddFolder ignores, so no separate test
  // is needed here.
  OnNotifyCode(IDC_MEDIA_FOLDER_ADD, plat::BN_CLICKED, [this] { AddFolder(Browse(lastFolder)); });
  OnNotifyCode(IDC_MEDIA_FOLDER_REMOVE, plat::BN_CLICKED, [this] { RemoveFolder(); });
  OnNotifyCode(IDC_MEDIA_FOLDER_CHANGE, plat::BN_CLICKED, [this] {
    const int row = SelectedRow();
    // The row is tested before browsing because the selected entry's path is where the dialog
    // starts; -1 must not become an index.
    if (row >= 0) ChangeFolder(Browse(model_.entries[static_cast<std::size_t>(row)].path));
  });
}

// Takes the list off its tree view while the page's members, which the list's callbacks use, still
// exist.
CMediaFoldersPage::~CMediaFoldersPage() { list_->Detach(); }

void CMediaFoldersPage::CreateControls() {
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addWidget(new QLabel(Text(kFoldersIntroText), GetWidget()));
  auto* row = new QHBoxLayout;
  // Controls are created through AddControl with their id, which is how GetDlgItem and
  // OnNotifyCode find them later.
  auto* tree = AddControl<QTreeView>(IDC_MEDIA_FOLDER_LIST);
  tree->setMinimumSize(380, 220);
  row->addWidget(tree, 1);
  auto* buttons = new QVBoxLayout;
  for (const auto& [id, text] : {std::pair{IDC_MEDIA_FOLDER_ADD, kAddText}, std::pair{IDC_MEDIA_FOLDER_CHANGE, kChangeText},
                                 std::pair{IDC_MEDIA_FOLDER_REMOVE, kRemoveText}}) {
    auto* button = AddControl<QPushButton>(id, Text(text));
    // Qt would otherwise let a focused push button take over as the dialog's default, and Enter
    // would press it instead of the sheet's own default button.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  row->addLayout(buttons);
  outer->addLayout(row, 1);
}

plat::BOOL CMediaFoldersPage::OnInitDialog() {
  CVPropertyPage::OnInitDialog();
  auto* tree = qobject_cast<QTreeView*>(GetDlgItem(IDC_MEDIA_FOLDER_LIST));
  if (!tree) return plat::TRUE;
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->EnsureSmallImageList();
  // Brings the widget to its laid-out size before the viewport is measured for the column widths.
  GetWidget()->adjustSize();
  // The minimum width less 4 pixels is the lower bound: a tree of 380 gives 376, split below into
  // 282 and 94.
  const int width = std::max(tree->viewport()->width(), tree->minimumWidth() - 4);
  list_->InsertColumn(0, plat::LoadString(kFolderColumnText), vlmimg::LVCFMT_LEFT, width * 75 / 100);
  // Takes the remainder and not 25 percent, so rounding never leaves a gap between the columns and
  // the full width.
  list_->InsertColumn(1, plat::LoadString(kTimeColumnText), vlmimg::LVCFMT_LEFT, width - width * 75 / 100);
  CMediaFolderList stored;
  LoadMediaFolderList(&stored, sheet_->Settings());
  model_.entries = stored.entries;
  // The unedited copy against which OnApply decides whether anything has to be written; edits go
  // to `model_` alone.
  loadedEntries_ = stored.entries;
  list_->Attach(tree);
  // Selects the first folder if there is one, so that Change and Remove are usable from the start.
  Refill(model_.entries.empty() ? -1 : 0);
  // Double-clicking does the same as the Change button. With the widget as its context, the
  // connection ends when the widget is destroyed.
  QObject::connect(tree, &QTreeView::doubleClicked, GetWidget(), [this](const QModelIndex&) {
    const int row = SelectedRow();
    if (row >= 0) ChangeFolder(Browse(model_.entries[static_cast<std::size_t>(row)].path));
  });
  UpdateButtons();
  return plat::TRUE;
}

// Returns the entry index stored with the first selected item, or -1. Callers use it directly to
// index the model.
int CMediaFoldersPage::SelectedRow() const {
  for (int i = 0; i < list_->GetItemCount(); ++i)
    if (list_->GetItemState(i, vlmimg::LVIS_SELECTED)) return static_cast<int>(list_->GetItemData(i));
  return -1;
}

// Rebuilds the list from the model after each change, which also renews the index stored in every
// row. A selectRow of -1, or one past the end, leaves nothing selected.
void CMediaFoldersPage::Refill(int selectRow) {
  list_->DeleteAllItems();
  for (std::size_t i = 0; i < model_.entries.size(); ++i)
    list_->InsertItem(static_cast<int>(i), model_.entries[i].path, i);
  if (selectRow >= 0 && selectRow < list_->GetItemCount())
    list_->SetItemState(selectRow, vlmimg::LVIS_SELECTED | vlmimg::LVIS_FOCUSED, vlmimg::LVIS_SELECTED | vlmimg::LVIS_FOCUSED);
  // Called directly, so the buttons are right on return and do not depend on the posted update.
  UpdateButtons();
}

std::string CMediaFoldersPage::Browse(const std::string& start) {
  std::string folder;
  // An empty start falls back to browseStartFolder. On Cancel the function returns before
  // lastFolder is changed.
  if (!plat::BrowseForFolder(GetWidget(), plat::LoadString(kBrowseTitleText), start.empty() ? browseStartFolder : start,
                             &folder))
    return {};
  // Set after Change as well as Add, so the next Add starts in the folder picked last by either of
  // them.
  lastFolder = folder;
  return folder;
}

void CMediaFoldersPage::AddFolder(const std::string& folder) {
  if (folder.empty()) return;
  // The model decides where the folder goes and returns the row to select.
  Refill(model_.Add(folder));
  GotoDlgCtrl(IDC_MEDIA_FOLDER_LIST);
}

void CMediaFoldersPage::ChangeFolder(const std::string& folder) {
  // Change works on the row selected now, after the folder dialog has closed, and does nothing if
  // there is none.
  const int row = SelectedRow();
  if (folder.empty() || row < 0) return;
  Refill(model_.Change(row, folder));
  GotoDlgCtrl(IDC_MEDIA_FOLDER_LIST);
}

void CMediaFoldersPage::RemoveFolder() {
  const int row = SelectedRow();
  if (row < 0) return;
  model_.Remove(row);
  // Nothing is selected after a removal, so both row buttons are disabled until the user picks
  // another folder.
  Refill(-1);
}

void CMediaFoldersPage::OnSelectionChanged() {
  // One user action can change the selection of several rows. The flag folds these calls into one
  // posted message, handled once the selection has settled.
  if (updatePending_ || !IsCreated()) return;
  updatePending_ = true;
  PostMessage(kMsgUpdateButtons, 0, 0);
}

plat::LRESULT CMediaFoldersPage::WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == kMsgUpdateButtons) {
    UpdateButtons();
    // Cleared only after the update, so a selection change that the update itself causes by moving
    // the focus does not post another message.
    updatePending_ = false;
    return 0;
  }
  return CVPropertyPage::WindowProc(message, wParam, lParam);
}

void CMediaFoldersPage::UpdateButtons() {
  if (!IsCreated()) return;
  const bool selected = SelectedRow() >= 0;
  QWidget* focus = GetWidget()->focusWidget();
  const bool focusOnButton = focus && (focus == GetDlgItem(IDC_MEDIA_FOLDER_REMOVE) || focus == GetDlgItem(IDC_MEDIA_FOLDER_CHANGE));
  // The focus has to leave a button before it is disabled, or keyboard users would lose their
  // place. This happens after Remove, which clears the selection while its own button has the
  // focus.
  if (!selected && focusOnButton) GotoDlgCtrl(IDC_MEDIA_FOLDER_LIST);
  EnableDlgItem(IDC_MEDIA_FOLDER_REMOVE, selected ? plat::TRUE : plat::FALSE);
  EnableDlgItem(IDC_MEDIA_FOLDER_CHANGE, selected ? plat::TRUE : plat::FALSE);
}

plat::BOOL CMediaFoldersPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: the stored list stays as it is
  // An empty list is stored only after the user confirms it; any answer but OK keeps the sheet
  // open.
  if (model_.entries.empty()) {
    const std::string warning = emptyListWarning ? emptyListWarning : plat::LoadString(kEmptyListWarningText);
    if (plat::MessageBox(GetWidget(), warning, {}, plat::MB_OKCANCEL | plat::MB_ICONEXCLAMATION) != plat::IDOK)
      return plat::FALSE;
  }
  // A list as it was loaded is not written back: an untouched sheet leaves the catalog as it was.
  const auto same = [](const MediaFolderEntry& a, const MediaFolderEntry& b) { return a.path == b.path && a.time == b.time; };
  // The four-iterator form compares the lengths too, so an added or removed folder counts as a
  // change, as does a different order.
  if (std::equal(model_.entries.begin(), model_.entries.end(), loadedEntries_.begin(), loadedEntries_.end(), same))
    return plat::TRUE;
  // Set up before the first write and committed after the last one, in the same order as on the
  // options page.
  CSettingsApply apply(sheet_->Settings());
  CMediaFolderList list;
  list.entries = model_.entries;
  SaveMediaFolderList(&list, sheet_->Settings());
  // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
  // save that failed is said, and the sheet stays open with the user's list.
  if (!apply.CommitOrSay(GetWidget())) return plat::FALSE;
  // Moved forward only after a successful commit. After a failed one the lists still differ, so
  // the next OK tries to write again.
  loadedEntries_ = model_.entries;
  return plat::TRUE;
}

// ---- options page ----

CMediaLibraryOptionsPage::CMediaLibraryOptionsPage(CLibraryPropSheet* sheet)
    : CVPropertyPage(kOptionsPageTemplate, kOptionsPageTitle),
      sheet_(sheet),
      patternCombo_(std::make_unique<vlmimg::CAutoComboBox>()),
      codePageCombo_(std::make_unique<vlmimg::CAutoComboBox>()) {
  // The same control id is read in UpdateEnabling, so the two have to be changed together.
  OnNotifyCode(2485, plat::BN_CLICKED, [this] { UpdateEnabling(); });
}

CMediaLibraryOptionsPage::~CMediaLibraryOptionsPage() {
  // Both combo wrappers let go of their controls before the wrappers are destroyed.
  patternCombo_->Detach();
  codePageCombo_->Detach();
}

void CMediaLibraryOptionsPage::CreateControls() {
  QWidget* w = GetWidget();
  auto* outer = new QVBoxLayout(w);
  // One index selects both the control id and its text, so kCheckTexts must follow the order of
  // kScanOptionChecks.
  auto check = [this](int index) { return AddControl<QCheckBox>(kScanOptionChecks[index].controlId, Text(kCheckTexts[index])); };

  auto* tags = new QGroupBox(Text(kTagsGroupText), w);
  auto* tagsLayout = new QVBoxLayout(tags);
  // The indexes follow the layout, not the table. The three groups together place each of the
  // eight checks once, and DoDataExchange relies on all of them existing.
  for (int index : {0, 3, 6}) tagsLayout->addWidget(check(index));
  outer->addWidget(tags);

  auto* names = new QGroupBox(Text(kNamesGroupText), w);
  auto* namesLayout = new QVBoxLayout(names);
  namesLayout->addWidget(check(2));
  auto* patternRow = new QHBoxLayout;
  patternRow->addSpacing(20);
  auto* patternLabel = AddControl<QLabel>(IDC_MEDIA_NAME_PATTERN_LABEL, Text(kPatternLabelText));
  patternRow->addWidget(patternLabel);
  auto* pattern = AddControl<QComboBox>(IDC_MEDIA_NAME_PATTERN);
  // Makes the label's mnemonic key move the focus to the combo box.
  patternLabel->setBuddy(pattern);
  patternRow->addWidget(pattern, 1);
  namesLayout->addLayout(patternRow);
  for (int index : {1, 7}) {
    auto* indented = new QHBoxLayout;
    indented->addSpacing(20);
    indented->addWidget(check(index));
    namesLayout->addLayout(indented);
  }
  outer->addWidget(names);

  auto* files = new QGroupBox(Text(kFolderFilesGroupText), w);
  auto* filesLayout = new QVBoxLayout(files);
  for (int index : {4, 5}) filesLayout->addWidget(check(index));
  outer->addWidget(files);

  // The code page controls and the notes below are created in every mode; OnInitDialog then hides
  // those that do not apply.
  auto* codeLine = AddControl<QFrame>(IDC_MEDIA_CODE_PAGE_LINE);
  codeLine->setFrameShape(QFrame::HLine);
  codeLine->setFrameShadow(QFrame::Sunken);
  outer->addWidget(codeLine);
  auto* codeRow = new QHBoxLayout;
  auto* codeLabel = AddControl<QLabel>(IDC_MEDIA_CODE_PAGE_LABEL, Text(kCodePageLabelText));
  auto* codeCombo = AddControl<QComboBox>(IDC_MEDIA_CODE_PAGE);
  codeLabel->setBuddy(codeCombo);
  codeRow->addWidget(codeLabel);
  codeRow->addWidget(codeCombo, 1);
  outer->addLayout(codeRow);
  auto* codeNote = AddControl<QLabel>(IDC_MEDIA_CODE_PAGE_NOTE, Text(kCodePageNoteText));
  codeNote->setWordWrap(true);
  outer->addWidget(codeNote);

  auto* allLine = AddControl<QFrame>(IDC_MEDIA_ALL_FOLDERS_LINE);
  allLine->setFrameShape(QFrame::HLine);
  allLine->setFrameShadow(QFrame::Sunken);
  outer->addWidget(allLine);
  auto* allNote = AddControl<QLabel>(IDC_MEDIA_ALL_FOLDERS_NOTE, Text(kAllFoldersNoteText));
  allNote->setWordWrap(true);
  outer->addWidget(allNote);
  auto* info = new InfoBox(Text(kSingleScanInfoText), w);
  // The box is built by hand because of its own class, so it has to be registered for ShowDlgItem
  // to find it by id.
  RegisterControl(IDC_MEDIA_SINGLE_SCAN_INFO, info);
  outer->addWidget(info);
  outer->addStretch(1);
}

plat::BOOL CMediaLibraryOptionsPage::OnInitDialog() {
  CVPropertyPage::OnInitDialog();
  plat::DWORD flags;
  int pattern;
  const bool single = sheet_->IsSingleScan();
  // A single scan starts from the values held by the sheet; otherwise they come from the stored
  // settings.
  if (single) {
    flags = sheet_->scanFlags;
    pattern = sheet_->namePattern;
  } else {
    flags = GetMediaLibraryFlags(sheet_->Settings());
    pattern = sheet_->Settings()->GetSettingInt("medialib", "infer", 0);
  }
  // The note on all folders and the single-scan note exclude each other, so exactly one of them is
  // meant to be visible.
  ShowDlgItem(IDC_MEDIA_ALL_FOLDERS_NOTE, single ? plat::SW_HIDE : plat::SW_SHOW);
  ShowDlgItem(IDC_MEDIA_ALL_FOLDERS_LINE, single ? plat::SW_HIDE : plat::SW_SHOW);
  ShowDlgItem(IDC_MEDIA_SINGLE_SCAN_INFO, single ? plat::SW_SHOW : plat::SW_HIDE);
  for (int i = 0; i < 8; ++i) checks_[i] = IsScanOptionChecked(kScanOptionChecks[i], flags) ? 1 : 0;

  if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_MEDIA_NAME_PATTERN))) {
    // The pattern number is kept as item data, and both the selection below and OnApply go by that
    // data instead of the position.
    for (int i = 0; i < 8; ++i) combo->addItem(Text(kNamePatternStrings[i]), i);
    combo->setCurrentIndex(combo->findData(pattern));
    patternCombo_->Attach(combo);
  }
  const int codeShow = showCodePage ? plat::SW_SHOW : plat::SW_HIDE;
  for (int id : {IDC_MEDIA_CODE_PAGE_LABEL, IDC_MEDIA_CODE_PAGE_NOTE, IDC_MEDIA_CODE_PAGE_LINE, IDC_MEDIA_CODE_PAGE})
    ShowDlgItem(id, codeShow);
  if (showCodePage) {
    bool displayAll = false;
    // Without a host application the list stays at its shorter form.
    if (vlmimg::IHostApp* app = GetHostApp()) displayAll = app->Profile().GetProfileInt("Settings", "DisplayAllCharsets", 0) != 0;
    const int current = sheet_->Settings()->GetSettingInt("db_opts", "def_charset", 1);
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_MEDIA_CODE_PAGE))) {
      // CodePageChoices also sets codePageIndex_, the position to preselect. The item data holds
      // the row number that the setting stores, which can differ from the position.
      for (const CodePageChoice& choice : CodePageChoices(displayAll, current, &codePageIndex_))
        combo->addItem(QString::fromStdString(choice.name), choice.row);
      codePageCombo_->Attach(combo);
    }
  }
  // FALSE moves the members into the controls. It has to follow the filling of the code page
  // combo, as an index can select only an item that exists, and precede UpdateEnabling, which
  // reads a check from its control.
  UpdatePageData(plat::FALSE);
  UpdateEnabling();
  // The baseline is rebuilt from the checks and not taken from the stored flags. A stored bit with
  // no check here therefore never looks like a change made by the user.
  shownFlags_ = CheckedFlags();
  shownPattern_ = pattern;
  shownCodePageIndex_ = codePageIndex_;
  return plat::TRUE;
}

plat::DWORD CMediaLibraryOptionsPage::CheckedFlags() const {
  bool checked[8];
  for (int i = 0; i < 8; ++i) checked[i] = checks_[i] != 0;
  return ScanFlagsFromChecks(checked);
}

// Runs in both directions: from members to controls on opening, and back again in OnApply.
void CMediaLibraryOptionsPage::DoDataExchange(plat::DataExchange& dx) {
  for (int i = 0; i < 8; ++i) plat::DDX_Check(dx, kScanOptionChecks[i].controlId, checks_[i]);
  // Exchanged only when the code page is offered, because otherwise the combo was never filled.
  if (showCodePage) plat::DDX_CBIndex(dx, IDC_MEDIA_CODE_PAGE, codePageIndex_);
}

void CMediaLibraryOptionsPage::UpdateEnabling() {
  const plat::BOOL names = IsDlgButtonChecked(2485) ? plat::TRUE : plat::FALSE;
  // Only the enabled state changes. The dependent checks and the pattern keep their values and
  // come back as they were when the names check is set again.
  for (int id : kFileNameDependentControls) EnableDlgItem(id, names);
}

plat::BOOL CMediaLibraryOptionsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;
  // TRUE moves the controls into the members, which CheckedFlags and the code page test below
  // read. A failed exchange keeps the sheet open.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  const plat::DWORD flags = CheckedFlags();
  // 0 stands when no pattern is selected.
  int pattern = 0;
  if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_MEDIA_NAME_PATTERN)); combo && combo->currentIndex() >= 0)
    pattern = combo->currentData().toInt();
  CSettingsApply apply(sheet_->Settings());
  if (sheet_->IsSingleScan()) {
    // For a single scan the choices stay on the sheet, where its creator can read them, and are
    // not written to the settings.
    sheet_->scanFlags = flags;
    sheet_->namePattern = pattern;
  } else {
    // Only what the user changed is written: the catalog's settings stay as they were otherwise
    // (also bits of the stored flags that the page does not show).
    if (flags != shownFlags_) sheet_->Settings()->SetSettingInt("medialib", "flags", static_cast<int>(flags));
    if (pattern != shownPattern_) sheet_->Settings()->SetSettingInt("medialib", "infer", pattern);
  }
  // Unlike the flags and the pattern, a changed code page is written to the settings in
  // single-scan mode too. A negative index means nothing is selected and leaves the stored value
  // alone.
  const bool codePageWritten = showCodePage && codePageIndex_ >= 0 && codePageIndex_ != shownCodePageIndex_;
  if (codePageWritten) {
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_MEDIA_CODE_PAGE)))
      sheet_->Settings()->SetSettingInt("db_opts", "def_charset", ValidCodePageRow(combo->itemData(codePageIndex_).toInt()));
  }
  // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
  // save that failed is said, and the sheet stays open with the user's values, written again by
  // the next OK.
  if (!apply.CommitOrSay(GetWidget())) return plat::FALSE;
  // The baselines move only after a successful commit, so values whose save failed still differ
  // and are written on the next attempt.
  if (!sheet_->IsSingleScan()) {
    shownFlags_ = flags;
    shownPattern_ = pattern;
  }
  if (codePageWritten) shownCodePageIndex_ = codePageIndex_;
  return plat::TRUE;
}

// ---- sheet ----

CLibraryPropSheet::CLibraryPropSheet(CSettingsRecord* settings, plat::UINT startPage, plat::DWORD sheetFlags,
                                     const char* caption, QWidget* parent)
    : CVPropertySheet(caption ? std::string(caption) : plat::LoadString(kSheetCaptionText), parent, startPage),
      settings_(settings),
      sheetFlags_(sheetFlags) {
  // A single scan has no folder list to edit, so foldersPage_ stays null and code that uses it
  // must test for that.
  if (!IsSingleScan()) {
    foldersPage_ = std::make_unique<CMediaFoldersPage>(this);
    AddPage(foldersPage_.get());
  }
  optionsPage_ = std::make_unique<CMediaLibraryOptionsPage>(this);
  // The sheet keeps ownership through its unique_ptr members; AddPage is given a plain pointer.
  AddPage(optionsPage_.get());
}

CLibraryPropSheet::~CLibraryPropSheet() {
  // The pages go first; the base sheet must not reach them afterwards.
  while (GetPageCount() > 0) RemovePage(0);
}

void CLibraryPropSheet::SetEmptyListWarning(const char* text) {
  // Only the pointer is kept, so the text must stay valid as long as the sheet can be applied.
  // Null brings back the standard warning, and in a single scan the call does nothing.
  if (foldersPage_) foldersPage_->emptyListWarning = text;
}

plat::BOOL CLibraryPropSheet::OnInitDialog() {
  const plat::BOOL result = CVPropertySheet::OnInitDialog();
  // This sheet stores only on OK: there is no Apply button.
  ShowDlgItem(plat::ID_APPLY_NOW, plat::SW_HIDE);
  return result;
}

}  // namespace vlmapi
