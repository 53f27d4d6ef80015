// A failed save through the settings accessor, told as the disc sheet tells it.
#include "vlmapi/save_failure.h"

#include <string>

#include "plat/com/error_info.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/error_text.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

std::string SaveFailureText(plat::HRESULT cause) {
  std::string reason;
  GetErrorText(cause, &reason);
  return plat::FormatPlaceholders(plat::LoadString(IDS_COMMIT_FAILED), reason);
}

void SaySaveFailed(QWidget* parent, plat::HRESULT cause) {
  // The window's own title, as the disc sheet's message carries the sheet's.
  const std::string caption = parent ? parent->window()->windowTitle().toStdString() : std::string();
  plat::MessageBox(parent, SaveFailureText(cause), caption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

CSettingsApply::CSettingsApply(CSettingsRecord* settings) : settings_(settings) {
  if (settings_) mark_ = settings_->Mark();
}

bool CSettingsApply::CommitOrSay(QWidget* parent) {
  if (!settings_) return true;
  const plat::HRESULT hr = settings_->Commit();
  if (plat::SUCCEEDED(hr)) return true;
  const plat::HRESULT cause = plat::TakeErrorCause(hr);
  // Not what the user confirmed: a Cancel now must leave nothing of it in the shared accessor.
  settings_->RollBackTo(mark_);
  SaySaveFailed(parent, cause);
  return false;
}

}  // namespace vlmapi
