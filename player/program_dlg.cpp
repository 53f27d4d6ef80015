// The program dialog: its model and the thin view over two report lists.
#include "program_dlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QHelpEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "player_ids.h"
#include "popup_menu.h"

namespace player {

namespace {

// Edits an ordered list of track indexes and mirrors it in two tree lists, the disc's tracks and
// the program. Selection changes in either list are read back into the model, which then decides
// which buttons are enabled; button handlers change the model first and then rebuild the program
// list from it. The model keeps one selection flag per program entry, so the two vectors must
// grow, shrink and reorder together. The edited program reaches the caller's result when OK is
// accepted, not before.
constexpr plat::UINT kTracksLabelString = 8721, kProgramLabelString = 8722,
                     kAddString = 8723, kRemoveString = 8724, kUpString = 8725, kDownString = 8726,
                     kResetString = 8727;
// At 75 frames a second a minute is 4500 frames and an hour 270000.
constexpr int kFramesPerMinute = 60 * kFramesPerSecond;
constexpr int kFramesPerHour = 60 * kFramesPerMinute;

std::string TwoDigits(long long value) { return plat::Format("%02lld", value); }

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

// --- Model -------------------------------------------------------------------------------------

ProgramModel::ProgramModel(std::vector<Track> tracks, const std::vector<int>& program)
    : tracks_(std::move(tracks)), trackSelected_(tracks_.size(), false) {
  // Dropping foreign indexes here lets TotalFrames and ShowModel index tracks_ without a check.
  // Order and repeated entries are kept as given.
  for (int index : program)
    if (index >= 0 && index < static_cast<int>(tracks_.size())) program_.push_back(index);
  // Sized after the filter, so that there is one flag per entry kept, not per entry passed in.
  entrySelected_.assign(program_.size(), false);
}

void ProgramModel::SetTrackSelected(int index, bool selected) {
  // An index off the list is ignored here, and reads as not selected in the getter.
  if (index >= 0 && index < static_cast<int>(trackSelected_.size())) trackSelected_[index] = selected;
}

bool ProgramModel::IsTrackSelected(int index) const {
  return index >= 0 && index < static_cast<int>(trackSelected_.size()) && trackSelected_[index];
}

void ProgramModel::SetEntrySelected(int position, bool selected) {
  if (position >= 0 && position < static_cast<int>(entrySelected_.size())) entrySelected_[position] = selected;
}

bool ProgramModel::IsEntrySelected(int position) const {
  return position >= 0 && position < static_cast<int>(entrySelected_.size()) && entrySelected_[position];
}

// Both vectors are extended in the same step to keep them parallel. The indexes are not checked,
// so callers must pass valid track indexes.
void ProgramModel::Append(const std::vector<int>& indexes, bool selected) {
  std::fill(entrySelected_.begin(), entrySelected_.end(), false);
  for (int index : indexes) {
    program_.push_back(index);
    entrySelected_.push_back(selected);
  }
}

// Collects first and appends afterwards, so one refused track does not hold back the others. With
// program {2} and tracks 1 and 2 selected, the program becomes {2, 1} and the answer is false.
bool ProgramModel::Add() {
  std::vector<int> added;
  bool refused = false;
  for (int i = 0; i < static_cast<int>(tracks_.size()); ++i) {
    if (!trackSelected_[i]) continue;
    if (std::find(program_.begin(), program_.end(), i) != program_.end()) refused = true;
    else added.push_back(i);
  }
  // Append clears the old selection even for an empty list, so it is skipped when there is nothing
  // new and the program's selection stays as it was.
  if (!added.empty()) Append(added, true);
  return !refused;
}

// Keeps the unselected entries in their order: {4, 0, 7} with the middle one selected becomes {4,
// 7}. With no selection the program is unchanged; with every entry selected it ends empty, and
// CanOk turns false.
void ProgramModel::Remove() {
  std::vector<int> kept;
  for (std::size_t i = 0; i < program_.size(); ++i)
    if (!entrySelected_[i]) kept.push_back(program_[i]);
  program_ = std::move(kept);
  entrySelected_.assign(program_.size(), false);
}

void ProgramModel::MoveUp() {
  const int at = SoleSelectedEntry();
  // Covers both the first entry (0) and no sole selection (-1).
  if (at <= 0) return;
  std::swap(program_[at], program_[at - 1]);
  // The selection travels with the entry, so pressing the button again moves the same entry one
  // place further.
  entrySelected_[at] = false;
  entrySelected_[at - 1] = true;
}

void ProgramModel::MoveDown() {
  const int at = SoleSelectedEntry();
  // The -1 needs its own test here, since -1 + 1 is 0 and would pass the end check in a program
  // that has entries.
  if (at < 0 || at + 1 >= static_cast<int>(program_.size())) return;
  std::swap(program_[at], program_[at + 1]);
  entrySelected_[at] = false;
  entrySelected_[at + 1] = true;
}

// Rebuilds the program from scratch; the selection in the track list is left alone.
void ProgramModel::Reset() {
  program_.clear();
  entrySelected_.clear();
  std::vector<int> all(tracks_.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  Append(all, false);
}

int ProgramModel::SoleSelectedEntry() const {
  if (std::count(entrySelected_.begin(), entrySelected_.end(), true) != 1) return -1;
  return static_cast<int>(std::find(entrySelected_.begin(), entrySelected_.end(), true) - entrySelected_.begin());
}

bool ProgramModel::CanAdd() const { return std::find(trackSelected_.begin(), trackSelected_.end(), true) != trackSelected_.end(); }
bool ProgramModel::CanRemove() const { return std::find(entrySelected_.begin(), entrySelected_.end(), true) != entrySelected_.end(); }
bool ProgramModel::CanMoveUp() const { return SoleSelectedEntry() > 0; }
bool ProgramModel::CanMoveDown() const {
  const int at = SoleSelectedEntry();
  return at >= 0 && at + 1 < static_cast<int>(program_.size());
}

// A negative length counts as zero, and a track that stands twice in the program is counted twice.
long long ProgramModel::TotalFrames() const {
  long long sum = 0;
  for (int index : program_) sum += std::max(0, tracks_[index].frames);
  return sum;
}

// Frames are summed before being cut to whole seconds, so the total can exceed the sum of the
// lengths shown: two tracks of 149 frames each show 0:01, yet together their 298 frames give 3
// seconds.
std::string ProgramModel::TotalTimeText() const {
  const long long sum = TotalFrames();
  // The hours form starts at 3600 whole seconds: 270000 frames give 1, 00 and 00, while 269999
  // frames still give 59 and 59 in the minutes form.
  if (sum / kFramesPerSecond >= 3600)
    return plat::FormatPlaceholders(plat::LoadString(CProgramDlg::kTotalHoursString), std::to_string(sum / kFramesPerHour),
                                    TwoDigits(sum / kFramesPerMinute % 60), TwoDigits(sum / kFramesPerSecond % 60));
  return plat::FormatPlaceholders(plat::LoadString(CProgramDlg::kTotalMinutesString), std::to_string(sum / kFramesPerMinute),
                                  TwoDigits(sum / kFramesPerSecond % 60));
}

std::string ProgramModel::NumberText(int trackIndex) { return plat::Format("%d.", trackIndex + 1); }

// Part seconds are dropped and minutes are not carried into hours: 13949 frames give 3:05 and
// 405000 give 90:00. Negative lengths show as 0:00.
std::string ProgramModel::LengthText(int frames) {
  const int seconds = std::max(0, frames) / kFramesPerSecond;
  return plat::Format("%d:%02d", seconds / 60, seconds % 60);
}

// --- View --------------------------------------------------------------------------------------

struct CProgramDlg::View {
  QTreeWidget* tracks = nullptr;
  QTreeWidget* program = nullptr;
  bool filling = false;  // selection signals while the view itself changes the lists are not the user's
};

namespace {

// Either array may be null, which gives zero lengths or empty titles. A negative count is raised
// to zero before the cast, which would otherwise turn it into a huge size.
std::vector<ProgramModel::Track> MakeTracks(int count, const int* lengths, const std::string* titles) {
  std::vector<ProgramModel::Track> tracks(static_cast<std::size_t>(std::max(0, count)));
  for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i] = {lengths ? lengths[i] : 0, titles ? titles[i] : std::string()};
  return tracks;
}

// A title cut to its column shows whole in a tip when the pointer rests on it; one that fits shows
// no tip.
class WholeTextTipDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip || !index.isValid()) return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem cell = option;
    // The option handed in describes the cell's place and state; its text and font come from the
    // index through this call.
    initStyleOption(&cell, index);
    const QStyle* style = view->style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // Text is drawn with a margin on either side, so the room for it is narrower than the text
    // rectangle by two margins.
    if (cell.fontMetrics.horizontalAdvance(cell.text) > room.width() - 2 * margin) {
      // Converted from plain text so that a title holding something like markup shows literally.
      // The cell's rectangle makes the tip go away once the pointer leaves the cell.
      QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(cell.text), view->viewport(), option.rect);
    } else {
      // Takes down a tip still showing from another cell.
      QToolTip::hideText();
    }
    return true;
  }
};

