/*
 * Shows the discs of a set in disc-number order and lets the user move the selected one up or
 * down. Rebuild copies what the rows need from the edit set into volumes_, and moves swap entries
 * of that copy only; the records change when OnApply numbers the discs by position. The rows are
 * painted from volumes_ by position, so the list and volumes_ must keep the same length. The
 * button states depend on both the selection and the order, so they are refreshed after either
 * changes.
 */
#include "sheets/volumes_page.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>

#include "plat/resources/resources.h"
#include "plat/ui/owner_draw.h"
#include "sheets/sheet_fields.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

namespace {

// Texts of the page.
constexpr plat::UINT IDS_VOLUMES_LABEL = 64401;
constexpr plat::UINT IDS_VOLUMES_UP = 64402;
constexpr plat::UINT IDS_VOLUMES_DOWN = 64403;
constexpr plat::UINT IDS_VOLUMES_HINT = 64404;

// Frames of a track time per second.
constexpr long long kVolumeFramesPerSecond = 75;
constexpr int kSecondsPerHour = 3600;
// What the measured columns must hold.
constexpr char kVolumeTimeSample[] = "9:99:99";
constexpr char kVolumeNumberSample[] = "999/999";
// A row: three lines of text and this much more; its cells inset by this much; the titles this far
// from the number and the time.
constexpr int kVolumeRowExtra = 6;
constexpr int kVolumeLinesPerRow = 3;
// Taken off above and below, the inset uses up kVolumeRowExtra exactly. With 16-pixel lines a row
// is 3 * 16 + 6 = 54 high and its cell 48, which is three full lines.
constexpr int kVolumeInset = 3;
constexpr int kVolumeGapAfterNumber = 3;
constexpr int kVolumeGapBeforeTime = 6;
// Far more characters than three lines of a row can show.
constexpr int kVolumeWrapChars = 2048;
// Layout constants of the page.
constexpr int kVolumesMargin = 10;
constexpr int kVolumesSpacing = 6;

QString VolumesText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// What a screen reader says of a row, which the page draws itself.
QString AccessibleRowText(const VolumeItem& volume) { return QString::fromStdString(volume.titles + " " + volume.time); }

}  // namespace

// --- Rules ---------------------------------------------------------------------------------------

namespace VolumesRules {

std::string TimeText(long long seconds) {
  // An empty text stands for no known total.
  if (seconds <= 0) return {};
  char text[48];
  // Exactly one hour still reads as minutes: 3600 gives "60:00" and 3601 gives "1:00:01".
  if (seconds <= kSecondsPerHour) {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / kSecondsPerHour, seconds / 60 % 60, seconds % 60);
  }
  return text;
}

VolumeItem ReadVolume(const CRecordRef* record, int recordIndex) {
  VolumeItem item;
  item.recordIndex = recordIndex;
  // Without a record the item still carries its index, so it keeps a row of its own.
  if (!record) return item;
  item.discNumber = record->GetInt(kFieldVolumeDiscNumber, 0, 1);
  // A count the edit set would not take (a damaged record's) lists no tracks here either.
  const int stored = record->GetInt(kFieldTrackCount, 0, 0);
  // A negative count runs the loop zero times, which leaves the titles and the time empty.
  const int count = stored > kMaxEditTracks ? 0 : std::min(stored, kVolumeTitles);
  long long frames = 0;
  bool timed = true;
  for (int track = 1; track <= count; ++track) {
    std::string title;
    record->GetText(&title, kFieldTrackTitle, track, "");
    // The placeholder is for display only; the page writes back nothing but disc numbers.
    if (title.empty()) {
      char untitled[16];
      std::snprintf(untitled, sizeof untitled, "Track%02d", track);
      title = untitled;
    }
    if (track > 1) item.titles += " / ";
    item.titles += title;
    // A time not known (0, -1, or a damaged negative one) leaves the disc without a total.
    const int time = record->GetInt(kFieldTrackTime, track, 0);
    if (time <= 0) timed = false;
    frames += time;
  }
  // Frames are added up before the division so that fractions of a second are not lost per track:
  // three tracks of 50 frames make 150 / 75 = 2 seconds, where rounding each one down would give
  // 0.
  if (timed) item.time = TimeText(frames / kVolumeFramesPerSecond);
  return item;
}

std::vector<VolumeItem> ReadVolumes(const CDiscEditSet& set) {
  std::vector<VolumeItem> volumes;
  for (int i = 0; i < set.GetRecordCount(); ++i) volumes.push_back(ReadVolume(set.GetRecord(i), i));
  // The sort is stable, so discs with the same number keep the edit set's order: numbers 2, 1, 1
  // in records 0, 1, 2 are listed as records 1, 2, 0. From here on a row no longer equals a record
  // index, which is why each item remembers its own.
  std::stable_sort(volumes.begin(), volumes.end(),
                   [](const VolumeItem& a, const VolumeItem& b) { return a.discNumber < b.discNumber; });
  return volumes;
}

