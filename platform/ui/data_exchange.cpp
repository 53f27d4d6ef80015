/*
 * Copies values between dialog controls and variables, in the direction that `saving()` gives for
 * the whole pass. The DDX functions fetch their control through PrepareControl, which also
 * remembers it, and leave the variable alone if the control is missing. The DDV functions check a
 * value and act on the remembered control, so each must come right after the DDX call for the same
 * field. Bad input ends the pass through Fail, which throws DataExchangeFailure.
 */
#include "plat/ui/data_exchange.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <cctype>
#include <climits>

#include "plat/text/format.h"
#include "plat/ui/dialog.h"
#include "plat/ui/message_box.h"
#include "ui_text.h"

namespace plat {

using ui_detail::UiText;

namespace {

// Digits with an optional sign, surrounded by blanks; the magnitude as unsigned 64-bit.
struct ParsedNumber {
  bool negative = false;
  unsigned long long magnitude = 0;
};

// Accepts text such as " -12 " and nothing else around the digits. The sign is kept apart from the
// magnitude so that the signed and unsigned callers can apply their own limits.
std::optional<ParsedNumber> ParseNumber(const std::string& text) {
  size_t i = 0;
  auto blank = [&](size_t k) { return k < text.size() && std::isspace(static_cast<unsigned char>(text[k])); };
  while (blank(i)) ++i;
  ParsedNumber number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    number.magnitude = number.magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    // Checked after each digit, so the magnitude is at most 32 bits wide before the next
    // multiplication and can't overflow 64 bits.
    if (number.magnitude > 0xFFFFFFFFull) return std::nullopt;
    ++i;
    ++digits;
  }
  while (blank(i)) ++i;
  // Refuses blank text, a lone sign and trailing characters as in "12a".
  if (digits == 0 || i != text.size()) return std::nullopt;
  return number;
}

// Counts UTF-16 units, so a character outside the basic plane counts as two.
int CountChars(const std::string& utf8) { return static_cast<int>(QString::fromStdString(utf8).size()); }

}  // namespace

std::optional<int> ParseDialogInt(const std::string& text) {
  auto number = ParseNumber(text);
  if (!number) return std::nullopt;
  if (number->negative) {
    // The negative side reaches one further: -2147483648 is valid, and it is negated as long long
    // because 2147483648 doesn't fit an int.
    if (number->magnitude > static_cast<unsigned long long>(INT_MAX) + 1) return std::nullopt;
    return static_cast<int>(-static_cast<long long>(number->magnitude));
  }
  if (number->magnitude > static_cast<unsigned long long>(INT_MAX)) return std::nullopt;
  return static_cast<int>(number->magnitude);
}

std::optional<UINT> ParseDialogUInt(const std::string& text) {
  auto number = ParseNumber(text);
  // "-0" passes as zero; other negative numbers are refused.
  if (!number || (number->negative && number->magnitude != 0)) return std::nullopt;
  return static_cast<UINT>(number->magnitude);
}

DataExchange::DataExchange(Dialog& dialog, bool saveAndValidate) : dialog_(dialog), saving_(saveAndValidate) {}

QWidget* DataExchange::PrepareControl(int id) {
  last_ = dialog_.GetDlgItem(id);
  return last_;
}

// Never returns, which is why callers may use their parsed value right after the failure test. The
// focus is set after the message box has closed, and the text is selected ready to be retyped.
void DataExchange::Fail(const std::string& message) {
  if (!message.empty()) AfxMessageBox(message, MB_ICONEXCLAMATION);
  if (last_) {
    last_->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(last_)) edit->selectAll();
  }
  throw DataExchangeFailure{};
}

void DDX_Text(DataExchange& dx, int id, std::string& value) {
  QWidget* control = dx.PrepareControl(id);
  if (!control) return;
  if (dx.saving()) {
    value = GetControlText(control);
  } else {
    SetControlText(control, value);
  }
}

void DDX_Text(DataExchange& dx, int id, int& value) {
  QWidget* control = dx.PrepareControl(id);
  if (!control) return;
  if (!dx.saving()) {
    SetControlText(control, std::to_string(value));
    return;
  }
  auto parsed = ParseDialogInt(GetControlText(control));
  if (!parsed) dx.Fail(UiText(IDS_PARSE_INT, "Please enter an integer."));
  // Reached only with a parsed number, so on bad input the variable keeps its old value.
  value = *parsed;
}

