// The column chooser and sort order dialogs of the album list.
#include "albumlist/column_dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "albumlist/list_ctrl_views.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"

namespace tarvik {

namespace {

constexpr plat::UINT kStringChooserCaption = 8220, kStringAvailable = 8221, kStringShown = 8222, kStringAdd = 8223,
                     kStringRemove = 8224, kStringUp = 8225, kStringDown = 8226, kStringSortCaption = 8227,
                     kStringSortBy = 8228, kStringAscending = 8229, kStringDescending = 8230;

// The resource text is taken as UTF-8, which is what fromStdString expects.
QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// Extended selection lets several rows be marked at once, which SetSelectedDirection relies on to
// turn a group of sort keys together. The list belongs to its Qt parent, so callers never delete
// it.
QListWidget* MakeList(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setMinimumSize(180, 240);
  return list;
}

// The two lists with the move buttons between them, the OK and Cancel row below: the shape both
// dialogs share. `extra` goes under the move buttons.
void LayOutDualList(plat::Dialog& dialog, QWidget* root, int availableId, int chosenId, plat::UINT chosenLabel,
                    QLayout* extra) {
  // Both dialogs call this before they construct their selector. The selector is given only the
  // owner and the control ids, so the lists and buttons have to be registered under those ids here
  // first.
  QWidget* parent = root;
  auto* available = MakeList(parent);
  dialog.RegisterControl(availableId, available);
  auto* chosen = MakeList(parent);
  dialog.RegisterControl(chosenId, chosen);
  auto* add = dialog.AddControl<QPushButton>(kIdcListAdd, Text(kStringAdd));
  auto* remove = dialog.AddControl<QPushButton>(kIdcListRemove, Text(kStringRemove));
  auto* up = dialog.AddControl<QPushButton>(kIdcListUp, Text(kStringUp));
  auto* down = dialog.AddControl<QPushButton>(kIdcListDown, Text(kStringDown));
  auto* ok = dialog.AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  auto* cancel = dialog.AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL));
  // In a Qt dialog an auto-default button becomes the default one when it gets the focus.
  // Switching that off keeps Enter on OK even after the user has clicked Add or Up.
  for (QPushButton* b : {add, remove, up, down, cancel}) b->setAutoDefault(false);
  ok->setDefault(true);

  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  for (QPushButton* b : {add, remove}) middle->addWidget(b);
  middle->addSpacing(12);
  for (QPushButton* b : {up, down}) middle->addWidget(b);
  // The sort order dialog passes its direction buttons here; the column chooser passes null and
  // gets only the four move buttons.
  if (extra) {
    middle->addSpacing(12);
    middle->addLayout(extra);
  }
  middle->addStretch(1);
  auto* grid = new QGridLayout;
  auto* availableLabel = new QLabel(Text(kStringAvailable), parent);
  // As buddies, the labels pass the focus on to their lists when a label text contains a mnemonic.
  availableLabel->setBuddy(available);
  auto* chosenText = new QLabel(Text(chosenLabel), parent);
  chosenText->setBuddy(chosen);
  grid->addWidget(availableLabel, 0, 0);
  grid->addWidget(chosenText, 0, 2);
  grid->addWidget(available, 1, 0);
  grid->addLayout(middle, 1, 1);
  grid->addWidget(chosen, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  // Constructing the outer layout on `root` installs it there, and the nested layouts come under
  // it as they are added. The stretch of 1 gives spare height to the lists, not to the button row.
  auto* outer = new QVBoxLayout(root);
  outer->addLayout(grid, 1);
  outer->addLayout(buttons);
}

// The sort glyphs, 11 x 13 cells: the letters on the left and the arrow on the right.
constexpr const char* kAscendingGlyph[13] = {
    "..X.....X..", ".X.X....X..", "X...X...X..", "XXXXX...X..", "X...X...X..", "........X..", "........X..",
    "XXXXX...X..", "...X....X..", "..X...X.X.X", ".X.....XXX.", "XXXXX...X..", "..........."};
constexpr const char* kDescendingGlyph[13] = {
    "XXXXX...X..", "...X....X..", "..X.....X..", ".X......X..", "XXXXX...X..", "........X..", "........X..",
    "..X.....X..", ".X.X....X..", "X...X.X.X.X", "XXXXX..XXX.", "X...X...X..", "..........."};
// These must match the glyph tables exactly: paint() indexes glyph[y][x] up to these bounds, so a
// shorter row string would be read past its end.
constexpr int kGlyphWidth = 11, kGlyphHeight = 13;
// The glyph starts 2 pixels in and is 11 wide, so it ends at 13 and leaves a gap of 6 before the
// text.
constexpr int kGlyphTextIndent = 19;

}  // namespace

