/*
 * Lets the user arrange the tray menu of each context and set its display options, then stores
 * both in the settings record. The model holds the menu being edited and the commands still on
 * offer as two lists of indices into one element array, with a special value for separators.
 * Buttons, double clicks and drops change the model, and Refresh then copies its state into the
 * two list widgets, which never edit themselves. Build has to run before the first context is
 * loaded, because loading ends in a Refresh that uses the widgets. Display options are tracked
 * apart from the layout, so that OK writes just the ones the user altered.
 */
#include "menu_layout_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/message_box.h"
#include "player_ids.h"
#include "popup_menu.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"

namespace player {

namespace {

Q_LOGGING_CATEGORY(lcLayoutDlg, "vlm.player.layoutdlg", QtWarningMsg)

// Controls by id.
constexpr int kIdDefault = 2365, kIdAdd = 2380, kIdRemove = 2267, kIdUp = 2003, kIdDown = 2004;
constexpr int kIdBold = 2024, kIdCredits = 2032, kIdCover = 2036, kIdSideBar = 2038, kIdTracksSubmenu = 2099;

// Texts.
constexpr UINT kStrEmptyLayout = 5192;
constexpr UINT kStrSaveChanges = 5213;
// The name of context 0. Build adds the context number to this id, so the names of all contexts
// must have consecutive ids in context order.
constexpr UINT kStrContext0 = 5693;
constexpr UINT kStrContextLabel = 8751, kStrLayoutLabel = 8752, kStrAvailableLabel = 8753;
constexpr UINT kStrAdd = 8754, kStrRemove = 8755, kStrUp = 8756, kStrDown = 8757, kStrDefault = 8758;
constexpr UINT kStrBold = 8759, kStrCredits = 8760, kStrCover = 8761, kStrSideBar = 8762, kStrTracksSubmenu = 8763;
constexpr UINT kStrPopupTracks = 8764, kStrSeparator = 8765;

QString Text(UINT id) { return QString::fromStdString(plat::LoadString(id)); }

bool InRange(int i, std::size_t size) { return i >= 0 && i < static_cast<int>(size); }

}  // namespace

// ---- Command array -----------------------------------------------------------------------------

std::vector<MenuCommandElement> BuildMenuCommandElements(const TrayStringLoader& load) {
  // The order built here matters: the model refers to an element by its index in this array and
  // offers the commands in index order, table rows before the extra ones.
  std::vector<MenuCommandElement> out;
  out.reserve(TrayCommandTable.size() + ExtraTrayCommands.size());
  auto add = [&](const TrayCommand& row) {
    MenuCommandElement e;
    e.command = row.command;
    e.contextMask = row.contextMask;
    std::string text;
    // The ampersand marks a menu's shortcut letter and would show as a plain character in a list.
    // A command whose string does not load is still listed, with an empty text.
    if (load(row.command, &text)) std::erase(text, '&');
    e.text = std::move(text);
    out.push_back(std::move(e));
  };
  for (const TrayCommand& row : TrayCommandTable) add(row);
  for (const TrayCommand& row : ExtraTrayCommands) add(row);
  return out;
}

// The string table is asked for commands with a null owner alone, since another owner's number
// could match an unrelated string. Everything else is named by its number, set into a template
// text, or by the bare number when the template does not load either.
std::string OtherMenuCommandText(const TrayLayoutItem& item, const TrayStringLoader& load) {
  std::string text;
  if (item.owner == plat::GUID_NULL && load(item.command, &text)) {
    std::erase(text, '&');
    return text;
  }
  const std::string number = std::to_string(item.command);
  return load(kStringOtherMenuCommand, &text) ? plat::FormatPlaceholders(text, number) : number;
}

// ---- Model -------------------------------------------------------------------------------------

MenuLayoutModel::MenuLayoutModel(std::vector<MenuCommandElement> elements, TrayStringLoader load)
    : elements_(std::move(elements)), listedCount_(elements_.size()), load_(std::move(load)) {}

// A command is identified by number and owner together, so equal numbers of two owners stay two
// elements. Not found is reported as kSeparatorEntry, and EntryFor relies on that value being
// negative.
int MenuLayoutModel::ElementOf(UINT command, const plat::GUID& owner) const {
  for (std::size_t i = 0; i < elements_.size(); ++i)
    if (elements_[i].command == command && elements_[i].owner == owner) return static_cast<int>(i);
  return kSeparatorEntry;
}

// Gives the element index for a stored item and appends an element when there is none. Elements
// from listedCount_ on were appended this way and gain the bit of every context they turn up in:
// one first met in context 1 has mask 2, and after context 3 it has mask 10. Listed commands keep
// the mask of their table. Elements are never removed, so indices stay valid when the context
// changes.
int MenuLayoutModel::EntryFor(const TrayLayoutItem& item) {
  const int known = ElementOf(item.command, item.owner);
  if (known >= static_cast<int>(listedCount_)) elements_[known].contextMask |= 1u << context_;
  if (known >= 0) return known;
  // What the dialog does not list stays where it was stored, so that saving keeps it; once taken
  // out it is offered in this context like the listed commands.
  elements_.push_back({item.owner, item.command, 1u << context_, OtherMenuCommandText(item, load_)});
  return static_cast<int>(elements_.size()) - 1;
}

// Null means that nothing is stored and brings the built-in layout, while an empty vector is taken
// as a layout without entries. The context is set first because EntryFor, LoadDefault and
// RebuildAvailable all work on context_.
void MenuLayoutModel::Load(int context, const std::vector<TrayLayoutItem>* stored) {
  context_ = context;
  layout_.clear();
  if (stored) {
    for (const TrayLayoutItem& item : *stored) {
      if (item.command == 0) {
        layout_.push_back(kSeparatorEntry);
        continue;
      }
      layout_.push_back(EntryFor(item));
    }
  } else {
    LoadDefault();
  }
  layoutSel_ = layout_.empty() ? -1 : 0;
  RebuildAvailable();
  modified_ = false;
  // The state HasChanges compares with. It is taken after the layout is filled, so a built-in
  // layout that was just loaded counts as unchanged too.
  loaded_ = Items();
}

// Replaces the layout alone. Both callers must set the selection and rebuild the available list
// afterwards, or that list would still offer commands now placed in the layout.
void MenuLayoutModel::LoadDefault() {
  layout_.clear();
  for (UINT command : DefaultTrayLayout(context_))
    layout_.push_back(command ? EntryFor({command, plat::GUID_NULL}) : kSeparatorEntry);
}

// Unlike Load, this leaves loaded_ as it was, so going back to the built-in layout counts as an
// edit whenever it differs from what was loaded.
void MenuLayoutModel::ResetToDefault() {
  LoadDefault();
  layoutSel_ = layout_.empty() ? -1 : 0;
  RebuildAvailable();
  modified_ = true;
}

// Row 0 is the separator, which can be placed any number of times and so is never used up. After
// it come the elements of this context that are not in the layout, by rising index;
// ReturnToAvailable depends on both facts.
void MenuLayoutModel::RebuildAvailable() {
  available_.assign(1, kSeparatorEntry);
  const UINT bit = 1u << context_;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (!(elements_[i].contextMask & bit)) continue;
    if (std::find(layout_.begin(), layout_.end(), static_cast<int>(i)) != layout_.end()) continue;
    available_.push_back(static_cast<int>(i));
  }
  availableSel_ = 0;
}

// Places an entry and takes it off the offered list unless it is a separator. A position below
// zero or past the end means the end.
void MenuLayoutModel::Insert(int entry, int position) {
  auto inAvailable = std::find(available_.begin(), available_.end(), entry);
  // An element is placed once: only one still offered can go into the layout.
  if (entry != kSeparatorEntry && (entry < 0 || inAvailable == available_.end())) return;
  if (position < 0 || position > static_cast<int>(layout_.size())) position = static_cast<int>(layout_.size());
  layout_.insert(layout_.begin() + position, entry);
  layoutSel_ = position;
  if (entry != kSeparatorEntry) {
    const int at = static_cast<int>(inAvailable - available_.begin());
    available_.erase(inAvailable);
    // The selection stays on the same row, which now holds the next command, so repeated adding
    // walks down the list. Taking row 4 of 5 leaves four rows and selects row 3.
    availableSel_ = std::min(at, static_cast<int>(available_.size()) - 1);
  }
  modified_ = true;
}

// Puts the element back where RebuildAvailable would list it and selects it. With the separator
// followed by 2, 5 and 9, element 7 goes to row 3, before the 9. The search starts behind the
// separator, and the row is worked out before the insertion, which makes the iterator invalid.
void MenuLayoutModel::ReturnToAvailable(int element) {
  auto at = std::find_if(available_.begin() + 1, available_.end(), [&](int e) { return e > element; });
  availableSel_ = static_cast<int>(at - available_.begin());
  available_.insert(at, element);
}

