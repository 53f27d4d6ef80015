#pragma once
// The editable combo box that offers the values of one field — the values the catalog stores or a
// user list — and completes what the user types from them.
//
// The list fills lazily: 40 ms after the control gets the focus, when the list drops down, or
// when a page calls Fill. The values come from the nearest ancestor that is an
// ILookupValueProvider (the property sheet). A long fill lets the UI thread handle its events at
// most every 100 ms, so the user can go on typing (completion then waits for the end of the fill);
// leaving the edit interrupts the fill and keeps its progress, and the next fill resumes with the
// values not yet listed. The list is kept sorted ignoring case.
//
// The combo box may be destroyed by an event handled during its own fill: Fill notices and
// touches nothing of it afterwards.
#include <QTimer>
#include <cstdint>
#include <functional>

#include "plat/types.h"
#include "vlmapi/enum_abort_callback.h"
#include "vlmapi/export.h"
#include "vlmapi/flat_combo_box.h"

namespace vlmapi {

class CLookupComboBox;

// The edit child: typing completes, Backspace and Delete keep the typed text in step.
class VLMAPI_API CLookupComboBoxEdit : public CFlatComboEdit {
 public:
  static constexpr const char* kClassName = "CLookupComboBoxEdit";
  explicit CLookupComboBoxEdit(CLookupComboBox* owner);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  CLookupComboBox* LookupOwner() const;
};

class VLMAPI_API CLookupComboBox : public CFlatComboBox {
 public:
  static constexpr const char* kClassName = "CLookupComboBox";
  // State bits in the flags word, besides those of CAutoComboBox.
  static constexpr plat::DWORD kFilledBit = 0x2;
  static constexpr plat::DWORD kFillingBit = 0x10000;
  static constexpr plat::DWORD kTypedWhileFillingBit = 0x20000;
  static constexpr int kFillTimerId = 291;
  static constexpr int kFillDelayMs = 40;

  // An empty, unfilled, editable combo box for the field (0 = no values), flat painting off
  // (a page that wants the flat look turns it on), its list never widened.
  explicit CLookupComboBox(plat::DWORD fieldCode, QWidget* parent = nullptr);
  ~CLookupComboBox() override;

  // Fills the list unless it is filled or filling; TRUE when values came (or the field has
  // none to come). A fill that was interrupted leaves the list unfilled, to resume next time.
  plat::BOOL Fill();
  // Back to the start: no timer, no progress, an empty list (the edit keeps its text), unfilled.
  void Reset();
  // Asks the provider for the values; TRUE when it found any. `abort` may be null.
  virtual plat::BOOL EnumValues(tarvik::IEnumAbortCallback* abort);

  plat::DWORD FieldCode() const { return fieldCode_; }
  void SetFieldCode(plat::DWORD code) { fieldCode_ = code; }
  // The text the user typed, in the user's own letter case.
  const QString& Typed() const { return typed_; }
  // The progress of an interrupted fill; -1 and -1 when there is none.
  int FillTotal() const { return total_; }
  int FillAdded() const { return added_; }
  bool IsFilled() const { return (flags & kFilledBit) != 0; }
  bool IsFilling() const { return (flags & kFillingBit) != 0; }
  bool FillTimerPending() const { return fillTimer_.isActive(); }
  // The first item that begins with `text` exactly; -1 when none does.
  int FindPrefix(const QString& text) const;
  // The clock of the fill's abort callback (milliseconds); the monotonic clock unless replaced.
  void SetAbortClock(CEnumAbortCallback::Clock clock) { clock_ = std::move(clock); }

  void showPopup() override;

 protected:
  QLineEdit* CreateEdit() override;

 private:
  friend class CLookupComboBoxEdit;
  class AbortCallback;

  void StartFillTimer();
  void StopFillTimer();
  void OnCharTyped();
  void SyncAfterDelete();
  void AutoComplete();
  void Refresh();
  // Marks item i in the open list, leaving the edit as it is.
  void ShowInOpenList(int i);

  plat::DWORD fieldCode_;
  int total_ = -1;
  int added_ = -1;
  QString typed_;
  QTimer fillTimer_;
  CEnumAbortCallback::Clock clock_;
};

}  // namespace vlmapi