std::string NumberText(int position, int setSize, int count) {
  // The set size is shown only when it is plausible for the discs present. The second of two discs
  // reads "2/3" in a set of 3, but just "2" if the record claims a set of 1.
  const bool counted = setSize != kVolumeSetUncounted && setSize >= count && setSize < kVolumeSetUncounted;
  return counted ? std::to_string(position + 1) + "/" + std::to_string(setSize) : std::to_string(position + 1);
}

Buttons ButtonStates(int selected, int count) {
  if (selected < 0 || selected >= count) return {};
  // Of three discs the first can only go down, the last only up and the middle one both ways; a
  // lone disc can do neither.
  return {selected > 0, selected < count - 1};
}

int Move(std::vector<VolumeItem>& volumes, int selected, int step) {
  const int count = static_cast<int>(volumes.size());
  const int to = selected + step;
  // An impossible move answers the old position, which is how MoveSelected knows that nothing
  // changed.
  if (selected < 0 || selected >= count || to < 0 || to >= count) return selected;
  // A swap equals a move only for a step of one, which is what both buttons use.
  std::swap(volumes[static_cast<size_t>(selected)], volumes[static_cast<size_t>(to)]);
  return to;
}

// Gives the discs the numbers 1, 2, 3 by position and answers the record index and new number of
// those that differ. Numbers 2, 1, 3 after a move yield two changes. Gaps are closed too: 1, 3
// becomes 1, 2 even if nothing was moved.
std::vector<std::pair<int, int>> Renumber(std::vector<VolumeItem>& volumes) {
  std::vector<std::pair<int, int>> changes;
  for (size_t j = 0; j < volumes.size(); ++j) {
    const int number = static_cast<int>(j) + 1;
    if (volumes[j].discNumber == number) continue;
    changes.emplace_back(volumes[j].recordIndex, number);
    // Keeping the new number here means that a second call without a move in between finds no
    // changes.
    volumes[j].discNumber = number;
  }
  return changes;
}

std::vector<QString> WrapTitles(const QString& text, const QFont& font, int width, int maxLines) {
  std::vector<QString> lines;
  if (width <= 0 || maxLines <= 0 || text.isEmpty()) return lines;
  // A row shows a few lines: a damaged record's endless title is not laid out whole.
  QTextLayout layout(text.left(kVolumeWrapChars), font);
  QTextOption option;
  // A single word wider than the column is broken inside the word instead of running out of it.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width has to be set before the line's length is read, since it determines how much text
    // the line takes.
    line.setLineWidth(width);
    const QString shown = layout.text().mid(line.textStart(), line.textLength());
    if (static_cast<int>(lines.size()) == maxLines - 1) {
      // The last line takes the rest, cut with an ellipsis when it does not fit.
      const QString rest = layout.text().mid(line.textStart());
      // Compared with the full text, not the shortened copy in the layout, so text dropped at
      // kVolumeWrapChars also counts as more.
      const bool more = line.textStart() + line.textLength() < text.size();
      // The ellipsis is added before eliding, so one appears even when the remaining laid-out text
      // happens to fit the width.
      lines.push_back(more ? QFontMetrics(font).elidedText(rest + QChar(0x2026), Qt::ElideRight, width) : shown.trimmed());
      break;
    }
    lines.push_back(shown.trimmed());
  }
  layout.endLayout();
  return lines;
}

}  // namespace VolumesRules

// --- The page ------------------------------------------------------------------------------------

CVolumesPage::CVolumesPage(CDiscPropSheet& sheet) : CVPropertyPage(IDD_VOLUMES_PAGE, IDS_VOLUMES_CAPTION), sheet_(sheet) {
  OnCommandId(IDC_VOLUMES_UP, [this] { MoveSelected(-1); });
  OnCommandId(IDC_VOLUMES_DOWN, [this] { MoveSelected(1); });
  OnNotifyCode(IDC_VOLUMES_LIST, plat::LBN_SELCHANGE, [this] { UpdateButtons(); });
}

CVolumesPage::~CVolumesPage() = default;

