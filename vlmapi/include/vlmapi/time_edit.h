#pragma once
// "VelTimeEdit": a duration typed as minutes and seconds in two small edits with a colon painted
// between them; its text reads and writes as minutes, ":" and two-digit seconds. The rules
// (normalising, setting, reading with a buffer, which keys go on) are in TimeEditRules.
#include <functional>
#include <string>

#include <QWidget>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmimg/ui_types.h"

class QLineEdit;

namespace vlmapi {

struct TimeValue {
  int minutes = 0;
  int seconds = 0;
};

namespace TimeEditRules {
// The decimal number at the start of a text (at most 31 characters read); 0 when none. Values
// beyond int are held at its limits.
VLMAPI_API long long LeadingNumber(const std::string& text);
// Negative parts count as 0; 60 seconds and more carry into the minutes.
VLMAPI_API TimeValue Normalize(const std::string& minutesText, const std::string& secondsText);
VLMAPI_API std::string Format(const TimeValue& value);  // "m:ss"
// The two children's texts for a set text: "a:b" sets both, a plain number sets the seconds.
VLMAPI_API std::pair<std::string, std::string> SplitSetText(const std::string& text);
// What WM_GETTEXT copies into a buffer of n characters: at most n - 1, nothing for 0.
VLMAPI_API std::string CopyForBuffer(const std::string& text, int bufferSize);
// Characters that reach a child: Backspace and "0" to ":".
VLMAPI_API bool AcceptsChar(char16_t ch);
// After a character reached the minutes child: move on to the seconds?
VLMAPI_API bool JumpsToSeconds(char16_t ch, const std::string& minutesText, int selStart, int selEnd);
// Child placement for a client width and the font's metrics: seconds rectangle, colon x,
// minutes rectangle.
struct Layout {
  vlmimg::RECT minutes;
  int colonX = -1;
  vlmimg::RECT seconds;
};
VLMAPI_API Layout Compute(int clientRight, int digitsWidth, int digitsHeight, int colonWidth);
}  // namespace TimeEditRules

// The control. Style bits that matter: disabled (QWidget's own) and read-only.
class VLMAPI_API CTimeEdit : public QWidget {
 public:
  explicit CTimeEdit(QWidget* parent = nullptr, bool readOnly = false);
  ~CTimeEdit() override;

  // WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH.
  void SetText(const std::string& text);
  std::string GetText();  // normalises first
  int GetText(char* buffer, int bufferSize);
  int GetTextLength();
  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const { return readOnly_; }
  QLineEdit* MinutesEdit() const { return minutes_; }
  QLineEdit* SecondsEdit() const { return seconds_; }
  int ColonX() const { return colonX_; }
  // NM_KILLFOCUS: the focus left the control (not just moved between its two edits).
  std::function<void()> onKillFocus;
  // Whether leaving the control carries 60 seconds or more into the minutes. An owner that
  // refuses such a time turns it off, so that what the user typed is still there to refuse.
  bool normalizeOnLeave = true;

  // Forwarded keys and characters of a child (the event filter's work, public for tests).
  bool FilterChar(QLineEdit* child, char16_t ch);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Relayout();
  void NormalizeChildren();
  void SelectAllIn(QLineEdit* child);

  QLineEdit* minutes_;
  QLineEdit* seconds_;
  int colonX_ = -1;
  bool readOnly_;
};

// Registers the class name "VelTimeEdit" with the control factory; answers its atom (non-zero).
VLMAPI_API unsigned short RegisterTimeEditClass();
// Makes a control of a registered class by name (null for an unknown name): how dialogs place
// a "VelTimeEdit" by class name.
VLMAPI_API QWidget* CreateRegisteredControl(const char* className, QWidget* parent, bool readOnly);

}  // namespace vlmapi
