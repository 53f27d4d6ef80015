// Pictures of the prompt, message, list and e-mail dialogs as a person sees them: each dialog
// runs modally on the display, is read back from the screen and ended. Usage:
//   messages_gallery <output folder>
// Exits non-zero when a picture could not be made or a dialog did not show.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>

#include "plat/resources/resources.h"
#include "plat/ui/dialog.h"
#include "vlmapi/email_dlg.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/list_manager_dlg.h"
#include "vlmapi/message_dialogs.h"
#include "vlmapi/prompts.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

QString g_out;
int g_failures = 0;

// Runs the dialog; once it is on screen `prepare` may change it, then the screen area of the
// dialog (grown by `extra`, for a menu that opens beside it) is saved and the dialog ends.
void Shoot(plat::Dialog& dialog, const char* name, std::function<void(plat::Dialog&)> prepare = {},
           QMargins extra = {}) {
  bool shot = false;
  QTimer::singleShot(300, [&] {
    if (prepare) prepare(dialog);
    QTimer::singleShot(300, [&] {
      QWidget* w = dialog.GetWidget();
      if (!w) return;
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(w, extra), g_out, name)) ++g_failures;
      shot = true;
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      QTimer::singleShot(100, [&dialog] { dialog.EndDialog(plat::IDCANCEL); });
    });
  });
  dialog.DoModal();
  if (!shot) {
    std::fprintf(stderr, "messages_gallery: %s did not show\n", name);
    ++g_failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;  // the host's profile lands in a folder of its own
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;
  CLangEnabledApp host;
  host.SetAppName("Velmorin");
  host.SetRegistryKey("Halvorne");
  RegisterHostApp(&host);

  {
    CPromptDlg prompt(nullptr, "Velmorin", 0x30);
    prompt.message = plat::LoadString(5749);
    Shoot(prompt, "prompt-type0");
  }
  {
    CPromptDlg prompt(nullptr, "Velmorin", 0x24);
    prompt.message = "Velmorin is not the program that plays audio CDs on this computer.\n"
                     "Do you want it to play them from now on?";
    Shoot(prompt, "prompt-type4");
  }
  {
    CNoticeDlg notice(nullptr);
    Shoot(notice, "notice");
  }
  {
    CServiceSignInDlg signIn(nullptr);
    signIn.accountName = "ann.example";
    Shoot(signIn, "sign-in", [](plat::Dialog& d) {
      qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_PASSWORD))->setText("secret");
    });
  }
  {
    CCustomFieldDlg field(nullptr);
    field.fieldKind = static_cast<int>(CustomFieldKind::Date);
    field.label = "Bought on";
    field.option1 = plat::TRUE;
    field.option3 = plat::TRUE;
    Shoot(field, "custom-field-date");
  }
  {
    CCustomFieldDlg field(nullptr);
    field.fieldKind = static_cast<int>(CustomFieldKind::CheckBox);
    field.label = "Signed copy";
    Shoot(field, "custom-field-checkbox");
  }
  {
    CMessageDlg message(nullptr);
    message.substitutions = {"Who has borrowed \"Abbey Road\", and since when?", "", "", ""};
    message.text = "Ann";
    message.date = (124u << 24) | (4u << 20) | (5u << 15);
    Shoot(message, "message");
  }
  {
    CTextEntryDlg entry(nullptr);
    entry.text = "The Beatles";
    Shoot(entry, "text-entry");
  }
  {
    CNewCdActionDlg newCd(nullptr);
    newCd.choice = 0;
    Shoot(newCd, "new-cd");
  }
  {
    CListManagerDlg lists(0xE000, "Rock\nPop\nJazz\n", nullptr);
    lists.text = "Rock\nPop\nJazz\nBlues\nClassical\nFolk\n";
    Shoot(
        lists, "list-manager-menu",
        [](plat::Dialog& d) {
          qobject_cast<QListWidget*>(d.GetDlgItem(IDC_LIST_ITEMS))->setCurrentRow(1);
          qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_LIST_NEW_ITEM))->setText("Soul");
          // The menu runs its own loop; the shot is taken while it is open.
          QTimer::singleShot(0, [&d] { qobject_cast<QPushButton*>(d.GetDlgItem(IDC_LIST_MENU))->click(); });
        },
        QMargins(0, 0, 120, 160));
  }
  {
    CEmailDlg email(nullptr);
    email.address = "ann@example.org";
    Shoot(email, "email");
  }
  RegisterHostApp(nullptr);
  return g_failures ? 1 : 0;
}
