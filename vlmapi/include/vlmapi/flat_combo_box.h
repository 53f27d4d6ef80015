#pragma once
// The combo box of the editor pages: drawn flat — a thin frame and a small arrow button that
// light up under the mouse or with the focus — with mouse-wheel scrolling, over a QComboBox.
//
// CFlatComboBox is the widget itself (a child of its page, never a window; only its drop-down
// list opens as a popup) and, as a CAutoComboBox, its own companion. An editable combo box gets
// its edit child from the virtual CreateEdit (call CreateEditChild once the object is complete;
// an edit that Qt made for setEditable is replaced when the widget is polished). What is painted
// in which state, the arrow and the wheel arithmetic are in FlatComboLook, checked without a
// window.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/ui_types.h"

class QPainter;

namespace vlmapi {

namespace FlatComboLook {

enum class State { kDisabled, kDroppedDown, kHot, kNormal };
// Disabled wins; then an open list; then the mouse over the control or the focus in it.
VLMAPI_API State StateOf(bool enabled, bool droppedDown, bool hover, bool focused);

// The areas of a client rectangle: `outer` the rectangle itself, `inner` one pixel inside it,
// `button` the right end of `inner` (arrowWidth - 1 wide), `text` what `inner` keeps left of the
// button with one column between them. Rectangles have exclusive right and bottom edges.
struct Geometry {
  vlmimg::RECT outer, inner, button, text;
};
VLMAPI_API Geometry Layout(const vlmimg::RECT& client, int arrowWidth);

inline constexpr int kArrowWidth = 9;
inline constexpr int kArrowHeight = 7;
// The arrow bitmap: 9 x 7, white, with a black downward triangle whose rows are 7, 5, 3 and 1
// pixels wide on the third to the sixth row from the top, centred.
VLMAPI_API QImage ArrowBitmap();
// Where the bitmap's top-left corner goes to be centred in an area.
VLMAPI_API QPoint ArrowOrigin(const vlmimg::RECT& area, QSize arrow);

// The width below which a combo box is widened: twice the scroll-bar arrow width.
inline int MinimumWidth(int arrowWidth) { return 2 * arrowWidth; }

// Whole wheel notches of 120 units in a turn of `delta` units, positive upwards. A high-
// resolution wheel turns in smaller steps; their rest is kept in *remainder for the next turn.
VLMAPI_API int WheelNotches(int* remainder, int delta);

// Everything the painting needs.
struct Paint {
  State state = State::kNormal;
  Geometry geometry;
  const QImage* arrow = nullptr;  // no arrow when null
  bool hasEdit = false;           // an edit child paints the text itself
  bool focused = false;
  QString text;  // the selected item's text (without an edit child)
};
// Paints the frame, the button with its arrow and (without an edit child) the text.
VLMAPI_API void PaintFlat(QPainter* painter, const Paint& paint);

}  // namespace FlatComboLook

class CFlatComboBox;

// The edit child of a flat combo box: lets its owner repaint when the edit's focus or text changes.
class VLMAPI_API CFlatComboEdit : public QLineEdit {
 public:
  explicit CFlatComboEdit(CFlatComboBox* owner);
  // Null once the owner is being destroyed.
  CFlatComboBox* Owner() const { return owner_; }
  void ForgetOwner() { owner_ = nullptr; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  CFlatComboBox* owner_;
};

class VLMAPI_API CFlatComboBox : public QComboBox, public vlmimg::CAutoComboBox {
 public:
  static constexpr const char* kClassName = "CFlatComboBox";
  static constexpr int SB_LINEUP = 0;
  static constexpr int SB_LINEDOWN = 1;

  // Flat painting on, no edit child.
  explicit CFlatComboBox(QWidget* parent = nullptr);
  ~CFlatComboBox() override;

  // Flat painting on or off; with `redraw` the combo box and its edit repaint.
  void SetFlat(plat::BOOL flat, plat::BOOL redraw);
  plat::BOOL IsFlat() const { return flat_; }
  // Makes the combo box editable with the edit from CreateEdit; nothing when it has that edit.
  void CreateEditChild();
  // The edit child made by CreateEdit; null for a drop-down list.
  QLineEdit* Edit() const { return edit_; }

  bool IsHover() const { return hover_; }
  bool IsDroppedDown() const;
  // Whether the last flat painting used the lit look.
  bool HotDrawn() const { return hotDrawn_; }
  FlatComboLook::State CurrentState() const;
  // The system width of a scroll-bar arrow: the button's width.
  int ArrowWidth() const;
  // The areas of the current size.
  FlatComboLook::Geometry CurrentGeometry() const;

  void showPopup() override;
  void hidePopup() override;

 protected:
  // A new edit bound to this combo box; the combo box takes it as its child.
  virtual QLineEdit* CreateEdit();
  // One line of scrolling, posted by the wheel: SB_LINEUP or SB_LINEDOWN. With the list open
  // the list scrolls by a line; else the next or previous item is chosen, as by the user.
  virtual void OnVScroll(int code);
  // Brings in the edit from CreateEdit when the combo box is editable with another one.
  void PreSubclassWindow();
  // Repaints the combo box and its edit.
  void Repaint();

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The open list of an editable combo box passes typing on to the edit.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceEdit();
  void UpdateHoverFromCursor();

  QPointer<QLineEdit> edit_;
  QImage arrow_;
  bool hover_ = false;
  bool flat_ = true;
  bool hotDrawn_ = false;
  int wheelRemainder_ = 0;
};

}  // namespace vlmapi
