// Progress reports of the lookup, submission and alias-pass workers reach the progress dialog
// that runs them through the main window's private messages.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <string>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "player_fixture.h"
#include "plat/ui/dialog_codes.h"
#include "vlmapi/progress_dlg.h"
#include "vlmapi/settings_record.h"

namespace {

using player::CMainDlg;

// Sends worker progress messages to a started player's main window and checks what the progress
// dialog behind its progressDlg pointer then shows. The cases share one dialog and run in order,
// so a message that changes nothing is checked against the text or bar value left by an earlier
// one.
class ProgressMessagesTest : public playertest::PlayerTest {};

TEST_F(ProgressMessagesTest, WorkerReportsAreForwardedToTheRunningProgressDialog) {
  InsertImages({MakeDisc("one", {300})});
  // Stored before StartPlayer, so the player already finds this setting when it meets the inserted
  // disc.
  player::Settings()->SetSettingInt("internet2", "NewCDAction", 2);
  CMainDlg* dlg = StartPlayer();
  vlmapi::CWorkerProgressDlg progress;
  ASSERT_TRUE(progress.CreateModeless(nullptr));
  dlg->progressDlg = &progress;
  auto* bar = qobject_cast<QProgressBar*>(progress.GetDlgItem(vlmapi::IDC_PROGRESS_BAR));
  ASSERT_NE(bar, nullptr);

  struct Case {
    const char* what;
    plat::UINT message;
    plat::WPARAM wParam;
    const char* text;
    plat::LRESULT reply;
    std::string status;
    int bar;
  };
  // An alias step counts in hundredths of a percent: 2500 gives 25. A lookup status packs the disc
  // in the low word and the count in the high word: 3 of 4 gives 75.
  const Case cases[] = {
      {"an alias-pass step with its text", player::VLM_MSG_ALIAS_PROGRESS, 2500, "Disc 1 of 4", 1, "Disc 1 of 4", 25},
      {"an alias-pass step without text keeps the line", player::VLM_MSG_ALIAS_PROGRESS, 5000, nullptr, 1,
       "Disc 1 of 4", 50},
      {"a lookup status of disc 3 of 4", player::VLM_MSG_LOOKUP_STATUS, plat::MAKEWPARAM(3, 4), "Reading", 0,
       "Reading", 75},
      {"a lookup status without an index leaves the bar", player::VLM_MSG_LOOKUP_STATUS, 0, "Waiting", 0, "Waiting",
       75},
      {"a count of 0 counts as 1", player::VLM_MSG_LOOKUP_STATUS, plat::MAKEWPARAM(1, 0), "Done", 0, "Done", 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dlg->SendMessage(c.message, c.wParam, reinterpret_cast<plat::LPARAM>(c.text)), c.reply) << c.what;
    EXPECT_EQ(progress.GetDlgItemText(vlmapi::IDC_PROGRESS_STATUS), c.status) << c.what;
    EXPECT_EQ(bar->value(), c.bar) << c.what;
  }
  // The main window holds a plain pointer to this local dialog, so it is cleared before the dialog
  // goes.
  dlg->progressDlg = nullptr;
  progress.DestroyDialog();
}

}  // namespace
