/*
 * Handles edit notifications for a property page. A change asks OnFieldChanged whether the control
 * needs repainting, and a focus gain posts a message whose handler, registered in the constructor,
 * selects the control's text. UpdatePageData transfers the data and refreshes the sheet's tabs
 * after a successful save.
 */
#include "vlmapi/v_property_page.h"

#include <QPlainTextEdit>
#include <QTextEdit>

#include "plat/ui/control_messages.h"
#include "plat/ui/property_sheet.h"

namespace vlmapi {

namespace {

bool IsMultiLine(const QWidget* control) {
  return qobject_cast<const QTextEdit*>(control) || qobject_cast<const QPlainTextEdit*>(control);
}

}  // namespace

CVPropertyPage::CVPropertyPage(plat::UINT templateId, plat::UINT captionId)
    : plat::PropertyPage(templateId, captionId) {
  OnMessage(plat::VLM_MSG_SELECT_ALL,
            [this](plat::WPARAM wParam, plat::LPARAM lParam) { return OnSelectAllText(wParam, lParam); });
}

CVPropertyPage::~CVPropertyPage() = default;

plat::BOOL CVPropertyPage::OnFieldChanged(QWidget*, plat::UINT) { return plat::FALSE; }

plat::BOOL CVPropertyPage::HasContent() { return plat::FALSE; }

plat::BOOL CVPropertyPage::UpdatePageData(plat::BOOL save) {
  plat::BOOL ok = UpdateData(save);
  // The tabs' content marks follow the data, whoever paints them.
  if (ok && save && GetSheet() && GetSheet()->GetTabControl()) GetSheet()->GetTabControl()->update();
  return ok;
}

plat::DWORD CVPropertyPage::SetPageFlags(plat::DWORD clear, plat::DWORD set) {
  // Clearing comes first, so a bit present in both masks ends up set.
  flags_ = (flags_ & ~clear) | set;
  return flags_;
}

plat::BOOL CVPropertyPage::OnCommand(plat::WPARAM wParam, plat::LPARAM lParam) {
  auto* control = reinterpret_cast<QWidget*>(lParam);
  const plat::UINT code = plat::HIWORD(wParam);
  if (code == plat::EN_CHANGE || code == plat::CBN_EDITCHANGE) {
    if (OnFieldChanged(control, plat::LOWORD(wParam)) && control) control->update();
  } else if (code == plat::EN_SETFOCUS && control) {
    bool keep = (flags_ & kKeepEditSelection) != 0 || IsMultiLine(control) ||
                plat::SendControlMessage(control, plat::VLM_MSG_KEEP_SELECTION, 0, 0) == 1;
    // Posting lets the event that brought the focus finish first; a click would otherwise place
    // the caret and undo the selection.
    if (!keep) PostMessage(plat::VLM_MSG_SELECT_ALL, 0, lParam);
  }
  return plat::PropertyPage::OnCommand(wParam, lParam);
}

plat::LRESULT CVPropertyPage::OnSelectAllText(plat::WPARAM, plat::LPARAM lParam) {
  auto* control = reinterpret_cast<QWidget*>(lParam);
  // The message was posted: by now the control may be gone, so only a live control of this page
  // is touched.
  if (!IsOwnControl(control)) return 0;
  plat::SendControlMessage(control, plat::EM_SETSEL, 0, -1);
  // Ends a mouse grab still in force, as a drag in progress could change the selection just made.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  return 0;
}

}  // namespace vlmapi
