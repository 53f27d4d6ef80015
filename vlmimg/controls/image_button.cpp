/*
 * Paints a push button with a caption and a picture, in the themed or the classic look. An event
 * filter replaces the button's painting: it turns the button's state into a DRAWITEMSTRUCT, and
 * DrawItem measures the caption, gets all positions from ComputeImageButtonLayout and draws
 * background, caption, picture and focus frame in that order. SetImage chooses a caller's bitmap
 * or a picture of the built-in strip, which is loaded at the first drawing. Hover events keep the
 * hot flag, which affects the themed look only.
 */
#include "vlmimg/image_button.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "plat/text/text.h"
#include "vlmimg/ux_theme.h"

namespace vlmimg {

// Computes positions without drawing. For an unthemed, unpressed 100 by 30 item at the origin, a
// 40 by 14 caption and an 11 by 10 picture, the block is 40 + 4 + 11 = 55 wide. The caption starts
// at x 22, y 8, and the picture fills 66 to 77 across and 10 to 20 down. Pressed, both move one
// pixel right and down.
ImageButtonLayout ComputeImageButtonLayout(const ImageButtonInput& in) {
  ImageButtonLayout out;
  const UINT s = in.itemState;
  const bool pressed = (s & ODS_SELECTED) != 0;
  // The first match wins: disabled hides pressed, pressed hides hot, and hot hides focus.
  if (s & ODS_DISABLED) {
    out.themeState = kPushDisabled;
  } else if (pressed) {
    out.themeState = kPushPressed;
  } else if (in.hot) {
    out.themeState = kPushHot;
  } else if (s & ODS_FOCUS) {
    out.themeState = kPushDefault;
  } else {
    out.themeState = kPushNormal;
  }
  // Built-in pictures come in pairs, normal then disabled: selector 3 uses images 6 and 7.
  out.imageIndex = (in.customImage ? 0 : 2 * in.selector) + ((s & ODS_DISABLED) ? 1 : 0);
  // Both the themed content rectangle and the classic frame take two pixels a side.
  out.content = RECT{in.item.left + 2, in.item.top + 2, in.item.right - 2, in.item.bottom - 2};
  const int cw = out.content.Width(), ch = out.content.Height();
  const bool shift = !in.themed && pressed;
  if (in.hasText) {
    // The caption gives way so that the picture and the gap of 4 still fit: a content width of 40
    // with an 11-pixel picture leaves it 25. The inner max keeps the upper bound from going below
    // zero, which std::clamp does not allow.
    const int textWidth = std::clamp(in.textWidth, 0, std::max(0, cw - in.imageWidth - 4));
    const int blockWidth = textWidth + 4 + in.imageWidth;
    const int blockHeight = std::max(in.textHeight, in.imageHeight);
    // The caption and its picture stand in the middle of the button (the frame is the same on
    // every side, so the middle of the item is that of the content).
    LONG x = in.item.left + (in.item.Width() - blockWidth) / 2;
    LONG y = in.item.top + (in.item.Height() - blockHeight) / 2;
    if (shift) ++x, ++y;
    out.text = true;
    out.textRect = RECT{x, y, x + textWidth, y + blockHeight};
    out.imageRect.left = x + blockWidth - in.imageWidth;
  } else {
    out.imageRect.left = out.content.left + (cw - in.imageWidth) / 2;
  }
  out.imageRect.top = out.content.top + (ch - in.imageHeight) / 2;
  // A themed picture is moved by one pixel in every state, a classic one only while pressed.
  if (in.themed || shift) {
    // A pressed classic button moves its block by one pixel; the image, placed from the block's
    // edge, has had its horizontal pixel already.
    if (!(shift && in.hasText)) out.imageRect.left += 1;
    out.imageRect.top += 1;
  }
  out.imageRect.right = out.imageRect.left + in.imageWidth;
  out.imageRect.bottom = out.imageRect.top + in.imageHeight;
  out.focusRect = (s & (ODS_FOCUS | ODS_NOFOCUSRECT)) == ODS_FOCUS;
  out.focus = RECT{out.content.left + 2, out.content.top + 2, out.content.right - 2, out.content.bottom - 2};
  return out;
}

struct CImageButton::View : QObject {
  CImageButton* owner = nullptr;
  // Becomes null when the button is destroyed; the button is not owned here.
  QPointer<QPushButton> button;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != button) return false;
    if (event->type() == QEvent::Paint) {
      QPainter painter(button);
      DRAWITEMSTRUCT dis;
      dis.CtlType = plat::ODT_BUTTON;
      dis.rcItem = button->rect();
      dis.hDC = &painter;
      dis.control = button;
      if (button->isDown()) dis.itemState |= ODS_SELECTED;
      if (!button->isEnabled()) dis.itemState |= ODS_DISABLED;
      if (button->isChecked()) dis.itemState |= ODS_CHECKED;
      if (button->hasFocus()) dis.itemState |= ODS_FOCUS;
      owner->DrawItem(&dis);
      // Stops QPushButton from painting over the result.
      return true;
    }
    // These events are only observed; returning false leaves the button its own handling.
    if (event->type() == QEvent::Enter || event->type() == QEvent::HoverMove) owner->OnMouseMove();
    if (event->type() == QEvent::Leave) owner->OnMouseLeave();
    return false;
  }
};

