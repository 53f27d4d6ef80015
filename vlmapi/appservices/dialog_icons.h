#pragma once
// The system icons that the small dialogs show in their icon label, drawn by the style.
#include "vlmapi/prompts.h"

class QLabel;

namespace vlmapi {

// Nothing for a null label.
void SetDialogIcon(QLabel* label, PromptLayout::Icon icon);

}  // namespace vlmapi
