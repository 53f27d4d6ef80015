// The scan review dialog: a thin Qt face over ScanReviewModel.
#include "medialib/scan_review_dlg.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/message_box.h"
#include "vlmimg/host_app.h"
#include "vlmimg/report_list_ctrl.h"

namespace vlmapi {
namespace {
constexpr plat::UINT kCaptionText = 8521;
constexpr plat::UINT kStatusFormatText = 8522;
constexpr plat::UINT kFileColumnText = 6436;
constexpr plat::UINT kTrackColumnText = 6437;
// CompareA: keep ignored words ("The", "A") in the names.
constexpr plat::DWORD kCompareKeepIgnoredWords = 1;

// fromStdString decodes the bytes as UTF-8, so the loaded text has to be in that encoding.
QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }
}  // namespace

class CScanReviewDlg::List : public vlmimg::CSortableReportListCtrl {
 public:
  explicit List(CScanReviewDlg* dialog) : dialog_(dialog) {}
  void GetCellText(int item, std::uintptr_t, int column, std::string& text) override {
    // CellText does no range check of its own, so a row beyond the model is stopped here and
    // leaves text as it came.
    if (item >= 0 && item < dialog_->model_.RowCount()) text = dialog_->model_.CellText(item, column);
  }
  int GetColumnAlign(int column) override { return column == 1 ? 1 : 0; }
  void OnSelectionChanged() override { dialog_->OnSelectionChanged(); }

 private:
  CScanReviewDlg* dialog_;
};

CScanReviewDlg::CScanReviewDlg(std::vector<MediaFileEntry>* files, int expected, tarvik::ICatalogDatabase* database,
                               QWidget* parent)
    : plat::Dialog(IDD_SCAN_REVIEW, parent), model_(files, expected), database_(database), list_(std::make_unique<List>(this)) {}

// Detaching comes first, while the model and the list object still exist; the members are
// destroyed only after this body.
CScanReviewDlg::~CScanReviewDlg() { list_->Detach(); }

void CScanReviewDlg::CreateControls() {
  SetWindowText(plat::LoadString(kCaptionText));
  auto* outer = new QVBoxLayout(GetWidget());
  auto* status = AddControl<QLabel>(IDC_SCAN_REVIEW_STATUS);
  outer->addWidget(status);
  auto* tree = AddControl<QTreeView>(IDC_SCAN_REVIEW_LIST);
  tree->setMinimumSize(420, 260);
  // The choice may take several files, so Ctrl and Shift clicks have to extend it.
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  outer->addWidget(tree, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  outer->addLayout(buttons);
}

plat::BOOL CScanReviewDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  statusFormat_ = plat::LoadString(kStatusFormatText);
  auto* tree = qobject_cast<QTreeView*>(GetDlgItem(IDC_SCAN_REVIEW_LIST));
  if (!tree) return plat::TRUE;
  // The layout has to be sized before the viewport width is read below.
  GetWidget()->adjustSize();
  const QFontMetrics metrics(GetWidget()->font());
  // The track column fits its heading or three digits, whichever is wider.
  const int w = std::max(metrics.horizontalAdvance(Text(kTrackColumnText)), metrics.horizontalAdvance(QStringLiteral("999")));
  // The lower bound, 420 - 4 = 416 here, keeps the columns usable when the viewport is still
  // narrow. With w = 40 and client = 416 the columns get 360 and 56, together exactly 416.
  const int client = std::max(tree->viewport()->width(), tree->minimumWidth() - 4);
  list_->InsertColumn(0, plat::LoadString(kFileColumnText), vlmimg::LVCFMT_LEFT, client - w - 16);
  list_->InsertColumn(1, plat::LoadString(kTrackColumnText), vlmimg::LVCFMT_RIGHT, w + 16);
  list_->EnsureSmallImageList();
  list_->Attach(tree);
  Refill();
  // The widget is the connection's context, so Qt drops the connection with it and the lambda's
  // pointer to the dialog is not used afterwards.
  QObject::connect(tree->header(), &QHeaderView::sectionClicked, GetWidget(), [this](int column) { SortByColumn(column); });
  // Needed explicitly, because notifications during Refill are ignored.
  UpdateStatus();
  return plat::TRUE;
}