// ---- Selectors ----

CColumnListSelector::CColumnListSelector(QWidget* owner, int availableId, int chosenId, ICatalogDatabase* database,
                                         CustomPageSetSlot* labels)
    : vlmimg::CDualListSelector(owner, availableId, chosenId, kIdcListAdd, kIdcListRemove, kIdcListUp, kIdcListDown),
      database_(database),
      labels_(labels) {}

// The side is ignored, so a column has the same caption in both lists.
void CColumnListSelector::GetItemText(int id, int, std::string& text) { text = ListColumnLabel(id, database_, labels_); }

CSortKeyListSelector::CSortKeyListSelector(QWidget* owner, ICatalogDatabase* database, CustomPageSetSlot* labels,
                                           CSortOrderDlg* dialog)
    : CColumnListSelector(owner, kIdcSortAvailable, kIdcSortChosen, database, labels), dialog_(dialog) {}

// The base class settles the move buttons first, then the direction buttons follow. The dialog's
// selector_ is still null while this object is being constructed, and UpdateDirectionButtons
// returns early in that case.
void CSortKeyListSelector::UpdateButtons() {
  CColumnListSelector::UpdateButtons();
  if (dialog_) dialog_->UpdateDirectionButtons();
}

// A descending key is looked up by its plain row: -6 becomes ~(-6) = 5. The complement is used
// instead of a minus sign because row 0 needs a descending form too, and ~0 is -1.
void CSortKeyListSelector::GetItemText(int id, int side, std::string& text) {
  CColumnListSelector::GetItemText(id < 0 ? ~id : id, side, text);
}

// Only a descending key leaving the chosen list is changed, for example -6 to 5. A row coming from
// the available list passes unchanged, so a newly added key starts out ascending.
int CSortKeyListSelector::ConvertItemData(int data, int sideItLeaves) {
  return sideItLeaves == kChosen && data < 0 ? ~data : data;
}

// ---- Column chooser ----

CColumnChooserDlg::CColumnChooserDlg(ICatalogDatabase* database, std::vector<int> shownColumns, QWidget* parent)
    : plat::Dialog(kTemplateId, parent), database_(database), shown_(std::move(shownColumns)) {
  // Rows outside the column table are dropped before they can reach the selector, which looks up
  // captions by row. The order of the remaining rows is kept.
  shown_.erase(std::remove_if(shown_.begin(), shown_.end(), [](int c) { return c < 0 || c >= kListColumnCount; }),
               shown_.end());
}

CColumnChooserDlg::~CColumnChooserDlg() = default;

// The selector keeps a pointer to labels_. That member is declared before selector_, so it is
// destroyed after it; keep that order in the class.
void CColumnChooserDlg::CreateControls() {
  SetWindowText(plat::LoadString(kStringChooserCaption));
  LayOutDualList(*this, GetWidget(), kIdcColumnsAvailable, kIdcColumnsChosen, kStringShown, nullptr);
  selector_ = std::make_unique<CColumnListSelector>(GetWidget(), kIdcColumnsAvailable, kIdcColumnsChosen, database_,
                                                    &labels_);
}

