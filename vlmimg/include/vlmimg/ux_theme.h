#pragma once
// Visual styles. Every deliverable draws themed parts through these wrappers and nothing else;
// they draw through the application's QStyle. Where there is no style to draw with (no
// application object, themes switched off, a class or part that QStyle has no counterpart for)
// they answer their "unavailable" result (0, null or E_FAIL) and callers draw classically.
//
// Theme classes known: "Header" (part 1 item), "Button" (part 1 push button, part 3 check box),
// "Status" (part 3 size gripper), "Edit" (part 1 edit field). A class list ("Edit;Header") opens
// the first class it knows.
#include "plat/com/hresult.h"
#include "plat/types.h"
#include "vlmimg/export.h"
#include "vlmimg/image_list.h"
#include "vlmimg/ui_types.h"

class QPainter;
class QWidget;

namespace vlmimg {

using plat::HRESULT;
struct ThemeData;
using HTHEME = ThemeData*;

// Theme states that the callers name.
inline constexpr int kHeaderItemNormal = 1, kHeaderItemHot = 2, kHeaderItemPressed = 3;
inline constexpr int kPushNormal = 1, kPushHot = 2, kPushPressed = 3, kPushDisabled = 4, kPushDefault = 5;
inline constexpr int kCheckUncheckedNormal = 1, kCheckUncheckedDisabled = 4, kCheckCheckedNormal = 5,
                     kCheckCheckedDisabled = 8;
inline constexpr int kEditNormal = 1, kEditDisabled = 4, kEditReadOnly = 6;

VLMIMG_API BOOL UxIsAppThemed();
VLMIMG_API HTHEME UxOpenThemeData(QWidget* window, const char16_t* classList);
VLMIMG_API HRESULT UxCloseThemeData(HTHEME theme);
VLMIMG_API HRESULT UxDrawThemeBackground(HTHEME theme, QPainter* dc, int part, int state, const RECT* rect,
                                         const RECT* clip);
VLMIMG_API HRESULT UxDrawThemeParentBackground(QWidget* window, QPainter* dc, RECT* rect);
VLMIMG_API BOOL UxIsThemeBackgroundPartiallyTransparent(HTHEME theme, int part, int state);
VLMIMG_API HRESULT UxGetThemeBackgroundContentRect(HTHEME theme, QPainter* dc, int part, int state,
                                                   const RECT* bounds, RECT* content);
VLMIMG_API HRESULT UxDrawThemeText(HTHEME theme, QPainter* dc, int part, int state, const char16_t* text,
                                   int count, DWORD textFlags, DWORD textFlags2, const RECT* rect);
VLMIMG_API HRESULT UxGetThemeTextExtent(HTHEME theme, QPainter* dc, int part, int state, const char16_t* text,
                                        int count, DWORD textFlags, const RECT* bounds, RECT* extent);
VLMIMG_API HRESULT UxDrawThemeIcon(HTHEME theme, QPainter* dc, int part, int state, const RECT* rect,
                                   const ImageList* images, int index);
VLMIMG_API HRESULT UxSetWindowTheme(QWidget* window, const char16_t* appName, const char16_t* idList);
VLMIMG_API HRESULT UxGetThemeColor(HTHEME theme, int part, int state, int propId, COLORREF* colour);

// Whether the wrappers may draw at all: 1 on, 0 off (every wrapper unavailable, as on a system
// without the theme library), -1 back to the default (on while a QApplication exists). For the
// gallery and for tests of the classic drawing paths.
VLMIMG_API void SetThemesEnabled(int mode);

}  // namespace vlmimg