void CVolumesPage::CreateControls() {
  QWidget* page = ControlParent();
  auto* list = new QListWidget(page);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setUniformItemSizes(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setItemDelegate(new plat::OwnerDrawDelegate(OwnerDrawForwarder(), plat::ODT_LISTBOX, IDC_VOLUMES_LIST, list));
  RegisterControl(IDC_VOLUMES_LIST, list);
  // A click makes the row current before it selects it: the buttons follow the selection too.
  QObject::connect(list, &QListWidget::itemSelectionChanged, list, [this] { UpdateButtons(); });
  auto* label = new QLabel(VolumesText(IDS_VOLUMES_LABEL), page);
  label->setBuddy(list);
  RegisterControl(IDC_VOLUMES_LABEL, label);
  auto* up = AddControl<QPushButton>(IDC_VOLUMES_UP, VolumesText(IDS_VOLUMES_UP));
  auto* down = AddControl<QPushButton>(IDC_VOLUMES_DOWN, VolumesText(IDS_VOLUMES_DOWN));
  // An auto-default button would take the Enter key from the sheet's default button while it has
  // the focus.
  for (QPushButton* button : {up, down}) button->setAutoDefault(false);
  auto* hint = new QLabel(VolumesText(IDS_VOLUMES_HINT), page);
  hint->setWordWrap(true);

  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(kVolumesMargin, kVolumesMargin, kVolumesMargin, kVolumesMargin);
  grid->setHorizontalSpacing(kVolumesSpacing * 2);
  grid->setVerticalSpacing(kVolumesSpacing);
  grid->addWidget(label, 0, 0, 1, 2);
  grid->addWidget(list, 1, 0, 3, 1);
  grid->addWidget(up, 1, 1);
  grid->addWidget(down, 2, 1);
  // The list spans three rows of the grid; the third has no button and takes the spare height,
  // which keeps Up and Down together at the top.
  grid->setRowStretch(3, 1);
  grid->addWidget(hint, 4, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  QWidget::setTabOrder(list, up);
  QWidget::setTabOrder(up, down);
}

void CVolumesPage::OnWidgetDestroying() {
  // With volumes_ empty, a late draw request finds no valid position and OnDrawItem returns at
  // once.
  volumes_.clear();
  CVPropertyPage::OnWidgetDestroying();
}

plat::BOOL CVolumesPage::OnInitDialog() {
  CVPropertyPage::OnInitDialog();
  Rebuild();
  return plat::TRUE;
}

void CVolumesPage::Rebuild() {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_VOLUMES_LIST));
  const CDiscEditSet* set = sheet_.GetEditSet();
  // Emptied before the list is, so an UpdateButtons call set off by clearing the list already sees
  // no discs.
  volumes_.clear();
  setSize_ = 1;
  if (list) list->clear();
  if (!set) return UpdateButtons();
  volumes_ = VolumesRules::ReadVolumes(*set);
  // The set size comes from the edit set's first record, which need not be the disc listed first.
  if (const CRecordRef* first = set->GetRecord(0)) setSize_ = first->GetInt(kFieldDiscsInSet, 0, 1);
  if (list) {
    for (size_t i = 0; i < volumes_.size(); ++i) {
      auto* item = new QListWidgetItem(list);
      // This position stays with the row for good: a move swaps the entries of volumes_ underneath
      // and leaves the list items in place.
      item->setData(Qt::UserRole, static_cast<qulonglong>(i));
      item->setData(Qt::AccessibleTextRole, AccessibleRowText(volumes_[i]));
    }
  }
  UpdateButtons();
}

int CVolumesPage::SelectedRow() const {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_VOLUMES_LIST));
  // A list can have a current row that is not selected, so the selection is checked before the
  // current row is trusted.
  if (!list || list->selectedItems().isEmpty()) return -1;
  return list->currentRow();
}

void CVolumesPage::UpdateButtons() {
  const VolumesRules::Buttons states = VolumesRules::ButtonStates(SelectedRow(), static_cast<int>(volumes_.size()));
  QWidget* up = GetDlgItem(IDC_VOLUMES_UP);
  QWidget* down = GetDlgItem(IDC_VOLUMES_DOWN);
  if (!up || !down) return;
  // A button that goes grey while it has the focus hands the focus to the other one.
  const bool upLosesFocus = up->hasFocus() && !states.up;
  const bool downLosesFocus = down->hasFocus() && !states.down;
  up->setEnabled(states.up);
  down->setEnabled(states.down);
  if (upLosesFocus && states.down) down->setFocus(Qt::TabFocusReason);
  if (downLosesFocus && states.up) up->setFocus(Qt::BacktabFocusReason);
}

void CVolumesPage::MoveSelected(int step) {
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_VOLUMES_LIST));
  const int selected = SelectedRow();
  if (!list || selected < 0) return;
  const int now = VolumesRules::Move(volumes_, selected, step);
  if (now != selected) {
    // The items did not move, so both rows need the text of the disc they now show.
    for (int row : {selected, now})
      list->item(row)->setData(Qt::AccessibleTextRole, AccessibleRowText(volumes_[static_cast<size_t>(row)]));
    // The selection follows the disc, so pressing the same button again moves it further.
    list->setCurrentRow(now);
    // The view knows nothing of the swap in volumes_ and has to be told to repaint.
    list->viewport()->update();
    SetModified(plat::TRUE);
  }
  UpdateButtons();
}