void MenuLayoutModel::Remove(int position) {
  if (!InRange(position, layout_.size())) return;
  const int entry = layout_[position];
  layout_.erase(layout_.begin() + position);
  // The entry that moves into the gap becomes selected, or the one above when the last was
  // removed: taking row 2 of 3 selects row 1. An emptied layout gives -1, no selection.
  layoutSel_ = std::min(position, static_cast<int>(layout_.size()) - 1);
  if (entry != kSeparatorEntry) ReturnToAvailable(entry);
  modified_ = true;
}

// The target is the index the entry has once the move is done, not a boundary between rows: moving
// 0 to 2 in A B C D gives B C A D. DropOnLayout converts its boundary before calling this.
void MenuLayoutModel::Move(int from, int to) {
  if (!InRange(from, layout_.size()) || from == to) return;
  to = std::clamp(to, 0, static_cast<int>(layout_.size()) - 1);
  const int entry = layout_[from];
  layout_.erase(layout_.begin() + from);
  layout_.insert(layout_.begin() + to, entry);
  layoutSel_ = to;
  modified_ = true;
}

void MenuLayoutModel::AddSelected() {
  // After the entry selected in the layout, where the user is looking; at the end when none is.
  const int position = InRange(layoutSel_, layout_.size()) ? layoutSel_ + 1 : -1;
  if (InRange(availableSel_, available_.size())) Insert(available_[availableSel_], position);
}
void MenuLayoutModel::RemoveSelected() { Remove(layoutSel_); }
void MenuLayoutModel::MoveSelectedUp() {
  if (CanMoveUp()) Move(layoutSel_, layoutSel_ - 1);
}
void MenuLayoutModel::MoveSelectedDown() {
  if (CanMoveDown()) Move(layoutSel_, layoutSel_ + 1);
}
void MenuLayoutModel::SelectLayout(int row) { layoutSel_ = InRange(row, layout_.size()) ? row : -1; }
void MenuLayoutModel::SelectAvailable(int row) { availableSel_ = InRange(row, available_.size()) ? row : -1; }

// Here the target is a boundary counted before anything moves, from 0 above the first row to the
// row count below the last. Dragging row 1 to boundary 4 becomes Move(1, 3); boundaries 1 and 2
// both become Move(1, 1), which changes nothing.
bool MenuLayoutModel::DropOnLayout(List from, int row, int at) {
  at = std::clamp(at, 0, static_cast<int>(layout_.size()));
  if (from == List::kAvailable) {
    if (!InRange(row, available_.size())) return false;
    Insert(available_[row], at);
    return true;
  }
  if (!InRange(row, layout_.size())) return false;
  // The entry leaves its own place first, so a target below it moves up by one.
  Move(row, at > row ? at - 1 : at);
  return true;
}

// No drop position is taken, because the available list keeps its own order and Remove finds the
// row in it.
bool MenuLayoutModel::DropOnAvailable(List from, int row) {
  if (from != List::kLayout || !InRange(row, layout_.size())) return false;
  Remove(row);
  return true;
}

// The flag is a quick first test; the comparison then clears edits that cancel out, such as moving
// an entry up and down again. Owners are ignored for separators, as a stored separator may carry
// one that Load does not keep.
bool MenuLayoutModel::HasChanges() const {
  if (!modified_) return false;
  const std::vector<TrayLayoutItem> now = Items();
  return !std::equal(now.begin(), now.end(), loaded_.begin(), loaded_.end(),
                     [](const TrayLayoutItem& a, const TrayLayoutItem& b) {
                       return a.command == b.command && (a.command == 0 || a.owner == b.owner);
                     });
}

// Turns the indices back into storable items. A separator becomes an empty item, matching Load,
// which reads command 0 as a separator.
std::vector<TrayLayoutItem> MenuLayoutModel::Items() const {
  std::vector<TrayLayoutItem> items;
  items.reserve(layout_.size());
  for (int entry : layout_) {
    if (entry == kSeparatorEntry)
      items.push_back({});
    else
      items.push_back({elements_[entry].command, elements_[entry].owner});
  }
  return items;
}

