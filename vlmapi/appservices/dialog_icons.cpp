/*
 * Shows a prompt's icon in a dialog label by mapping the icon kind to one of the style's standard
 * message box icons and drawing it at the style's own message box size.
 */
#include "appservices/dialog_icons.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

namespace vlmapi {

namespace {

QStyle::StandardPixmap StandardIcon(PromptLayout::Icon icon) {
  switch (icon) {
    case PromptLayout::Icon::Hand: return QStyle::SP_MessageBoxCritical;
    case PromptLayout::Icon::Question: return QStyle::SP_MessageBoxQuestion;
    case PromptLayout::Icon::Exclamation: return QStyle::SP_MessageBoxWarning;
    case PromptLayout::Icon::Asterisk:
    case PromptLayout::Icon::Information: break;
  }
  // Asterisk and Information share this icon, and so would a value outside the enum.
  return QStyle::SP_MessageBoxInformation;
}

}  // namespace

void SetDialogIcon(QLabel* label, PromptLayout::Icon icon) {
  if (!label) return;
  QStyle* style = label->style();
  const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, label);
  label->setPixmap(style->standardIcon(StandardIcon(icon), nullptr, label).pixmap(size, size));
  // Pins the label to the icon's size, so the layout cannot stretch it.
  label->setFixedSize(size, size);
  // Tests and assistive tools read which icon is shown from here.
  label->setProperty("dialogIcon", static_cast<int>(icon));
}

}  // namespace vlmapi
