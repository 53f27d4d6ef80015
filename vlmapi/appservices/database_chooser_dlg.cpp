// The database chooser's view: its layout, fonts and image buttons, the window mapping it
// publishes, and the clicks it hands to DatabaseChooserModel.
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "appservices/api_log.h"
#include "plat/resources/resources.h"
#include "plat/sync/named_mutex.h"
#include "plat/ui/message_box.h"
#include "vlmapi/database_chooser_dlg.h"
#include "vlmimg/image_button.h"
#include "vlmimg/image_list.h"

namespace vlmapi {
namespace {

// Texts of our own layout.
constexpr plat::UINT kCaptionText = 7823;
constexpr plat::UINT kTitleText = 7824;
constexpr plat::UINT kNewCaptionText = 7825;
constexpr plat::UINT kNewDescriptionText = 7826;
constexpr plat::UINT kOpenCaptionText = 7827;
constexpr plat::UINT kOpenDescriptionText = 7828;
constexpr plat::UINT kRestoreCaptionText = 7829;
constexpr plat::UINT kRestoreDescriptionText = 7830;
constexpr plat::UINT kNewButtonText = 7831;
constexpr plat::UINT kOpenButtonText = 7832;
constexpr plat::UINT kRestoreButtonText = 7833;
constexpr plat::UINT kSearchButtonText = 7834;
constexpr int kButtonWidth = 120;

// fromStdString reads the resource text as UTF-8.
QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

// The array position links a button to its control id in CreateControls and to its picture in
// OnInitDialog. Both places must follow this order.
struct CDatabaseChooserDlg::View {
  // New, Open, Search, Restore.
  std::array<vlmimg::CImageButton, 4> buttons;
};

CDatabaseChooserDlg::CDatabaseChooserDlg(QWidget* parent)
    : plat::Dialog(kChooserTemplate, parent), view_(std::make_unique<View>()) {}

// The image buttons let go of their push buttons here, while the base dialog still exists; its
// destructor runs only after this body.
CDatabaseChooserDlg::~CDatabaseChooserDlg() {
  for (auto& button : view_->buttons) button.Detach();
}

// Builds the controls first, then attaches the image buttons and binds the commands, because
// Attach looks the push buttons up by id. Fonts and pictures follow in OnInitDialog.
void CDatabaseChooserDlg::CreateControls() {
  QWidget* w = GetWidget();
  SetWindowText(plat::LoadString(kCaptionText));
  auto* outer = new QVBoxLayout(w);
  outer->setContentsMargins(16, 14, 16, 12);
  outer->setSpacing(10);

  auto* title = AddControl<QLabel>(kChooserTitleId);
  title->setText(Text(kTitleText));
  outer->addWidget(title);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(2);
  struct Choice {
    int captionId;
    plat::UINT captionText;
    plat::UINT descriptionText;
    int buttonId;
    plat::UINT buttonText;
  };
  const Choice choices[] = {
      {kChooserNewCaptionId, kNewCaptionText, kNewDescriptionText, kChooserNewId, kNewButtonText},
      {kChooserOpenCaptionId, kOpenCaptionText, kOpenDescriptionText, kChooserOpenId, kOpenButtonText},
      {kChooserRestoreCaptionId, kRestoreCaptionText, kRestoreDescriptionText, kChooserRestoreId, kRestoreButtonText},
  };
  // Each choice takes three grid rows: the caption at row, the description at row + 1 and a 12
  // pixel gap at row + 2. The choices therefore start at rows 0, 3 and 6, and each button spans
  // the first two rows of its choice.
  int row = 0;
  for (const Choice& c : choices) {
    auto* caption = AddControl<QLabel>(c.captionId);
    caption->setText(Text(c.captionText));
    auto* description = new QLabel(Text(c.descriptionText), w);
    description->setWordWrap(true);
    auto* button = AddControl<QPushButton>(c.buttonId);
    button->setText(Text(c.buttonText));
    button->setMinimumWidth(kButtonWidth);
    grid->addWidget(caption, row, 0);
    grid->addWidget(description, row + 1, 0);
    grid->addWidget(button, row, 1, 2, 1, Qt::AlignVCenter);
    grid->setRowMinimumHeight(row + 2, 12);
    row += 3;
  }
  // Only the text column grows with the window; the button column keeps its width.
  grid->setColumnStretch(0, 1);
  outer->addLayout(grid);
  outer->addStretch(1);

  auto* bottom = new QHBoxLayout;
  auto* search = AddControl<QPushButton>(kChooserSearchId);
  search->setText(Text(kSearchButtonText));
  // The search has no action; a button that does nothing when pressed is shown greyed.
  search->setEnabled(false);
  bottom->addWidget(search);
  bottom->addStretch(1);
  auto* cancel = AddControl<QPushButton>(plat::IDCANCEL);
  cancel->setText(QString::fromStdString(plat::LoadString(plat::IDS_BUTTON_BASE_CANCEL)));
  bottom->addWidget(cancel);
  outer->addLayout(bottom);
  w->setMinimumWidth(480);

  // Must list the ids in the order of View::buttons, since one index runs over both arrays.
  const int ids[] = {kChooserNewId, kChooserOpenId, kChooserSearchId, kChooserRestoreId};
  for (std::size_t i = 0; i < view_->buttons.size(); ++i) {
    view_->buttons[i].Attach(qobject_cast<QPushButton*>(GetDlgItem(ids[i])));
  }
  // A command is passed to Run as a member pointer, so the three buttons share one path for making
  // the model and closing the dialog.
  OnCommandId(kChooserNewId, [this] { Run(&DatabaseChooserModel::OnNew); });
  OnCommandId(kChooserOpenId, [this] { Run(&DatabaseChooserModel::OnOpen); });
  OnCommandId(kChooserRestoreId, [this] { Run(&DatabaseChooserModel::OnRestore); });
  OnCommandId(kChooserSearchId, [] {});
}

// Publishing at creation lets another process find the chooser; the caller's mutex is released
// only once the id is in place.
void CDatabaseChooserDlg::OnWidgetCreated() {
  // A failed publication is only logged. The mutex is released below in either case, so a process
  // waiting for it is not held up by the failure.
  if (!mapping_.Publish(GetWidget(), kBrowserMappingName)) {
    qCWarning(lcApi) << "chooser: the window mapping could not be published";
  }
  if (publishMutex && !plat::ReleaseMutex(publishMutex)) {
    qCWarning(lcApi) << "chooser: the publish mutex was not ours to release";
  }
}

// A reader holding the mutex keeps a valid id: the mapping goes only after the mutex is ours again.
void CDatabaseChooserDlg::OnWidgetDestroying() {
  // Takes back the mutex that OnWidgetCreated released, waiting as long as a reader needs. It is
  // not released here, so the caller that passed it in owns it again once the dialog is gone.
  if (publishMutex) plat::WaitForSingleObject(publishMutex, plat::INFINITE);
  mapping_.Close();
  systemPort_.reset();  // its dialogs were parented to this widget
}

plat::BOOL CDatabaseChooserDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  // Restore shows the same picture as Open, and Search (index 2) gets none.
  const QImage newImage = vlmimg::LoadPictureResource("BITMAP", kNewButtonBitmap);
  const QImage openImage = vlmimg::LoadPictureResource("BITMAP", kOpenButtonBitmap);
  view_->buttons[0].SetImage(vlmimg::CImageButton::kCustomImage, &newImage);
  view_->buttons[1].SetImage(vlmimg::CImageButton::kCustomImage, &openImage);
  view_->buttons[3].SetImage(vlmimg::CImageButton::kCustomImage, &openImage);

