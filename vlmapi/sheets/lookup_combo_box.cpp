#include "vlmapi/lookup_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QSignalBlocker>
#include <exception>

#include "plat/com/com_ptr.h"
#include "vlmapi/lookup_text.h"
#include "vlmapi/lookup_value_provider.h"

namespace vlmapi {
namespace {

Q_LOGGING_CATEGORY(lcLookup, "vlmapi.sheets.lookup", QtWarningMsg)

// Keeps what the user sees in an editable combo box while its items change underneath: Qt
// selects the first item put into an empty list and empties the edit when the list is cleared.
class EditKeeper {
 public:
  explicit EditKeeper(QComboBox* combo) : combo_(combo), index_(combo->currentIndex()) {
    if (QLineEdit* edit = combo->lineEdit()) {
      text_ = edit->text();
      cursor_ = edit->cursorPosition();
      selStart_ = edit->selectionStart();
      selLength_ = edit->selectedText().size();
    }
  }
  ~EditKeeper() {
    if (!combo_) return;
    if (index_ < 0 && combo_->currentIndex() >= 0) {
      const QSignalBlocker quiet(combo_);
      combo_->setCurrentIndex(-1);
    }
    QLineEdit* edit = combo_->lineEdit();
    if (!edit || edit->text() == text_) return;
    edit->setText(text_);
    if (selStart_ >= 0) {
      // The caret stays at the end of the selection it had.
      if (cursor_ == selStart_) {
        edit->setSelection(selStart_ + selLength_, -selLength_);
      } else {
        edit->setSelection(selStart_, selLength_);
      }
    } else {
      edit->setCursorPosition(cursor_);
    }
  }

 private:
  QPointer<QComboBox> combo_;
  int index_;
  QString text_;
  int cursor_ = 0, selStart_ = -1, selLength_ = 0;
};

// Puts each value where it belongs in the list sorted ignoring case (after its equals).
class SortedComboSink final : public CComboValueSink {
 public:
  using CComboValueSink::CComboValueSink;

  int AddValue(const char* text, plat::DWORD itemData) override {
    QComboBox* c = combo();
    if (!c) return -1;
    const QString value = QString::fromUtf8(text ? text : "");
    int low = 0, high = c->count();
    while (low < high) {
      const int mid = low + (high - low) / 2;
      if (LookupText::CompareNoCase(c->itemText(mid), value) <= 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    const EditKeeper keep(c);
    const int before = c->count();
    c->insertItem(low, value);
    if (c->count() == before) return -1;
    if (itemData != 0) c->setItemData(low, QVariant::fromValue<plat::DWORD>(itemData));
    return low;
  }

  void Reset() override {
    if (QComboBox* c = combo()) {
      const EditKeeper keep(c);
      c->clear();
    }
  }
};

}  // namespace

// Goes on while the keyboard focus is in the combo box's edit. Holds the combo box weakly: an
// event handled during the fill may destroy it, and then the fill stops.
class CLookupComboBox::AbortCallback final : public CEnumAbortCallback {
 public:
  AbortCallback(CLookupComboBox* combo, Clock clock) : CEnumAbortCallback(std::move(clock)), combo_(combo) {}

  int QueryAbort() override {
    const int answer = CEnumAbortCallback::QueryAbort();
    if (answer == 1) stopped_ = true;
    return answer;
  }
  // Whether it ever told the enumeration to stop.
  bool Stopped() const { return stopped_; }

  plat::BOOL ShouldContinue() override {
    // The combo box is its edit's focus proxy: the edit counts as focused while either is, and
    // while the combo box's own list is open (Qt gives the open list the keyboard; typing there
    // goes on into the edit).
    if (!combo_ || !combo_->Edit()) return plat::FALSE;
    return combo_->Edit()->hasFocus() || combo_->IsDroppedDown() ? plat::TRUE : plat::FALSE;
  }

