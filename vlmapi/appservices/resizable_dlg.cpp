/*
 * Moves and stretches a dialog's controls as its window is resized, and can cut the dialog to a
 * fixed height and bring it back. ResizableLayout does the arithmetic on plain rectangles, while
 * CResizableDlg supplies the widgets' geometry and applies the results. OnInitDialog records the
 * starting sizes and installs an event filter, which passes resizes to OnSize and handles the
 * grip. Placement is worked out from the starting client size, so anchors have to be added after
 * OnInitDialog's set-up and before the dialog changes size.
 */
#include "vlmapi/resizable_dlg.h"

#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "appservices/size_grip.h"
#include "plat/resources/resources.h"
#include "vlmimg/host_app.h"
#include "vlmimg/image_list.h"

namespace vlmapi {

void ResizableLayout::Start(int windowWidth, int windowHeight, int clientWidth, int clientHeight, int gripSize) {
  minWidth_ = windowWidth;
  minHeight_ = windowHeight;
  clientWidth_ = clientWidth;
  clientHeight_ = clientHeight;
  gripSize_ = std::max(0, gripSize);
}

void ResizableLayout::AddAnchor(int id, DWORD flags, const RECT& rect) { anchors_.push_back(AnchorEntry{id, flags, rect, false}); }

// Bits 0-1 of the flags hold the horizontal rule and bits 4-5 the vertical one. With flags 0x21,
// dx 50 and dy 30, a control spanning 200 to 280 across moves to 250 to 330, and its bottom edge
// drops by 30. The stored rectangle is the base every time, so the rounding of the half rule does
// not add up over many resizes.
RECT ResizableLayout::Place(const AnchorEntry& a, int dx, int dy) {
  RECT r = a.rect;
  auto apply = [](LONG& start, LONG& end, DWORD rule, int d) {
    switch (rule) {
      case 1: start += d, end += d; break;     // follow the far edge
      case 2: end += d; break;                 // stretch
      case 3: start += d / 2, end += d / 2; break;  // half the change
      default: break;
    }
  };
  apply(r.left, r.right, a.flags & 3, dx);
  apply(r.top, r.bottom, (a.flags >> 4) & 3, dy);
  return r;
}

std::vector<std::pair<int, RECT>> ResizableLayout::Layout(int clientWidth, int clientHeight) const {
  std::vector<std::pair<int, RECT>> out;
  if (!Started()) return out;
  for (const AnchorEntry& a : anchors_) out.emplace_back(a.id, Place(a, clientWidth - clientWidth_, clientHeight - clientHeight_));
  return out;
}

std::vector<int> ResizableLayout::Collapse(int h, int cutY, int windowHeight, const std::function<bool(int)>& visible,
                                           const std::function<RECT(int)>& current) {
  std::vector<int> hidden;
  for (AnchorEntry& a : anchors_) {
    // Controls that are already invisible stay unmarked, so Expand will not show something that
    // was hidden for another reason.
    if (!visible(a.id)) continue;
    const RECT now = current(a.id);
    // A control that merely reaches the cut goes too: with cutY 200, one spanning 190 to 210 is
    // hidden. Both the anchored and the present position count, as a resize may have moved it.
    if (a.rect.top >= cutY || a.rect.bottom >= cutY || now.top >= cutY || now.bottom >= cutY) {
      a.hiddenByCollapse = true;
      hidden.push_back(a.id);
    }
  }
  collapseHeight_ = h;
  savedHeight_ = windowHeight;
  return hidden;
}

// Gives back the controls marked by Collapse and the window height noted then. Without a collapse
// before it, the list is empty and the height 0, which the dialog takes as nothing to resize.
std::vector<int> ResizableLayout::Expand(int* height) {
  std::vector<int> shown;
  for (AnchorEntry& a : anchors_) {
    if (!a.hiddenByCollapse) continue;
    a.hiddenByCollapse = false;
    shown.push_back(a.id);
  }
  if (height) *height = savedHeight_;
  collapseHeight_ = savedHeight_ = 0;
  return shown;
}

ResizableLayout::ClientLimits ResizableLayout::Limits() const {
  ClientLimits out;
  if (!Started()) return out;
  out.minWidth = clientWidth_;
  out.minHeight = clientHeight_;
  // Equal minimum and maximum pin the height while collapsed; the width can still grow.
  if (collapseHeight_ > 0) out.minHeight = out.maxHeight = std::max(0, ClientHeightFor(collapseHeight_));
  return out;
}

RECT ResizableLayout::GripRect(int w, int h) const {
  const int s = gripSize_;
  return RECT{w - s - 1, h - s - 1, w - 1, h - 1};
}

// The sensitive corner is larger than the painted grip: a grip size of 16 gives a square of 31
// pixels, which in a client 300 wide covers x from 269 to 299.
bool ResizableLayout::GripHit(int x, int y, int w, int h) const {
  if (gripSize_ <= 0) return false;
  const int side = 2 * gripSize_ - 1;
  return x >= w - side && x < w && y >= h - side && y < h;
}

// A saved size is accepted only if both sides are at least the present ones and fit the screen.
// Values missing from the profile arrive as 0 and fail here.
bool ResizableLayout::CanRestore(int sw, int sh, int w, int h, int screenW, int screenH) {
  if (w <= 0 || h <= 0) return false;
  return sw >= w && sh >= h && sw <= screenW && sh <= screenH;
}

// Follows the dialog widget: resizes, the minimum size, the grip's paint and its drag.
struct CResizableDlg::Watcher : QObject {
  CResizableDlg* owner = nullptr;
  QWidget* widget = nullptr;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != widget) return false;
    const ResizableLayout& l = owner->layout_;
    switch (event->type()) {
      case QEvent::Resize: owner->OnSize(0, widget->width(), widget->height()); return false;
      case QEvent::Paint:
        // A filter runs before the widget's own handler, so what the widget itself paints lands
        // over the grip.
        if (l.GripSize() > 0) PaintGrip();
        return false;
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = e->position().toPoint();
        if (l.GripHit(p.x(), p.y(), widget->width(), widget->height()) && widget->windowHandle()) {
          // The window system takes over the drag from here; returning true keeps the press from
          // the widget.
          widget->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
          return true;
        }
        return false;
      }
      default: return false;
    }
  }

  void PaintGrip() { PaintSizeGrip(widget, owner->layout_.GripRect(widget->width(), widget->height())); }
};

