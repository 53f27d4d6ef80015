// The About box: the texts from the program's version record, the maker's links and the
// components button.
#include "about_dlg.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "player_ids.h"
#include "popup_menu.h"
#include "vlmapi/components_dlg.h"
#include "vlmimg/hyperlink.h"
#include "vlmimg/version_info.h"

namespace player {

namespace {

constexpr plat::UINT kComponentsString = 8729, kWebLinkString = 8730, kMailLinkString = 8731,
                     kNoVersionString = 8732;

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

AboutTexts AboutTexts::FromRecord(const std::string& productVersion, const std::string& productName,
                                  const std::string& legalCopyright) {
  AboutTexts texts;
  int n[4] = {};
  if (std::sscanf(productVersion.c_str(), "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]) == 4)
    texts.version = plat::FormatPlaceholders(plat::LoadString(CPlayerAboutDlg::kVersionString), std::to_string(n[0]),
                                             std::to_string(n[1]), std::to_string(n[2]), std::to_string(n[3]));
  texts.productName = productName;
  texts.legalNotice = plat::FormatPlaceholders(plat::LoadString(CPlayerAboutDlg::kLegalNoticeString), legalCopyright);
  return texts;
}

// Defined here so that the header needs only the forward declaration. The constructor and
// destructor must therefore stay in this file, where unique_ptr can see the complete type.
struct CPlayerAboutDlg::View {
  vlmimg::CHyperLink web;
  vlmimg::CHyperLink mail;
};

CPlayerAboutDlg::CPlayerAboutDlg(QWidget* parent) : plat::Dialog(kTemplateId, parent), view_(std::make_unique<View>()) {}

// The body runs before view_ and the base class are destroyed, so both links are detached while
// the dialog's base part still exists.
CPlayerAboutDlg::~CPlayerAboutDlg() {
  view_->web.Detach();
  view_->mail.Detach();
}

void CPlayerAboutDlg::CreateControls() {
  SetWindowText(CommandTitle(ID_ABOUT));
  auto* product = AddControl<QLabel>(kProductNameId);
  QFont bold = product->font();
  bold.setBold(true);
  // Scales whatever size the label's font has: 10 points become 13.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  product->setFont(bold);
  // This text remains visible when the record yields no four-part version, because OnInitDialog
  // then leaves the control alone.
  AddControl<QLabel>(kVersionId, Text(kNoVersionString));
  auto* legal = AddControl<QLabel>(kLegalNoticeId);
  auto* fixed = AddControl<QLabel>(kFixedTextId);
  fixed->setWordWrap(true);
  auto* cleared = AddControl<QLabel>(kClearedTextId);
  cleared->setWordWrap(true);
  auto* web = AddControl<QLabel>(kWebLinkId, Text(kWebLinkString));
  auto* mail = AddControl<QLabel>(kMailLinkId, Text(kMailLinkString));
  auto* components = AddControl<QPushButton>(kComponentsId, Text(kComponentsString));
  // Qt makes push buttons in a QDialog auto-default, so Enter would press this one while it has
  // the focus. With that off, Enter goes to OK.
  components->setAutoDefault(false);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  ok->setDefault(true);

  auto* texts = new QVBoxLayout;
  texts->addWidget(product);
  texts->addWidget(GetDlgItem(kVersionId));
  texts->addWidget(legal);
  texts->addSpacing(8);
  texts->addWidget(fixed);
  texts->addWidget(cleared);
  auto* links = new QHBoxLayout;
  links->addWidget(web);
  links->addSpacing(16);
  links->addWidget(mail);
  links->addStretch(1);
  texts->addLayout(links);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(components);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(texts);
  outer->addSpacing(8);
  outer->addLayout(buttons);
  GetWidget()->setMinimumWidth(380);

  // The links need their labels to exist first; their addresses follow in OnInitDialog.
  view_->web.Attach(web);
  view_->mail.Attach(mail);
  OnCommandId(kComponentsId, [this] { OnComponents(); });
}

// Relies on CreateControls having made the controls and attached the links. versionRecordPath is
// read here, so a caller has to set it before the dialog is initialised.
plat::BOOL CPlayerAboutDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  SetDlgItemText(kFixedTextId, plat::LoadString(kFixedTextString));
  SetDlgItemText(kClearedTextId, std::string());
  view_->mail.SetURL(kMailAddress);
  view_->web.SetURL(kWebAddress);
  {
    const vlmimg::CVersionInfo info(versionRecordPath.empty() ? nullptr : versionRecordPath.c_str());
    const AboutTexts texts = AboutTexts::FromRecord(info.GetProductVersion(), info.GetProductName(), info.GetLegalCopyright());
    // Only the version is conditional; the name and the notice below replace their controls' text
    // even when empty.
    if (texts.version) SetDlgItemText(kVersionId, *texts.version);
    SetDlgItemText(kProductNameId, texts.productName);
    SetDlgItemText(kLegalNoticeId, texts.legalNotice);
  }
  return plat::TRUE;
}

void CPlayerAboutDlg::OnComponents() { vlmapi::ShowComponentsDlg(GetWidget()); }

std::string CPlayerAboutDlg::WebLinkUrl() const { return view_->web.GetURL(); }
std::string CPlayerAboutDlg::MailLinkUrl() const { return view_->mail.GetURL(); }

}  // namespace player