// selector_ is used without a check, so CreateControls must have run by this point.
plat::BOOL CColumnChooserDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  selector_->Fill(kListColumnCount, nullptr, static_cast<int>(shown_.size()), shown_.data());
  return plat::TRUE;
}

// The result goes into the dialog's own members, which stay readable after the dialog has closed.
// The limit handed to GetSelectedItems is the size of chosenColumns.
void CColumnChooserDlg::OnOK() {
  plat::Dialog::OnOK();
  chosenCount = static_cast<int>(selector_->GetSelectedItems(chosenColumns.data(), kListColumnCount));
}

// ---- Sort order ----

CSortOrderDlg::CSortOrderDlg(QWidget* parent, ICatalogDatabase* database, std::vector<int>* sortKeys)
    : plat::Dialog(kTemplateId, parent), sortKeys_(sortKeys), database_(database) {}

CSortOrderDlg::~CSortOrderDlg() = default;

// The direction buttons are made first because their layout is handed to LayOutDualList as the
// extra block. They are checkable so that they can also show the direction of the selected keys.
void CSortOrderDlg::CreateControls() {
  SetWindowText(plat::LoadString(kStringSortCaption));
  auto* directions = new QVBoxLayout;
  auto* ascending = AddControl<QPushButton>(kIdcAscending, Text(kStringAscending));
  auto* descending = AddControl<QPushButton>(kIdcDescending, Text(kStringDescending));
  for (QPushButton* b : {ascending, descending}) {
    b->setCheckable(true);
    b->setAutoDefault(false);
    directions->addWidget(b);
  }
  LayOutDualList(*this, GetWidget(), kIdcSortAvailable, kIdcSortChosen, kStringSortBy, directions);
  for (int id : {kIdcSortAvailable, kIdcSortChosen}) {
    // setItemDelegate does not take ownership, so the list is also made the delegate's parent and
    // deletes it.
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(id));
    list->setItemDelegate(new SortKeyItemDelegate(list));
  }
  selector_ = std::make_unique<CSortKeyListSelector>(GetWidget(), database_, &labels_, this);
  OnCommandId(kIdcAscending, [this] { SetSelectedDirection(true); });
  OnCommandId(kIdcDescending, [this] { SetSelectedDirection(false); });
}

plat::BOOL CSortOrderDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  // Works on a filtered copy, so the caller's vector stays untouched until OK. With 118 columns
  // the keys -118 to 117 pass: ~(-118) is 117, while -119 would give 118 and is dropped. A null
  // sortKeys_ starts with no keys.
  std::vector<int> keys;
  if (sortKeys_)
    for (int key : *sortKeys_)
      if ((key < 0 ? ~key : key) < kListColumnCount && keys.size() < kListColumnCount) keys.push_back(key);
  selector_->Fill(kListColumnCount, nullptr, static_cast<int>(keys.size()), keys.data());
  // The selector reads the list's selection first (it connected first); then the buttons follow.
  if (auto* chosen = qobject_cast<QListWidget*>(GetDlgItem(kIdcSortChosen)))
    QObject::connect(chosen, &QListWidget::itemSelectionChanged, GetWidget(), [this] { UpdateDirectionButtons(); });
  // The connection was made after Fill, so the first state of the buttons has to be set by hand.
  UpdateDirectionButtons();
  return plat::TRUE;
}

// Works from the selector's item records, not from the widget's selection, so the selector must
// have taken over a new selection before this runs.
void CSortOrderDlg::UpdateDirectionButtons() {
  auto* ascending = qobject_cast<QPushButton*>(GetDlgItem(kIdcAscending));
  auto* descending = qobject_cast<QPushButton*>(GetDlgItem(kIdcDescending));
  if (!ascending || !descending || !selector_) return;
  // Each selected key rules out the opposite direction. Keys 3 and -6 clear both flags, so both
  // buttons are enabled and neither is checked. Without a selection both flags stay true, which is
  // why `any` is tested again below.
  bool any = false, allUp = true, allDown = true;
  for (const auto& e : selector_->Chosen().items) {
    if (!e.selected) continue;
    any = true;
    (e.data < 0 ? allUp : allDown) = false;
  }
  ascending->setEnabled(any);
  descending->setEnabled(any);
  ascending->setChecked(any && allUp);
  descending->setChecked(any && allDown);
}