CResizableDlg::CResizableDlg(UINT templateId, QWidget* parent) : plat::Dialog(templateId, parent) {}
CResizableDlg::~CResizableDlg() = default;

BOOL CResizableDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  QWidget* w = GetWidget();
  if (!w) return plat::TRUE;
  // The application's icon (icon 1 of the resource chain) is the window's big icon.
  const QImage icon = vlmimg::LoadPictureResource("ICON", kApplicationIconId);
  if (!icon.isNull()) SetIcon(QIcon(QPixmap::fromImage(icon)), plat::TRUE);
  const QRect frame = w->frameGeometry();
  // The grip is as large as one line of the dialog's font is high.
  layout_.Start(frame.width(), frame.height(), w->width(), w->height(), QFontMetrics(w->font()).height());
  ApplyLimits();
  watcher_ = std::make_unique<Watcher>();
  watcher_->owner = this;
  watcher_->widget = w;
  w->installEventFilter(watcher_.get());
  return plat::TRUE;
}

void CResizableDlg::AddAnchor(int controlId, DWORD flags) {
  QWidget* control = GetDlgItem(controlId);
  QWidget* w = GetWidget();
  if (!control || !w) return;
  // Stored in the dialog's client coordinates, even for a control nested in another widget; OnSize
  // maps back to the parent's.
  const QRect g(control->mapTo(w, QPoint(0, 0)), control->size());
  layout_.AddAnchor(controlId, flags, vlmimg::FromQRect(g));
}

void CResizableDlg::OnSize(UINT, int cx, int cy) {
  QWidget* w = GetWidget();
  if (!w || !layout_.Started()) return;
  for (const auto& [id, rect] : layout_.Layout(cx, cy)) {
    if (QWidget* control = GetDlgItem(id)) {
      const QRect r = vlmimg::ToQRect(rect);
      control->setGeometry(QRect(control->parentWidget()->mapFrom(w, r.topLeft()), r.size()));
    }
  }
  w->update();
}

// The widget's size limits follow the layout's: the starting size as the minimum, and a fixed
// height while collapsed.
void CResizableDlg::ApplyLimits() {
  QWidget* w = GetWidget();
  if (!w) return;
  const ResizableLayout::ClientLimits limits = layout_.Limits();
  w->setMinimumSize(limits.minWidth, limits.minHeight);
  w->setMaximumHeight(limits.maxHeight > 0 ? limits.maxHeight : QWIDGETSIZE_MAX);
}

void CResizableDlg::Collapse(int height) {
  QWidget* w = GetWidget();
  if (!w) return;
  if (height > 0) {
    // The given height includes the window frame while controls are measured in the client area:
    // 300 with a 30 pixel title bar cuts at 270.
    const int cutY = height - (w->geometry().top() - w->frameGeometry().top());
    const auto hidden = layout_.Collapse(
        height, cutY, layout_.WindowHeightFor(w->height()),
        [&](int id) { return GetDlgItem(id) && GetDlgItem(id)->isVisible(); },
        [&](int id) { return vlmimg::FromQRect(QRect(GetDlgItem(id)->mapTo(w, QPoint(0, 0)), GetDlgItem(id)->size())); });
    for (int id : hidden) GetDlgItem(id)->hide();
    // The limits have to change before the resize, as Qt would otherwise hold the height at the
    // old minimum. The branch below lifts the collapsed maximum first for the same reason.
    ApplyLimits();
    w->resize(w->width(), layout_.ClientHeightFor(height));
  } else {
    int saved = 0;
    for (int id : layout_.Expand(&saved))
      if (QWidget* c = GetDlgItem(id)) c->show();
    ApplyLimits();
    if (saved > 0) w->resize(w->width(), layout_.ClientHeightFor(saved));
  }
}

void CResizableDlg::SaveWindowSize(const char* section) {
  vlmimg::IHostApp* app = vlmimg::GetRegisteredHostApp();
  QWidget* w = GetWidget();
  if (!app || !w || !section || w->width() <= 0 || w->height() <= 0) return;
  app->Profile().WriteProfileInt(section, "Width", w->width());
  app->Profile().WriteProfileInt(section, "Height", w->height());
}

void CResizableDlg::RestoreWindowSize(const char* section) {
  vlmimg::IHostApp* app = vlmimg::GetRegisteredHostApp();
  QWidget* w = GetWidget();
  if (!app || !w || !section) return;
  const int sw = int(app->Profile().GetProfileInt(section, "Width", 0));
  const int sh = int(app->Profile().GetProfileInt(section, "Height", 0));
  const QRect screen = w->screen() ? w->screen()->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
  // On refusal the dialog keeps both its present size and its position.
  if (!ResizableLayout::CanRestore(sw, sh, w->width(), w->height(), screen.width(), screen.height())) return;
  w->resize(sw, sh);
  w->move(screen.center() - QPoint(sw / 2, sh / 2));
}

}  // namespace vlmapi
