// Pictures of the questions and notes the player's commands show when an outside program cannot
// start, as a person sees them on the display. Usage:
//   player_command_boxes_shots <output folder>
// Exits non-zero when a box did not show or its picture could not be made.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <string>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "plat/win32_errors.h"
#include "vlmapi/error_text.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString folder;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &folder)) return code;

  std::string reason;
  vlmapi::GetErrorText(plat::HRESULT(plat::ERROR_ACCESS_DENIED), &reason);
  struct Shot {
    const char* name;
    std::string text;
    plat::UINT type;
  };
  const Shot shots[] = {
      {"catalog_program_missing", plat::LoadString(5221), plat::MB_YESNO | plat::MB_ICONQUESTION},
      {"catalog_program_failed", plat::FormatPlaceholders(plat::LoadString(5222), reason),
       plat::MB_OK | plat::MB_ICONERROR},
      {"volume_control_failed", plat::FormatPlaceholders(plat::LoadString(5573), "pavucontrol"),
       plat::MB_OK | plat::MB_ICONERROR},
  };
  int failures = 0;
  for (const Shot& shot : shots) {
    bool shown = false;
    vlmtest::AnswerNextModal([&](QWidget* box) {
      QTimer::singleShot(300, [&, box] {
        if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(box), folder, shot.name)) ++failures;
        shown = true;
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->done(0);
      });
    });
    plat::AfxMessageBox(shot.text, shot.type);
    if (!shown) {
      std::fprintf(stderr, "player_command_boxes_shots: %s did not show\n", shot.name);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