  QFont font = GetWidget()->font();
  // QFontInfo reports the real pixel height, while QFont::pixelSize() gives -1 for a font that was
  // set in points.
  const ChooserFontSizes sizes = ComputeChooserFontSizes(QFontInfo(font).pixelSize());
  font.setFamily(QStringLiteral("Arial"));
  font.setBold(true);
  QFont captionFont = font;
  captionFont.setPixelSize(sizes.caption);
  QFont titleFont = font;
  titleFont.setPixelSize(sizes.title);
  GetDlgItem(kChooserTitleId)->setFont(titleFont);
  for (int id : {kChooserNewCaptionId, kChooserOpenCaptionId, kChooserRestoreCaptionId}) {
    GetDlgItem(id)->setFont(captionFont);
  }
  GetDlgItem(kChooserNewId)->setFocus();
  // By the Windows dialog convention FALSE says that the focus has been set here, so the default
  // focus does not replace it.
  return plat::FALSE;
}

// Runs one command on a model made for this click, so the model carries nothing from one click to
// the next. A port set in port_ wins; otherwise the system port is made on first use and kept
// until the widget goes.
void CDatabaseChooserDlg::Run(ChooserOutcome (DatabaseChooserModel::*command)()) {
  if (!port_ && !systemPort_) systemPort_ = MakeSystemChooserPort(GetWidget());
  DatabaseChooserModel model(port_ ? *port_ : *systemPort_);
  ChooserOutcome outcome = (model.*command)();
  // Result 0 means cancelled or failed with the user already told: the chooser stays open for
  // another try.
  if (outcome.result == 0) return;
  // Path and message are stored before the dialog ends, because the caller reads them from this
  // object after DoModal returns.
  path = std::move(outcome.path);
  message = std::move(outcome.message);
  EndDialog(outcome.result);
}

}  // namespace vlmapi