// Finds the boundary nearest to y by adding half a row before dividing. With top row 3 and rows 20
// high, y 25 gives (10 + 25) / 20 = 1 and so boundary 4, while y 35 gives 2 and boundary 5. A
// height of zero or less, as an empty list reports, must not reach the division.
int MenuLayoutModel::DropIndex(int top, int itemHeight, int y, int count) {
  if (itemHeight <= 0) return std::clamp(top, 0, count);
  return std::clamp(top + (itemHeight / 2 + y) / itemHeight, 0, count);
}

// ---- Display options ---------------------------------------------------------------------------

namespace {

// The options' keys and the values they read as where none is stored, in the order of
// MenuLayoutDisplay::Option.
struct DisplayKey {
  const char* key;
  int fallback;
  // True for a switch, where any stored value but 0 reads as 1; false for a number, which is
  // clamped to the allowed track counts.
  bool flag;
};
constexpr std::array<DisplayKey, MenuLayoutDisplay::kOptionCount> kDisplayKeys = {{
    {"BoldDefaultCmds", 1, true},
    {"MenuCredits", 1, true},
    {"MenuCover", 1, true},
    {"MenuSideBar", 0, true},
    {"ShowTrksOnSubmenu", 0, true},
    {"NumOfPopupTracks", 8, false},
}};

}  // namespace

// Keeps the raw stored value beside the one the control shows, because the two can differ: a
// switch stored as 5 is shown as 1. Write needs both to tell a user's choice from a mere
// correction.
MenuLayoutDisplay MenuLayoutDisplay::Read(vlmapi::CSettingsRecord& settings) {
  MenuLayoutDisplay out;
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const DisplayKey& k = kDisplayKeys[i];
    out.stored_[i] = settings.GetSettingInt(kTrayDisplaySection, k.key, k.fallback);
    const int stored = out.stored_[i];
    out.shown_[i] = k.flag ? (stored != 0 ? 1 : 0) : std::clamp(stored, kMinPopupTracks, kMaxPopupTracks);
  }
  out.now_ = out.shown_;
  return out;
}

void MenuLayoutDisplay::UserSet(Option option, int value) {
  now_[option] = value;
  touched_[option] = true;
}

// A value is written when it differs from what was shown, or when the user touched the control and
// it differs from what is stored. A switch stored as 5 stays 5 if left alone, but turning it off
// and on again writes 1; stored as 1, the same two clicks write nothing.
void MenuLayoutDisplay::Write(vlmapi::CSettingsRecord& settings) const {
  for (std::size_t i = 0; i < kOptionCount; ++i)
    if (now_[i] != shown_[i] || (touched_[i] && now_[i] != stored_[i]))
      settings.SetSettingInt(kTrayDisplaySection, kDisplayKeys[i].key, now_[i]);
}

// ---- The lists ---------------------------------------------------------------------------------

MenuLayoutList::MenuLayoutList(CMenuLayoutDlg* dialog, MenuLayoutModel::List which)
    : QListWidget(dialog), dialog_(dialog), which_(which) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setAutoScroll(false);
  setIconSize(QSize(kMenuLayoutIconSize, kMenuLayoutIconSize));
}

