/*
 * Offers a uxtheme-like interface that paints through the current QStyle. UxOpenThemeData turns a
 * class list into a heap-allocated handle, the drawing and query calls take that handle, and
 * UxCloseThemeData frees it. UxDrawThemeBackground picks a helper by the handle's class, and the
 * helper translates part and state numbers into a Qt style option. The drawing and query calls
 * first check UxIsAppThemed, so a handle opened earlier stops having effect once themes are
 * switched off.
 */
#include "vlmimg/ux_theme.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <atomic>
#include <string>

#include "plat/text/text.h"

namespace vlmimg {

enum class ThemeClass { Header, Button, Status, Edit };

// The handle behind HTHEME. It borrows the window and does not own it, so the window must outlive
// the handle; with a null window the application's style and palette are used.
struct ThemeData {
  QWidget* window = nullptr;
  ThemeClass kind = ThemeClass::Button;
};

namespace {

// Holds -1, 0 or 1, as SetThemesEnabled reduces its argument. Only 0 turns themes off; the other
// two values still need a running QApplication.
std::atomic<int> g_themesMode{-1};

constexpr HRESULT kUnavailable = plat::E_FAIL;

QStyle* StyleFor(const ThemeData* theme) {
  if (theme && theme->window) return theme->window->style();
  return QApplication::style();
}

// Compares without regard to ASCII case by setting bit 0x20 on both sides: 'H' (0x48) and 'h'
// (0x68) both give 0x68. On failure the output is left unset, so callers may read it only after a
// true result.
bool MatchClass(std::u16string_view name, ThemeClass* out) {
  struct Entry {
    std::u16string_view name;
    ThemeClass kind;
  };
  static constexpr Entry kClasses[] = {{u"Header", ThemeClass::Header},
                                       {u"Button", ThemeClass::Button},
                                       {u"Status", ThemeClass::Status},
                                       {u"Edit", ThemeClass::Edit}};
  for (const Entry& e : kClasses) {
    // Equal lengths keep the index below in range and stop a mere prefix such as "Head" from
    // matching.
    if (e.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = (name[i] | 0x20) == (e.name[i] | 0x20);
    if (same) {
      *out = e.kind;
      return true;
    }
  }
  return false;
}

std::u16string_view Wide(const char16_t* text, int count) {
  if (!text) return {};
  // A negative count means the text is zero-terminated; otherwise exactly that many units are
  // taken.
  if (count >= 0) return std::u16string_view(text, size_t(count));
  return std::u16string_view(text);
}

// The order matters: initFrom fills in the widget's own rectangle and state, which are then
// replaced by the caller's rectangle and a plain enabled state. Since the state is assigned here,
// callers must add or clear their flags after this call.
void SetCommonState(QStyleOption& opt, QPainter* dc, const ThemeData* theme, const RECT& rect) {
  if (theme->window) opt.initFrom(theme->window);
  opt.rect = ToQRect(rect);
  opt.state = QStyle::State_Enabled;
  (void)dc;
}

bool DrawHeaderPart(const ThemeData* theme, QPainter* dc, int state, const RECT& rect) {
  QStyleOptionHeader opt;
  SetCommonState(opt, dc, theme, rect);
  opt.state |= state == kHeaderItemPressed ? QStyle::State_Sunken : QStyle::State_Raised;
  if (state == kHeaderItemHot) opt.state |= QStyle::State_MouseOver;
  opt.position = QStyleOptionHeader::Middle;
  StyleFor(theme)->drawControl(QStyle::CE_HeaderSection, &opt, dc, theme->window);
  return true;
}

bool DrawButtonPart(const ThemeData* theme, QPainter* dc, int part, int state, const RECT& rect) {
  QStyleOptionButton opt;
  SetCommonState(opt, dc, theme, rect);
  if (part == 1) {
    if (state == kPushDisabled) opt.state &= ~QStyle::State_Enabled;
    opt.state |= state == kPushPressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (state == kPushHot) opt.state |= QStyle::State_MouseOver;
    if (state == kPushDefault) opt.features |= QStyleOptionButton::DefaultButton;
    StyleFor(theme)->drawControl(QStyle::CE_PushButtonBevel, &opt, dc, theme->window);
    return true;
  }
  if (part == 3) {
    // States 1 to 4 are unchecked and 5 to 8 checked, with the last of each group disabled. State
    // 8 therefore gives State_On without State_Enabled, and state 4 gives State_Off without it.
    const bool checked = state >= 5 && state <= 8;
    const bool disabled = state == 4 || state == 8;
    if (disabled) opt.state &= ~QStyle::State_Enabled;
    opt.state |= checked ? QStyle::State_On : QStyle::State_Off;
    StyleFor(theme)->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, dc, theme->window);
    return true;
  }
  return false;
}

bool DrawStatusPart(const ThemeData* theme, QPainter* dc, int part, const RECT& rect) {
  if (part != 3) return false;
  QStyleOptionSizeGrip opt;
  SetCommonState(opt, dc, theme, rect);
  opt.corner = Qt::BottomRightCorner;
  StyleFor(theme)->drawControl(QStyle::CE_SizeGrip, &opt, dc, theme->window);
  return true;
}

bool DrawEditPart(const ThemeData* theme, QPainter* dc, int part, int state, const RECT& rect) {
  if (part != 1) return false;
  QStyleOptionFrame opt;
  SetCommonState(opt, dc, theme, rect);
  QStyle* style = StyleFor(theme);
  opt.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, theme->window);
  opt.midLineWidth = 0;
  if (state == kEditDisabled) opt.state &= ~QStyle::State_Enabled;
  if (state == kEditReadOnly) opt.state |= QStyle::State_ReadOnly;
  const QPalette::ColorRole fill = state == kEditNormal ? QPalette::Base : QPalette::Button;
  // The fill comes first because it covers the whole rectangle and would paint over the frame.
  dc->fillRect(opt.rect, opt.palette.color(fill));
  style->drawPrimitive(QStyle::PE_FrameLineEdit, &opt, dc, theme->window);
  return true;
}

}  // namespace

