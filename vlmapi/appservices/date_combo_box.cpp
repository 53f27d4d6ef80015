/*
 * Turns a combo box into a date field whose button opens a dialog instead of a list. The packed
 * date lives in value and is shown as text; typing only sets edited, and CommitText parses the
 * text later, during a saving data exchange or before the dialog opens. An event filter on the
 * combo box and its line edit sends mouse, key, focus and enable events to the control. The
 * exchange functions find the control through a property on the combo box, so Attach or Create
 * must have run before them.
 */
#include "vlmapi/date_combo_box.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <exception>

#include "appservices/api_log.h"
#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "vlmimg/date_format.h"

namespace vlmapi {

// --- Rules ---------------------------------------------------------------------------------------

namespace DateComboRules {

// An empty date shows emptyText only while the control is enabled and nothing at all while it is
// disabled, so a change of the enabled state needs the text computed again.
std::string TextForValue(plat::DWORD value, bool enabled, const std::string& specialText,
                         const std::string& emptyText) {
  if (value == kPackedDateSpecial) return specialText;
  if (value == kPackedDateEmpty) return enabled ? emptyText : std::string();
  std::string text;
  vlmimg::FormatPackedDate(value, text);
  return text;
}

// Returns nullopt when the text is no date, which callers must keep apart from the empty date. The
// fixed texts are compared before parsing because they stand for values of their own. Blank input
// is tested first, so it gives the empty date even if specialText is empty too.
std::optional<plat::DWORD> CommitValue(const std::string& text, plat::DWORD flags, const std::string& specialText,
                                       const std::string& emptyText) {
  if (text.empty() || text == emptyText) return kPackedDateEmpty;
  if (text == specialText) return kPackedDateSpecial;
  plat::DWORD packed = 0;
  if (!ParseDateText(text.c_str(), flags, &packed)) return std::nullopt;
  return packed;
}

std::string TextOnFocusIn(const std::string& text, const std::string& emptyText) {
  return text == emptyText ? std::string() : text;
}

std::string TextOnFocusOut(const std::string& text, const std::string& emptyText) {
  return text.empty() ? emptyText : text;
}

// An empty text is not grey, even when one of the two fixed texts is itself empty.
bool IsGreyText(const std::string& text, const std::string& specialText, const std::string& emptyText) {
  return !text.empty() && (text == specialText || text == emptyText);
}

// Reads only the start of a packed date; the range bits below bit 15 are ignored. The special date
// becomes -1, and a value without year bits becomes 0, the two marks that TimeToPacked turns back.
std::time_t PackedToTime(plat::DWORD packed) {
  if (packed == kPackedDateSpecial) return -1;
  const int yearBits = static_cast<int>(packed >> 24);
  if (yearBits == 0) return 0;
  const int code = vlmimg::MonthCodeFromIndex(static_cast<int>((packed >> 20) & 15));
  const int day = static_cast<int>((packed >> 15) & 0x1F);
  const bool realMonth = code >= 1 && code <= 12;
  std::tm local{};
  // The top byte already counts from 1900 as tm_year does: 104 means 2004 in both.
  local.tm_year = yearBits;  // years since 1900
  // Without a real month the day only marks a part of the year: the time is 1 January.
  local.tm_mon = realMonth ? code - 1 : 0;
  local.tm_mday = realMonth && day != 0 ? day : 1;
  // A negative value lets mktime work out whether daylight saving applies on that day; a fixed 0
  // would shift summer dates by an hour where it does.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Tests the marks -1 and 0 before any conversion, so the moment 0 itself reads as the empty date.
// The time of day is dropped, and the day is the one in local time.
plat::DWORD TimeToPacked(std::time_t time) {
  if (time == -1) return kPackedDateSpecial;
  if (time == 0) return kPackedDateEmpty;
  std::tm local{};
  if (!localtime_r(&time, &local)) return kPackedDateEmpty;
  return vlmimg::PackDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);  // 0 outside 1901-2155
}

}  // namespace DateComboRules

// --- The control ---------------------------------------------------------------------------------

namespace {
constexpr char kCompanionProperty[] = "vlmapi.dateCombo";

// The part of the combo box that shows its drop button, as the style draws it.
QRect DropButtonRect(const QComboBox* combo) {
  // The combo box's own way to fill this option is protected, so the fields that place the arrow
  // are set by hand.
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = combo->isEditable();
  option.frame = combo->hasFrame();
  option.subControls = QStyle::SC_All;
  return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
}

bool IsOpenKey(const QKeyEvent* key) {
  if (key->key() == Qt::Key_F4) return true;
  return (key->modifiers() & Qt::AltModifier) && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up);
}

// Sets a flag for the life of the scope.
class FlagScope {
 public:
  // The destructor writes FALSE, not the earlier value, so two scopes on one flag must not nest.
  // ShowDateDialog keeps to this by returning early when dialogOpen is set.
  explicit FlagScope(plat::BOOL& flag) : flag_(flag) { flag_ = plat::TRUE; }
  ~FlagScope() { flag_ = plat::FALSE; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  plat::BOOL& flag_;
};
}  // namespace

// Watches the combo box and its edit for the control: the drop button and its keys open the
// dialog (the list never drops down), focus changes swap the empty text in and out.
class CDateComboBox::Filter : public QObject {
 public:
  // Being a child of the combo box, the filter dies with it if the control has not detached
  // before.
  Filter(CDateComboBox* owner, QComboBox* combo) : QObject(combo), owner_(owner), combo_(combo) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    try {
      return Handle(watched, event);
    } catch (const std::exception& e) {
      qCWarning(lcApi, "date control: %s", e.what());  // no exception leaves an event handler
      return false;
    }
  }