QTreeWidget* MakeList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  // The view does not take ownership of its delegate; giving it the list as parent is what frees
  // it.
  list->setItemDelegate(new WholeTextTipDelegate(list));
  list->setColumnCount(3);
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setMinimumSize(240, 240);
  return list;
}

void SetColumns(QTreeWidget* list) {
  const QFontMetrics fm(list->font());
  const int number = fm.horizontalAdvance(QStringLiteral("29."));
  const int length = fm.horizontalAdvance(QStringLiteral("99:99"));
  // The title takes the rest of the list's width, whatever size the layout gives the list.
  QHeaderView* header = list->header();
  // Otherwise the length column, being last, would be stretched too.
  header->setStretchLastSection(false);
  // The style's own minimum could be wider than the number column needs.
  header->setMinimumSectionSize(0);
  header->setSectionResizeMode(0, QHeaderView::Fixed);
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  header->setSectionResizeMode(2, QHeaderView::Fixed);
  // A Qt item keeps a margin either side of its text that a plain text width leaves out.
  const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
  list->setColumnWidth(0, number + 4 + margin);
  list->setColumnWidth(2, length + 4 + margin);
}

// The index is the track's place on the disc, not the row's, so a program row keeps its disc
// number wherever it is moved.
QTreeWidgetItem* MakeRow(const ProgramModel::Track& track, int index) {
  auto* row = new QTreeWidgetItem({QString::fromStdString(ProgramModel::NumberText(index)), QString::fromStdString(track.title),
                                   QString::fromStdString(ProgramModel::LengthText(track.frames))});
  row->setData(0, Qt::UserRole, index);
  row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  return row;
}

}  // namespace

