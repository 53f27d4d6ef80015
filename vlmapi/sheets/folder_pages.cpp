/*
 * Builds the pages of a property sheet that edits one record: an info page, a page for a single
 * long text, and a line-up list. Each page creates its controls, fills them from the sheet's
 * record in OnInitDialog and writes back in OnApply. The user's edits on the info and text pages
 * reach the sheet through notification handlers that call MarkModified, and filling those pages
 * restores the sheet's flag afterwards. Long texts are written only when their document says it
 * was modified.
 */
#include "sheets/folder_pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>

#include "plat/com/oleauto.h"
#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/folder_prop_sheet.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_rich_edit_ctrl.h"
#include "vlmapi/value_sink.h"
#include "sheets/long_text.h"

namespace vlmapi {

namespace {

// These minimums count characters and lines, not pixels, so the controls grow with the font.
constexpr int kFolderTextMinChars = 60;
constexpr int kFolderTextMinLines = 10;
constexpr int kFolderDateMinChars = 16;
// The line-up list's width before the page is laid out; the columns share it.
constexpr int kLineupListWidth = 480;

// The buddy link lets the label's shortcut key move the focus to its control.
QLabel* FolderLabel(QWidget* parent, plat::UINT textId, QWidget* buddy) {
  auto* label = new QLabel(QString::fromStdString(plat::LoadString(textId)), parent);
  label->setBuddy(buddy);
  return label;
}

void SizeLongText(CVRichEditCtrl* edit) {
  const QFontMetrics metrics = edit->fontMetrics();
  edit->setMinimumSize(metrics.averageCharWidth() * kFolderTextMinChars, metrics.lineSpacing() * kFolderTextMinLines);
}

// Without an edit control there is no text to protect. Otherwise the document's own modified flag
// decides, which is why OnApply resets it after writing.
EscapeTextState LongTextState(const CVRichEditCtrl* edit) {
  if (!edit) return EscapeTextState::kPassOn;
  return edit->document()->isModified() ? EscapeTextState::kUnsaved : EscapeTextState::kClean;
}

// Writes a text field; the record's answer is not reported.
void WriteText(const CRecordRef* record, plat::DWORD code, const std::string& text) {
  // A sheet without a record makes this a no-op, so callers need not test for one.
  if (record) record->SetText(code, 0, text.c_str());
}

}  // namespace

// --- Info page ------------------------------------------------------------------------------------

CFolderInfoPage::CFolderInfoPage(CFolderPropSheet& sheet)
    : CVPropertyPage(IDD_FOLDER_INFO_PAGE, IDS_FOLDER_INFO_CAPTION),
      sheet_(sheet),
      guard_(*this, [this] { return LongTextState(BiographyEdit()); }) {
  formed_.flags = kDateNoRange;
  formed_.titleId = IDS_FOLDER_FORMED_CALENDAR;
  disbanded_.flags = kDateNoRange;
  disbanded_.titleId = IDS_FOLDER_DISBANDED_CALENDAR;
  // One handler serves all the controls. The country needs two codes because typing and picking
  // from the list are announced separately.
  const auto mark = [this] { sheet_.MarkModified(); };
  OnNotifyCode(IDC_FOLDER_BIOGRAPHY, plat::EN_CHANGE, mark);
  OnNotifyCode(IDC_FOLDER_COUNTRY, plat::CBN_EDITCHANGE, mark);
  OnNotifyCode(IDC_FOLDER_COUNTRY, plat::CBN_SELCHANGE, mark);
  OnNotifyCode(IDC_FOLDER_FORMED, plat::CBN_EDITCHANGE, mark);
  OnNotifyCode(IDC_FOLDER_DISBANDED, plat::CBN_EDITCHANGE, mark);
  OnCommandId(IDC_FOLDER_KIND_PERSON, mark);
  OnCommandId(IDC_FOLDER_KIND_BAND, mark);
}

CFolderInfoPage::~CFolderInfoPage() = default;

CVRichEditCtrl* CFolderInfoPage::BiographyEdit() const {
  // The cast gives null while the control does not exist or if it has another type; LongTextState
  // and OnApply both test for that.
  return dynamic_cast<CVRichEditCtrl*>(GetDlgItem(IDC_FOLDER_BIOGRAPHY));
}

void CFolderInfoPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* column = new QVBoxLayout(parent);
  auto* grid = new QGridLayout;
  // Columns 1 and 3 hold the fields and share the spare width, while the label columns keep their
  // natural size.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  // The countries already in the catalog, completed as the user types.
  auto* country = AddControl<CLookupComboBox>(IDC_FOLDER_COUNTRY, kFieldArtistCountry);
  QComboBox* formed = formed_.Create(parent);
  QComboBox* disbanded = disbanded_.Create(parent);
  // The date members create their own combo boxes, so these are registered by hand; AddControl
  // does that job for the others. The handlers and the data exchange address them by these ids.
  RegisterControl(IDC_FOLDER_FORMED, formed);
  RegisterControl(IDC_FOLDER_DISBANDED, disbanded);
  for (QComboBox* date : {formed, disbanded})
    date->setMinimumWidth(date->fontMetrics().averageCharWidth() * kFolderDateMinChars);

