#pragma once
// The message box with the suite's flags and results, over QMessageBox. Tests (and tools without
// a screen) install a responder that answers in place of the user.
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "plat/export.h"
#include "plat/types.h"
#include "plat/ui/dialog_codes.h"

namespace plat {

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFBUTTON4 = 0x00000300;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Ids of the button texts in the language library: IDS_BUTTON_BASE + the button's result id.
inline constexpr UINT IDS_BUTTON_BASE = 0xF200;
inline constexpr UINT IDS_BUTTON_BASE_OK = IDS_BUTTON_BASE + IDOK;
inline constexpr UINT IDS_BUTTON_BASE_CANCEL = IDS_BUTTON_BASE + IDCANCEL;

// The buttons a type shows, left to right, as result ids (MB_OK for an unknown type).
PLAT_API std::vector<int> MessageBoxButtons(UINT type);
// The result of the default button (MB_DEFBUTTONn, the first when there are fewer buttons).
PLAT_API int MessageBoxDefaultResult(UINT type);
// What Escape or the close box answers: IDCANCEL when there is a Cancel button, IDOK for a lone
// OK, 0 when the box cannot be dismissed that way (Yes/No, Abort/Retry/Ignore).
PLAT_API int MessageBoxEscapeResult(UINT type);
// The answer that does nothing, which a box takes when nobody can answer it (headless): the
// Escape result, else No, else Abort.
PLAT_API int MessageBoxSafeResult(UINT type);

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  UINT type = MB_OK;
  UINT helpId = 0;
};
// Answers a box instead of the user; its answer must be one of the box's buttons, anything else
// is taken as the Escape result (or the default button where Escape is not allowed).
using MessageBoxResponder = std::function<int(const MessageBoxRequest& request)>;
// Process-wide; returns the previous responder. An empty function restores the real box.
PLAT_API MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder);

// Runs the box modally (headless, see plat/ui/headless.h: writes it on stderr and answers
// MessageBoxSafeResult). Called from another thread, the caller waits while the GUI thread shows
// it (so a worker must not be waited for by the GUI thread meanwhile); without a Qt application
// the answer is the Escape result, or the default button, without a box. The responder, when one
// is set, answers on the caller's thread. The caption defaults to the program title (string
// 0xE000).
PLAT_API int MessageBox(QWidget* parent, const std::string& text, const std::string& caption = {},
                        UINT type = MB_OK);
PLAT_API int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);
// The text of a string id of the language library.
PLAT_API int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = 0);

}  // namespace plat