 private:
  QPointer<CLookupComboBox> combo_;
  bool stopped_ = false;
};

// ---- The edit ------------------------------------------------------------------------------------

CLookupComboBoxEdit::CLookupComboBoxEdit(CLookupComboBox* owner) : CFlatComboEdit(owner) {}

CLookupComboBox* CLookupComboBoxEdit::LookupOwner() const { return static_cast<CLookupComboBox*>(Owner()); }

void CLookupComboBoxEdit::keyPressEvent(QKeyEvent* event) {
  CFlatComboEdit::keyPressEvent(event);
  CLookupComboBox* owner = LookupOwner();
  if (!owner || isReadOnly()) return;
  if (event->modifiers() & Qt::ControlModifier) return;
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      owner->SyncAfterDelete();
      return;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return;
    default:
      break;
  }
  const QString text = event->text();
  if (text.isEmpty() || !text.at(0).isPrint()) return;
  owner->OnCharTyped();
}

void CLookupComboBoxEdit::focusInEvent(QFocusEvent* event) {
  CFlatComboEdit::focusInEvent(event);
  if (CLookupComboBox* owner = LookupOwner()) owner->StartFillTimer();
}

void CLookupComboBoxEdit::focusOutEvent(QFocusEvent* event) {
  CFlatComboEdit::focusOutEvent(event);
  // Focus that only passes through starts no fill.
  if (CLookupComboBox* owner = LookupOwner()) owner->StopFillTimer();
}

// ---- The combo box -------------------------------------------------------------------------------

CLookupComboBox::CLookupComboBox(plat::DWORD fieldCode, QWidget* parent) : CFlatComboBox(parent), fieldCode_(fieldCode) {
  flags |= kAutoWidthOffBit;
  fillTimer_.setSingleShot(true);
  fillTimer_.setInterval(kFillDelayMs);
  QObject::connect(&fillTimer_, &QTimer::timeout, this, [this] { Fill(); });
  // A choice from the list ends what was typed.
  QObject::connect(this, &QComboBox::activated, this, [this] { typed_.clear(); });
  CreateEditChild();
  SetFlat(plat::FALSE, plat::TRUE);
}

CLookupComboBox::~CLookupComboBox() = default;

QLineEdit* CLookupComboBox::CreateEdit() { return new CLookupComboBoxEdit(this); }

void CLookupComboBox::StartFillTimer() {
  if (flags & (kFillingBit | kFilledBit)) return;
  if (fillTimer_.isActive()) return;
  fillTimer_.start();
}

void CLookupComboBox::StopFillTimer() { fillTimer_.stop(); }

plat::BOOL CLookupComboBox::Fill() {
  StopFillTimer();
  if (flags & (kFillingBit | kFilledBit)) return plat::FALSE;
  flags &= ~kTypedWhileFillingBit;
  if (fieldCode_ == 0) {
    flags |= kFilledBit;
    return plat::TRUE;
  }
  const QPointer<CLookupComboBox> self(this);
  plat::ComPtr<AbortCallback> callback;
  callback.Attach(new AbortCallback(this, clock_));
  flags |= kFillingBit;
  plat::BOOL result = plat::FALSE;
  try {
    result = EnumValues(callback.Get());
  } catch (const std::exception& e) {
    qCWarning(lcLookup) << "the values of field" << Qt::hex << fieldCode_ << "could not be listed:" << e.what();
    if (self) total_ = added_ = -1;
  }
  const bool stopped = callback->Stopped();
  callback.Reset();
  if (!self) return result;
  // An interrupted fill leaves both counters set; a completed or failed one neither. A fill
  // stopped before its first value (while the catalog built its indexes) reports no progress
  // either, and is no complete list: the next fill starts afresh.
  if (!stopped && (total_ == -1 || added_ == -1)) flags |= kFilledBit;
  flags &= ~kFillingBit;
  if (flags & kTypedWhileFillingBit) {
    flags &= ~kTypedWhileFillingBit;
    AutoComplete();
  } else if (IsDroppedDown() && Edit() && !Edit()->text().isEmpty()) {
    // Point the open list at what the edit begins with, leaving the edit as the user left it.
    const int i = FindPrefix(Edit()->text());
    if (i >= 0 && view()->currentIndex().row() != i) ShowInOpenList(i);
  }
  return result;
}

plat::BOOL CLookupComboBox::EnumValues(tarvik::IEnumAbortCallback* abort) {
  ILookupValueProvider* provider = FindLookupValueProvider(this);
  if (!provider) return plat::FALSE;
  SortedComboSink sink(this);
  // The counters are handed over as locals: the provider writes them after events that may have
  // destroyed this combo box.
  int total = total_, added = added_;
  const QPointer<CLookupComboBox> self(this);
  const int found = provider->FillLookupValues(&sink, fieldCode_, abort, &total, &added);
  if (self) {
    total_ = total;
    added_ = added;
  }
  return found > 0 ? plat::TRUE : plat::FALSE;
}

void CLookupComboBox::Reset() {
  StopFillTimer();
  total_ = added_ = -1;
  SortedComboSink(this).Reset();
  flags &= ~(kFilledBit | kFillingBit | kTypedWhileFillingBit);
}

void CLookupComboBox::ShowInOpenList(int i) {
  const QModelIndex index = model()->index(i, modelColumn(), rootModelIndex());
  view()->setCurrentIndex(index);
  view()->scrollTo(index);
}

int CLookupComboBox::FindPrefix(const QString& text) const {
  return LookupText::FindPrefix(count(), [this](int i) { return itemText(i); }, text);
}

void CLookupComboBox::showPopup() {
  const QPointer<CLookupComboBox> self(this);
  Fill();
  if (self) CFlatComboBox::showPopup();
}

void CLookupComboBox::OnCharTyped() {
  if (flags & kFillingBit) {
    flags |= kTypedWhileFillingBit;
  } else {
    AutoComplete();
  }
}

void CLookupComboBox::SyncAfterDelete() {
  if (Edit()) typed_ = LookupText::SyncAfterDelete(typed_, Edit()->text());
}

void CLookupComboBox::AutoComplete() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  const QString text = edit->text();
  if (text.isEmpty()) {
    typed_.clear();
    return;
  }
  typed_ = LookupText::UpdateTyped(typed_, text);
  const int i = FindPrefix(text);
  if (i < 0) {
    // Once the completion no longer fits, the edit shows exactly what was typed.
    if (text == typed_) return;
    setUpdatesEnabled(false);
    {
      const QSignalBlocker quiet(this);
      setCurrentIndex(-1);
    }
    edit->setText(typed_);
    edit->setCursorPosition(typed_.size());
    Refresh();
    return;
  }
  setUpdatesEnabled(false);
  const int cursor = edit->cursorPosition();
  const int selStart = edit->selectionStart();
  const int selLength = edit->selectedText().size();
  const bool atEnd = !edit->hasSelectedText() && cursor == text.size();
  setCurrentIndex(i);
  if (IsDroppedDown()) ShowInOpenList(i);
  const QString item = itemText(i);
  if (edit->text() != item) edit->setText(item);
  if (atEnd) {
    // The completed rest is selected, so that further typing replaces it.
    edit->setSelection(text.size(), item.size() - text.size());
  } else if (selStart >= 0) {
    edit->setSelection(selStart, selLength);
  } else {
    edit->setCursorPosition(cursor);
  }
  Refresh();
}

void CLookupComboBox::Refresh() {
  setUpdatesEnabled(true);
  Repaint();
  // The page hears the change as an edit of the text.
  if (Edit()) emit editTextChanged(Edit()->text());
}

}  // namespace vlmapi
