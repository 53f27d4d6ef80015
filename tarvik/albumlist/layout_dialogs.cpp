// The save layout and organize layouts dialogs of the album list.
#include "albumlist/layout_dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "albumlist/column_table.h"
#include "plat/bytes.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "views/field_values.h"

namespace tarvik {

namespace {

constexpr plat::UINT kStringEnterName = 5210, kStringAscending = 5214, kStringDescending = 5217,
                     kStringWidth = 5225, kStringThumbnails = 7042;
constexpr plat::UINT kStringSaveCaption = 8231, kStringName = 8232, kStringColumns = 8233, kStringSortOrder = 8234,
                     kStringOrganizeCaption = 8235, kStringLayouts = 8236, kStringDelete = 8237;

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// The separator goes in only when the text already holds something, so no list starts or ends with
// a comma: two calls with "A" and "B" give "A, B".
void AppendEntry(std::string& text, const std::string& entry) {
  if (!text.empty()) text += ", ";
  text += entry;
}

// Adds both buttons to the dialog and returns their row without a parent; the caller has to add it
// to a layout, which then owns it. OK is the default button, so Enter presses it, and Cancel gives
// up auto-default so that it does not take that role when it has the focus.
QHBoxLayout* OkCancelRow(plat::Dialog& dialog) {
  auto* ok = dialog.AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  auto* cancel = dialog.AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL));
  cancel->setAutoDefault(false);
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

}  // namespace

// Walks the layout's packed little-endian blobs and turns each code into a label. Sort keys are
// described for view 0 too; only the column part differs there.
LayoutDescription DescribeLayout(const ColumnLayout& layout, ICatalogDatabase* database) {
  LayoutDescription d;
  CustomPageSetSlot labels;  // released when both texts are done
  auto label = [&](std::int32_t labelId) {
    std::string text;
    GetViewFieldLabel(&text, labelId, database, &labels);
    return text;
  };
  if (layout.view == 0) {
    d.columns = plat::LoadString(kStringThumbnails);
  } else {
    // Widths pair with codes by byte offset, so they are used only when both blobs have the same
    // size; otherwise the columns are listed without widths.
    const bool withWidths = layout.widths.size() == layout.codes.size();
    // The bound leaves out an incomplete last code: a blob of 10 bytes yields the codes at 0 and
    // 4, and its last 2 bytes are not read.
    for (std::size_t at = 0; at + 4 <= layout.codes.size(); at += 4) {
      const std::int32_t labelId = ListColumnLabelOfCode(plat::LoadLe32(layout.codes.data() + at));
      // Skipping moves the shared offset on as well, so the columns that follow still meet their
      // own widths.
      if (labelId == 0) continue;
      std::string entry = label(labelId);
      if (withWidths)
        entry += plat::FormatPlaceholders(plat::LoadString(kStringWidth),
                                          std::to_string(static_cast<std::int32_t>(plat::LoadLe32(layout.widths.data() + at))));
      AppendEntry(d.columns, entry);
    }
  }
  for (std::size_t at = 0; at + kSortKeyBytes <= layout.sortKeys.size(); at += kSortKeyBytes) {
    const std::int32_t labelId = ListColumnLabelOfCode(plat::LoadLe32(layout.sortKeys.data() + at));
    if (labelId == 0) continue;
    // A sort key holds its column code in the first 4 bytes and its direction in the next 4, where
    // any nonzero value means descending.
    const bool descending = plat::LoadLe32(layout.sortKeys.data() + at + 4) != 0;
    AppendEntry(d.sortKeys, label(labelId) + plat::LoadString(descending ? kStringDescending : kStringAscending));
  }
  return d;
}

// ---- Save layout ----

CSaveLayoutDlg::CSaveLayoutDlg(ICatalogDatabase* database, const ColumnLayout* layout, QWidget* parent)
    : plat::Dialog(kTemplateId, parent) {
  // The layout is read only here and no pointer to it is kept; the dialog works from the two
  // finished texts.
  if (layout) {
    const LayoutDescription d = DescribeLayout(*layout, database);
    columnsText = d.columns;
    sortText = d.sortKeys;
  }
}

void CSaveLayoutDlg::CreateControls() {
  SetWindowText(plat::LoadString(kStringSaveCaption));
  auto* name = AddControl<QLineEdit>(kIdcLayoutName);
  auto* columns = AddControl<QPlainTextEdit>(kIdcLayoutColumns);
  columns->setReadOnly(true);
  // Room for four lines of text plus 10 pixels: a line spacing of 16 gives 74.
  columns->setFixedHeight(columns->fontMetrics().lineSpacing() * 4 + 10);
  columns->setMinimumWidth(360);
  auto* sort = AddControl<QPlainTextEdit>(kIdcLayoutSortKeys);
  sort->setReadOnly(true);
  sort->setFixedHeight(sort->fontMetrics().lineSpacing() * 2 + 10);
  auto* form = new QFormLayout;
  auto* nameLabel = new QLabel(Text(kStringName), ControlParent());
  nameLabel->setBuddy(name);
  form->addRow(nameLabel, name);
  form->addRow(new QLabel(Text(kStringColumns), ControlParent()), columns);
  form->addRow(new QLabel(Text(kStringSortOrder), ControlParent()), sort);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(form, 1);
  outer->addLayout(OkCancelRow(*this));
}