// The payload is the list's number and the row, so "0 4" is row 4 of the layout. The result of
// exec is not needed: the receiving list changes the model for both sides, and the source has no
// row to delete. Qt takes over the mime data and deletes the drag object itself.
void MenuLayoutList::startDrag(Qt::DropActions) {
  const int row = currentRow();
  if (row < 0) return;
  auto* data = new QMimeData;
  data->setData(kMenuCommandMime,
                QByteArray::number(which_ == MenuLayoutModel::List::kLayout ? 0 : 1) + ' ' + QByteArray::number(row));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// The payload names a list and a row; it is taken only from this dialog's own two lists, and only
// when it names the list it came from. Rows are checked again by the model.
bool MenuLayoutList::Understands(const QMimeData* data, QObject* source, int* row) const {
  if (!data || !data->hasFormat(kMenuCommandMime)) return false;
  auto* from = qobject_cast<QWidget*>(source);
  auto* list = dynamic_cast<MenuLayoutList*>(from);
  if (!list || list->dialog_ != dialog_) return false;
  // The available list has a fixed order, so a drag within it has no meaning. Within the layout a
  // drag is a reordering and is let through.
  if (list->which() == MenuLayoutModel::List::kAvailable && which_ == MenuLayoutModel::List::kAvailable) return false;
  const QList<QByteArray> parts = data->data(kMenuCommandMime).split(' ');
  if (parts.size() != 2) return false;
  bool okList = false, okRow = false;
  const int listNumber = parts[0].toInt(&okList);
  const int r = parts[1].toInt(&okRow);
  if (!okList || !okRow || listNumber != (list->which() == MenuLayoutModel::List::kLayout ? 0 : 1)) return false;
  // The row is checked against the model rather than the widget, which lags behind between a drop
  // and the queued Refresh.
  const std::size_t size = list->which() == MenuLayoutModel::List::kLayout ? dialog_->model().layout().size()
                                                                           : dialog_->model().available().size();
  if (r < 0 || r >= static_cast<int>(size)) return false;
  *row = r;
  return true;
}

// Takes a point in viewport coordinates. A partly scrolled top row has a negative top edge: with
// the edge at -6, rows 20 high and y 10, the distance is 16, and the boundary below that row is
// chosen.
int MenuLayoutList::InsertionIndexAt(QPoint pos) const {
  const int n = count();
  const int h = n > 0 ? visualItemRect(item(0)).height() : sizeHintForRow(0);
  const QModelIndex topIndex = indexAt(QPoint(1, 1));
  const int top = topIndex.isValid() ? topIndex.row() : 0;
  // y measured from the top row's top edge, as the formula expects.
  const int topEdge = n > 0 ? visualItemRect(item(top)).top() : 0;
  return MenuLayoutModel::DropIndex(top, h, pos.y() - topEdge, n);
}

bool MenuLayoutList::AcceptDrop(const QMimeData* data, QObject* source, QPoint pos) {
  int row = -1;
  if (!Understands(data, source, &row)) return false;
  // The cast needs no check of its own, since Understands has already established that the source
  // is one of these lists.
  auto from = static_cast<const MenuLayoutList*>(qobject_cast<QWidget*>(source))->which();
  const bool done = which_ == MenuLayoutModel::List::kLayout
                        ? dialog_->model().DropOnLayout(from, row, InsertionIndexAt(pos))
                        : dialog_->model().DropOnAvailable(from, row);
  // A drop ends the drag without a leave event, so the marker has to be taken away here.
  marker_ = -1;
  // The lists are rebuilt after the drag has returned to the source's event handler.
  QMetaObject::invokeMethod(dialog_, [d = dialog_] { d->Refresh(); }, Qt::QueuedConnection);
  viewport()->update();
  return done;
}

void MenuLayoutList::dragEnterEvent(QDragEnterEvent* event) {
  int row = -1;
  if (Understands(event->mimeData(), event->source(), &row)) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void MenuLayoutList::dragMoveEvent(QDragMoveEvent* event) {
  int row = -1;
  if (!Understands(event->mimeData(), event->source(), &row)) {
    event->ignore();
    return;
  }
  // Just the layout shows a marker, as a drop on the available list has no position. The viewport
  // is repainted when the boundary changes, not at each mouse move.
  if (which_ == MenuLayoutModel::List::kLayout) {
    const int at = InsertionIndexAt(event->position().toPoint());
    if (at != marker_) {
      marker_ = at;
      viewport()->update();
    }
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void MenuLayoutList::dragLeaveEvent(QDragLeaveEvent* event) {
  marker_ = -1;
  viewport()->update();
  event->accept();
}

void MenuLayoutList::dropEvent(QDropEvent* event) {
  // An exception must not pass through Qt's event delivery, so it ends here and the drop counts as
  // refused.
  try {
    if (AcceptDrop(event->mimeData(), event->source(), event->position().toPoint())) {
      event->setDropAction(Qt::MoveAction);
      event->accept();
    } else {
      event->ignore();
    }
  } catch (const std::exception& e) {
    qCWarning(lcLayoutDlg) << "drop failed:" << e.what();
    event->ignore();
  }
}

void MenuLayoutList::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  if (marker_ < 0) return;
  // The marker: a small arrow at the left edge pointing at the boundary above the insertion index.
  int y = 0;
  if (count() == 0)
    y = 0;
  else if (marker_ < count())
    y = visualItemRect(item(marker_)).top();
  else
    y = visualItemRect(item(count() - 1)).bottom() + 1;
  // The items are drawn on the viewport, not on the list widget itself, so the marker must be
  // painted there too, after the base class has drawn the rows.
  QPainter p(viewport());
  p.setPen(palette().color(QPalette::Highlight));
  p.setBrush(palette().color(QPalette::Highlight));
  const QPoint arrow[3] = {QPoint(0, y - 5), QPoint(7, y), QPoint(0, y + 5)};
  p.drawPolygon(arrow, 3);
  p.drawLine(7, y, viewport()->width(), y);
}

// ---- The dialog --------------------------------------------------------------------------------

CMenuLayoutDlg::CMenuLayoutDlg(vlmapi::CSettingsRecord& settings, int context, QWidget* parent)
    : QDialog(parent), settings_(settings), model_(BuildMenuCommandElements()) {
  // Build creates the widgets that LoadContext fills, and the height calculation below needs a
  // filled list to ask for its row height.
  Build();
  LoadContext(std::clamp(context, 0, kTrayMenuContextCount - 1));
  // The lists are tall enough for the longest built-in menu without scrolling.
  std::size_t longest = 0;
  for (int c = 0; c < kTrayMenuContextCount; ++c) longest = std::max(longest, DefaultTrayLayout(c).size());
  for (QListWidget* list : {static_cast<QListWidget*>(layoutList_), static_cast<QListWidget*>(availableList_)}) {
    // An empty list reports a negative row height, hence the lower bound of 1. The minimum set in
    // Build still holds when the rows need less.
    const int rows = static_cast<int>(longest) * std::max(1, list->sizeHintForRow(0)) + 2 * list->frameWidth();
    list->setMinimumHeight(std::max(list->minimumHeight(), rows));
  }
}

CMenuLayoutDlg::~CMenuLayoutDlg() = default;

// Returns null for an unknown id. Refresh uses the result unchecked, so Build must create the Add,
// Remove, Up and Down buttons.
QPushButton* CMenuLayoutDlg::button(int id) const {
  for (auto& [i, b] : buttons_)
    if (i == id) return b;
  return nullptr;
}

QCheckBox* CMenuLayoutDlg::check(int id) const {
  for (auto& [i, c] : checks_)
    if (i == id) return c;
  return nullptr;
}

void CMenuLayoutDlg::Build() {
  setWindowTitle(QString::fromStdString(CommandTitle(ID_CUSTOMIZE_MENU)));
  auto* top = new QVBoxLayout(this);

  auto* contextRow = new QHBoxLayout;
  contextRow->addWidget(new QLabel(Text(kStrContextLabel), this));
  contextCombo_ = new QComboBox(this);
  contextCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (int c = 0; c < kTrayMenuContextCount; ++c) contextCombo_->addItem(Text(kStrContext0 + c));
  contextRow->addWidget(contextCombo_);
  contextRow->addStretch();
  top->addLayout(contextRow);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Text(kStrLayoutLabel), this), 0, 0);
  grid->addWidget(new QLabel(Text(kStrAvailableLabel), this), 0, 2);
  layoutList_ = new MenuLayoutList(this, MenuLayoutModel::List::kLayout);
  availableList_ = new MenuLayoutList(this, MenuLayoutModel::List::kAvailable);
  layoutList_->setMinimumSize(220, 300);
  availableList_->setMinimumSize(220, 300);
  grid->addWidget(layoutList_, 1, 0);
  grid->addWidget(availableList_, 1, 2);
  auto* middle = new QVBoxLayout;
  auto addButton = [&](int id, UINT text) {
    auto* b = new QPushButton(Text(text), this);
    // Push buttons in a dialog react to Enter by default; without this, Enter could edit the
    // layout instead of confirming the dialog.
    b->setAutoDefault(false);
    buttons_.emplace_back(id, b);
    middle->addWidget(b);
    return b;
  };
  middle->addStretch();
  QPushButton* add = addButton(kIdAdd, kStrAdd);
  QPushButton* remove = addButton(kIdRemove, kStrRemove);
  middle->addSpacing(8);
  QPushButton* up = addButton(kIdUp, kStrUp);
  QPushButton* down = addButton(kIdDown, kStrDown);
  middle->addSpacing(8);
  QPushButton* reset = addButton(kIdDefault, kStrDefault);
  middle->addStretch();
  grid->addLayout(middle, 1, 1);
  top->addLayout(grid, 1);

  auto addCheck = [&](int id, UINT text) {
    auto* c = new QCheckBox(Text(text), this);
    checks_.emplace_back(id, c);
    top->addWidget(c);
    return c;
  };
  display_ = MenuLayoutDisplay::Read(settings_);
  using Option = MenuLayoutDisplay::Option;
  // Each control shows its value first; what it reports after that is the user's.
  auto addOption = [&](int id, UINT text, Option option) {
    QCheckBox* c = addCheck(id, text);
    c->setChecked(display_.Shown(option) != 0);
    connect(c, &QCheckBox::toggled, this, [this, option](bool on) { display_.UserSet(option, on ? 1 : 0); });
    return c;
  };
  addOption(kIdBold, kStrBold, MenuLayoutDisplay::kBold);
  QCheckBox* credits = addOption(kIdCredits, kStrCredits, MenuLayoutDisplay::kCredits);
  QCheckBox* cover = addOption(kIdCover, kStrCover, MenuLayoutDisplay::kCover);
  // The connection made further down reports later changes alone, so the starting state is set by
  // hand.
  cover->setEnabled(credits->isChecked());
  addOption(kIdSideBar, kStrSideBar, MenuLayoutDisplay::kSideBar);
  addOption(kIdTracksSubmenu, kStrTracksSubmenu, MenuLayoutDisplay::kTracksSubmenu);
  auto* tracksRow = new QHBoxLayout;
  tracksRow->addWidget(new QLabel(Text(kStrPopupTracks), this));
  popupTracks_ = new QSpinBox(this);
  // The range comes before the value, which would otherwise be cut to the spin box's default
  // range. Read has clamped to the same limits, so the value shown is exactly the one kept as
  // shown.
  popupTracks_->setRange(MenuLayoutDisplay::kMinPopupTracks, MenuLayoutDisplay::kMaxPopupTracks);
  popupTracks_->setValue(display_.Shown(MenuLayoutDisplay::kPopupTracks));
  connect(popupTracks_, &QSpinBox::valueChanged, this,
          [this](int value) { display_.UserSet(MenuLayoutDisplay::kPopupTracks, value); });
  tracksRow->addWidget(popupTracks_);
  tracksRow->addStretch();
  top->addLayout(tracksRow);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  top->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, &CMenuLayoutDlg::accept);
  connect(box, &QDialogButtonBox::rejected, this, &CMenuLayoutDlg::reject);

  connect(credits, &QCheckBox::toggled, cover, &QWidget::setEnabled);
  // This signal comes from a choice by the user and not from setCurrentIndex, so Refresh can set
  // the combo box without starting another context change.
  connect(contextCombo_, &QComboBox::activated, this, [this](int c) { ChangeContext(c); });
  // Wraps a model operation into a slot that also refreshes the widgets. The slot takes no
  // arguments, which lets it serve both clicks and double clicks; the operation acts on the
  // model's selection, kept current by the row handlers below.
  auto edit = [this](auto fn) {
    return [this, fn] {
      fn(model_);
      Refresh();
    };
  };
  connect(add, &QPushButton::clicked, this, edit([](MenuLayoutModel& m) { m.AddSelected(); }));
  connect(remove, &QPushButton::clicked, this, edit([](MenuLayoutModel& m) { m.RemoveSelected(); }));
  connect(up, &QPushButton::clicked, this, edit([](MenuLayoutModel& m) { m.MoveSelectedUp(); }));
  connect(down, &QPushButton::clicked, this, edit([](MenuLayoutModel& m) { m.MoveSelectedDown(); }));
  connect(reset, &QPushButton::clicked, this, edit([](MenuLayoutModel& m) { m.ResetToDefault(); }));
  connect(availableList_, &QListWidget::itemDoubleClicked, this, edit([](MenuLayoutModel& m) { m.AddSelected(); }));
  connect(layoutList_, &QListWidget::itemDoubleClicked, this, edit([](MenuLayoutModel& m) { m.RemoveSelected(); }));
  connect(layoutList_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Clearing and filling a list changes its current row as well. Without this test those signals
    // would overwrite the model's selection and call Refresh from within itself.
    if (refreshing_) return;
    model_.SelectLayout(row);
    Refresh();
  });
  connect(availableList_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (refreshing_) return;
    model_.SelectAvailable(row);
    Refresh();
  });
}