CImageButton::CImageButton() = default;
CImageButton::~CImageButton() { Detach(); }

void CImageButton::SetImage(int selector, const QImage* bitmap) {
  images_.DeleteImageList();
  selector_ = selector;
  // A custom selector without a usable bitmap leaves the image list empty, while the layout still
  // reserves 11 by 10 pixels.
  if (selector == kCustomImage && bitmap && !bitmap->isNull()) {
    imageWidth_ = bitmap->width();
    imageHeight_ = bitmap->height();
    images_.Create(imageWidth_, imageHeight_);
    images_.Add(*bitmap, RGB(255, 0, 255));
  } else {
    imageWidth_ = 11;
    imageHeight_ = 10;
  }
  if (QPushButton* b = GetButton()) b->update();
}

void CImageButton::EnsureImages() {
  // Loads the strip once after each SetImage that emptied the list. Its 11 by 10 cells must match
  // the size SetImage stores for built-in pictures.
  if (images_.GetImageCount() > 0 || selector_ == kCustomImage) return;
  images_.Create(11, 10);
  images_.Add(LoadPictureResource("BITMAP", kImagesResource), RGB(255, 0, 255));
}

void CImageButton::Attach(QPushButton* button) {
  Detach();
  if (!button) return;
  view_ = std::make_unique<View>();
  view_->owner = this;
  view_->button = button;
  button->setAttribute(Qt::WA_Hover);
  button->installEventFilter(view_.get());
  button->update();
}

void CImageButton::Detach() {
  if (view_ && view_->button) {
    view_->button->removeEventFilter(view_.get());
    // The filter is already off, so this repaint brings back the button's normal look.
    view_->button->update();
  }
  view_.reset();
}

QPushButton* CImageButton::GetButton() const { return view_ ? view_->button.data() : nullptr; }

