/*
 * A click on the arrows reaches Step through the onStep callback set in the constructor; Step
 * picks a starting value, adds the delta, clamps it and writes the text back to the edit. Typing
 * does not move position_, so GetPos gives the last value set, clamped or stepped to.
 */
#include "options/option_spin.h"

#include <algorithm>

#include "plat/ui/data_exchange.h"

namespace vlmapi {

COptionSpin::COptionSpin(plat::Dialog& dialog, int editId)
    : CStepArrows(dialog.GetWidget()), dialog_(dialog), editId_(editId) {
  onStep = [this](int delta) { Step(delta); };
}

COptionSpin* COptionSpin::Create(plat::Dialog& dialog, int editId, int spinId) {
  auto* spin = new COptionSpin(dialog, editId);
  dialog.RegisterControl(spinId, spin);
  return spin;
}

void COptionSpin::SetRange(int lower, int upper) {
  lower_ = std::min(lower, upper);
  upper_ = std::max(lower, upper);
  position_ = std::clamp(position_, lower_, upper_);
}

void COptionSpin::SetPos(int position) { position_ = std::clamp(position, lower_, upper_); }

QHBoxLayout* COptionSpin::Row() const {
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  row->addWidget(dialog_.GetDlgItem(editId_), 1);
  row->addWidget(const_cast<COptionSpin*>(this));
  return row;
}

void COptionSpin::Step(int delta) {
  // From the typed number when there is one, so the arrows continue what the user typed.
  const std::optional<int> typed = plat::ParseDialogInt(dialog_.GetDlgItemText(editId_));
  // With a range of 1 to 100, a typed 500 counts as 100, so one step down gives 99.
  const int from = typed ? std::clamp(*typed, lower_, upper_) : position_;
  position_ = std::clamp(from + delta, lower_, upper_);
  dialog_.SetDlgItemText(editId_, std::to_string(position_));
}

}  // namespace vlmapi
