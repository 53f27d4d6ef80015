/*
 * Shows one custom page at a time in a dialog and lets the user edit it through a rules model.
 * Field commands change the model first, and the list and buttons are then redrawn from it, so the
 * widgets hold no order or selection of their own. The caption and the check boxes work the other
 * way round: they are read back just before a page is saved, on a page switch and on OK. A flag
 * shared by the fill code and the selection handlers keeps changes made by code from being taken
 * for the user's.
 */
#include "sheets/custom_pages_dlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <algorithm>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "vlmapi/message_dialogs.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/image_button.h"

namespace vlmapi {

namespace {

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

// The answer is both input and output: it seeds the dialog and is written back only on OK, so a
// cancelled dialog leaves the caller's values untouched.
bool RunCustomFieldDialog(QWidget* parent, CCustomPagesModel::FieldProperties& answer) {
  CCustomFieldDlg dialog(parent);
  dialog.label = answer.label;
  // Gives the five separate members an index, so that both copy loops use the same order:
  // options[0] is option1, options[4] is option5.
  plat::BOOL* options[] = {&dialog.option1, &dialog.option2, &dialog.option3, &dialog.option4, &dialog.option5};
  for (size_t i = 0; i < 5; ++i) *options[i] = answer.options[i];
  dialog.fieldKind = answer.kind;
  if (dialog.DoModal() != plat::IDOK) return false;
  answer.label = dialog.label;
  for (size_t i = 0; i < 5; ++i) answer.options[i] = *options[i];
  return true;
}

// The set is dereferenced to build the model, so it must not be null. The start page is only
// remembered here; OnInitDialog brings it into range and loads it.
CCustomPagesDlg::CCustomPagesDlg(vlmimg::CCustomPageSet* set, int startPage, QWidget* parent)
    : plat::Dialog(IDD_CUSTOM_PAGES, parent),
      set_(set),
      model_(*set),
      startPage_(startPage),
      propertiesRunner_(RunCustomFieldDialog) {
  OnCommandId(IDC_CUSTOM_PAGES_ADD, [this] { ShowAddMenu(); });
  OnCommandId(IDC_CUSTOM_PAGES_REMOVE, [this] { Remove(); });
  OnCommandId(IDC_CUSTOM_PAGES_PROPERTIES, [this] { EditProperties(); });
  OnCommandId(IDC_CUSTOM_PAGES_UP, [this] { Move(-1); });
  OnCommandId(IDC_CUSTOM_PAGES_DOWN, [this] { Move(+1); });
  OnNotifyCode(IDC_CUSTOM_PAGES_PAGE, plat::CBN_SELCHANGE, [this] { OnPageChosen(); });
  OnNotifyCode(IDC_CUSTOM_PAGES_LIST, plat::LBN_SELCHANGE, [this] { OnListSelection(); });
  OnNotifyCode(IDC_CUSTOM_PAGES_LIST, plat::LBN_DBLCLK, [this] { EditProperties(); });
}

// Defined here because the header only forward-declares the two wrapper classes, and unique_ptr
// needs their complete types to delete them.
CCustomPagesDlg::~CCustomPagesDlg() = default;

void CCustomPagesDlg::CreateControls() {
  QWidget* parent = ControlParent();
  auto* outer = new QVBoxLayout(parent);

  // The page: which one, its caption, and where it shows.
  auto* top = new QGridLayout;
  auto* page = new QComboBox(parent);
  // The wrapper belongs to the dialog and the combo box to its Qt parent, so their lifetimes
  // differ; OnWidgetDestroying separates them.
  pageCombo_ = std::make_unique<vlmimg::CAutoComboBox>();
  pageCombo_->Attach(page);
  RegisterControl(IDC_CUSTOM_PAGES_PAGE, page);
  auto* pageLabel = new QLabel(Text(IDS_CUSTOM_PAGES_PAGE_LABEL), parent);
  pageLabel->setBuddy(page);
  top->addWidget(pageLabel, 0, 0);
  top->addWidget(page, 0, 1);
  auto* caption = AddControl<QLineEdit>(IDC_CUSTOM_PAGES_CAPTION);
  auto* captionLabel = new QLabel(Text(IDS_CUSTOM_PAGES_CAPTION_LABEL), parent);
  captionLabel->setBuddy(caption);
  top->addWidget(captionLabel, 1, 0);
  top->addWidget(caption, 1, 1);
  top->setColumnStretch(1, 1);
  outer->addLayout(top);

  auto* show = new QGroupBox(Text(IDS_CUSTOM_PAGES_SHOW_GROUP), parent);
  auto* showRows = new QVBoxLayout(show);
  showRows->addWidget(AddControl<QCheckBox>(IDC_CUSTOM_PAGES_DISCS, Text(IDS_CUSTOM_PAGES_DISCS)));
  showRows->addWidget(AddControl<QCheckBox>(IDC_CUSTOM_PAGES_TRACKS, Text(IDS_CUSTOM_PAGES_TRACKS)));
  showRows->addWidget(AddControl<QCheckBox>(IDC_CUSTOM_PAGES_LINK, Text(IDS_CUSTOM_PAGES_LINK)));
  outer->addWidget(show);

  // The fields: the list with its buttons beside it.
  auto* list = AddControl<QListWidget>(IDC_CUSTOM_PAGES_LIST);
  list->setMinimumSize(list->fontMetrics().averageCharWidth() * 36, list->fontMetrics().lineSpacing() * 10);
  auto* fieldsLabel = new QLabel(Text(IDS_CUSTOM_PAGES_FIELDS_LABEL), parent);
  fieldsLabel->setBuddy(list);
  outer->addWidget(fieldsLabel);
  auto* fields = new QHBoxLayout;
  fields->addWidget(list, 1);
  auto* buttons = new QVBoxLayout;
  auto* add = AddControl<QPushButton>(IDC_CUSTOM_PAGES_ADD);
  add->setToolTip(Text(IDS_CUSTOM_PAGES_ADD_TIP));
  addButton_ = std::make_unique<vlmimg::CImageButton>();
  addButton_->SetImage(kCustomPagesAddImage);
  addButton_->Attach(add);
  buttons->addWidget(add);
  for (auto [id, text] : {std::pair{IDC_CUSTOM_PAGES_REMOVE, IDS_CUSTOM_PAGES_REMOVE},
                          std::pair{IDC_CUSTOM_PAGES_PROPERTIES, IDS_CUSTOM_PAGES_PROPERTIES},
                          std::pair{IDC_CUSTOM_PAGES_UP, IDS_CUSTOM_PAGES_UP},
                          std::pair{IDC_CUSTOM_PAGES_DOWN, IDS_CUSTOM_PAGES_DOWN}}) {
    auto* button = AddControl<QPushButton>(id, Text(text));
    // In a QDialog a push button is auto-default, and Enter would press it while it has the focus.
    // Switched off, Enter stays with the default OK button.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  add->setAutoDefault(false);
  // Must follow the loop, which creates the Remove button measured here. The add button has an
  // image and no text, so it borrows its minimum height from a text button.
  add->setMinimumHeight(GetDlgItem(IDC_CUSTOM_PAGES_REMOVE)->sizeHint().height());
  buttons->addStretch(1);
  fields->addLayout(buttons);
  outer->addLayout(fields, 1);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  outer->addLayout(row);
}

// The wrappers let go of their widgets before the base class carries on with the destruction.
// Either pointer is null if CreateControls has not run.
void CCustomPagesDlg::OnWidgetDestroying() {
  if (addButton_) addButton_->Detach();
  if (pageCombo_) pageCombo_->Detach();
  plat::Dialog::OnWidgetDestroying();
}

plat::BOOL CCustomPagesDlg::OnInitDialog() {
  SetWindowText(plat::LoadString(IDS_CUSTOM_PAGES_TITLE));
  auto* page = qobject_cast<QComboBox*>(GetDlgItem(IDC_CUSTOM_PAGES_PAGE));
  // Adding the first item and setting the index both change the combo's selection. Unguarded,
  // OnPageChosen could read the still unfilled controls and save them as a page.
  filling_ = true;
  for (int p = 0; p < vlmimg::kCustomPageCount; ++p)
    page->addItem(QString::fromStdString(
        plat::FormatPlaceholders(plat::LoadString(IDS_CUSTOM_PAGE_NUMBER), std::to_string(p + 1))));
  // Clamps to a valid page: -1 becomes 0, and with four pages 9 becomes 3.
  const int start = startPage_ < 0 ? 0 : std::min(startPage_, vlmimg::kCustomPageCount - 1);
  page->setCurrentIndex(start);
  filling_ = false;
  // Loaded directly, since the guard above kept the combo's handler from doing it.
  model_.LoadPage(start);
  ShowPage();
  GotoDlgCtrl(IDC_CUSTOM_PAGES_LIST);
  // As in Win32, FALSE says that the focus has already been placed, here on the list.
  return plat::FALSE;
}

// --- Between the model and the controls ----------------------------------------------------------

void CCustomPagesDlg::ReadPageControls() {
  model_.caption = GetDlgItemText(IDC_CUSTOM_PAGES_CAPTION);
  model_.showForDiscs = IsDlgButtonChecked(IDC_CUSTOM_PAGES_DISCS) == plat::BST_CHECKED;
  model_.showForTracks = IsDlgButtonChecked(IDC_CUSTOM_PAGES_TRACKS) == plat::BST_CHECKED;
  model_.showLink = IsDlgButtonChecked(IDC_CUSTOM_PAGES_LINK) == plat::BST_CHECKED;
}

void CCustomPagesDlg::ShowPage() {
  FillList();
  SetDlgItemText(IDC_CUSTOM_PAGES_CAPTION, model_.caption);
  CheckDlgButton(IDC_CUSTOM_PAGES_DISCS, model_.showForDiscs ? 1 : 0);
  CheckDlgButton(IDC_CUSTOM_PAGES_TRACKS, model_.showForTracks ? 1 : 0);
  CheckDlgButton(IDC_CUSTOM_PAGES_LINK, model_.showLink ? 1 : 0);
  UpdateButtons();
}

void CCustomPagesDlg::FillList() {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_CUSTOM_PAGES_LIST));
  if (!list) return;
  // Clearing the list changes its current row. Without the guard OnListSelection could pass that
  // row to the model and lose the selection that is restored below.
  filling_ = true;
  list->clear();
  for (int field : model_.Fields()) {
    auto* item = new QListWidgetItem(QString::fromStdString(model_.ItemText(field)), list);
    item->setData(Qt::UserRole, field);
  }
  // A selection of -1 leaves no row current.
  list->setCurrentRow(model_.Selection());
  filling_ = false;
}

void CCustomPagesDlg::UpdateButtons() {
  const CCustomPagesModel::Buttons state = model_.ButtonStates();
  QWidget* list = GetDlgItem(IDC_CUSTOM_PAGES_LIST);
  for (auto [id, enabled] : {std::pair{IDC_CUSTOM_PAGES_REMOVE, state.remove},
                             std::pair{IDC_CUSTOM_PAGES_PROPERTIES, state.properties},
                             std::pair{IDC_CUSTOM_PAGES_UP, state.up}, std::pair{IDC_CUSTOM_PAGES_DOWN, state.down}}) {
    QWidget* button = GetDlgItem(id);
    if (!button) continue;
    // A button that goes grey under the focus hands it to the list.
    if (!enabled && GetWidget()->focusWidget() == button && list) list->setFocus(Qt::OtherFocusReason);
    // Comes after the focus test because Qt moves the focus off a widget as it is disabled, and
    // the test would then miss it.
    button->setEnabled(enabled);
  }
}

// --- Commands ------------------------------------------------------------------------------------

void CCustomPagesDlg::OnPageChosen() {
  if (filling_) return;
  auto* page = qobject_cast<QComboBox*>(GetDlgItem(IDC_CUSTOM_PAGES_PAGE));
  // The combo already names the new page while the other controls still hold the old one, so they
  // must be read and saved before LoadPage replaces the model's page.
  ReadPageControls();
  model_.SaveCurrentPage();
  model_.LoadPage(page->currentIndex());
  ShowPage();
}

void CCustomPagesDlg::OnListSelection() {
  if (filling_) return;
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_CUSTOM_PAGES_LIST));
  // Passes a row position, not a field index; it is -1 when no row is current.
  model_.Select(list->currentRow());
  UpdateButtons();
}

