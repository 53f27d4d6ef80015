/*
 * Stacks an up and a down button that pass steps of +1 and -1 to onStep, again and again while
 * held.
 */
#include "vlmapi/step_arrows.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace vlmapi {

CStepArrows::CStepArrows(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (auto [arrow, delta] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
    auto* button = new QToolButton(this);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(16, 11);
    // onStep is looked up at each click, so it can be set after construction; while empty, clicks
    // do nothing.
    QObject::connect(button, &QToolButton::clicked, this, [this, d = delta] {
      if (onStep) onStep(d);
    });
    column->addWidget(button);
  }
}

}  // namespace vlmapi