plat::BOOL CVolumesPage::OnApply() {
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  // Without an edit set there is nothing to write, and that counts as success.
  if (!set) return plat::TRUE;
  // The index is the one ReadVolumes stored, not the row, and records whose number stays the same
  // are not marked dirty.
  for (const auto& [recordIndex, number] : VolumesRules::Renumber(volumes_)) {
    if (const CRecordRef* record = set->GetRecord(recordIndex)) record->SetInt(kFieldVolumeDiscNumber, 0, number);
    set->SetDirty(recordIndex);
  }
  return plat::TRUE;
}

// --- Drawing the rows ----------------------------------------------------------------------------

QFont CVolumesPage::BoldFont() const {
  QWidget* list = GetDlgItem(IDC_VOLUMES_LIST);
  QFont bold = list ? list->font() : QApplication::font();
  bold.setWeight(QFont::Bold);
  return bold;
}

void CVolumesPage::OnMeasureItem(int controlId, plat::MEASUREITEMSTRUCT& item) {
  QWidget* list = GetDlgItem(IDC_VOLUMES_LIST);
  if (controlId != IDC_VOLUMES_LIST || !list) return;
  item.itemHeight = static_cast<plat::UINT>(kVolumeLinesPerRow * list->fontMetrics().height() + kVolumeRowExtra);
}

void CVolumesPage::OnDrawItem(int controlId, plat::DRAWITEMSTRUCT& item) {
  QWidget* list = GetDlgItem(IDC_VOLUMES_LIST);
  const auto position = static_cast<size_t>(item.itemData);
  // The position is checked against volumes_ because the list's rows and volumes_ are filled and
  // emptied in separate steps.
  if (controlId != IDC_VOLUMES_LIST || !list || item.itemID < 0 || !item.hDC || position >= volumes_.size()) return;
  QPainter& painter = *item.hDC;
  const QFont font = list->font();
  const QFont bold = BoldFont();
  // A width of 0 means not measured yet. Each sample is measured in the font its column is drawn
  // in, the number's in bold.
  if (timeWidth_ == 0) timeWidth_ = QFontMetrics(font).horizontalAdvance(QString::fromLatin1(kVolumeTimeSample));
  if (numberWidth_ == 0) numberWidth_ = QFontMetrics(bold).horizontalAdvance(QString::fromLatin1(kVolumeNumberSample));

  const bool selected = (item.itemState & plat::ODS_SELECTED) != 0;
  const QPalette palette = list->palette();
  painter.fillRect(item.rcItem, palette.color(selected ? QPalette::Highlight : QPalette::Base));
  painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  const QRect cell = item.rcItem.adjusted(kVolumeInset, kVolumeInset, -kVolumeInset, -kVolumeInset);
  const VolumeItem& volume = volumes_[position];

  painter.setFont(bold);
  const QRect number(cell.left(), cell.top(), numberWidth_, cell.height());
  const std::string numberText = VolumesRules::NumberText(static_cast<int>(position), setSize_, static_cast<int>(volumes_.size()));
  painter.drawText(number, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(numberText));

  painter.setFont(font);
  // QRect::right() is the last pixel inside, hence the + 1. For a cell from 3 to 296 and a time
  // width of 50, the column starts at 297 - 50 = 247 and ends at 296.
  const QRect time(cell.right() + 1 - timeWidth_, cell.top(), timeWidth_, cell.height());
  painter.drawText(time, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(volume.time));

  // The titles get what the two fixed columns leave. With the number ending at pixel 62 and the
  // time starting at 247, they start at 66 and are 247 - 6 - 66 = 175 wide. In a very narrow list
  // the width drops to 0 or below, and WrapTitles then answers no lines.
  const QRect titles(number.right() + 1 + kVolumeGapAfterNumber, cell.top(),
                     time.left() - kVolumeGapBeforeTime - (number.right() + 1 + kVolumeGapAfterNumber), cell.height());
  const QFontMetrics metrics(font);
  // The inner limit prevents a division by zero, the outer one keeps at least one line in a low
  // row.
  const int lines = std::max(1, titles.height() / std::max(1, metrics.height()));
  int y = titles.top();
  // Plain text: a title that looks like markup or holds an ampersand is shown as it is.
  for (const QString& line : VolumesRules::WrapTitles(QString::fromStdString(volume.titles), font, titles.width(), lines)) {
    painter.drawText(QRect(titles.left(), y, titles.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    y += metrics.height();
  }

  // Drawn last, so that the row's background and texts do not cover the focus frame.
  if (item.itemState & plat::ODS_FOCUS && !(item.itemState & plat::ODS_NOFOCUSRECT)) {
    QStyleOptionFocusRect focus;
    focus.rect = item.rcItem;
    focus.palette = palette;
    focus.backgroundColor = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, list);
  }
}

}  // namespace vlmapi
