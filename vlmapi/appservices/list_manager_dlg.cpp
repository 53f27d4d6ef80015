/*
 * Lets the user edit a list of text lines in a dialog: add, delete, move, sort, import and export.
 * The lines come in through text, are split into model_ by OnInitDialog and go back to text in
 * OnOK. In between, handlers change model_ first and then call Refill, which rebuilds the list
 * widget from the model and ends in UpdateButtons. Selection also runs the other way, from the
 * widget into the model, when the user picks a row. The less common commands sit in a popup menu
 * and pass through OnListCommand.
 */
#include "vlmapi/list_manager_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "vlmimg/host_app.h"
#include "vlmimg/image_button.h"
#include "vlmimg/open_save_dialog.h"

namespace vlmapi {

namespace {

// Built-in pictures of the image buttons.
constexpr int kMenuArrowImage = 3;
constexpr int kUpImage = 5;
constexpr int kDownImage = 4;

enum : plat::UINT {
  IDS_LIST_ADD = 7724,
  IDS_LIST_DELETE = 7725,
  IDS_LIST_NEW_ITEM = 7726,
  IDS_LIST_MENU_BUTTON = 7727,
  IDS_LIST_UP_TIP = 7731,
  IDS_LIST_DOWN_TIP = 7732,
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

QPushButton* Button(const plat::Dialog& dialog, int id) { return qobject_cast<QPushButton*>(dialog.GetDlgItem(id)); }

// Calls itself for popups, so menus may nest to any depth. The command id travels as the action's
// data; ShowListMenu reads it back from the chosen action.
void AddMenuItems(QMenu* menu, const std::vector<plat::MenuItem>& items) {
  for (const plat::MenuItem& item : items) {
    if (item.IsSeparator()) {
      menu->addSeparator();
    } else if (item.IsPopup()) {
      AddMenuItems(menu->addMenu(QString::fromStdString(item.text)), item.children);
    } else {
      QAction* action = menu->addAction(QString::fromStdString(item.text));
      action->setData(item.id);
      action->setEnabled(!(item.flags & plat::MF_GRAYED));
    }
  }
}

}  // namespace

// defaultText is not read until the restore command passes it to SetText, so the caller's string
// has to live as long as the dialog.
CListManagerDlg::CListManagerDlg(plat::UINT titleId, const char* defaultText, QWidget* parent)
    : plat::Dialog(IDD_LIST_MANAGER, parent), titleId(titleId), defaultText(defaultText) {}

CListManagerDlg::~CListManagerDlg() = default;

void CListManagerDlg::CreateControls() {
  QWidget* w = GetWidget();
  auto* edit = AddControl<QLineEdit>(IDC_LIST_NEW_ITEM);
  auto* add = AddControl<QPushButton>(IDC_LIST_ADD, Text(IDS_LIST_ADD));
  add->setAutoDefault(false);
  auto* list = AddControl<QListWidget>(IDC_LIST_ITEMS);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setMinimumSize(260, 220);
  auto* up = AddControl<QPushButton>(IDC_LIST_UP);
  up->setToolTip(Text(IDS_LIST_UP_TIP));
  auto* down = AddControl<QPushButton>(IDC_LIST_DOWN);
  down->setToolTip(Text(IDS_LIST_DOWN_TIP));
  auto* remove = AddControl<QPushButton>(IDC_LIST_DELETE, Text(IDS_LIST_DELETE));
  auto* menu = AddControl<QPushButton>(IDC_LIST_MENU, Text(IDS_LIST_MENU_BUTTON));
  // An auto-default button would take over the Enter key when it gets the focus. Here the default
  // moves only between Add and OK, through SetDefaultToAdd.
  for (QPushButton* b : {up, down, remove, menu}) b->setAutoDefault(false);

  menuButton_ = std::make_unique<vlmimg::CImageButton>();
  menuButton_->SetImage(kMenuArrowImage);
  menuButton_->Attach(menu);
  upButton_ = std::make_unique<vlmimg::CImageButton>();
  upButton_->SetImage(kUpImage);
  upButton_->Attach(up);
  downButton_ = std::make_unique<vlmimg::CImageButton>();
  downButton_->SetImage(kDownImage);
  downButton_->Attach(down);
  up->setFixedWidth(32);
  down->setFixedWidth(32);

  auto* newLabel = new QLabel(Text(IDS_LIST_NEW_ITEM), w);
  newLabel->setBuddy(edit);
  auto* grid = new QGridLayout;
  grid->addWidget(newLabel, 0, 0, 1, 2);
  grid->addWidget(edit, 1, 0);
  grid->addWidget(add, 1, 1);
  // The list spans rows 2 to 5 beside the buttons. Row 5 holds no button and takes the stretch, so
  // extra height does not pull the buttons apart.
  grid->addWidget(list, 2, 0, 4, 1);
  auto* moves = new QHBoxLayout;
  moves->addWidget(up);
  moves->addWidget(down);
  moves->addStretch(1);
  grid->addLayout(moves, 2, 1);
  grid->addWidget(remove, 3, 1);
  grid->setRowStretch(5, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(menu);
  bottom->addStretch(1);
  bottom->addWidget(AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK)));
  bottom->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  auto* outer = new QVBoxLayout(w);
  outer->addLayout(grid, 1);
  outer->addSpacing(6);
  outer->addLayout(bottom);