std::unique_ptr<QMenu> CCustomPagesDlg::BuildAddMenu() {
  auto menu = std::make_unique<QMenu>(GetWidget());
  for (const CCustomPagesModel::MenuGroup& group : model_.AddMenu()) {
    QMenu* sub = menu->addMenu(QString::fromStdString(group.caption));
    for (const CCustomPagesModel::MenuItem& item : group.items) {
      QAction* action = sub->addAction(QString::fromStdString(item.text));
      // Shifted by one so that 0 can mean no field: field 0 travels as 1 and ShowAddMenu turns it
      // back into 0, while an action without data gives 0 and ends as -1.
      action->setData(item.fieldIndex + 1);  // the command id
      action->setEnabled(!item.greyed);
    }
  }
  return menu;
}

int CCustomPagesDlg::ShowAddMenu() {
  auto* button = qobject_cast<QPushButton*>(GetDlgItem(IDC_CUSTOM_PAGES_ADD));
  if (!button) return -1;
  std::unique_ptr<QMenu> menu = BuildAddMenu();
  button->setDown(true);
  // Blocks until the menu closes and returns null when it is dismissed.
  QAction* chosen = menu->exec(button->mapToGlobal(button->rect().topRight()));
  button->setDown(false);
  const int field = chosen ? chosen->data().toInt() - 1 : -1;
  // The model may refuse the field; the list then stays as it is and the caller gets -1, as if
  // nothing was chosen.
  if (field < 0 || !model_.Add(field)) return -1;
  FillList();
  UpdateButtons();
  return field;
}

void CCustomPagesDlg::Remove() {
  model_.Remove();
  FillList();
  UpdateButtons();
}

// Only the sign of the step counts: a negative one moves the field up one call's worth, anything
// else moves it down.
void CCustomPagesDlg::Move(int step) {
  if (step < 0)
    model_.MoveUp();
  else
    model_.MoveDown();
  FillList();
  UpdateButtons();
}

void CCustomPagesDlg::EditProperties() {
  // A double click gets here without passing the button's enabled state, so the selection is
  // checked again. The runner can be empty if a host set it so.
  if (model_.Selection() < 0 || !propertiesRunner_) return;
  CCustomPagesModel::FieldProperties answer = model_.PropertiesOfSelection();
  if (!propertiesRunner_(GetWidget(), answer)) return;
  // The list is rebuilt only when the model answers true, but the buttons are refreshed after
  // every accepted dialog.
  if (model_.ApplyProperties(answer)) FillList();
  UpdateButtons();
}

void CCustomPagesDlg::OnOK() {
  // Pages left earlier were saved by OnPageChosen; the one on show still has its caption and check
  // boxes only in the controls.
  ReadPageControls();
  model_.SaveCurrentPage();
  EndDialog(plat::IDOK);
}

}  // namespace vlmapi