void CScanReviewDlg::Refill() {
  // Selection notifications that arrive while the rows are rebuilt are not the user's, so
  // OnSelectionChanged drops them as long as this is set.
  filling_ = true;
  list_->DeleteAllItems();
  for (int row = 0; row < model_.RowCount(); ++row) {
    list_->InsertItem(row, model_.CellText(row, 0), static_cast<std::uintptr_t>(model_.FileOfRow(row)));
    if (model_.IsSelected(row)) list_->SetItemState(row, vlmimg::LVIS_SELECTED, vlmimg::LVIS_SELECTED);
  }
  filling_ = false;
}

// Copies the list's selection into the model. SetSelected turns each row into a file index through
// the current display order, so this must run while list and model still show the same order.
void CScanReviewDlg::ReadSelection() {
  for (int row = 0; row < list_->GetItemCount() && row < model_.RowCount(); ++row)
    model_.SetSelected(row, list_->GetItemState(row, vlmimg::LVIS_SELECTED) != 0);
}

int CScanReviewDlg::CompareNames(const std::string& a, const std::string& b) const {
  int result = 0;
  // The result counts only when the call succeeds; a failing comparison falls back to the same
  // rule as a missing database.
  if (database_ && plat::SUCCEEDED(database_->CompareA(a.c_str(), b.c_str(), kCompareKeepIgnoredWords, &result))) return result;
  return plat::CompareNoCase(a, b);
}

void CScanReviewDlg::SortByColumn(int column) {
  // Must come before the sort. If row 0 shows file 0 and the sort puts file 2 there, reading
  // afterwards would mark file 2 instead.
  ReadSelection();
  vlmimg::CWaitCursorScope wait;
  model_.ClickColumn(column, [this](const std::string& a, const std::string& b) { return CompareNames(a, b); });
  list_->SetSortColumn(model_.SortColumn(), model_.SortDescending() ? plat::TRUE : plat::FALSE);
  Refill();
}

void CScanReviewDlg::SelectRows(const std::vector<int>& rows) {
  for (int row = 0; row < list_->GetItemCount(); ++row) {
    const bool wanted = std::find(rows.begin(), rows.end(), row) != rows.end();
    // The last argument is the mask: a state of 0 under it clears the selection. Numbers in rows
    // that match no list row have no effect.
    list_->SetItemState(row, wanted ? vlmimg::LVIS_SELECTED : 0, vlmimg::LVIS_SELECTED);
  }
}

void CScanReviewDlg::OnSelectionChanged() {
  if (filling_ || updatePending_ || !IsCreated()) return;
  // One change of the selection can notify once per row; only the first posts a message, and the
  // status is worked out once for all of them.
  updatePending_ = true;
  PostMessage(kMsgUpdateStatus, 0, 0);
}

plat::LRESULT CScanReviewDlg::WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == kMsgUpdateStatus) {
    UpdateStatus();
    // Cleared only after the update, so a notification raised during it posts nothing further.
    updatePending_ = false;
    return 0;
  }
  return plat::Dialog::WindowProc(message, wParam, lParam);
}

void CScanReviewDlg::UpdateStatus() {
  ReadSelection();
  SetDlgItemText(IDC_SCAN_REVIEW_STATUS, model_.StatusText(statusFormat_));
  const bool enable = model_.CanAccept();
  // The focus moves before OK is disabled, since a disabled button cannot keep it and the keyboard
  // would be left without a target.
  if (!enable && GetWidget()->focusWidget() == GetDlgItem(plat::IDOK)) GotoDlgCtrl(plat::IDCANCEL);
  EnableDlgItem(plat::IDOK, enable ? plat::TRUE : plat::FALSE);
}

void CScanReviewDlg::OnOK() {
  // A posted update may still be waiting, so the button's state can lag behind the list. The
  // selection is read afresh and Accept tests it again; when it refuses, the dialog stays open.
  ReadSelection();
  if (model_.Accept()) EndDialog(plat::IDOK);
}

}  // namespace vlmapi