// The arrays are copied into the model, so the caller's need not outlive this call. A null program
// or a length of zero or less starts an empty program.
CProgramDlg::CProgramDlg(int trackCount, const int* lengths, const std::string* titles, int programLength, const int* program,
                         QWidget* parent)
    : plat::Dialog(kTemplateId, parent),
      model_(MakeTracks(trackCount, lengths, titles),
             program && programLength > 0 ? std::vector<int>(program, program + programLength) : std::vector<int>()),
      view_(std::make_unique<View>()) {}

// Defined here because View is complete only in this file, and destroying the unique_ptr needs the
// full type.
CProgramDlg::~CProgramDlg() = default;

void CProgramDlg::CreateControls() {
  // Titled as the menu command that opens it.
  SetWindowText(CommandTitle(ID_PROGRAM));
  view_->tracks = MakeList(ControlParent());
  RegisterControl(kTracksListId, view_->tracks);
  view_->program = MakeList(ControlParent());
  RegisterControl(kProgramListId, view_->program);
  auto* add = AddControl<QPushButton>(kAddId, Text(kAddString));
  auto* remove = AddControl<QPushButton>(kRemoveId, Text(kRemoveString));
  auto* up = AddControl<QPushButton>(kUpId, Text(kUpString));
  auto* down = AddControl<QPushButton>(kDownId, Text(kDownString));
  auto* reset = AddControl<QPushButton>(kResetId, Text(kResetString));
  auto* total = AddControl<QLabel>(kTotalTimeId);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  auto* cancel = AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL));
  // An auto-default button becomes the default while it has the focus; switching that off leaves
  // Enter to OK.
  for (QPushButton* b : {add, remove, up, down, reset, cancel}) b->setAutoDefault(false);
  ok->setDefault(true);

  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  for (QPushButton* b : {add, remove, up, down, reset}) middle->addWidget(b);
  middle->addStretch(1);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Text(kTracksLabelString), ControlParent()), 0, 0);
  grid->addWidget(new QLabel(Text(kProgramLabelString), ControlParent()), 0, 2);
  grid->addWidget(view_->tracks, 1, 0);
  grid->addLayout(middle, 1, 1);
  grid->addWidget(view_->program, 1, 2);
  grid->addWidget(total, 2, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(grid, 1);
  outer->addLayout(buttons);

  OnCommandId(kAddId, [this] { OnAdd(); });
  OnCommandId(kRemoveId, [this] { OnRemove(); });
  OnCommandId(kUpId, [this] { OnUp(); });
  OnCommandId(kDownId, [this] { OnDown(); });
  OnCommandId(kResetId, [this] { OnReset(); });
  auto selectionChanged = [this] {
    // While ShowModel rebuilds its rows, the widgets hold a half-made selection; reading it back
    // would overwrite the model's flags that are still to be shown.
    if (view_->filling) return;
    ReadSelections();
    UpdateButtons();
  };
  QObject::connect(view_->tracks, &QTreeWidget::itemSelectionChanged, GetWidget(), selectionChanged);
  QObject::connect(view_->program, &QTreeWidget::itemSelectionChanged, GetWidget(), selectionChanged);
  // A double click runs the button's handler and so acts on the whole selection, not just on the
  // row under the pointer.
  QObject::connect(view_->tracks, &QTreeWidget::itemDoubleClicked, GetWidget(), [this] { OnAdd(); });
  QObject::connect(view_->program, &QTreeWidget::itemDoubleClicked, GetWidget(), [this] { OnRemove(); });
}