namespace {

// The entry a list item shows (its element, or kSeparatorEntry).
constexpr int kEntryRole = Qt::UserRole;

// Compares the entry numbers stored with the items, not their texts, so commands with equal names
// are told apart.
bool ShowsEntries(const QListWidget* list, const std::vector<int>& entries) {
  if (list->count() != static_cast<int>(entries.size())) return false;
  for (int row = 0; row < list->count(); ++row)
    if (list->item(row)->data(kEntryRole).toInt() != entries[static_cast<std::size_t>(row)]) return false;
  return true;
}

// A command's picture from the menu's image strip; a blank of the same size where it has none, so
// that every text starts at the same place.
QIcon EntryIcon(UINT command) {
  const QPixmap icon = ToolbarCommandIcon(IDR_MENU_TOOLBAR, command);
  if (!icon.isNull()) return QIcon(icon);
  QPixmap blank(kMenuLayoutIconSize, kMenuLayoutIconSize);
  blank.fill(Qt::transparent);
  return QIcon(blank);
}

}  // namespace

// Brings all widgets in line with the model and must follow each change to it. The flag keeps the
// signals raised meanwhile from being taken for the user's.
void CMenuLayoutDlg::Refresh() {
  refreshing_ = true;
  const QString separator = Text(kStrSeparator);
  auto fill = [&](QListWidget* list, const std::vector<int>& entries, int selected) {
    // A list is filled again only when its entries changed: a selection that moves under the
    // pointer keeps the items, so that a press can go on into a drag.
    if (!ShowsEntries(list, entries)) {
      list->clear();
      for (int e : entries) {
        auto* item = new QListWidgetItem(
            EntryIcon(e == kSeparatorEntry ? 0 : model_.elements()[static_cast<std::size_t>(e)].command),
            e == kSeparatorEntry ? separator : QString::fromStdString(model_.elements()[static_cast<std::size_t>(e)].text));
        item->setData(kEntryRole, e);
        list->addItem(item);
      }
    }
    if (list->currentRow() != selected) list->setCurrentRow(selected);
  };
  fill(layoutList_, model_.layout(), model_.layoutSelection());
  fill(availableList_, model_.available(), model_.availableSelection());
  button(kIdAdd)->setEnabled(model_.CanAdd());
  button(kIdRemove)->setEnabled(model_.CanRemove());
  button(kIdUp)->setEnabled(model_.CanMoveUp());
  button(kIdDown)->setEnabled(model_.CanMoveDown());
  contextCombo_->setCurrentIndex(model_.context());
  refreshing_ = false;
}