 private:
  bool Handle(QObject* watched, QEvent* event) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (watched == combo_) return OnPress(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonDblClick:
        // Swallowed like the press before it, so the combo box cannot open its list on the second
        // click.
        if (watched == combo_) return true;
        break;
      case QEvent::Wheel:
        return watched == combo_;  // there are no items to step through
      case QEvent::KeyPress:
        if (IsOpenKey(static_cast<QKeyEvent*>(event))) {
          owner_->ShowDateDialog();
          return true;
        }
        break;
      case QEvent::FocusIn:
        owner_->OnFocusChange(true);
        break;
      case QEvent::FocusOut: {
        // The combo box hands its focus to its edit and back; only leaving both counts.
        QWidget* next = QApplication::focusWidget();
        if (next != combo_ && next != combo_->lineEdit()) owner_->OnFocusChange(false);
        break;
      }
      case QEvent::EnabledChange:
        // Only the empty date looks different when disabled. Text typed but not yet committed is
        // left alone, or it would be lost here.
        if (watched == combo_ && owner_->value == kPackedDateEmpty && !owner_->edited) {
          owner_->ShowText(DateComboRules::TextForValue(owner_->value, combo_->isEnabled(), owner_->specialText,
                                                        owner_->emptyText));
        }
        break;
      default:
        break;
    }
    return false;
  }

  bool OnPress(QMouseEvent* press) {
    // Every press on the combo box itself is eaten, whatever the button, because passing it on
    // would let the combo box drop its list.
    if (press->button() != Qt::LeftButton) return true;
    QWidget* focus = QApplication::focusWidget();
    // The eaten press no longer moves the focus, so it is moved here, before the dialog can open.
    if (focus != combo_ && focus != combo_->lineEdit()) combo_->setFocus(Qt::MouseFocusReason);
    if (DropButtonRect(combo_).contains(press->position().toPoint())) owner_->ShowDateDialog();
    return true;
  }

  CDateComboBox* owner_;
  QComboBox* combo_;
};

CDateComboBox::CDateComboBox() : emptyText(plat::LoadString(IDS_DATE_EMPTY_TEXT)) {}

CDateComboBox::~CDateComboBox() { Detach(); }

QComboBox* CDateComboBox::Create(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  Attach(combo);
  return combo;
}

// Binds the control to one combo box, letting go of an earlier one first. The filter is made
// before the connections because it is their context object: deleting it in Detach ends them. A
// null combo just detaches.
void CDateComboBox::Attach(QComboBox* combo) {
  Detach();
  if (!combo) return;
  if (!combo->isEditable()) combo->setEditable(true);
  // Return in the edit must not turn the typed text into a list item.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo_ = combo;
  filter_ = new Filter(this, combo);
  combo->installEventFilter(filter_);
  QLineEdit* edit = combo->lineEdit();
  edit->installEventFilter(filter_);
  QObject::connect(edit, &QLineEdit::textEdited, filter_, [this] { OnEdited(); });
  QObject::connect(edit, &QLineEdit::textChanged, filter_, [this] { UpdateGrey(); });
  // FromWidget reads this pointer back. It is a plain number with no lifetime of its own, so
  // Detach must clear it before the control goes away.
  combo->setProperty(kCompanionProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  ShowText(DateComboRules::TextForValue(value, combo->isEnabled(), specialText, emptyText));
}

void CDateComboBox::Detach() {
  if (combo_) {
    combo_->setProperty(kCompanionProperty, QVariant());
    // Takes back the grey that UpdateGrey may have left in the edit.
    if (QLineEdit* edit = combo_->lineEdit()) edit->setPalette(combo_->palette());
  }
  delete filter_.data();  // takes its event filters and connections with it
  filter_ = nullptr;
  combo_ = nullptr;
}

QComboBox* CDateComboBox::Combo() const { return combo_.data(); }

CDateComboBox* CDateComboBox::FromWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  const QVariant v = widget->property(kCompanionProperty);
  return v.isValid() ? reinterpret_cast<CDateComboBox*>(v.value<quintptr>()) : nullptr;
}

void CDateComboBox::ShowText(const std::string& text) {
  if (!combo_) return;
  // Setting the text from code raises textChanged but not textEdited, so the grey is refreshed
  // while edited stays as it was.
  combo_->setEditText(QString::fromStdString(text));
  UpdateGrey();
}

void CDateComboBox::UpdateGrey() {
  if (!combo_ || !combo_->lineEdit()) return;
  QLineEdit* edit = combo_->lineEdit();
  // Starting from the combo box's palette each time brings the normal colour back once the text is
  // no longer grey.
  QPalette palette = combo_->palette();
  if (DateComboRules::IsGreyText(edit->text().toStdString(), specialText, emptyText)) {
    palette.setColor(QPalette::Active, QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
    palette.setColor(QPalette::Inactive, QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
  }
  edit->setPalette(palette);
}

void CDateComboBox::OnEdited() {
  if (!notifying) edited = plat::TRUE;
}

void CDateComboBox::OnFocusChange(bool in) {
  // While the dialog is open the focus moves away and back, and swapping the texts then would
  // disturb what is shown.
  if (dialogOpen || !combo_) return;
  const std::string text = combo_->currentText().toStdString();
  const std::string shown = in ? DateComboRules::TextOnFocusIn(text, emptyText)
                               : DateComboRules::TextOnFocusOut(text, emptyText);
  if (shown != text) ShowText(shown);
}

// Shows the new date and clears edited, so a later CommitText keeps this value instead of parsing
// its text.
void CDateComboBox::SetDate(plat::DWORD packed) {
  value = packed;
  if (combo_) ShowText(DateComboRules::TextForValue(value, combo_->isEnabled(), specialText, emptyText));
  edited = plat::FALSE;
}

// Without an edit the value stands and nothing is parsed, so a value whose text would not parse
// back survives. On failure both value and edited stay, and the next call tries the same text
// again. On success SetDate rewrites the text in its standard form.
plat::BOOL CDateComboBox::CommitText() {
  if (!edited || !combo_) return plat::TRUE;
  const auto committed =
      DateComboRules::CommitValue(combo_->currentText().toStdString(), flags, specialText, emptyText);
  if (!committed) return plat::FALSE;
  SetDate(*committed);
  return plat::TRUE;
}

plat::INT_PTR CDateComboBox::RunDateDialog(CDateEntryDlg& dialog) { return dialog.DoModal(); }

void CDateComboBox::ShowDateDialog() {
  if (dialogOpen) return;
  // The flag is cleared on each way out, including a cancelled dialog or an exception.
  FlagScope open(dialogOpen);
  CommitText();  // a text that is no date leaves the dialog on the last good value
  const std::string title = titleId != 0 ? plat::LoadString(titleId) : titleText;
  CDateEntryDlg dialog(value, title, flags, combo_ ? combo_->window() : nullptr);
  if (RunDateDialog(dialog) != plat::IDOK) return;
  SetDate(dialog.value);
  if (!combo_ || !combo_->lineEdit()) return;
  // The owner hears the change the way it hears typing; the edited flag stays clear.
  FlagScope tell(notifying);
  QLineEdit* edit = combo_->lineEdit();
  Q_EMIT edit->textEdited(edit->text());
}

// --- Data exchange -------------------------------------------------------------------------------

namespace {
CDateComboBox* ExchangeControl(plat::DataExchange& dx, int id) {
  return CDateComboBox::FromWidget(dx.PrepareControl(id));
}

// The message depends on the field: one that demands a full date says so instead of calling the
// text invalid.
void CommitOrFail(plat::DataExchange& dx, CDateComboBox& control) {
  if (control.CommitText()) return;
  dx.Fail(plat::LoadString((control.flags & kDateFullDate) ? IDS_DATE_FULL_REQUIRED : IDS_DATE_INVALID));
}
}  // namespace

// If no date control is attached to the widget, packed is left as it is in both directions.
void DDX_DateCombo(plat::DataExchange& dx, int id, plat::DWORD& packed) {
  CDateComboBox* control = ExchangeControl(dx, id);
  if (!control) return;
  if (dx.saving()) {
    CommitOrFail(dx, *control);
    packed = control->value;
  } else {
    control->SetDate(packed);
  }
}

void DDX_DateComboTime(plat::DataExchange& dx, int id, std::time_t& time) {
  CDateComboBox* control = ExchangeControl(dx, id);
  if (!control) return;
  if (dx.saving()) {
    CommitOrFail(dx, *control);
    // The special and empty dates travel as -1 and 0. A range or a partial month does not survive
    // this exchange, since a time holds one day only.
    time = DateComboRules::PackedToTime(control->value);
  } else {
    control->SetDate(DateComboRules::TimeToPacked(time));
  }
}

}  // namespace vlmapi
