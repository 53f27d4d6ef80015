/*
 * Turns a QLabel into a clickable link by putting an event filter on it. The filter replaces the
 * label's painting and passes mouse, key and focus events to the link, which keeps the hover,
 * active and visited flags that choose the text colour. A click or the space bar ends in
 * FollowLink, which opens the URL and either marks the link visited or reports the error. Attach
 * must come before calls that change the label's text or font, since these fail without a label. A
 * URL may be set earlier and is used on attaching.
 */
#include "vlmimg/hyperlink.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>

#include "vlmimg/shell_open.h"
#include "vlmimg/ux_theme.h"

namespace vlmimg {
namespace {

// One reporter serves every link. As a function-local static it is built on first use, so it can
// be set before other static objects of the program are ready.
CHyperLink::ErrorReporter& Reporter() {
  static CHyperLink::ErrorReporter reporter;
  return reporter;
}

}  // namespace

struct CHyperLink::View : QObject {
  CHyperLink* owner = nullptr;
  // Held as a QObject: a dying label first stops being a QLabel (its QLabel part is destroyed,
  // then QWidget's destructor sends the last events and announces `destroyed`, on which an owner
  // may delete the link), and only later stops being an object. Label() asks the object's own
  // type, so from the first step on it is null and nothing downcasts the rest of it.
  QPointer<QObject> object;
  // Set only by Create; Detach then deletes the label instead of just letting go of it.
  bool ownsLabel = false;

  QLabel* Label() const { return qobject_cast<QLabel*>(object.data()); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    QLabel* label = Label();
    if (!label || watched != label) return false;
    switch (event->type()) {
      // Returning true keeps QLabel from painting its own text over or under this one.
      case QEvent::Paint: Paint(); return true;
      case QEvent::Enter: owner->OnMouseMove(true); return false;
      case QEvent::Leave: owner->OnMouseMove(false); return false;
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) owner->OnLButtonDown();
        return true;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) owner->OnLButtonUp();
        return true;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        owner->OnKeyDown(key);
        // Only the space bar is consumed; Tab and other keys go on to the label, so keyboard
        // navigation keeps working.
        return key == Qt::Key_Space;
      }
      case QEvent::FocusIn: owner->OnSetFocus(); return false;
      case QEvent::FocusOut: owner->OnKillFocus(); return false;
      default: return false;
    }
  }

  void Paint() {
    QLabel* label = Label();
    QPainter p(label);
    const QRect client = label->rect();
    // The label's own paint never runs, so the background has to be filled here before the text.
    if (UxIsAppThemed()) {
      RECT rc = FromQRect(client);
      UxDrawThemeParentBackground(label, &p, &rc);
    } else {
      p.fillRect(client, ToQColor(GetSysColor(COLOR_BTNFACE)));
    }
    p.setFont(label->font());
    p.setPen(ToQColor(owner->TextColour()));
    p.drawText(client, int(label->alignment()) | Qt::TextSingleLine, label->text());
    // Bit 0 of uiState suppresses the focus frame; Init clears it.
    if (label->hasFocus() && !(owner->uiState & 1)) {
      QPen pen(ToQColor(GetSysColor(COLOR_WINDOWTEXT)), 1, Qt::DotLine);
      p.setPen(pen);
      // drawRect with a one-pixel pen covers one pixel more than the given width and height, so
      // the rectangle is shortened to keep the right and bottom edges visible.
      p.drawRect(client.adjusted(0, 0, -1, -1));
    }
  }
};

CHyperLink::CHyperLink() = default;

CHyperLink::~CHyperLink() { Detach(); }

