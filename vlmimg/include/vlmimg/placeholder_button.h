#pragma once
// A format edit with a small button that pops up a menu of placeholder tokens; the chosen token
// replaces the edit's selection (or goes in at the caret). The tokens and their captions (string
// ids of the language library) come from the caller's table, kept alive while attached.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vlmimg/export.h"
#include "vlmimg/image_button.h"
#include "vlmimg/ui_types.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace vlmimg {

// Asks a single-line edit whether the page base class should leave its selection alone when it
// gains the focus; the placeholder edit answers 1 (through plat::SendControlMessage).
inline constexpr UINT VLM_MSG_KEEP_SELECTION = 0x523;

struct PlaceholderEntry {
  const char* token;  // null: a separator
  UINT captionId;
};

class VLMIMG_API CPlaceholderButton {
 public:
  static constexpr int kImagePair = 3;

  CPlaceholderButton(QWidget* owner, UINT editId, UINT buttonId);
  ~CPlaceholderButton();
  CPlaceholderButton(const CPlaceholderButton&) = delete;
  CPlaceholderButton& operator=(const CPlaceholderButton&) = delete;

  // Finds the edit and the button among the owner's controls by id.
  void Attach(const PlaceholderEntry* table, int rows);
  void Attach(const PlaceholderEntry* table, int rows, QLineEdit* edit, QPushButton* button);
  // Sets the text only when it differs, so an unchanged text sends no change notification.
  void SetText(const char* text);
  void GetText(std::string& text) const;

  // One menu line per row, command id = row + 1: caption, a tab and the token with "&" doubled;
  // an empty string for a separator.
  std::vector<std::string> MenuLines() const;
  void ShowMenu();
  // Replaces the edit's selection with the token of command `command` (1-based); nothing for a
  // separator, 0 (cancelled) or an id out of range. The edit gets the focus either way.
  void ChooseCommand(int command);

  // Replaces the pop-up menu (tests): answers the chosen command, 0 for none.
  using MenuRunner = std::function<int(const std::vector<std::string>& lines)>;
  static void SetMenuRunner(MenuRunner runner);

 private:
  QWidget* owner_;
  UINT editId_, buttonId_;
  const PlaceholderEntry* table_ = nullptr;
  int rows_ = 0;
  CImageButton button_;
  struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmimg
