// The date dialog's view: its controls, laid out in code, applying the rules of
// date_entry_model.h.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <ctime>
#include <functional>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/step_arrows.h"

namespace vlmapi {
namespace {

// The dialog's own labels in the language library.
constexpr plat::UINT IDS_DATE_DAY_HEADING = IDS_DATE_LABELS_BASE + 1;
constexpr plat::UINT IDS_DATE_MONTH_HEADING = IDS_DATE_LABELS_BASE + 2;
constexpr plat::UINT IDS_DATE_YEAR_HEADING = IDS_DATE_LABELS_BASE + 3;
constexpr plat::UINT IDS_DATE_FROM = IDS_DATE_LABELS_BASE + 4;
constexpr plat::UINT IDS_DATE_TO = IDS_DATE_LABELS_BASE + 5;
constexpr plat::UINT IDS_DATE_RANGE_BOX = IDS_DATE_LABELS_BASE + 6;
constexpr plat::UINT IDS_DATE_TODAY = IDS_DATE_LABELS_BASE + 7;
constexpr plat::UINT IDS_DATE_NOTE = IDS_DATE_LABELS_BASE + 8;
constexpr plat::UINT IDS_DATE_PARTIAL_NOTE = IDS_DATE_LABELS_BASE + 9;

// The "from" and "to" labels are not in this list because they follow the range box each time,
// whereas these controls stay visible once shown and are only disabled.
constexpr int kEndControls[] = {IDC_DATE_END_DAY, IDC_DATE_END_DAY_SPIN, IDC_DATE_END_MONTH, IDC_DATE_END_YEAR};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }


}  // namespace

// The combo boxes that need more than text access by id, for their lists and current rows. The
// pointers are null until CreateControls has run, and the widgets belong to the dialog.
struct CDateEntryDlg::Parts {
  QComboBox* startMonth = nullptr;
  QComboBox* endMonth = nullptr;
  QComboBox* startYear = nullptr;
  QComboBox* endYear = nullptr;
};

CDateEntryDlg::CDateEntryDlg(plat::DWORD packed, const std::string& titleText, plat::DWORD optionFlags, QWidget* parent)
    : plat::Dialog(IDD_DATE_ENTRY, parent),
      value(packed),
      title(titleText),
      flags(optionFlags),
      parts_(std::make_unique<Parts>()) {}

CDateEntryDlg::~CDateEntryDlg() = default;

void CDateEntryDlg::CreateControls() {
  QWidget* w = GetWidget();
  SetWindowText(plat::LoadString(IDS_DATE_TITLE));
  auto* outer = new QVBoxLayout(w);
  outer->setSizeConstraint(QLayout::SetFixedSize);  // the dialog follows what is shown

  auto* note = AddControl<QLabel>(IDC_DATE_NOTE);
  note->setText(Text(IDS_DATE_NOTE));
  auto* partialNote = AddControl<QLabel>(IDC_DATE_PARTIAL_NOTE);
  partialNote->setText(Text(IDS_DATE_PARTIAL_NOTE));
  for (QLabel* label : {note, partialNote}) {
    label->setWordWrap(true);
    label->setMinimumWidth(300);
    outer->addWidget(label);
  }

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->addWidget(new QLabel(Text(IDS_DATE_DAY_HEADING), w), 0, 1, 1, 2);
  grid->addWidget(new QLabel(Text(IDS_DATE_MONTH_HEADING), w), 0, 3);
  grid->addWidget(new QLabel(Text(IDS_DATE_YEAR_HEADING), w), 0, 4);
  // Builds one date row and returns its two combo boxes through month and year. It runs only
  // inside CreateControls, so capturing by reference is fine here, but the handlers it installs
  // outlive it and capture the ids by value.
  auto addRow = [&](int row, int labelId, plat::UINT labelText, int dayId, int spinId, int monthId, int yearId,
                    QComboBox** month, QComboBox** year) {
    grid->addWidget(AddControl<QLabel>(labelId, Text(labelText)), row, 0);
    auto* day = AddControl<QLineEdit>(dayId);
    day->setMaxLength(2);
    // Leaves room for three digits although two can be typed, so the text does not touch the
    // frame.
    day->setFixedWidth(day->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
    grid->addWidget(day, row, 1);
    auto* spin = new CStepArrows(w);
    spin->onStep = [this, dayId](int delta) { OnSpin(dayId, delta); };
    RegisterControl(spinId, spin);
    grid->addWidget(spin, row, 2);
    *month = AddControl<QComboBox>(monthId);
    (*month)->setMinimumContentsLength(12);
    grid->addWidget(*month, row, 3);
    // Years are typed or picked: the combo must be editable before it is registered.
    *year = new QComboBox(w);
    (*year)->setEditable(true);
    (*year)->setInsertPolicy(QComboBox::NoInsert);
    (*year)->setMinimumContentsLength(5);
    RegisterControl(yearId, *year);
    grid->addWidget(*year, row, 4);
    // Only the month needs a handler of its own: some rows rule out a day, while the year is read
    // when the dialog saves.
    OnNotifyCode(monthId, plat::CBN_SELCHANGE, [this, monthId, dayId] { OnMonthChanged(monthId, dayId); });
  };
  addRow(1, IDC_DATE_FROM_LABEL, IDS_DATE_FROM, IDC_DATE_DAY, IDC_DATE_DAY_SPIN, IDC_DATE_MONTH, IDC_DATE_YEAR,
         &parts_->startMonth, &parts_->startYear);
  addRow(2, IDC_DATE_TO_LABEL, IDS_DATE_TO, IDC_DATE_END_DAY, IDC_DATE_END_DAY_SPIN, IDC_DATE_END_MONTH,
         IDC_DATE_END_YEAR, &parts_->endMonth, &parts_->endYear);
  outer->addLayout(grid);

  outer->addWidget(AddControl<QCheckBox>(IDC_DATE_RANGE, Text(IDS_DATE_RANGE_BOX)));
  OnCommandId(IDC_DATE_RANGE, [this] { OnRangeClicked(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddControl<QPushButton>(IDC_DATE_TODAY, Text(IDS_DATE_TODAY)));
  OnCommandId(IDC_DATE_TODAY, [this] { OnToday(); });
  buttons->addStretch(1);
  buttons->addWidget(AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK)));
  buttons->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  outer->addLayout(buttons);
}

// Fills the lists before any date is loaded, because ApplyState drops a month row that the list
// does not have. The flags then decide which controls show.
plat::BOOL CDateEntryDlg::OnInitDialog() {
  const bool fullDate = (flags & kDateFullDate) != 0;
  const std::vector<std::string> months = MonthItems(plat::LoadString(IDS_DATE_MONTH_LIST), fullDate);
  for (QComboBox* combo : {parts_->startMonth, parts_->endMonth}) {
    for (const std::string& item : months) combo->addItem(QString::fromStdString(item));
    // No row is selected at first; row 0 is a real, empty item and differs from -1.
    combo->setCurrentIndex(-1);
  }
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (QComboBox* combo : {parts_->startYear, parts_->endYear}) {
    // tm counts years from 1900 and months from 0, while YearItems expects the calendar numbers.
    for (int year : YearItems(today.tm_year + 1900, today.tm_mon + 1)) combo->addItem(QString::number(year));
    combo->setCurrentIndex(-1);
    // An editable combo box keeps its text apart from the selected row, so the text is cleared as
    // well.
    combo->setEditText(QString());
  }
  // Replaces the standard title set in CreateControls only if the caller gave one.
  if (!title.empty()) SetWindowText(title);

  // The range part shows once the range box is first checked.
  for (int id : kEndControls) ShowDlgItem(id, plat::SW_HIDE);
  ShowDlgItem(IDC_DATE_FROM_LABEL, plat::SW_HIDE);
  ShowDlgItem(IDC_DATE_TO_LABEL, plat::SW_HIDE);
  if (flags & kDateNoRange) ShowDlgItem(IDC_DATE_RANGE, plat::SW_HIDE);
  // With full dates required, the note changes and the one about partial dates goes, matching the
  // shorter month list.
  if (fullDate) {
    SetDlgItemText(IDC_DATE_NOTE, plat::LoadString(IDS_DATE_FULL_NOTE));
    ShowDlgItem(IDC_DATE_PARTIAL_NOTE, plat::SW_HIDE);
  }
  ShowDlgItem(IDC_DATE_TODAY, (flags & kDateShowToday) ? plat::SW_SHOW : plat::SW_HIDE);
  return plat::Dialog::OnInitDialog();
}

// Collects the raw texts and rows without checking them; SaveDateEntry does the judging. A month
// with nothing selected is read as -1.
DateEntryState CDateEntryDlg::ReadState() const {
  DateEntryState state;
  state.start = DateControls{GetDlgItemText(IDC_DATE_DAY), parts_->startMonth->currentIndex(),
                             GetDlgItemText(IDC_DATE_YEAR)};
  state.end = DateControls{GetDlgItemText(IDC_DATE_END_DAY), parts_->endMonth->currentIndex(),
                           GetDlgItemText(IDC_DATE_END_YEAR)};
  state.range = IsDlgButtonChecked(IDC_DATE_RANGE) != 0;
  return state;
}

// Writes a state into the controls. With withEnd false the end row keeps its contents; the range
// box is not touched in either case, so callers set it themselves.
void CDateEntryDlg::ApplyState(const DateEntryState& state, bool withEnd) {
  auto apply = [this](const DateControls& c, int dayId, QComboBox* month, QComboBox* year) {
    SetDlgItemText(dayId, c.day);
    // A full-date list has rows 0 to 12, so a stored partial month such as row 13 ends with no
    // selection there. -1 passes through unchanged.
    month->setCurrentIndex(c.monthItem < month->count() ? c.monthItem : -1);
    year->setEditText(QString::fromStdString(c.year));
  };
  apply(state.start, IDC_DATE_DAY, parts_->startMonth, parts_->startYear);
  if (withEnd) apply(state.end, IDC_DATE_END_DAY, parts_->endMonth, parts_->endYear);
}

// Saving reads the controls, lets SaveDateEntry check and pack them, and stores the result in
// value only if it was accepted. Loading goes the other way through LoadDateEntry and then brings
// the range controls in line with the date.
void CDateEntryDlg::DoDataExchange(plat::DataExchange& dx) {
  if (dx.saving()) {
    const DateEntrySave saved = SaveDateEntry(ReadState(), flags);
    // Done before a refusal is reported, so the user sees the controls as the check left them, for
    // instance with the day cleared beside a partial month.
    ApplyState(saved.shown, true);
    if (!saved.value) {
      dx.PrepareControl(saved.error.controlId);
      // Fail must not return: saved.value is empty here, and the code after this block
      // dereferences it.
      dx.Fail(DateEntryErrorText(saved.error));
    }
    value = *saved.value;
    return;
  }
  const DateEntryState state = LoadDateEntry(value, flags);
  ApplyState(state, state.range);
  // Without ranges the range controls stay hidden as OnInitDialog left them.
  if (flags & kDateNoRange) return;
  CheckDlgButton(IDC_DATE_RANGE, state.range ? 1 : 0);
  if (state.range) ShowRangePart();
  for (int id : kEndControls) EnableDlgItem(id, state.range ? plat::TRUE : plat::FALSE);
  ShowDlgItem(IDC_DATE_FROM_LABEL, state.range ? plat::SW_SHOW : plat::SW_HIDE);
  ShowDlgItem(IDC_DATE_TO_LABEL, state.range ? plat::SW_SHOW : plat::SW_HIDE);
}

// Shows the end row once and for good. rangeShown is not reset here when the box is cleared, so
// the dialog does not shrink again; the row is only disabled.
void CDateEntryDlg::ShowRangePart() {
  if (rangeShown) return;
  rangeShown = plat::TRUE;
  for (int id : kEndControls) ShowDlgItem(id, plat::SW_SHOW);
}

// Works from the box's present state, so OnToday can call it after clearing the box in code.
void CDateEntryDlg::OnRangeClicked() {
  const bool checked = IsDlgButtonChecked(IDC_DATE_RANGE) != 0;
  if (checked) ShowRangePart();
  for (int id : kEndControls) EnableDlgItem(id, checked ? plat::TRUE : plat::FALSE);
  ShowDlgItem(IDC_DATE_FROM_LABEL, checked ? plat::SW_SHOW : plat::SW_HIDE);
  ShowDlgItem(IDC_DATE_TO_LABEL, checked ? plat::SW_SHOW : plat::SW_HIDE);
  // Checking the box copies the start into the end row as a first guess; clearing it empties that
  // row.
  ApplyState(ToggleRange(ReadState(), checked), true);
}

// Clears the day when the new row cannot have one, and writes the same text back otherwise.
void CDateEntryDlg::OnMonthChanged(int monthId, int dayId) {
  auto* month = static_cast<QComboBox*>(GetDlgItem(monthId));
  SetDlgItemText(dayId, DayAfterMonthChange(month->currentIndex(), GetDlgItemText(dayId)));
}

// SpinDay answers nothing when the step would leave 1 to 31, and the field then keeps its text.
void CDateEntryDlg::OnSpin(int dayId, int delta) {
  if (const auto day = SpinDay(GetDlgItemText(dayId), delta)) SetDlgItemText(dayId, *day);
}

void CDateEntryDlg::OnToday() {
  // The box is cleared before the handler runs, because the handler reads it to disable and empty
  // the end row.
  CheckDlgButton(IDC_DATE_RANGE, 0);
  OnRangeClicked();
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // Read after the range was cleared, so the state holds no old end; only the start is then
  // replaced and written.
  DateEntryState state = ReadState();
  state.start = TodayControls(today);
  ApplyState(state, false);
  // Comes last, so that today's date is already in the controls when the dialog is accepted.
  OnOK();
}

}  // namespace vlmapi