void DDX_Text(DataExchange& dx, int id, UINT& value) {
  QWidget* control = dx.PrepareControl(id);
  if (!control) return;
  if (!dx.saving()) {
    SetControlText(control, std::to_string(value));
    return;
  }
  auto parsed = ParseDialogUInt(GetControlText(control));
  if (!parsed) dx.Fail(UiText(IDS_PARSE_UINT, "Please enter a positive integer."));
  value = *parsed;
}

// A value outside 0 to 2 is shown as unchecked.
void DDX_Check(DataExchange& dx, int id, int& value) {
  if (!dx.PrepareControl(id)) return;
  if (dx.saving()) {
    value = dx.dialog().IsDlgButtonChecked(id);
  } else {
    dx.dialog().CheckDlgButton(id, value < 0 || value > 2 ? BST_UNCHECKED : value);
  }
}

// The group is the run of buttons with consecutive ids from `firstId`; the first id that isn't a
// button ends it, so the ids must have no gaps. With buttons 100 to 102, value 1 checks 101, while
// -1 or 3 passes 0 in place of a button id. Saving gives -1 if none is checked.
void DDX_Radio(DataExchange& dx, int firstId, int& value) {
  if (!dx.PrepareControl(firstId)) return;
  Dialog& dialog = dx.dialog();
  int count = 0;
  while (qobject_cast<QAbstractButton*>(dialog.GetDlgItem(firstId + count))) ++count;
  if (dx.saving()) {
    value = -1;
    for (int i = 0; i < count; ++i) {
      if (dialog.IsDlgButtonChecked(firstId + i)) value = i;
    }
  } else {
    dialog.CheckRadioButton(firstId, firstId + count - 1, value >= 0 && value < count ? firstId + value : 0);
  }
}

void DDX_CBIndex(DataExchange& dx, int id, int& value) {
  auto* combo = qobject_cast<QComboBox*>(dx.PrepareControl(id));
  if (!combo) return;
  if (dx.saving()) {
    value = combo->currentIndex();
  } else {
    // An index out of range clears the selection.
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
  }
}

void DDX_CBString(DataExchange& dx, int id, std::string& value) {
  auto* combo = qobject_cast<QComboBox*>(dx.PrepareControl(id));
  if (!combo) return;
  if (dx.saving()) {
    value = combo->currentText().toStdString();
    return;
  }
  QString text = QString::fromStdString(value);
  int found = -1;
  for (int i = 0; i < combo->count() && found < 0 && !text.isEmpty(); ++i) {
    // The first item that starts with the text wins, ignoring case, so "app" finds "Apple". Empty
    // text is never searched for, as it would match the first item.
    if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) found = i;
  }
  // An editable box shows the text itself, whether or not an item matches; otherwise no match
  // clears the selection.
  if (combo->isEditable()) {
    combo->setEditText(text);
  } else {
    combo->setCurrentIndex(found);
  }
}

void DDX_LBIndex(DataExchange& dx, int id, int& value) {
  auto* list = qobject_cast<QListWidget*>(dx.PrepareControl(id));
  if (!list) return;
  if (dx.saving()) {
    value = list->currentRow();
  } else {
    list->setCurrentRow(value >= 0 && value < list->count() ? value : -1);
  }
}

// Checks only while saving, so a value out of range can still be loaded into the dialog.
void DDV_MinMaxInt(DataExchange& dx, int value, int minValue, int maxValue) {
  if (!dx.saving() || (value >= minValue && value <= maxValue)) return;
  std::string pattern = UiText(IDS_PARSE_INT_RANGE, "Please enter an integer between %1 and %2.");
  dx.Fail(FormatPlaceholders(pattern, std::to_string(minValue), std::to_string(maxValue)));
}

void DDV_MinMaxUInt(DataExchange& dx, UINT value, UINT minValue, UINT maxValue) {
  if (!dx.saving() || (value >= minValue && value <= maxValue)) return;
  std::string pattern = UiText(IDS_PARSE_INT_RANGE, "Please enter an integer between %1 and %2.");
  dx.Fail(FormatPlaceholders(pattern, std::to_string(minValue), std::to_string(maxValue)));
}

// While loading, it limits typing in the line edit that was prepared last; while saving, it checks
// the length of the value itself, which also covers controls without such a limit.
void DDV_MaxChars(DataExchange& dx, const std::string& value, int maxChars) {
  if (!dx.saving()) {
    if (auto* edit = qobject_cast<QLineEdit*>(dx.lastControl())) edit->setMaxLength(maxChars);
    return;
  }
  if (CountChars(value) <= maxChars) return;
  std::string pattern = UiText(IDS_PARSE_STRING_SIZE, "Please enter no more than %1 characters.");
  dx.Fail(FormatPlaceholders(pattern, std::to_string(maxChars)));
}

}  // namespace plat