void CImageButton::DrawItem(DRAWITEMSTRUCT* dis) {
  if (!dis || !dis->hDC) return;
  QPainter* dc = dis->hDC;
  EnsureImages();
  // The caption is that of the button being drawn, whoever hands its item over.
  const auto* drawn = qobject_cast<const QAbstractButton*>(dis->control);
  if (!drawn) drawn = GetButton();
  const std::string text = drawn ? drawn->text().left(256).toStdString() : std::string();
  // A null theme selects the classic branches below. An open one is closed at the end, so an early
  // return in between would leak it.
  HTHEME theme = UxIsAppThemed() ? UxOpenThemeData(dis->control, u"Button") : nullptr;
  ImageButtonInput in;
  in.item = FromQRect(dis->rcItem);
  in.itemState = dis->itemState;
  in.themed = theme != nullptr;
  in.hot = hot_;
  in.hasText = !text.empty();
  in.imageWidth = imageWidth_;
  in.imageHeight = imageHeight_;
  in.customImage = selector_ == kCustomImage;
  in.selector = selector_;
  if (in.hasText) {
    RECT extent{0, 0, 0, 0};
    // DT_CALCRECT only measures, writing the size into extent; the layout needs it before anything
    // is drawn.
    GdiDrawText(dc, text, &extent, DT_CALCRECT | DT_SINGLELINE);
    in.textWidth = extent.Width();
    in.textHeight = extent.Height();
  }
  const ImageButtonLayout l = ComputeImageButtonLayout(in);
  RECT rc = FromQRect(dis->rcItem);
  if (theme) {
    // The parent shows through the transparent parts, so its background has to be there first.
    if (UxIsThemeBackgroundPartiallyTransparent(theme, 1, l.themeState)) UxDrawThemeParentBackground(dis->control, dc, &rc);
    UxDrawThemeBackground(theme, dc, 1, l.themeState, &rc, nullptr);
  } else if (dis->itemState & ODS_SELECTED) {
    // Three nested fills leave a one-pixel black edge and a one-pixel shadow line around the face.
    dc->fillRect(ToQRect(rc), Qt::black);
    dc->fillRect(ToQRect(RECT{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1}), ToQColor(GetSysColor(COLOR_BTNSHADOW)));
    dc->fillRect(ToQRect(l.content), ToQColor(GetSysColor(COLOR_BTNFACE)));
  } else {
    QStyleOptionButton opt;
    if (dis->control) opt.initFrom(dis->control);
    // initFrom takes rectangle and state from the widget; both are replaced so that the item
    // handed in decides.
    opt.rect = ToQRect(rc);
    opt.state = (dis->itemState & ODS_DISABLED) ? QStyle::State_None : QStyle::State_Enabled;
    opt.state |= (dis->itemState & ODS_CHECKED) ? QStyle::State_Sunken : QStyle::State_Raised;
    dc->fillRect(opt.rect, ToQColor(GetSysColor(COLOR_BTNFACE)));
    QStyle* style = dis->control ? dis->control->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, dc, dis->control);
  }
  if (l.text) {
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_END_ELLIPSIS;
    if (dis->itemState & ODS_NOACCEL) flags |= DT_HIDEPREFIX;
    RECT tr = l.textRect;
    const bool disabled = (dis->itemState & ODS_DISABLED) != 0;
    if (theme) {
      const std::u16string wide = plat::Utf8ToUtf16(text);
      UxDrawThemeText(theme, dc, 1, l.themeState, wide.c_str(), -1, flags, disabled ? 1 : 0, &tr);
    } else {
      dc->save();
      if (disabled) {
        // The white copy, one pixel right and down, goes first so that the grey text lies on top
        // and looks engraved.
        RECT shadow{tr.left + 1, tr.top + 1, tr.right + 1, tr.bottom + 1};
        dc->setPen(Qt::white);
        GdiDrawText(dc, text, &shadow, flags);
        dc->setPen(ToQColor(GetSysColor(COLOR_GRAYTEXT)));
      } else {
        dc->setPen(ToQColor(GetSysColor(COLOR_BTNTEXT)));
      }
      GdiDrawText(dc, text, &tr, flags);
      dc->restore();
    }
  }
  // A custom picture has no disabled image: it is drawn faded instead.
  const bool fadedCustom = selector_ == kCustomImage && (dis->itemState & ODS_DISABLED);
  // The layout gives index 1 for a disabled custom picture, but the list holds just one image, at
  // 0.
  const int index = fadedCustom ? 0 : l.imageIndex;
  dc->save();
  if (fadedCustom) dc->setOpacity(0.4);
  if (theme) {
    UxDrawThemeIcon(theme, dc, 1, l.themeState, &l.imageRect, &images_, index);
  } else {
    images_.Draw(dc, index, l.imageRect.left, l.imageRect.top);
  }
  // Ends the fading before the focus frame is drawn.
  dc->restore();
  if (l.focusRect) {
    QStyleOptionFocusRect opt;
    opt.rect = ToQRect(l.focus);
    if (dis->control) {
      opt.palette = dis->control->palette();
      dis->control->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, dc, dis->control);
    }
  }
  if (theme) UxCloseThemeData(theme);
}

void CImageButton::OnMouseMove() {
  // The classic look has no hot state, so no repaint is spent on it.
  if (!hot_ && UxIsAppThemed()) {
    hot_ = plat::TRUE;
    if (QPushButton* b = GetButton()) b->update();
  }
}

void CImageButton::OnMouseLeave() {
  // The theme is not asked again here, so a hot flag set earlier is cleared even if theming has
  // since been turned off.
  if (!hot_) return;
  hot_ = plat::FALSE;
  if (QPushButton* b = GetButton()) b->update();
}

}  // namespace vlmimg
