#pragma once
// The Qt face of a Dialog: a QDialog that reports Escape and the close box to its owner instead
// of closing itself, and runs the modal loop. Private to the UI layer.
#include <QDialog>

#include "plat/ui/dialog.h"

namespace plat {

struct DialogAccess {
  static void Cancel(Dialog& dialog);
  static void DrawItem(Dialog& dialog, DRAWITEMSTRUCT& item);
  static void MeasureItem(Dialog& dialog, MEASUREITEMSTRUCT& item);
  static void Notify(Dialog& dialog, int id, UINT code, QWidget* control);
};

class DialogWidget : public QDialog {
 public:
  DialogWidget(Dialog* owner, QWidget* parent, bool child);

  Dialog* Owner() const { return owner_; }
  // Forgets the owner: from now on the widget calls nothing of it.
  void Detach() { owner_ = nullptr; }
  int RunModal();
  void EndModal(int result);
  void FocusFirstControl();

  void reject() override;
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Dialog* owner_;
  bool child_;
  bool ended_ = false;
};

}  // namespace plat
