#pragma once
// The edit control for one packed date, its date dialog and their data exchange.
//
// CDateComboBox is a companion of an editable QComboBox of a dialog: the user types a date
// (ParseDateText reads it) or presses the drop button (or Alt+Down, F4) to pick one in
// CDateEntryDlg; the list itself never drops down. Value 0 shows the empty text (grey) while the
// control is enabled, value 1 the special text (grey) that stands for "the values differ".
//
// Make the combo with Create (or Attach one that is already editable) BEFORE registering it
// with the dialog, so that the dialog hears its edits:
//   combo_.Create(ControlParent());            // or combo_.Attach(existingEditableCombo)
//   RegisterControl(IDC_..., combo_.Combo());
// The companion does not own the widget; the widget may go first (the dialog's teardown) and the
// companion then does nothing. DDX_DateCombo finds the companion of a control by its id.
//
// The text rules (what is shown, what a commit makes of a text, focus and grey text) and the
// conversions to and from time_t are in DateComboRules.
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "plat/types.h"
#include "plat/ui/dialog.h"
#include "vlmapi/date_entry_model.h"
#include "vlmapi/date_parse.h"
#include "vlmapi/export.h"

class QComboBox;

namespace plat {
class DataExchange;
}

namespace vlmapi {

namespace DateComboRules {
// The text shown for a value: the special text for 1, the date for other non-zero values, and
// for 0 the empty text while enabled or "" while disabled.
VLMAPI_API std::string TextForValue(plat::DWORD value, bool enabled, const std::string& specialText,
                                    const std::string& emptyText);
// What a commit makes of a text: "" and the empty text give 0, the special text 1 (both
// compared exactly), anything else what ParseDateText makes of it; nullopt when it is no date.
VLMAPI_API std::optional<plat::DWORD> CommitValue(const std::string& text, plat::DWORD flags,
                                                  const std::string& specialText, const std::string& emptyText);
// The text once the control gains the focus (the empty text is cleared so the user can type) and
// once it loses it (an empty text shows the empty text again).
VLMAPI_API std::string TextOnFocusIn(const std::string& text, const std::string& emptyText);
VLMAPI_API std::string TextOnFocusOut(const std::string& text, const std::string& emptyText);
// Whether a text is drawn grey: a non-empty text that is the special or the empty text.
VLMAPI_API bool IsGreyText(const std::string& text, const std::string& specialText, const std::string& emptyText);

// A packed date as a time: 1 gives -1, a value without a year (0, bare years) 0, any other the
// local midnight of its day (1 when there is none); a date without a real month (a year, or a
// part of the year) gives 1 January. A range gives its start.
VLMAPI_API std::time_t PackedToTime(plat::DWORD packed);
// A time as a packed date: -1 gives 1, 0 gives 0, any other its local day when the year is
// 1901 to 2155, else 0.
VLMAPI_API plat::DWORD TimeToPacked(std::time_t time);
}  // namespace DateComboRules

class VLMAPI_API CDateComboBox {
 public:
  static constexpr const char* kClassName = "CDateComboBox";

  // value 0, flags 0, no title, the empty text of the language library (string 6890).
  CDateComboBox();
  virtual ~CDateComboBox();
  CDateComboBox(const CDateComboBox&) = delete;
  CDateComboBox& operator=(const CDateComboBox&) = delete;

  // Makes an editable combo box under `parent` and attaches to it.
  QComboBox* Create(QWidget* parent);
  // Attaches to an existing combo box (made editable when it is not) and shows the value.
  void Attach(QComboBox* combo);
  // Leaves the widget as it is (its text stays).
  void Detach();
  QComboBox* Combo() const;
  // The companion attached to a widget, or null.
  static CDateComboBox* FromWidget(const QWidget* widget);

  // Stores the value, shows its text (TextForValue) and clears the edited flag.
  void SetDate(plat::DWORD packed);
  // Takes the typed text into the value when it was edited since the value was set. FALSE (value,
  // text and edited flag unchanged) when the text is no date.
  plat::BOOL CommitText();
  // Opens the date dialog for this control; on OK the value and text follow the dialog and the
  // owner hears CBN_EDITCHANGE.
  void ShowDateDialog();

  plat::DWORD value = 0;           // the packed date; 0 none, 1 the special value
  plat::DWORD flags = 0;           // kDateNoRange, kDateFullDate, kDateShowToday
  plat::UINT titleId = 0;          // the dialog's title by string id; 0 = titleText
  std::string titleText;           // the dialog's title when titleId is 0
  plat::BOOL edited = plat::FALSE; // typed into since the value was last set
  std::string specialText;         // stands for value 1
  std::string emptyText;           // shown for value 0 while enabled
  plat::BOOL dialogOpen = plat::FALSE;
  plat::BOOL notifying = plat::FALSE;  // set while the control tells its owner of a change

 protected:
  // Runs the dialog; a derived control may show it otherwise.
  virtual plat::INT_PTR RunDateDialog(class CDateEntryDlg& dialog);

 private:
  class Filter;
  friend class Filter;
  void ShowText(const std::string& text);
  void UpdateGrey();
  void OnEdited();
  void OnFocusChange(bool in);

  QPointer<QComboBox> combo_;
  QPointer<Filter> filter_;
};

// The date dialog: one date or, unless kDateNoRange, a range; kDateFullDate asks for a complete
// date, kDateShowToday adds a button that takes today's date.
class VLMAPI_API CDateEntryDlg : public plat::Dialog {
 public:
  CDateEntryDlg(plat::DWORD packed, const std::string& title, plat::DWORD flags, QWidget* parent = nullptr);
  ~CDateEntryDlg() override;

  plat::DWORD value;       // in and out
  std::string title;       // the window title; empty keeps the dialog's own
  plat::BOOL rangeShown = plat::FALSE;  // the range part has been shown
  plat::DWORD flags;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  struct Parts;
  DateEntryState ReadState() const;
  void ApplyState(const DateEntryState& state, bool withEnd);
  void ShowRangePart();
  void OnRangeClicked();
  void OnMonthChanged(int monthId, int dayId);
  void OnSpin(int dayId, int delta);
  void OnToday();
  std::unique_ptr<Parts> parts_;
};

// Exchange of a control's date with a member. Saving commits the typed text; text that is no
// date shows message 5730 (full date required) or 5726 and fails on that control. Loading shows
// the value. A control without a date companion is left alone.
VLMAPI_API void DDX_DateCombo(plat::DataExchange& dx, int id, plat::DWORD& packed);
// The same with a time_t member (DateComboRules::PackedToTime / TimeToPacked).
VLMAPI_API void DDX_DateComboTime(plat::DataExchange& dx, int id, std::time_t& time);

}  // namespace vlmapi