  grid->addWidget(FolderLabel(parent, IDS_FOLDER_COUNTRY_LABEL, country), 0, 0);
  // The country spans three columns to line up with the two date fields in the row below.
  grid->addWidget(country, 0, 1, 1, 3);
  grid->addWidget(FolderLabel(parent, IDS_FOLDER_FORMED_LABEL, formed), 1, 0);
  grid->addWidget(formed, 1, 1);
  grid->addWidget(FolderLabel(parent, IDS_FOLDER_DISBANDED_LABEL, disbanded), 1, 2);
  grid->addWidget(disbanded, 1, 3);
  auto* kinds = new QHBoxLayout;
  kinds->addWidget(AddControl<QRadioButton>(IDC_FOLDER_KIND_PERSON,
                                            QString::fromStdString(plat::LoadString(IDS_FOLDER_KIND_PERSON))));
  kinds->addWidget(
      AddControl<QRadioButton>(IDC_FOLDER_KIND_BAND, QString::fromStdString(plat::LoadString(IDS_FOLDER_KIND_BAND))));
  kinds->addStretch(1);
  grid->addLayout(kinds, 2, 1, 1, 3);
  column->addLayout(grid);

  auto* biography = AddControl<CVRichEditCtrl>(IDC_FOLDER_BIOGRAPHY);
  SizeLongText(biography);
  column->addWidget(FolderLabel(parent, IDS_FOLDER_BIOGRAPHY_LABEL, biography));
  // The stretch gives the biography the height left over by the fields above.
  column->addWidget(biography, 1);
}

plat::BOOL CFolderInfoPage::OnInitDialog() {
  // Taken before anything is filled, so that a change already made on another page survives the
  // restore at the end.
  const plat::BOOL modifiedBefore = sheet_.modified;
  guard_.Watch();
  const CRecordRef* record = sheet_.GetRecord();
  std::string text;
  if (record) record->GetText(&text, kFieldArtistBiography, 0, "");
  LoadLongText(BiographyEdit(), text);
  country.clear();
  if (record) record->GetText(&country, kFieldArtistCountry, 0, "");
  // A missing record or an unset date loads as 0.
  dateFormed = record ? static_cast<plat::DWORD>(record->GetInt(kFieldArtistFormed, 0, 0)) : 0;
  dateDisbanded = record ? static_cast<plat::DWORD>(record->GetInt(kFieldArtistDisbanded, 0, 0)) : 0;
  // The dates as loaded are kept apart, so that OnApply can tell a changed date from one that was
  // merely shown.
  loadedFormed_ = dateFormed;
  loadedDisbanded_ = dateDisbanded;
  // The record counts kinds from 1 and the page from 0: a stored 1 selects person, 2 selects band,
  // and 0 becomes -1, which selects neither.
  kind = (record ? record->GetInt(kFieldArtistKind, 0, 0) : 0) - 1;
  FillCountries();
  UpdatePageData(plat::FALSE);
  // Filling the controls is no change of the user's.
  sheet_.modified = modifiedBefore;
  return plat::TRUE;
}

void CFolderInfoPage::FillCountries() {
  // From the sheet, which answers with the catalog's values; the list is kept once filled.
  if (auto* combo = dynamic_cast<CLookupComboBox*>(GetDlgItem(IDC_FOLDER_COUNTRY))) combo->Fill();
}

void CFolderInfoPage::DoDataExchange(plat::DataExchange& dx) {
  // The same code runs in both directions; dx.saving() tells whether values go from the controls
  // to the members or the other way.
  plat::DDX_CBString(dx, IDC_FOLDER_COUNTRY, country);
  // The radio group: -1 leaves both buttons clear.
  if (dx.saving()) {
    // With neither button checked kind becomes -1, which OnApply does not write.
    kind = IsDlgButtonChecked(IDC_FOLDER_KIND_BAND) ? 1 : IsDlgButtonChecked(IDC_FOLDER_KIND_PERSON) ? 0 : -1;
  } else {
    CheckDlgButton(IDC_FOLDER_KIND_PERSON, kind == 0 ? 1 : 0);
    CheckDlgButton(IDC_FOLDER_KIND_BAND, kind == 1 ? 1 : 0);
  }
  DDX_DateCombo(dx, IDC_FOLDER_FORMED, dateFormed);
  DDX_DateCombo(dx, IDC_FOLDER_DISBANDED, dateDisbanded);
}

