#include "dialog_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace plat {

DialogWidget::DialogWidget(Dialog* owner, QWidget* parent, bool child)
    : QDialog(parent, Qt::Dialog), link_(std::make_shared<OwnerLink>(OwnerLink{owner})), child_(child) {
  if (child) {
    // QDialog turns an empty window type into Qt::Dialog, which would make a page a window of
    // its own beside its sheet; only clearing the type after construction embeds it.
    setWindowFlags(Qt::Widget);
    setAutoFillBackground(true);
  }
}

// A widget that dies with its parent, without its owner's teardown, loses its controls (and their
// focus) only after this body: the owner hears nothing from a widget that is going.
DialogWidget::~DialogWidget() { Detach(); }

int DialogWidget::RunModal() {
  // EndDialog may already have run inside OnInitDialog.
  if (ended_) return result();
  setModal(true);
  return exec();
}

void DialogWidget::EndModal(int result) {
  ended_ = true;
  setResult(result);
  done(result);
}

void DialogWidget::FocusFirstControl() {
  if (QWidget* first = nextInFocusChain(); first && first != this && isAncestorOf(first)) {
    first->setFocus(Qt::TabFocusReason);
  }
}

// Escape, the close box and Qt's own reject all mean the user's Cancel, which the dialog decides.
void DialogWidget::reject() {
  if (Dialog* owner = Owner()) {
    DialogAccess::Cancel(*owner);
  } else {
    QDialog::reject();
  }
}

void DialogWidget::accept() {
  if (Dialog* owner = Owner()) {
    DialogAccess::Notify(*owner, IDOK, BN_CLICKED, nullptr);
  } else {
    QDialog::accept();
  }
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
  if (child_) {
    // A page's keys belong to its sheet (Escape cancels the sheet, Enter presses its default).
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  if (Dialog* owner = Owner(); owner && !ended_ && !child_) {
    event->ignore();
    DialogAccess::Cancel(*owner);
    return;
  }
  // Ending closes the widget as well; QDialog's own handler would take that for a reject.
  event->accept();
}

}  // namespace plat