void SetThemesEnabled(int mode) { g_themesMode = mode < 0 ? -1 : (mode ? 1 : 0); }

BOOL UxIsAppThemed() {
  const int mode = g_themesMode;
  if (mode == 0) return plat::FALSE;
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? plat::TRUE : plat::FALSE;
}

// Tries the names of a semicolon-separated list from left to right and returns a handle for the
// first known one. For "Foo;Button", "Foo" fails, four characters are removed and "Button"
// matches. Blanks around a name are not trimmed. The caller owns the result and frees it with
// UxCloseThemeData.
HTHEME UxOpenThemeData(QWidget* window, const char16_t* classList) {
  if (!UxIsAppThemed() || !classList) return nullptr;
  std::u16string_view list(classList);
  while (!list.empty()) {
    const size_t end = list.find(u';');
    ThemeClass kind;
    if (MatchClass(list.substr(0, end), &kind)) return new ThemeData{window, kind};
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::u16string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return nullptr;
}

// Does not ask whether themes are on, so a handle can still be freed after they have been switched
// off.
HRESULT UxCloseThemeData(HTHEME theme) {
  if (!theme) return kUnavailable;
  delete theme;
  return plat::S_OK;
}

HRESULT UxDrawThemeBackground(HTHEME theme, QPainter* dc, int part, int state, const RECT* rect, const RECT* clip) {
  if (!theme || !dc || !rect || !UxIsAppThemed()) return kUnavailable;
  dc->save();
  // Narrows whatever clip the caller has already set; the surrounding save and restore put that
  // clip back afterwards.
  if (clip) dc->setClipRect(ToQRect(*clip), Qt::IntersectClip);
  bool drawn = false;
  switch (theme->kind) {
    case ThemeClass::Header: drawn = part == 1 && DrawHeaderPart(theme, dc, state, *rect); break;
    case ThemeClass::Button: drawn = DrawButtonPart(theme, dc, part, state, *rect); break;
    case ThemeClass::Status: drawn = DrawStatusPart(theme, dc, part, *rect); break;
    case ThemeClass::Edit: drawn = DrawEditPart(theme, dc, part, state, *rect); break;
  }
  dc->restore();
  // A part that no helper knows is reported as a failure, so the caller can tell that nothing was
  // painted.
  return drawn ? plat::S_OK : kUnavailable;
}

HRESULT UxDrawThemeParentBackground(QWidget* window, QPainter* dc, RECT* rect) {
  if (!window || !dc || !rect || !UxIsAppThemed()) return kUnavailable;
  // A window without a parent supplies its own background colour.
  const QWidget* parent = window->parentWidget() ? window->parentWidget() : window;
  dc->fillRect(ToQRect(*rect), parent->palette().color(parent->backgroundRole()));
  return plat::S_OK;
}

BOOL UxIsThemeBackgroundPartiallyTransparent(HTHEME theme, int part, int state) {
  if (!theme || !UxIsAppThemed()) return plat::FALSE;
  // Rounded buttons, check boxes and the gripper leave the corners to the parent.
  return theme->kind == ThemeClass::Button || theme->kind == ThemeClass::Status;
}

HRESULT UxGetThemeBackgroundContentRect(HTHEME theme, QPainter* dc, int part, int state, const RECT* bounds,
                                        RECT* content) {
  if (!theme || !bounds || !content || !UxIsAppThemed()) return kUnavailable;
  // A frame width of 2 turns bounds 0, 0, 100, 20 into 2, 2, 98, 18. The new rectangle is complete
  // before it is stored, so bounds and content may be the same object.
  const int inset = StyleFor(theme)->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, theme->window);
  *content = RECT{bounds->left + inset, bounds->top + inset, bounds->right - inset, bounds->bottom - inset};
  return plat::S_OK;
}

