/*
 * Shows prompts that the user can silence for good. ShowPromptOnceText first looks in the host's
 * profile for a mark under the prompt's id; without one it fills a CPromptDlg and runs it, or
 * passes it to an installed responder instead. PromptLayoutForType turns the message box type into
 * buttons, icon and results, and the dialog consults it both when it opens and when it closes. A
 * ticked box writes the mark, and ResetPrompts removes all marks. The responder is the only state
 * kept in memory, guarded by a mutex.
 */
#include "vlmapi/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <mutex>

#include "appservices/api_log.h"
#include "appservices/dialog_icons.h"
#include "plat/registry/app_profile.h"
#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/lang_enabled_app.h"

namespace vlmapi {

namespace {

constexpr const char kPromptSection[] = "Messages";
constexpr const char kSharedProfile[] = "Tarvik";
constexpr plat::UINT kProgramTitle = 0xE000;
// "Do not show this message again".
constexpr plat::UINT kDontShowAgainText = 7700;

std::mutex g_responderLock;
PromptResponder g_responder;

// Returns a copy, so the lock is free again before the responder runs. Calling it under the lock
// would deadlock a responder that itself calls SetPromptResponder.
PromptResponder CurrentResponder() {
  std::lock_guard lock(g_responderLock);
  return g_responder;
}

// Prompt 7700, say, is stored as "Prompt-7700". Marks already saved are found by this name, so
// changing the form would bring silenced prompts back.
std::string PromptEntry(plat::UINT promptId) { return "Prompt-" + std::to_string(promptId); }

std::string HostCaption() {
  if (vlmimg::IHostApp* host = GetHostApp()) {
    std::string name = host->Profile().GetAppName();
    if (!name.empty()) return name;
  }
  return plat::LoadString(kProgramTitle);
}

std::string TextOr(plat::UINT id, const char* fallback) {
  std::string text = plat::LoadString(id);
  return text.empty() ? fallback : text;
}

}  // namespace

// The low four bits choose the buttons and the next four the icon. Type 0x24 splits into 4, Yes
// and No, and 0x20, the question icon. Button values other than 0 and 4 give OK and Cancel, and
// unlisted icon values give the information icon.
PromptLayout PromptLayoutForType(plat::UINT type) {
  PromptLayout layout;
  switch (type & 0x0F) {
    case 0:
      layout.buttons = PromptLayout::Buttons::OkOnly;
      // The lone button stands where Cancel would; Escape or the close box mean the same as it.
      layout.secondResult = plat::IDOK;
      break;
    case 4:
      layout.buttons = PromptLayout::Buttons::YesNo;
      layout.firstResult = plat::IDYES;
      layout.secondResult = plat::IDNO;
      break;
    default:
      layout.buttons = PromptLayout::Buttons::OkCancel;
      break;
  }
  switch (type & 0xF0) {
    case plat::MB_ICONHAND: layout.icon = PromptLayout::Icon::Hand; break;
    case plat::MB_ICONQUESTION: layout.icon = PromptLayout::Icon::Question; break;
    case plat::MB_ICONEXCLAMATION: layout.icon = PromptLayout::Icon::Exclamation; break;
    case plat::MB_ICONASTERISK: layout.icon = PromptLayout::Icon::Asterisk; break;
    default: layout.icon = PromptLayout::Icon::Information; break;
  }
  return layout;
}

// A null caption becomes an empty one. Only the low byte of the type is kept, which drops flags
// such as the choice of default button.
CPromptDlg::CPromptDlg(QWidget* parent, const char* caption, plat::UINT type)
    : plat::Dialog(IDD_PROMPT, parent), caption(caption ? caption : ""), type(type & 0xFF) {}

CPromptDlg::~CPromptDlg() = default;

void CPromptDlg::CreateControls() {
  QWidget* w = GetWidget();
  auto* icon = AddControl<QLabel>(IDC_PROMPT_ICON);
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  auto* text = AddControl<QLabel>(IDC_PROMPT_TEXT);
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  text->setMinimumWidth(340);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* box = AddControl<QCheckBox>(IDC_DONT_SHOW_AGAIN, QString::fromStdString(TextOr(kDontShowAgainText, "")));
  auto* ok = AddControl<QPushButton>(plat::IDOK);
  auto* cancel = AddControl<QPushButton>(plat::IDCANCEL);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(8);
  top->addWidget(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(box);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(w);
  outer->addLayout(top, 1);
  outer->addSpacing(6);
  outer->addLayout(buttons);
}

plat::BOOL CPromptDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  SetWindowText(caption);
  const PromptLayout layout = PromptLayoutForType(type);
  SetDialogIcon(qobject_cast<QLabel*>(GetDlgItem(IDC_PROMPT_ICON)), layout.icon);
  SetDlgItemText(IDC_PROMPT_TEXT, message);
  // Only the captions change: the buttons keep the ids IDOK and IDCANCEL, and OnOK and OnCancel
  // turn them into IDYES and IDNO through the layout.
  if (layout.buttons == PromptLayout::Buttons::YesNo) {
    SetDlgItemText(plat::IDOK, TextOr(IDS_PROMPT_YES, "&Yes"));
    SetDlgItemText(plat::IDCANCEL, TextOr(IDS_PROMPT_NO, "&No"));
  } else {
    SetDlgItemText(plat::IDOK, TextOr(plat::IDS_BUTTON_BASE_OK, "OK"));
    SetDlgItemText(plat::IDCANCEL, TextOr(plat::IDS_BUTTON_BASE_CANCEL, "Cancel"));
  }
  // A single button: the layout keeps its right end, so hiding Cancel leaves OK in its place.
  if (layout.buttons == PromptLayout::Buttons::OkOnly) ShowDlgItem(plat::IDCANCEL, plat::SW_HIDE);
  GotoDlgCtrl(plat::IDOK);
  return plat::FALSE;
}

void CPromptDlg::DoDataExchange(plat::DataExchange& dx) { plat::DDX_Check(dx, IDC_DONT_SHOW_AGAIN, dontShowAgain); }

void CPromptDlg::OnOK() {
  UpdateData(plat::TRUE);
  EndDialog(PromptLayoutForType(type).firstResult);
}

void CPromptDlg::OnCancel() {
  // The tick is read on this path too, because No, and Escape on a prompt with a lone OK, also
  // arrive here and can silence the prompt.
  UpdateData(plat::TRUE);
  EndDialog(PromptLayoutForType(type).secondResult);
}

plat::BOOL IsPromptSilenced(plat::UINT promptId) {
  vlmimg::IHostApp* host = GetHostApp();
  if (!host) return plat::FALSE;
  return host->Profile().GetProfileInt(kPromptSection, PromptEntry(promptId).c_str(), 0) != 0;
}

int ShowPromptOnceText(const char* text, plat::UINT promptId, plat::UINT type) {
  if (IsPromptSilenced(promptId)) return plat::IDOK;
  CPromptDlg dialog(nullptr, HostCaption().c_str(), type);
  dialog.message = text ? text : "";
  PromptResponder responder = CurrentResponder();
  const int result = responder ? responder(dialog) : static_cast<int>(dialog.DoModal());
  // Cancel leaves the prompt active even with the box ticked, whereas No counts as an answer and
  // is stored. If the mark cannot be written, the answer is still returned and the prompt simply
  // appears again.
  if (result != plat::IDCANCEL && dialog.dontShowAgain) {
    vlmimg::IHostApp* host = GetHostApp();
    if (!host || !host->Profile().WriteProfileInt(kPromptSection, PromptEntry(promptId).c_str(), 1)) {
      qCWarning(lcApi) << "prompt" << promptId << "could not be silenced: no host profile to write to";
    }
  }
  return result;
}

int ShowPromptOnce(plat::UINT stringId, plat::UINT type) {
  // The string id doubles as the prompt id, so prompts sharing a text are silenced together. The
  // loaded string lives until the call returns, and so outlasts the dialog.
  return ShowPromptOnceText(plat::LoadString(stringId).c_str(), stringId, type);
}

void ResetPrompts() {
  vlmimg::IHostApp* host = GetHostApp();
  if (!host) return;
  plat::AppProfile& profile = host->Profile();
  // A null entry deletes the section's key; a missing key is fine either way.
  profile.WriteProfileString(kPromptSection, nullptr, nullptr);
  // While this object lives, the profile works under the shared name, so the same deletion now
  // clears the marks kept there. The host's own section has to be cleared before it.
  plat::ScopedProfileName shared(profile, kSharedProfile);
  profile.WriteProfileString(kPromptSection, nullptr, nullptr);
}

// Returns the responder that was installed before, so a caller can put it back later. An empty one
// brings the real dialogs back.
PromptResponder SetPromptResponder(PromptResponder responder) {
  std::lock_guard lock(g_responderLock);
  std::swap(g_responder, responder);
  return responder;
}

}  // namespace vlmapi
