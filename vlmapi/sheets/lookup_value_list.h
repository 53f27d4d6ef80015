#pragma once
// What the grids of the disc sheet offer in their drop-downs and complete typed text from: a list
// of texts that providers fill through the value sink (the catalog's stored names, the role names,
// the joiner words), and the lazy fill of a grid's names from the sheet's catalog. The credit
// lists and the multiple-artist dialog share both. Exported for the tests.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/value_sink.h"

class QLineEdit;
class QListWidget;

namespace vlmapi {

class CGridListCtrl;
class ILookupValueProvider;

// Texts in the order they came until a drop-down wants them sorted (ignoring case, by code point).
class VLMAPI_API CLookupValueList : public CValueSink {
 public:
  // Appends a copy of the text (null counts as empty); the list is then no longer sorted.
  int AddValue(const char* text, plat::DWORD itemData) override;
  // Empties the list, which then counts as sorted.
  void Reset() override;
  // The list grows as values come.
  void Reserve(int count, int bytesPerItem) override;

  void SortIfNeeded();
  bool IsSorted() const { return sorted_; }
  const std::vector<std::string>& Values() const { return values_; }
  // The first value in the present order that begins with `prefix` ignoring case; null for an
  // empty prefix or when none does.
  const std::string* FindPrefix(std::string_view prefix) const;
  // Sorts when needed and lists every value in the drop-down.
  void FillDropDown(QListWidget* list);

 private:
  std::vector<std::string> values_;
  bool sorted_ = true;
};

// Completes what the user typed into a grid's edit: when a value begins with the edit's text
// (ignoring case) and is not that text ignoring case, the edit shows the typed letters as typed
// followed by the rest of the value, the added part selected. TRUE when it completed.
VLMAPI_API plat::BOOL CompleteGridEdit(QLineEdit* edit, const CLookupValueList& values);

// The names of a grid's column come from the catalog lazily: 40 ms after the grid gets the focus
// or a click, the provider fills them; a fill that lasts goes on only while the focus stays in the
// grid (its edit, its drop-down), handling the user's events in between, and an interrupted fill
// resumes with its progress at the next focus or click. Field code 0 has no values: its list
// counts as complete at once.
class VLMAPI_API CGridLookupFill {
 public:
  static constexpr int kTimerId = 291;
  static constexpr int kDelayMs = 40;
  // State bits.
  static constexpr plat::DWORD kComplete = 0x1;
  static constexpr plat::DWORD kFilling = 0x2;

  // `provider` answers who fills (null: nothing, and the list stays incomplete); asked at each fill.
  CGridLookupFill(CGridListCtrl& grid, plat::DWORD fieldCode, std::function<ILookupValueProvider*()> provider);
  ~CGridLookupFill();
  CGridLookupFill(const CGridLookupFill&) = delete;
  CGridLookupFill& operator=(const CGridLookupFill&) = delete;

  // Watches the grid's view for the focus and mouse presses; call once the grid is attached.
  void Watch();
  // Starts the timer unless the list is complete, a fill runs or the timer is pending.
  void Start();
  // The timer's work (tests call it directly).
  void Fill();

  CLookupValueList& Values();
  plat::DWORD State() const;
  bool IsComplete() const { return (State() & kComplete) != 0; }
  bool IsFilling() const { return (State() & kFilling) != 0; }
  bool TimerPending() const;
  int Total() const;
  int Position() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vlmapi