  OnCommandId(IDC_LIST_ADD, [this] {
    const std::string item = GetDlgItemText(IDC_LIST_NEW_ITEM);
    if (item.empty()) return;
    model_.Add(item);
    // Emptied before Refill, whose UpdateButtons then finds no text and disables Add.
    SetDlgItemText(IDC_LIST_NEW_ITEM, "");
    Refill();
  });
  OnCommandId(IDC_LIST_DELETE, [this] {
    model_.DeleteSelected();
    Refill();
  });
  OnCommandId(IDC_LIST_UP, [this] {
    // At either end of the list the move returns false and nothing is redrawn.
    if (model_.MoveUp()) Refill();
  });
  OnCommandId(IDC_LIST_DOWN, [this] {
    if (model_.MoveDown()) Refill();
  });
  OnCommandId(IDC_LIST_MENU, [this] { ShowListMenu(); });
  OnNotifyCode(IDC_LIST_ITEMS, plat::LBN_SELCHANGE, [this] {
    // With no current row this passes -1, which the model takes as no selection.
    if (auto* items = qobject_cast<QListWidget*>(GetDlgItem(IDC_LIST_ITEMS))) model_.Select(items->currentRow());
    UpdateButtons();
  });
  OnNotifyCode(IDC_LIST_NEW_ITEM, plat::EN_CHANGE, [this] { UpdateButtons(); });
  OnNotifyCode(IDC_LIST_NEW_ITEM, plat::EN_SETFOCUS, [this] { SetDefaultToAdd(true); });
  OnNotifyCode(IDC_LIST_NEW_ITEM, plat::EN_KILLFOCUS, [this] { SetDefaultToAdd(false); });
}

plat::BOOL CListManagerDlg::OnInitDialog() {
  SetWindowText(ListManagerTitle(plat::LoadString(titleId)));
  // The model is a working copy. Until OnOK the edits live there alone, so leaving the dialog
  // another way keeps text as it was.
  model_.SetText(text.c_str());
  Refill();
  return plat::Dialog::OnInitDialog();
}

void CListManagerDlg::OnOK() {
  text = model_.Text();
  EndDialog(plat::IDOK);
}

// Commands that break have changed the model and need the refill. Import does its own once a file
// is read, and Export changes nothing. An unknown id is ignored.
void CListManagerDlg::OnListCommand(plat::UINT command) {
  switch (command) {
    case ID_LIST_RESTORE: model_.SetText(defaultText); break;
    case ID_LIST_IMPORT_REPLACE: Import(true); return;
    case ID_LIST_IMPORT_ADD: Import(false); return;
    case ID_LIST_EXPORT: Export(); return;
    case ID_LIST_SORT: model_.Sort(); break;
    case ID_LIST_CLEAR: model_.Clear(); break;
    default: return;
  }
  Refill();
}

void CListManagerDlg::ShowListMenu() {
  QPushButton* button = Button(*this, IDC_LIST_MENU);
  std::optional<plat::Menu> resource = plat::LoadMenu(IDR_LIST_MENUS);
  const plat::MenuItem* sub = resource ? resource->SubMenu(kListMenuPosition) : nullptr;
  if (!button || !sub) return;
  // The menu opens at the button's top right corner, and the button stays pressed meanwhile. exec
  // runs its own event loop, so other handlers can run before it returns; it gives null when the
  // menu is dismissed.
  QMenu menu(button);
  AddMenuItems(&menu, sub->children);
  button->setDown(true);
  QAction* chosen = menu.exec(button->mapToGlobal(QPoint(button->width(), 0)));
  // The dialog may have been ended while the menu was open.
  if (!IsCreated()) return;
  button->setDown(false);
  if (chosen) OnListCommand(chosen->data().toUInt());
}

void CListManagerDlg::Import(bool replace) {
  const std::string filter = plat::LoadString(IDS_LIST_FILE_FILTER);
  vlmimg::COpenSaveDialog dialog(plat::TRUE, "txt", nullptr, vlmimg::OFN_HIDEREADONLY | vlmimg::OFN_FILEMUSTEXIST,
                                 filter.c_str(), GetWidget());
  if (dialog.DoModal() != vlmimg::IDOK) return;
  std::vector<std::string> lines;
  plat::BOOL read;
  {
    // The scope ends the wait cursor before a message box can appear.
    vlmimg::CWaitCursorScope wait;
    read = ReadListFile(dialog.GetPathName(), &lines);
  }
  if (!read) {
    plat::AfxMessageBox(IDS_LIST_IMPORT_FAILED, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return;
  }
  // Cleared only now, after a successful read, so a cancelled dialog or an unreadable file leaves
  // the list alone. Without replace the selection stays valid, as AddMissing appends at the end.
  if (replace) model_.Clear();
  model_.AddMissing(lines);
  Refill();
}

void CListManagerDlg::Export() {
  const std::string filter = plat::LoadString(IDS_LIST_FILE_FILTER);
  vlmimg::COpenSaveDialog dialog(plat::FALSE, "txt", nullptr,
                                 vlmimg::OFN_HIDEREADONLY | vlmimg::OFN_OVERWRITEPROMPT, filter.c_str(), GetWidget());
  if (dialog.DoModal() != vlmimg::IDOK) return;
  // Writes the list as it stands in the dialog, including edits not yet confirmed with OK.
  if (!WriteListFile(dialog.GetPathName(), model_.Items())) {
    plat::AfxMessageBox(IDS_LIST_EXPORT_FAILED, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
}

void CListManagerDlg::Refill() {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_LIST_ITEMS));
  if (!list) return;
  {
    // clear() drops the current row. If that reached the selection handler, the model would be set
    // to -1 before its selection is read below, and the user would lose the selected row at each
    // refill.
    const QSignalBlocker quiet(list);
    list->setUpdatesEnabled(false);
    list->clear();
    for (const std::string& item : model_.Items()) list->addItem(QString::fromStdString(item));
    // A selection of -1 leaves no row current, and then there is nothing to scroll to.
    list->setCurrentRow(model_.Selection());
    if (model_.Selection() >= 0) list->scrollToItem(list->item(model_.Selection()));
    list->setUpdatesEnabled(true);
  }
  UpdateButtons();
}

void CListManagerDlg::UpdateButtons() {
  // Add depends on the edit field, the other three on the selection, so this has to run after a
  // change to either.
  const ListButtonState state = model_.Buttons(!GetDlgItemText(IDC_LIST_NEW_ITEM).empty());
  const std::pair<int, bool> wanted[] = {
      {IDC_LIST_ADD, state.add}, {IDC_LIST_DELETE, state.remove}, {IDC_LIST_UP, state.up}, {IDC_LIST_DOWN, state.down}};
  for (const auto& [id, enable] : wanted) {
    QWidget* button = GetDlgItem(id);
    if (!button) continue;
    // A disabled button cannot keep the focus; the list takes it rather than nothing.
    if (!enable && button->hasFocus()) GotoDlgCtrl(IDC_LIST_ITEMS);
    EnableDlgItem(id, enable ? plat::TRUE : plat::FALSE);
  }
}

// While the new-item field has the focus, Enter adds the item; once it loses the focus, Enter
// means OK again.
void CListManagerDlg::SetDefaultToAdd(bool add) {
  QPushButton* addButton = Button(*this, IDC_LIST_ADD);
  QPushButton* ok = Button(*this, plat::IDOK);
  if (!addButton || !ok) return;
  addButton->setDefault(add);
  ok->setDefault(!add);
}

}  // namespace vlmapi
