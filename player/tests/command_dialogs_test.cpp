// The commands that open the player's own dialogs: each opens its dialog once, modal, and a
// second request while it is open is ignored.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include "about_dlg.h"
#include "main_dlg.h"
#include "menu_layout_dlg.h"
#include "plat/ui/dialog_codes.h"
#include "player_fixture.h"
#include "vlmtest/ui_support.h"

namespace {

class CommandDialogsTest : public playertest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    QuietPlayback();
  }
};

TEST_F(CommandDialogsTest, AboutAndMenuLayoutOpenTheirDialogAndIgnoreASecondRequestMeanwhile) {
  InsertImages({MakeDisc("two", {450, 600})});
  SetInt("playback", "auto_play", 0);
  player::CMainDlg* dlg = StartPlayer();
  ASSERT_NE(dlg, nullptr);
  struct Case {
    const char* what;
    plat::UINT command;
    std::function<bool(QWidget*)> isTheDialog;
  } cases[] = {
      {"about box", player::ID_ABOUT,
       [](QWidget* w) { return vlmtest::Control(w, player::CPlayerAboutDlg::kComponentsId) != nullptr; }},
      {"menu layout", player::ID_CUSTOMIZE_MENU,
       [](QWidget* w) { return dynamic_cast<player::CMenuLayoutDlg*>(w) != nullptr; }},
  };
  for (const Case& c : cases) {
    int shown = 0;
    bool matched = false;
    vlmtest::AnswerNextModal([&](QWidget* dialog) {
      ++shown;
      matched = c.isTheDialog(dialog);
      // While it is open, the same command again must not open a second one.
      dlg->OnCommand(c.command);
      QTimer::singleShot(50, dialog, [dialog] {
        if (auto* d = dynamic_cast<player::CMenuLayoutDlg*>(dialog)) d->reject();
        else vlmtest::Click(dialog, plat::IDOK);
      });
    });
    dlg->OnCommand(c.command);
    EXPECT_EQ(shown, 1) << c.what;
    EXPECT_TRUE(matched) << c.what;
  }
}

}  // namespace
