// The dialog in which the user picks one of several CDDB matches for a disc.
#include "vlmapi/cddb_match_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"

namespace vlmapi {
namespace {

enum : plat::UINT {
  IDS_CDDB_MATCH_TITLE = 7972,
  IDS_CDDB_MATCH_PROMPT = 7973,
  IDS_CDDB_MATCH_AUTO = 7974,
  IDS_CDDB_MATCH_LINE = 7975,           // artist / title (category)
  IDS_CDDB_MATCH_LINE_NO_ARTIST = 7976,  // title (category)
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

// A match without an artist gets its own template, so the line does not begin with an empty name
// and a leftover separator. The argument lists follow the orders noted beside the two ids; a
// changed template order has to be matched here.
std::string CddbMatchLine(const CddbMatch& match) {
  if (match.artist.empty()) {
    return plat::FormatPlaceholders(plat::LoadString(IDS_CDDB_MATCH_LINE_NO_ARTIST), {match.title, match.category});
  }
  return plat::FormatPlaceholders(plat::LoadString(IDS_CDDB_MATCH_LINE), {match.artist, match.title, match.category});
}

// The choice is kept as a plain pointer, read when the list is filled and written in OnOK, so it
// must outlive the dialog. Null is accepted and gives an empty list.
CCddbMatchDlg::CCddbMatchDlg(CddbMatchChoice* choice, plat::BOOL allowAuto, QWidget* parent)
    : plat::Dialog(IDD_CDDB_MATCH, parent), choice_(choice), allowAuto_(allowAuto) {
  SetWindowText(plat::LoadString(IDS_CDDB_MATCH_TITLE));
  // A selection change enables OK; a double click on a line chooses it.
  OnNotifyCode(IDC_CDDB_MATCH_LIST, plat::LBN_SELCHANGE, [this] { UpdateOkButton(); });
  OnNotifyCode(IDC_CDDB_MATCH_LIST, plat::LBN_DBLCLK, [this] {
    if (CurrentRow() >= 0) OnOK();
  });
}

CCddbMatchDlg::~CCddbMatchDlg() = default;

void CCddbMatchDlg::CreateControls() {
  auto* outer = new QVBoxLayout(GetWidget());
  auto* prompt = new QLabel(Text(IDS_CDDB_MATCH_PROMPT), GetWidget());
  prompt->setWordWrap(true);
  outer->addWidget(prompt);
  auto* list = AddControl<QListWidget>(IDC_CDDB_MATCH_LIST);
  // The row is the match's index: the list keeps the order the server gave.
  list->setSortingEnabled(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setMinimumSize(420, 160);
  prompt->setBuddy(list);
  outer->addWidget(list, 1);
  outer->addWidget(AddControl<QCheckBox>(IDC_CDDB_MATCH_AUTO, Text(IDS_CDDB_MATCH_AUTO)));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  outer->addSpacing(6);
  outer->addLayout(buttons);
}

// The first match is selected in advance, so a plain OK takes the server's first answer. With no
// matches nothing is selected and CurrentRow gives -1.
plat::BOOL CCddbMatchDlg::OnInitDialog() {
  if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_CDDB_MATCH_LIST))) {
    list->clear();
    if (choice_ && choice_->matches) {
      for (plat::UINT i = 0; i < choice_->count; ++i) {
        list->addItem(QString::fromStdString(CddbMatchLine(choice_->matches[i])));
      }
    }
    if (list->count() > 0) list->setCurrentRow(0);
  }
  EnableDlgItem(IDC_CDDB_MATCH_AUTO, allowAuto_ ? plat::TRUE : plat::FALSE);
  const plat::BOOL focus = plat::Dialog::OnInitDialog();
  // Called directly because an empty list never reports a selection change, and OK would otherwise
  // keep its initial state.
  UpdateOkButton();
  return focus;
}

// Loading always shows the stored tick. Saving reads the box only when the automatic choice is
// allowed; otherwise the result is forced to off, even if the stored tick was on and is still
// shown in the disabled box.
void CCddbMatchDlg::DoDataExchange(plat::DataExchange& dx) {
  if (!dx.saving() || allowAuto_) {
    int ticked = autoTicked_ ? 1 : 0;
    plat::DDX_Check(dx, IDC_CDDB_MATCH_AUTO, ticked);
    autoTicked_ = ticked == 1 ? plat::TRUE : plat::FALSE;
  } else {
    autoTicked_ = plat::FALSE;
  }
}

void CCddbMatchDlg::OnOK() {
  const int row = CurrentRow();
  if (row < 0) return;  // OK is disabled without a selection; Enter does nothing then either
  // The row is stored only after the exchange succeeds, so a refused one leaves the caller's
  // choice untouched and the dialog open.
  if (!UpdateData(plat::TRUE)) return;
  selected_ = row;
  if (choice_) choice_->chosen = row;
  EndDialog(plat::IDOK);
}

int CCddbMatchDlg::CurrentRow() const {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_CDDB_MATCH_LIST));
  // Qt can keep a current row that is not selected, so the selection is tested first and the row
  // read after it.
  if (!list || list->selectedItems().isEmpty()) return -1;
  return list->currentRow();
}

void CCddbMatchDlg::UpdateOkButton() { EnableDlgItem(plat::IDOK, CurrentRow() >= 0 ? plat::TRUE : plat::FALSE); }

}  // namespace vlmapi
