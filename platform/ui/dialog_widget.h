#pragma once
// The Qt face of a Dialog: a QDialog that reports Escape and the close box to its owner instead
// of closing itself, and runs the modal loop. Private to the UI layer.
#include <QDialog>
#include <memory>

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
  // The way from the widget's controls to its owner. Controls hold this rather than the widget:
  // they still signal while QWidget's destructor deletes them, when the widget is no longer a
  // DialogWidget.
  struct OwnerLink {
    Dialog* owner = nullptr;
  };

  DialogWidget(Dialog* owner, QWidget* parent, bool child);
  ~DialogWidget() override;

  Dialog* Owner() const { return link_->owner; }
  std::shared_ptr<const OwnerLink> Link() const { return link_; }
  // Forgets the owner: from now on the widget and its controls call nothing of it.
  void Detach() { link_->owner = nullptr; }
  int RunModal();
  void EndModal(int result);
  void FocusFirstControl();

  void reject() override;
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::shared_ptr<OwnerLink> link_;
  bool child_;
  bool ended_ = false;
};

}  // namespace plat
