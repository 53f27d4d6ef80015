#pragma once
// The album list control's widget: the control's window inside its host's parent widget. The rows
// area (the viewport) shows the control's list view; a header strip above it shows the columns in
// the report views. It paints through the list view's paint handler and forwards input to the
// handlers of the list view, the header and the control; it keeps no state of its own beyond the
// scroll bars, which follow the list view.
#include <QAbstractScrollArea>
#include <QWidget>

class QPainter;

namespace tarvik {

class CTarvikListCtrl;
class AlbumListWidget;

// The header strip of the report views.
class AlbumListHeaderWidget final : public QWidget {
 public:
  AlbumListHeaderWidget(CTarvikListCtrl* control, AlbumListWidget* list);
  // While a column is dragged to a new place: the boundary (display position of the column right
  // of it) where the marker stands, else -1.
  int DropMarker() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void PaintMovingColumn(QPainter& painter);

  CTarvikListCtrl* control_;
  int dragColumn_ = -1;  // column index whose width is being dragged
  int dragStartX_ = 0;
  int dragStartWidth_ = 0;
  // A press on a column: a click when let go there, a move once the pointer travels.
  int pressPosition_ = -1;  // display position pressed
  int pressX_ = 0;
  bool moving_ = false;
  int moveX_ = 0;
};

class AlbumListWidget final : public QAbstractScrollArea {
 public:
  AlbumListWidget(CTarvikListCtrl* control, QWidget* parent);
  ~AlbumListWidget() override;

  // Connects to the control's list view (again after it was created anew) and follows its layout.
  void AttachList();
  // Scroll bars, header and viewport margins from the list view.
  void SyncLayout();
  AlbumListHeaderWidget* Header() const { return header_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  CTarvikListCtrl* control_;
  AlbumListHeaderWidget* header_;
  bool syncing_ = false;
  bool resyncPending_ = false;
  bool resyncing_ = false;
};

}  // namespace tarvik
