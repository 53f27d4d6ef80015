#pragma once
// Prompts the user can silence with a "do not show this again" box, and the dialog that shows
// them. A silenced prompt is remembered in the host application's profile, section "Messages",
// integer "Prompt-<id>" = 1, until ResetPrompts.
//
// Prompt types: the low four bits choose the buttons (0 a single OK, 4 Yes and No, any other
// value OK and Cancel), the high four bits the icon (MB_ICONHAND 0x10, MB_ICONQUESTION 0x20,
// MB_ICONEXCLAMATION 0x30, MB_ICONASTERISK 0x40; none shows the information icon).
#include <functional>
#include <string>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Template and control ids of the prompt dialog.
inline constexpr plat::UINT IDD_PROMPT = 556;
inline constexpr int IDC_PROMPT_ICON = 2331;
inline constexpr int IDC_PROMPT_TEXT = 2375;
inline constexpr int IDC_DONT_SHOW_AGAIN = 2248;
// Captions of the Yes/No pair (they replace OK and Cancel).
inline constexpr plat::UINT IDS_PROMPT_YES = 5166;
inline constexpr plat::UINT IDS_PROMPT_NO = 5167;

// What a prompt type shows, worked out without widgets.
struct PromptLayout {
  enum class Buttons { OkOnly, YesNo, OkCancel };
  enum class Icon { Information, Hand, Question, Exclamation, Asterisk };
  Buttons buttons = Buttons::OkOnly;
  Icon icon = Icon::Information;
  // The result of the first (OK / Yes) and second (Cancel / No) button. The second one is also
  // what Escape and the close box answer, so for a lone OK it is IDOK too.
  int firstResult = plat::IDOK;
  int secondResult = plat::IDCANCEL;
  bool operator==(const PromptLayout&) const = default;
};
VLMAPI_API PromptLayout PromptLayoutForType(plat::UINT type);

class VLMAPI_API CPromptDlg : public plat::Dialog {
 public:
  // Only the low eight bits of the type count.
  CPromptDlg(QWidget* parent, const char* caption, plat::UINT type);
  ~CPromptDlg() override;

  std::string caption;           // the window title
  plat::UINT type = 0;
  std::string message;           // the prompt's text
  plat::BOOL dontShowAgain = plat::FALSE;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  // Both buttons read the box (a tick counts whichever way the user answers).
  void OnOK() override;
  void OnCancel() override;
};

// Shows the prompt unless it was silenced; a silenced prompt answers IDOK at once. A prompt
// answered with anything but IDCANCEL while the box is ticked is silenced. The caption is the host
// application's name. Returns the dialog's result.
VLMAPI_API int ShowPromptOnceText(const char* text, plat::UINT promptId, plat::UINT type);
// The same with the text of a string id, which is also the prompt id.
VLMAPI_API int ShowPromptOnce(plat::UINT stringId, plat::UINT type);
// Shows every silenced prompt again: deletes the "Messages" key of the host's profile and that of
// the shared "Tarvik" profile. Missing keys are fine.
VLMAPI_API void ResetPrompts();

// Whether a prompt is silenced in the host's profile (FALSE without a host).
VLMAPI_API plat::BOOL IsPromptSilenced(plat::UINT promptId);

// Answers prompts in place of the user (tests, scripted runs): called with the prepared dialog
// instead of running it; the responder may set dontShowAgain and returns the result. Process-wide;
// returns the previous responder. An empty function restores the real dialog.
using PromptResponder = std::function<int(CPromptDlg& dialog)>;
VLMAPI_API PromptResponder SetPromptResponder(PromptResponder responder);

}  // namespace vlmapi
