#pragma once
// A number box with step arrows beside it, as the option pages show their counts: the box holds
// the text (the page exchanges it as a number and checks its range on Apply), the arrows step it
// by one within the spin's range. A text that is no number steps from the spin's position.
#include <QHBoxLayout>

#include "plat/ui/dialog.h"
#include "vlmapi/step_arrows.h"

namespace vlmapi {

class COptionSpin : public CStepArrows {
 public:
  // Arrows under the dialog's widget, registered as spinId, stepping the edit registered as
  // editId (which must exist already).
  static COptionSpin* Create(plat::Dialog& dialog, int editId, int spinId);

  void SetRange(int lower, int upper);
  void SetPos(int position);
  int GetPos() const { return position_; }
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  // The edit and the arrows as one field.
  QHBoxLayout* Row() const;

 private:
  COptionSpin(plat::Dialog& dialog, int editId);
  void Step(int delta);

  plat::Dialog& dialog_;
  int editId_;
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
};

}  // namespace vlmapi