// Changes the selector's records and the widget's rows together: the delegate draws from the row's
// UserRole value, while OnOK asks the selector. Both use the same index.
void CSortOrderDlg::SetSelectedDirection(bool ascending) {
  if (!selector_) return;
  auto* list = qobject_cast<QListWidget*>(GetDlgItem(kIdcSortChosen));
  auto& items = selector_->Chosen().items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto& e = items[i];
    // Keys that already have the wanted direction must be skipped, because the complement would
    // turn them the other way. For ascending, -6 becomes 5 and 5 is left alone.
    if (!e.selected || (e.data >= 0) == ascending) continue;
    e.data = ~e.data;
    if (list && static_cast<int>(i) < list->count()) list->item(static_cast<int>(i))->setData(Qt::UserRole, e.data);
  }
  if (list) list->viewport()->update();
  // Needed even when no key changed: clicking a checkable button toggles it, so a click on an
  // already checked Ascending would otherwise leave it unchecked.
  UpdateDirectionButtons();
}

// The caller's vector is written only here, so Cancel leaves the old keys in place. The dialog
// holds just a pointer to it, so the vector must outlive the dialog.
void CSortOrderDlg::OnOK() {
  if (sortKeys_ && selector_) {
    std::array<int, kListColumnCount> keys{};
    const unsigned count = selector_->GetSelectedItems(keys.data(), kListColumnCount);
    sortKeys_->assign(keys.begin(), keys.begin() + count);
  }
  plat::Dialog::OnOK();
}

// ---- Sort key items ----

void SortKeyItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The whole row is drawn here without the base class, so background, text, glyph and focus frame
  // each have to be handled.
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QPalette& palette = option.palette;
  const QColor back = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
  const QColor ink = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
  const QRect r = option.rect;
  // The view's painter goes on to other rows, so pen, font and clip are restored at the end.
  painter->save();
  painter->fillRect(r, back);
  painter->setPen(ink);
  painter->setFont(option.font);
  painter->setClipRect(r);
  painter->drawText(r.adjusted(kGlyphTextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(Qt::DisplayRole).toString());
  // An item without a key value gets no glyph but keeps the text indent, so captions line up.
  const QVariant data = index.data(Qt::UserRole);
  if (data.isValid()) {
    const auto& glyph = data.toInt() < 0 ? kDescendingGlyph : kAscendingGlyph;
    // Centres the glyph vertically: in a row 19 pixels high it starts (19 - 13) / 2 = 3 pixels
    // down.
    const int left = r.left() + 2, top = r.top() + (r.height() - kGlyphHeight) / 2;
    for (int y = 0; y < kGlyphHeight; ++y)
      for (int x = 0; x < kGlyphWidth; ++x)
        if (glyph[y][x] == 'X') painter->fillRect(left + x, top + y, 1, 1, ink);
  }
  if ((option.state & QStyle::State_HasFocus) != 0) {
    QStyleOptionFocusRect focus;
    focus.rect = r;
    focus.state = option.state;
    focus.backgroundColor = back;
    QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
  }
  painter->restore();
}

// A row is at least 15 pixels high, the glyph plus 2, and grows with larger fonts. The width adds
// the indent that paint() puts before the text.
QSize SortKeyItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const int text = QFontMetrics(option.font).height();
  size.setHeight(std::max(text, kGlyphHeight + 2));
  size.setWidth(size.width() + kGlyphTextIndent);
  return size;
}

}  // namespace tarvik