void CMenuLayoutDlg::LoadContext(int context) {
  std::vector<TrayLayoutItem> items;
  const bool stored = ReadTrayMenuLayout(settings_, context, &items);
  // Null tells the model to use the built-in layout, which is different from passing an empty
  // list.
  model_.Load(context, stored ? &items : nullptr);
  Refresh();
}

bool CMenuLayoutDlg::SaveContext() {
  const plat::HRESULT hr = WriteTrayMenuLayout(settings_, model_.context(), model_.Items());
  if (plat::FAILED(hr)) qCWarning(lcLayoutDlg) << "storing the layout failed:" << Qt::hex << hr;
  return plat::SUCCEEDED(hr);
}

void CMenuLayoutDlg::ChangeContext(int context) {
  // Choosing the context already shown must not reload it, as that would discard the edits made so
  // far.
  if (context == model_.context() || context < 0 || context >= kTrayMenuContextCount) return;
  // The question comes before LoadContext, while the model still holds the old context and its
  // entries. Answering No drops the edits, because loading replaces them.
  if (model_.HasChanges() &&
      plat::MessageBox(this, plat::LoadString(kStrSaveChanges), {}, plat::MB_YESNO) == plat::IDYES)
    SaveContext();
  LoadContext(context);
}

void CMenuLayoutDlg::accept() {
  // An empty layout is turned down before anything is written, and the dialog stays open so that
  // the user can add entries or go back to the built-in layout.
  if (model_.layout().empty()) {
    plat::MessageBox(this, plat::LoadString(kStrEmptyLayout));
    return;
  }
  // Taken before the dialog writes anything, so that a save that fails takes all of it back out of
  // the player's accessor again: Cancel then leaves nothing of it, OK writes it again.
  vlmapi::CSettingsApply apply(&settings_);
  // A layout that could not be stored keeps the dialog open rather than closing as if it had.
  if (model_.HasChanges() && !SaveContext()) return;
  // Only what the user changed: an untouched OK leaves the settings as they are.
  display_.Write(settings_);
  // Stored now, not at the player's next idle pass: a save that failed is said and the dialog
  // stays open with the user's choices.
  if (!apply.CommitOrSay(this)) return;
  QDialog::accept();
}

}  // namespace player
