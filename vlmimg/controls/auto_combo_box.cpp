/*
 * Widens a combo box's drop-down list to fit its widest item and lets a companion object draw the
 * items and the closed field. Attach hangs a View event filter on the combo and on its popup
 * window; the popup's Show event leads to OnDropDown, which measures the item texts through
 * DropDownWidth and stretches the view. For an owner-drawn companion, the delegate and the field's
 * paint event both end in DrawItem. A flag remembers that the items were measured, so a later
 * drop-down measures again only if HasItemsChanged says so. Detach takes the hooks off again, and
 * the destructor runs it.
 */
#include "vlmimg/auto_combo_box.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace vlmimg {
namespace {

// Draws and sizes the items of an owner-drawn combo box through its companion.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  OwnerDrawDelegate(CAutoComboBox* owner, QObject* parent) : QStyledItemDelegate(parent), owner_(owner) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    DRAWITEMSTRUCT item;
    item.CtlType = plat::ODT_COMBOBOX;
    item.itemID = index.row();
    item.rcItem = option.rect;
    item.hDC = painter;
    item.control = owner_->Combo();
    if (option.state & QStyle::State_Selected) item.itemState |= ODS_SELECTED;
    if (!(option.state & QStyle::State_Enabled)) item.itemState |= ODS_DISABLED;
    // The painter is the view's own, so pen, font or clip changes made in DrawItem must not reach
    // the next item.
    painter->save();
    owner_->DrawItem(&item);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // These are the defaults an item keeps when MeasureItem leaves a value alone: the offered
    // width and one line of the font.
    int width = option.rect.width(), height = option.fontMetrics.height();
    owner_->MeasureItem(index.row(), &width, &height);
    return QSize(width, height);
  }

 private:
  CAutoComboBox* owner_;
};

}  // namespace

// Watches the combo box: its popup showing is the drop-down; painting of an owner-drawn closed
// field goes to the companion.
struct CAutoComboBox::View : QObject {
  CAutoComboBox* owner = nullptr;
  QPointer<QComboBox> combo;
  QPointer<QWidget> popup;
  // Stays -1 until OnDropDown has widened the list; GetDroppedWidth takes the larger of this and
  // the combo's width, so -1 has no effect there.
  int droppedWidth = -1;

  // The event type is checked first: a watched object that is being destroyed still sends events
  // while it is only a QObject, and reading a typed QPointer to it then is undefined.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == popup) {
      owner->OnDropDown();
      return false;
    }
    if (event->type() == QEvent::Paint && watched == combo && owner->IsOwnerDrawn()) {
      PaintField();
      // True stops the combo's own painting, which would otherwise draw its text over the
      // companion's.
      return true;
    }
    return false;
  }

  void PaintField() {
    QPainter painter(combo);
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = false;
    combo->style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &painter, combo);
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    DRAWITEMSTRUCT item;
    item.CtlType = plat::ODT_COMBOBOX;
    item.itemID = combo->currentIndex();
    item.rcItem = field;
    item.hDC = &painter;
    item.control = combo;
    if (combo->hasFocus()) item.itemState |= ODS_SELECTED | ODS_FOCUS;
    if (!combo->isEnabled()) item.itemState |= ODS_DISABLED;
    // The frame and arrow are already painted by the style; the clip keeps DrawItem inside the
    // edit field.
    painter.setClipRect(field);
    owner->DrawItem(&item);
  }
};

CAutoComboBox::CAutoComboBox() = default;

CAutoComboBox::~CAutoComboBox() { Detach(); }

// Answers the width to set, or -1 for "leave it as it is". With a widest item of 200 and a scroll
// bar of 16 the list needs 200 + 16 + 10 = 226: a current width of 150 gives 226, one of 300 gives
// -1.
int CAutoComboBox::DropDownWidth(int count, const std::function<int(int index)>& measure, int scrollBarWidth,
                                 int current) {
  if (flags & kAutoWidthOffBit) return -1;
  if ((flags & kMeasuredBit) && !HasItemsChanged()) return -1;
  int widest = 0;
  // Once one item reaches the cap no other can raise the result, so the loop stops there and long
  // lists are cheaper to measure.
  for (int i = 0; i < count && widest < kMaxItemWidth; ++i) widest = std::max(widest, std::min(measure(i), kMaxItemWidth));
  flags |= kMeasuredBit;
  const int width = widest + scrollBarWidth + 10;
  return current < width ? width : -1;
}

BOOL CAutoComboBox::OnDropDown() {
  QComboBox* combo = Combo();
  if (!combo) return plat::FALSE;
  const QFontMetrics fm(combo->font());
  const int scroll = combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
  const int width = DropDownWidth(
      combo->count(), [&](int i) { return fm.horizontalAdvance(combo->itemText(i)); }, scroll, GetDroppedWidth());
  if (width >= 0) {
    view_->droppedWidth = width;
    combo->view()->setMinimumWidth(width);
    // The popup is already on its way to the screen when this runs, so it is resized as well; it
    // is made wider here, not narrower.
    if (view_->popup && view_->popup->width() < width) view_->popup->resize(width, view_->popup->height());
  }
  return plat::FALSE;
}

// Keeps the switched-off bit and clears the others, the measured mark among them, so a combo
// attached afterwards is measured afresh.
void CAutoComboBox::OnDestroy() { flags &= kAutoWidthOffBit; }

void CAutoComboBox::Attach(QComboBox* combo) {
  Detach();
  if (!combo) return;
  view_ = std::make_unique<View>();
  view_->owner = this;
  view_->combo = combo;
  view_->popup = combo->view()->window();
  view_->popup->installEventFilter(view_.get());
  combo->installEventFilter(view_.get());
  // With the View as context the connection ends when the View goes, so a combo that outlives this
  // object does not call back into it.
  QObject::connect(combo, &QObject::destroyed, view_.get(), [this] { OnDestroy(); });
  if (IsOwnerDrawn()) combo->setItemDelegate(new OwnerDrawDelegate(this, combo));
}

void CAutoComboBox::Detach() {
  if (!view_) return;
  // The guarded pointers turn null when the combo or popup has died first; only what still exists
  // is unhooked.
  if (view_->combo) {
    view_->combo->removeEventFilter(view_.get());
    // The owner-draw delegate calls back into this object: give the combo a plain one.
    if (IsOwnerDrawn()) view_->combo->setItemDelegate(new QStyledItemDelegate(view_->combo));
  }
  if (view_->popup) view_->popup->removeEventFilter(view_.get());
  view_.reset();
}

QComboBox* CAutoComboBox::Combo() const { return view_ ? view_->combo.data() : nullptr; }

int CAutoComboBox::GetDroppedWidth() const {
  if (!view_ || !view_->combo) return 0;
  return std::max(view_->droppedWidth, view_->combo->width());
}

}  // namespace vlmimg