HRESULT UxDrawThemeText(HTHEME theme, QPainter* dc, int part, int state, const char16_t* text, int count,
                        DWORD textFlags, DWORD textFlags2, const RECT* rect) {
  if (!theme || !dc || !rect || !UxIsAppThemed()) return kUnavailable;
  const std::string utf8 = plat::Utf16ToUtf8(std::u16string(Wide(text, count)));
  const bool grayed = (textFlags2 & 1) != 0 || (theme->kind == ThemeClass::Button && state == kPushDisabled);
  const QPalette pal = theme->window ? theme->window->palette() : QApplication::palette();
  dc->save();
  dc->setPen(grayed ? pal.color(QPalette::Disabled, QPalette::ButtonText) : pal.color(QPalette::ButtonText));
  RECT r = *rect;
  // DT_CALCRECT is removed because with it GdiDrawText would only measure and paint nothing. The
  // copy is needed since that function takes a rectangle it may change.
  GdiDrawText(dc, utf8, &r, textFlags & ~DT_CALCRECT);
  dc->restore();
  return plat::S_OK;
}

HRESULT UxGetThemeTextExtent(HTHEME theme, QPainter* dc, int part, int state, const char16_t* text, int count,
                             DWORD textFlags, const RECT* bounds, RECT* extent) {
  if (!theme || !dc || !extent || !UxIsAppThemed()) return kUnavailable;
  RECT r = bounds ? *bounds : RECT{};
  // The counterpart of UxDrawThemeText: DT_CALCRECT is forced on, so nothing is painted. The left
  // and top come from the bounds, or are 0 without them, and GdiDrawText sets the right and
  // bottom.
  GdiDrawText(dc, plat::Utf16ToUtf8(std::u16string(Wide(text, count))), &r, textFlags | DT_CALCRECT);
  *extent = r;
  return plat::S_OK;
}

HRESULT UxDrawThemeIcon(HTHEME theme, QPainter* dc, int part, int state, const RECT* rect, const ImageList* images,
                        int index) {
  if (!theme || !dc || !rect || !images || !UxIsAppThemed()) return kUnavailable;
  // A failed draw gets a different code from kUnavailable, which separates it from a missing
  // argument or disabled themes.
  return images->Draw(dc, index, rect->left, rect->top) ? plat::S_OK : plat::E_INVALIDARG;
}

HRESULT UxSetWindowTheme(QWidget* window, const char16_t* appName, const char16_t* idList) {
  // Every widget follows the application's one style; there is nothing per window to switch.
  if (!window || !UxIsAppThemed()) return kUnavailable;
  return plat::S_OK;
}

HRESULT UxGetThemeColor(HTHEME theme, int part, int state, int propId, COLORREF* colour) {
  constexpr int kFillColor = 3802, kTextColor = 3803;
  if (!theme || !colour || !UxIsAppThemed()) return kUnavailable;
  const QPalette pal = theme->window ? theme->window->palette() : QApplication::palette();
  // Edit fields take the palette's Base and Text pair, the other classes Button and ButtonText.
  // For an unknown property the output is not written.
  if (propId == kFillColor) {
    *colour = FromQColor(pal.color(theme->kind == ThemeClass::Edit ? QPalette::Base : QPalette::Button));
  } else if (propId == kTextColor) {
    *colour = FromQColor(pal.color(theme->kind == ThemeClass::Edit ? QPalette::Text : QPalette::ButtonText));
  } else {
    return kUnavailable;
  }
  return plat::S_OK;
}

}  // namespace vlmimg