// The fields are exchanged first, so on saving the check sees the name as just typed. An empty
// name fails the exchange with a message; when the controls are being filled, an empty name is
// accepted.
void CSaveLayoutDlg::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, kIdcLayoutName, name);
  plat::DDX_Text(dx, kIdcLayoutColumns, columnsText);
  plat::DDX_Text(dx, kIdcLayoutSortKeys, sortText);
  if (dx.saving() && name.empty()) {
    dx.PrepareControl(kIdcLayoutName);
    dx.Fail(plat::LoadString(kStringEnterName));
  }
}

// ---- Organize layouts ----

COrganizeLayoutsDlg::COrganizeLayoutsDlg(ColumnLayoutList* layouts, QWidget* parent)
    : plat::Dialog(kTemplateId, parent), layouts_(layouts) {}

void COrganizeLayoutsDlg::CreateControls() {
  SetWindowText(plat::LoadString(kStringOrganizeCaption));
  auto* list = new QListWidget(ControlParent());
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setMinimumSize(260, 200);
  RegisterControl(kIdcLayoutList, list);
  auto* remove = AddControl<QPushButton>(kIdcLayoutDelete, Text(kStringDelete));
  // Keeps Enter from deleting layouts when this button has the focus.
  remove->setAutoDefault(false);
  auto* label = new QLabel(Text(kStringLayouts), ControlParent());
  label->setBuddy(list);
  auto* side = new QVBoxLayout;
  side->addWidget(remove);
  side->addStretch(1);
  auto* middle = new QHBoxLayout;
  middle->addWidget(list, 1);
  middle->addLayout(side);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addWidget(label);
  outer->addLayout(middle, 1);
  outer->addLayout(OkCancelRow(*this));
  OnCommandId(kIdcLayoutDelete, [this] { DeleteSelected(); });
  // The dialog's widget is the context object, so the connection ends with it and the lambda is
  // not called afterwards.
  QObject::connect(list, &QListWidget::itemSelectionChanged, GetWidget(), [this] { UpdateDeleteButton(); });
}

plat::BOOL COrganizeLayoutsDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(kIdcLayoutList));
  if (list && layouts_) {
    list->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < layouts_->Count(); ++i) {
      ColumnLayout& layout = layouts_->At(i);
      auto* item = new QListWidgetItem(QString::fromStdString(layout.name.value_or(std::string())), list);
      // The row carries its layout's address, which DeleteSelected later passes to Remove. The
      // addresses of the remaining layouts must therefore stay valid while others are removed.
      item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&layout)));
    }
    list->setUpdatesEnabled(true);
  }
  // Sets the button's first state, as no selection change has to occur before the user acts.
  UpdateDeleteButton();
  return plat::TRUE;
}

void COrganizeLayoutsDlg::UpdateDeleteButton() {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(kIdcLayoutList));
  EnableDlgItem(kIdcLayoutDelete, list && !list->selectedItems().isEmpty());
}

void COrganizeLayoutsDlg::DeleteSelected() {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(kIdcLayoutList));
  if (!list) return;
  // Each removal shifts the rows below it, so the search starts again from the top. With rows 1
  // and 3 selected, row 1 goes first, the other is then found at row 2, and the next search finds
  // none and ends the loop.
  for (;;) {
    int row = -1;
    for (int i = 0; i < list->count() && row < 0; ++i)
      if (list->item(i)->isSelected()) row = i;
    if (row < 0) break;
    // takeItem hands the item over to the caller, so it is deleted here, after the layout's
    // address has been read from it.
    QListWidgetItem* item = list->takeItem(row);
    const auto* layout = reinterpret_cast<const ColumnLayout*>(item->data(Qt::UserRole).value<quintptr>());
    delete item;
    if (layouts_) layouts_->Remove(layout);
    changed = true;
  }
  UpdateDeleteButton();
  list->setFocus();
}

void COrganizeLayoutsDlg::OnOK() { EndDialog(plat::IDOK); }

// Deletions take effect at once and Cancel does not undo them, so after at least one the dialog
// still answers IDOK to tell the caller that the list changed. With nothing deleted it answers
// IDCANCEL.
void COrganizeLayoutsDlg::OnCancel() { EndDialog(changed ? plat::IDOK : plat::IDCANCEL); }

}  // namespace tarvik