BOOL CHyperLink::Create(const char* text, DWORD staticStyle, const RECT& rect, QWidget* parent, UINT id) {
  auto* label = new QLabel(QString::fromUtf8(text ? text : ""), parent);
  label->setGeometry(ToQRect(rect));
  label->setProperty("dlgId", int(id));
  // Centring is tested first and wins if both horizontal bits are set.
  Qt::Alignment align = (staticStyle & SS_CENTER) ? Qt::AlignHCenter : (staticStyle & SS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  label->setAlignment(align | ((staticStyle & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
  Attach(label);
  // Has to follow Attach, which makes a new View with the flag cleared.
  view_->ownsLabel = true;
  return plat::TRUE;
}

// Lets go of the previous label first, deleting it if Create made it. A null label therefore just
// detaches.
void CHyperLink::Attach(QLabel* label) {
  Detach();
  if (!label) return;
  view_ = std::make_unique<View>();
  view_->owner = this;
  view_->object = label;
  label->installEventFilter(view_.get());
  // A plain QLabel takes no focus; without this policy Tab would skip the link and the space bar
  // could not open it.
  label->setFocusPolicy(Qt::StrongFocus);
  label->setAttribute(Qt::WA_Hover);
  Init();
}

void CHyperLink::Detach() {
  if (!view_) return;
  // A label on its way out is left to finish its own destruction.
  if (QLabel* label = view_->Label()) {
    // The filter comes off before the deletion, so the label's last events do not reach the owner.
    label->removeEventFilter(view_.get());
    if (view_->ownsLabel) delete label;
  } else if (QObject* dying = view_->object.data()) {
    dying->removeEventFilter(view_.get());
  }
  view_.reset();
}

QLabel* CHyperLink::GetLabel() const { return view_ ? view_->Label() : nullptr; }

void CHyperLink::Init() {
  QLabel* label = GetLabel();
  // Text and URL stand in for each other: an empty URL is taken from the caption, then an empty
  // caption is filled from the URL. The font is set before AutoSize because the size is measured
  // with it.
  if (url_.empty()) url_ = label->text().toStdString();
  if (label->text().isEmpty()) label->setText(QString::fromStdString(url_));
  QFont font = label->font();
  font.setUnderline((style & kUnderline) != 0);
  label->setFont(font);
  AutoSize();
  label->setToolTip(QString::fromStdString(url_));
  if (!(style & kDefaultCursor)) cursor_.Apply(label);
  uiState = 0;
}

// Fits a rectangle to the text while keeping the edge or middle that the alignment fixes. With top
// 10, bottom 40 and text height 16, SS_CENTERIMAGE gives shrink 7, so top 17 and bottom 33. With
// SS_RIGHT, right 200 and width 60 give left 140. Text wider than the rectangle makes shrink
// negative, so a centred link grows on both sides. The non-client sizes are added last, to the
// right and bottom only.
RECT CHyperLink::AutoSizeRect(const RECT& w, int textWidth, int textHeight, DWORD s, int ncWidth, int ncHeight) {
  RECT r = w;
  if (s & SS_CENTERIMAGE) {
    const int shrink = (r.Height() - textHeight) / 2;
    r.top += shrink;
    r.bottom = r.top + textHeight;
  } else {
    r.bottom = r.top + textHeight;
  }
  if (s & SS_CENTER) {
    const int shrink = (r.Width() - textWidth) / 2;
    r.left += shrink;
    r.right = r.left + textWidth;
  } else if (s & SS_RIGHT) {
    r.left = r.right - textWidth;
  } else {
    r.right = r.left + textWidth;
  }
  r.right += ncWidth;
  r.bottom += ncHeight;
  return r;
}

void CHyperLink::AutoSize() {
  QLabel* label = GetLabel();
  if (!label || !(style & kAutoSize)) return;
  const QFontMetrics fm(label->font());
  const QString text = label->text().left(4096);
  DWORD s = 0;
  // The style bits are rebuilt from the label's alignment, so a label that Create did not make is
  // sized by the same rules.
  if (label->alignment() & Qt::AlignHCenter) s |= SS_CENTER;
  if (label->alignment() & Qt::AlignRight) s |= SS_RIGHT;
  if (label->alignment() & Qt::AlignVCenter) s |= SS_CENTERIMAGE;
  const RECT r = AutoSizeRect(FromQRect(label->geometry()), fm.horizontalAdvance(text) + 1, fm.height(), s, 0, 0);
  label->setGeometry(ToQRect(r));
}

void CHyperLink::SetURL(const std::string& url) {
  url_ = url;
  if (QLabel* label = GetLabel()) {
    AutoSize();
    label->setToolTip(QString::fromStdString(url_));
    label->update();
  }
}

BOOL CHyperLink::SetLinkText(const char* text) {
  QLabel* label = GetLabel();
  if (!label) return plat::FALSE;
  label->setText(QString::fromUtf8(text ? text : ""));
  AutoSize();
  label->update();
  return plat::TRUE;
}

BOOL CHyperLink::SetLinkFont(const QFont& font) {
  QLabel* label = GetLabel();
  if (!label) return plat::FALSE;
  QFont f = font;
  // The link's style decides the underline, whatever the caller's font says.
  f.setUnderline((style & kUnderline) != 0);
  label->setFont(f);
  AutoSize();
  label->update();
  return plat::TRUE;
}

void CHyperLink::DrawFocusFrame() { Repaint(); }

void CHyperLink::Repaint() {
  if (QLabel* label = GetLabel()) label->update();
}

// The order is the priority: a visited link under the pointer shows the hover colour if kUseHover
// is set, and a visited link with the focus shows the active one unless kNoActiveColour is set.
COLORREF CHyperLink::TextColour() const {
  if (hover && (style & kUseHover)) return kHoverColour;
  if (active && !(style & kNoActiveColour)) return kActiveColour;
  if (visited) return kVisitedColour;
  return kLinkColour;
}

std::string CHyperLink::LinkErrorText(int code) {
  const char* text = nullptr;
  switch (code) {
    case 0: text = "The operating system is out\nof memory or resources."; break;
    case 2: text = "The specified file was not found."; break;
    case 3: text = "The specified path was not found."; break;
    case 5: text = "The operating system denied\naccess to the specified file."; break;
    case 8: text = "There was not enough memory to complete the operation."; break;
    case 11: text = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case 26: text = "A sharing violation occurred. "; break;
    case 27: text = "The filename association is\nincomplete or invalid."; break;
    case 28: text = "The DDE transaction could not\nbe completed because the request timed out."; break;
    case 29: text = "The DDE transaction failed."; break;
    case 30:
      text = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
      break;
    case 31: text = "There is no application associated\nwith the given filename extension."; break;
    case 32: text = "The specified dynamic-link library was not found."; break;
    default: break;
  }
  // A code without a case leaves text null, so 7 becomes "Unknown Error (7) occurred."
  const std::string body = text ? text : "Unknown Error (" + std::to_string(code) + ") occurred.";
  return "Can't open link:\n\n" + body;
}

void CHyperLink::SetErrorReporter(ErrorReporter reporter) { Reporter() = std::move(reporter); }

void CHyperLink::FollowLink() {
  constexpr int kShow = 5;
  const int result = OpenUrl(url_.c_str(), kShow);
  // Follows the ShellExecute convention: values above 32 mean success. A failed link is not marked
  // visited.
  if (result <= 32) {
    QApplication::beep();
    const std::string text = LinkErrorText(result);
    if (Reporter()) {
      Reporter()(text);
    } else {
      QMessageBox::warning(GetLabel(), QString(), QString::fromStdString(text));
    }
    return;
  }
  visited = plat::TRUE;
  Repaint();
}

void CHyperLink::OnMouseMove(bool inside) {
  // Repeated reports of the same state cause no repaint.
  if (inside == bool(hover)) return;
  hover = inside ? plat::TRUE : plat::FALSE;
  DrawFocusFrame();
}

void CHyperLink::OnLButtonDown() {
  if ((style & kFocusOnClick) && GetLabel()) GetLabel()->setFocus(Qt::MouseFocusReason);
  if (style & kOpenOnDown) FollowLink();
  // OnLButtonUp follows the link only while this is set; it stays set after the release until the
  // focus is lost.
  active = plat::TRUE;
}

void CHyperLink::OnLButtonUp() {
  // With kOpenOnDown the press has already opened the link, so the release must not open it again.
  if (active && !(style & kOpenOnDown)) FollowLink();
}

void CHyperLink::OnKeyDown(int key) {
  if (key == Qt::Key_Space) FollowLink();
}

void CHyperLink::OnSetFocus() {
  active = plat::TRUE;
  Repaint();
}

void CHyperLink::OnKillFocus() {
  hover = plat::FALSE;
  active = plat::FALSE;
  Repaint();
}

}  // namespace vlmimg
