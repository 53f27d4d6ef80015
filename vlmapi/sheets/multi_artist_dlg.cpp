// The multiple-artist dialog: the grid of names and joiners above a preview of the joined text.
#include "multi_artist_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "multi_artist_list.h"
#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/lookup_value_provider.h"

namespace vlmapi {

namespace {

// These ids are local to this dialog: CreateControls registers the grid and the preview under
// them, and OnInitDialog and UpdatePreview find the controls again by the same numbers.
constexpr plat::UINT IDD_MULTI_ARTIST = 137;
constexpr int IDC_ARTIST_LIST = 2427;
constexpr int IDC_ARTIST_PREVIEW = 2470;
constexpr plat::UINT IDS_MULTI_ARTIST_TITLE = 5705;
constexpr plat::UINT IDS_MULTI_ARTIST_PREVIEW = 5706;

// Fixed layout: a list wide enough for a long name beside a joiner word, about eight rows high.
constexpr int kListWidth = 460;
constexpr int kListHeight = 190;

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

// Holds the grid with its rows and a pointer back to the dialog. The rows are the dialog's one
// copy of the value: the setters append to them, the grid edits them in place, and the getters
// build their texts from them at each call.
class CMultiArtistDlg::Impl {
 public:
  // The lambdas reach through the dialog only when they run. While this constructor runs, the
  // dialog's impl_ is still unset, so the list may store the callbacks here but must not call
  // them.
  explicit Impl(CMultiArtistDlg* dialog)
      : list([dialog] { dialog->impl_->UpdatePreview(); },
             [dialog]() -> ILookupValueProvider* { return FindLookupValueProvider(dialog->GetWidget()); }),
        dialog(dialog) {}

  // Does nothing while the preview label does not exist, so a change of the rows before the
  // controls are created is harmless.
  void UpdatePreview() {
    // Names come from the catalog and the user: plain text, never markup.
    if (auto* preview = qobject_cast<QLabel*>(dialog->GetDlgItem(IDC_ARTIST_PREVIEW)))
      preview->setText(QString::fromStdString(DisplayArtistsText(list.rows)));
  }

  CMultiArtistList list;
  CMultiArtistDlg* dialog;
};

CMultiArtistDlg::CMultiArtistDlg(QWidget* parent)
    : plat::Dialog(IDD_MULTI_ARTIST, parent), impl_(std::make_unique<Impl>(this)) {}

CMultiArtistDlg::~CMultiArtistDlg() = default;

// Adds to the rows already there and clears nothing. Fill the dialog before it runs: SetUp appends
// the blank entry row and tells the grid the row count at that moment, so rows pushed later would
// follow the blank one uncounted.
void CMultiArtistDlg::SetStoredValue(const std::string& stored) { AppendStoredArtists(impl_->list.rows, stored); }

void CMultiArtistDlg::AddName(const std::string& name) { impl_->list.rows.push_back({name, {}}); }

// Rows without a name do not count, so "Ann" plus the blank entry row gives FALSE.
plat::BOOL CMultiArtistDlg::HasSeveralNames() const {
  return CountArtists(impl_->list.rows) > 1 ? plat::TRUE : plat::FALSE;
}

std::string CMultiArtistDlg::GetDisplayText() const { return DisplayArtistsText(impl_->list.rows); }
std::string CMultiArtistDlg::GetStoredValue() const { return StoredArtistsText(impl_->list.rows); }
std::string CMultiArtistDlg::GetFirstName() const { return FirstArtist(impl_->list.rows); }

void CMultiArtistDlg::CreateControls() {
  QWidget* w = ControlParent();
  auto* tree = AddControl<QTreeView>(IDC_ARTIST_LIST);
  tree->setFixedSize(kListWidth, kListHeight);
  auto* previewCaption = new QLabel(Text(IDS_MULTI_ARTIST_PREVIEW), w);
  auto* preview = AddControl<QLabel>(IDC_ARTIST_PREVIEW);
  preview->setTextFormat(Qt::PlainText);
  preview->setWordWrap(true);
  preview->setFrameShape(QFrame::StyledPanel);
  preview->setFrameShadow(QFrame::Sunken);
  // Room for two lines of text, plus 8 pixels for the 3 pixel margin above and below and the
  // frame: a font 16 pixels high gives 40.
  preview->setMinimumHeight(2 * preview->fontMetrics().height() + 8);
  preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  preview->setMargin(3);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  ok->setDefault(true);
  auto* cancel = AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(w);
  outer->addWidget(tree);
  outer->addSpacing(4);
  outer->addWidget(previewCaption);
  outer->addWidget(preview);
  outer->addSpacing(6);
  outer->addLayout(buttons);
  outer->setSizeConstraint(QLayout::SetFixedSize);
}

plat::BOOL CMultiArtistDlg::OnInitDialog() {
  SetWindowText(plat::LoadString(IDS_MULTI_ARTIST_TITLE));
  auto* tree = static_cast<QTreeView*>(GetDlgItem(IDC_ARTIST_LIST));
  const int scrollBar = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
  // The columns must fit inside the frame: with a frame of 1 pixel the list gets 460 - 2 = 458,
  // from which SetUp takes off the scroll bar.
  impl_->list.SetUp(tree, this, kListWidth - 2 * tree->frameWidth(), scrollBar);
  // Filling the rows through the setters does not call the change callback, so the first preview
  // is drawn here.
  impl_->UpdatePreview();
  return plat::Dialog::OnInitDialog();
}

// Nothing is copied in or out, as the grid works on the rows themselves. Cancel therefore does not
// restore them, and the result is meaningful only after IDOK.
void CMultiArtistDlg::DoDataExchange(plat::DataExchange& dx) {
  plat::Dialog::DoDataExchange(dx);
  // OK (also Ctrl+Enter from inside a cell) takes the cell being typed in with it.
  if (dx.saving()) impl_->list.CommitEdit();
}

}  // namespace vlmapi