plat::BOOL CFolderInfoPage::OnApply() {
  // A failed exchange ends the Apply before the record is touched, so no half of the page is
  // written.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  const CRecordRef* record = sheet_.GetRecord();
  // A text the user did not touch is not written back: its line ends would come back as the edit
  // keeps them, which is no change of the user's.
  CVRichEditCtrl* biography = BiographyEdit();
  if (biography && biography->document()->isModified()) {
    WriteText(record, kFieldArtistBiography, StoredLongText(biography));
    // Once stored, the text counts as unmodified: another Apply does not write it again, and the
    // guard sees it as clean.
    biography->document()->setModified(false);
  }
  WriteText(record, kFieldArtistCountry, country);
  if (record) {
    // An empty date box on a record without the date is no date of 0.
    if (dateFormed != loadedFormed_) record->SetInt(kFieldArtistFormed, 0, static_cast<int>(dateFormed));
    if (dateDisbanded != loadedDisbanded_) record->SetInt(kFieldArtistDisbanded, 0, static_cast<int>(dateDisbanded));
    // Adds back the 1 taken off when loading. With no kind chosen the record keeps its value.
    if (kind >= 0) record->SetInt(kFieldArtistKind, 0, kind + 1);
  }
  return plat::TRUE;
}

// --- Text-field pages -----------------------------------------------------------------------------

CTextFieldPage::CTextFieldPage(CFolderPropSheet& sheet, plat::UINT captionId, plat::UINT labelId, plat::DWORD fieldCode)
    : CVPropertyPage(IDD_TEXT_FIELD_PAGE, captionId),
      sheet_(sheet),
      guard_(*this, [this] { return LongTextState(TextEdit()); }),
      labelId_(labelId),
      fieldCode_(fieldCode) {
  // Caption, label and field code come from the caller, so this one class can serve different text
  // fields.
  OnNotifyCode(IDC_TEXT_FIELD_EDIT, plat::EN_CHANGE, [this] { sheet_.MarkModified(); });
}

CTextFieldPage::~CTextFieldPage() = default;

CVRichEditCtrl* CTextFieldPage::TextEdit() const { return dynamic_cast<CVRichEditCtrl*>(GetDlgItem(IDC_TEXT_FIELD_EDIT)); }

void CTextFieldPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* column = new QVBoxLayout(parent);
  auto* edit = AddControl<CVRichEditCtrl>(IDC_TEXT_FIELD_EDIT);
  SizeLongText(edit);
  // The label is created empty with an id of its own; OnInitDialog sets its text from labelId_.
  auto* label = AddControl<QLabel>(IDC_TEXT_FIELD_LABEL);
  label->setBuddy(edit);
  column->addWidget(label);
  column->addWidget(edit, 1);
}

plat::BOOL CTextFieldPage::OnInitDialog() {
  // As on the info page, the flag is saved first, because loading the text can look like an edit
  // to the EN_CHANGE handler.
  const plat::BOOL modifiedBefore = sheet_.modified;
  guard_.Watch();
  std::string text;
  // Without a record the text stays empty, and the edit is still loaded with it.
  if (const CRecordRef* record = sheet_.GetRecord()) record->GetText(&text, fieldCode_, 0, "");
  LoadLongText(TextEdit(), text);
  SetDlgItemText(IDC_TEXT_FIELD_LABEL, plat::LoadString(labelId_));
  // Filling the controls is no change of the user's.
  sheet_.modified = modifiedBefore;
  return plat::TRUE;
}

plat::BOOL CTextFieldPage::OnApply() {
  CVRichEditCtrl* edit = TextEdit();
  // A text the user did not touch is not written back (see the info page).
  if (!edit || !edit->document()->isModified()) return plat::TRUE;
  WriteText(sheet_.GetRecord(), fieldCode_, StoredLongText(edit));
  // Reset only after StoredLongText has been handed to the record, so that the flag covers the
  // text until it is written.
  edit->document()->setModified(false);
  return plat::TRUE;
}

// --- Line-up page ---------------------------------------------------------------------------------

CLineupPage::CLineupPage(CFolderPropSheet& sheet) : CVPropertyPage(IDD_LINEUP_PAGE, IDS_LINEUP_CAPTION), sheet_(sheet) {}

CLineupPage::~CLineupPage() = default;

void CLineupPage::CreateControls() {
  auto* column = new QVBoxLayout(ControlParent());
  auto* tree = AddControl<QTreeView>(IDC_LINEUP_LIST);
  tree->setMinimumWidth(kLineupListWidth);
  column->addWidget(tree, 1);
}

plat::BOOL CLineupPage::OnInitDialog() {
  // The pointer is used untested, so CreateControls must have run before this.
  auto* tree = static_cast<QTreeView*>(GetDlgItem(IDC_LINEUP_LIST));
  const int scrollBar = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
  // The columns get the design width less the frame on both sides: a frame of 1 leaves 478 of the
  // 480 pixels. The scroll bar's extent is passed separately.
  list_.Load(tree, this, kLineupListWidth - 2 * tree->frameWidth(), scrollBar, sheet_.GetRecord());
  // The period takes what the page has beyond the list's design width.
  tree->header()->setStretchLastSection(true);
  return plat::TRUE;
}

plat::BOOL CLineupPage::OnApply() {
  // A name still in the cell's edit is part of the list the sheet reports as changed.
  list_.CommitEdit();
  // The order matters: the open cell is committed first, or IsModified and Save would both miss
  // it.
  if (list_.IsModified()) sheet_.MarkModified();
  // The list's own answer becomes the page's, so a failed save is reported to the caller of
  // OnApply.
  return list_.Save(sheet_.GetRecord());
}

}  // namespace vlmapi