plat::BOOL CProgramDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  GetWidget()->adjustSize();
  SetColumns(view_->tracks);
  SetColumns(view_->program);
  view_->filling = true;
  // The tracks do not change while the dialog is open, so this list is filled once. Row i must
  // stay track i, because ReadSelections pairs them by number.
  for (int i = 0; i < static_cast<int>(model_.Tracks().size()); ++i) view_->tracks->addTopLevelItem(MakeRow(model_.Tracks()[i], i));
  view_->filling = false;
  ShowModel();
  return plat::TRUE;
}

// The program list, its selection, the total time and the buttons from the model.
void CProgramDlg::ShowModel() {
  // The handlers are public and may run before CreateControls has made the lists.
  if (!view_->program) return;
  view_->filling = true;
  view_->program->clear();
  const std::vector<int>& program = model_.Program();
  for (std::size_t i = 0; i < program.size(); ++i) {
    QTreeWidgetItem* row = MakeRow(model_.Tracks()[program[i]], program[i]);
    // The row must be in the list before it is selected, since an item outside a tree ignores
    // setSelected.
    view_->program->addTopLevelItem(row);
    row->setSelected(model_.IsEntrySelected(static_cast<int>(i)));
  }
  // Scrolls from the last selected entry to the first, so that the topmost one ends up in view.
  // Testing before the decrement stops the unsigned counter at zero.
  for (std::size_t i = program.size(); i-- > 0;)
    if (model_.IsEntrySelected(static_cast<int>(i))) view_->program->scrollToItem(view_->program->topLevelItem(static_cast<int>(i)));
  view_->filling = false;
  SetDlgItemText(kTotalTimeId, model_.TotalTimeText());
  UpdateButtons();
}

// Pairs rows with flags by position, which holds because ShowModel adds one program row per entry,
// in order.
void CProgramDlg::ReadSelections() {
  for (int i = 0; i < view_->tracks->topLevelItemCount(); ++i) model_.SetTrackSelected(i, view_->tracks->topLevelItem(i)->isSelected());
  for (int i = 0; i < view_->program->topLevelItemCount(); ++i) model_.SetEntrySelected(i, view_->program->topLevelItem(i)->isSelected());
}

// With two entries selected, Remove is enabled but Up and Down are not, as moving needs a sole
// selection. OK is disabled while the program is empty.
void CProgramDlg::UpdateButtons() {
  EnableDlgItem(kAddId, model_.CanAdd());
  EnableDlgItem(kRemoveId, model_.CanRemove());
  EnableDlgItem(kUpId, model_.CanMoveUp());
  EnableDlgItem(kDownId, model_.CanMoveDown());
  EnableDlgItem(plat::IDOK, model_.CanOk());
}

void CProgramDlg::OnAdd() {
  if (!model_.CanAdd()) return;
  const bool allAdded = model_.Add();
  ShowModel();
  // Shown after the lists are refreshed, so the tracks that could be added are already visible
  // behind the message.
  if (!allAdded) plat::MessageBox(GetWidget(), plat::LoadString(kAlreadyInProgramString), {}, plat::MB_OK | plat::MB_ICONINFORMATION);
}

void CProgramDlg::OnRemove() {
  model_.Remove();
  ShowModel();
}

void CProgramDlg::OnUp() {
  model_.MoveUp();
  ShowModel();
}

void CProgramDlg::OnDown() {
  model_.MoveDown();
  ShowModel();
}

void CProgramDlg::OnReset() {
  model_.Reset();
  ShowModel();
}

void CProgramDlg::OnOK() {
  if (!model_.CanOk()) return;  // an empty program is never handed back
  // Copied before the base class handles OK. On any other way out the result stays empty.
  result_ = model_.Program();
  plat::Dialog::OnOK();
}

}  // namespace player
