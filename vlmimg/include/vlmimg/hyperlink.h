#pragma once
// A label that behaves like a web link: underlined text in link colours, the hand cursor, a
// tooltip with the target, a dotted focus frame, and a click or the space bar that opens the
// target. It attaches to a dialog's QLabel (or makes one with Create).
#include <memory>
#include <string>

#include "vlmimg/draw_helpers.h"
#include "vlmimg/export.h"
#include "vlmimg/ui_types.h"

class QFont;
class QLabel;
class QWidget;

namespace vlmimg {

// Static-control styles that sizing reads.
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;
inline constexpr DWORD SS_CENTERIMAGE = 0x200;

class VLMIMG_API CHyperLink {
 public:
  // Style bits.
  static constexpr DWORD kUnderline = 0x01, kUseHover = 0x02, kAutoSize = 0x04, kOpenOnDown = 0x08,
                         kFocusOnClick = 0x10, kDefaultCursor = 0x20, kNoActiveColour = 0x40;
  static constexpr COLORREF kLinkColour = RGB(0, 0, 255), kActiveColour = RGB(0, 0, 255),
                            kVisitedColour = RGB(128, 0, 128), kHoverColour = RGB(255, 0, 0);

  CHyperLink();
  virtual ~CHyperLink();
  CHyperLink(const CHyperLink&) = delete;
  CHyperLink& operator=(const CHyperLink&) = delete;

  // Makes a label child of the parent with the id (as the dialog layer's "dlgId") and attaches.
  BOOL Create(const char* text, DWORD staticStyle, const RECT& rect, QWidget* parent, UINT id);
  // Attaches to an existing label (not owned) and initialises as a subclassed control does.
  void Attach(QLabel* label);
  void Detach();
  QLabel* GetLabel() const;

  void SetURL(const std::string& url);
  const std::string& GetURL() const { return url_; }
  BOOL SetLinkText(const char* text);  // FALSE without a window
  BOOL SetLinkFont(const QFont& font);
  void DrawFocusFrame();

  // Opens the URL; subclasses override to act on a click themselves.
  virtual void FollowLink();

  // Colour of the text for the present state.
  COLORREF TextColour() const;
  DWORD style = kUnderline | kAutoSize | kFocusOnClick;
  BOOL active = plat::FALSE;
  BOOL hover = plat::FALSE;
  BOOL visited = plat::FALSE;
  DWORD uiState = 0;  // bit 1 hides the focus frame

  // The label's rectangle for its text: the window rectangle (parent coordinates) fitted to the
  // text size by the static styles, grown by the non-client size.
  static RECT AutoSizeRect(const RECT& window, int textWidth, int textHeight, DWORD staticStyle, int nonClientWidth,
                           int nonClientHeight);
  // "Can't open link:\n\n" and the text for the code.
  static std::string LinkErrorText(int code);
  // Where link errors go (a message box by default); tests catch them here.
  using ErrorReporter = std::function<void(const std::string& text)>;
  static void SetErrorReporter(ErrorReporter reporter);

  // Input, as the view forwards it (public so that tests can drive the control headless).
  void OnMouseMove(bool inside);
  void OnLButtonDown();
  void OnLButtonUp();
  void OnKeyDown(int key);  // Qt key code
  void OnSetFocus();
  void OnKillFocus();

 private:
  void Init();
  void AutoSize();
  void Repaint();

  std::string url_;
  CHandCursor cursor_;
  struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmimg
