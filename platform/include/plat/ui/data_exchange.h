#pragma once
// Data exchange between a dialog's members and its controls, both ways. DoDataExchange calls the
// DDX_ helpers in order; a DDV_ helper right after a DDX_ checks the value just taken. A failure
// while saving shows its message (through MessageBox, so tests can script it), puts the focus on
// the control that failed and ends the exchange: UpdateData answers FALSE and members after the
// failing one keep their old values. A DDV_ check runs on the value its DDX_ already stored, so
// that member holds the refused value until the user corrects it; text that is no number never
// reaches its member.
#include <optional>
#include <string>

#include <QWidget>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

class Dialog;

// Ids of the exchange's messages in the language library.
inline constexpr UINT IDS_PARSE_INT = 0xF110;        // "Please enter an integer."
inline constexpr UINT IDS_PARSE_INT_RANGE = 0xF112;  // "... between %1 and %2."
inline constexpr UINT IDS_PARSE_UINT = 0xF117;       // "Please enter a positive integer."
inline constexpr UINT IDS_PARSE_STRING_SIZE = 0xF114;  // "... no more than %1 characters."

class PLAT_API DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saveAndValidate);

  Dialog& dialog() const { return dialog_; }
  bool saving() const { return saving_; }
  // The control of the next exchange; remembered so that a failure can focus it. Null (and no
  // exchange happens) for an id the dialog does not have.
  QWidget* PrepareControl(int id);
  QWidget* lastControl() const { return last_; }
  // Shows the message (a language-library text already formatted), focuses the last control and
  // ends the exchange.
  [[noreturn]] void Fail(const std::string& message);

 private:
  Dialog& dialog_;
  bool saving_;
  QWidget* last_ = nullptr;
};

// Thrown by Fail; UpdateData catches it.
struct DataExchangeFailure {};

// Integer text as the dialogs read it: optional blanks, an optional sign, decimal digits, optional
// blanks; nothing else, and the value must fit. Unsigned refuses a minus sign.
PLAT_API std::optional<int> ParseDialogInt(const std::string& text);
PLAT_API std::optional<UINT> ParseDialogUInt(const std::string& text);
PLAT_API void DDX_Text(DataExchange& dx, int id, std::string& value);
PLAT_API void DDX_Text(DataExchange& dx, int id, int& value);
PLAT_API void DDX_Text(DataExchange& dx, int id, UINT& value);
// Check boxes: 0, 1 or 2 (indeterminate; loading 2 makes the box a three-state one).
PLAT_API void DDX_Check(DataExchange& dx, int id, int& value);
// Radio buttons from firstId on, one group of consecutive ids: the index of the checked one, -1
// for none.
PLAT_API void DDX_Radio(DataExchange& dx, int firstId, int& value);
// Combo boxes: the selected index (-1 none), or the text (loading selects the first item that
// begins with it, without regard to case, or sets an editable combo's text).
PLAT_API void DDX_CBIndex(DataExchange& dx, int id, int& value);
PLAT_API void DDX_CBString(DataExchange& dx, int id, std::string& value);
// List boxes (QListWidget): the current row, -1 none.
PLAT_API void DDX_LBIndex(DataExchange& dx, int id, int& value);

// Checks of the value the previous DDX_ took (saving only; loading sets an edit's length limit).
PLAT_API void DDV_MinMaxInt(DataExchange& dx, int value, int minValue, int maxValue);
PLAT_API void DDV_MinMaxUInt(DataExchange& dx, UINT value, UINT minValue, UINT maxValue);
// Characters, not bytes: a user's text is counted the way it was typed.
PLAT_API void DDV_MaxChars(DataExchange& dx, const std::string& value, int maxChars);

}  // namespace plat
