// Pictures of the CDDB and internet page, its advanced dialog, the lookup-lists page and the list
// editor it opens, on a real display, for a person to look at: a catalog whose settings name an
// own proxy, a cddbp server and a mail submission, and a user's list of locations.
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <cstdio>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "shots_catalog.h"
#include "vlmapi/cddb_advanced_dlg.h"
#include "vlmapi/internet_prefs_page.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/list_manager_dlg.h"
#include "vlmapi/lists_prefs_page.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "internet_lists_shots: %s\n", what);
  ++g_failures;
}

void Picture(QWidget* window, const QString& out, const char* name) {
  window->move(40, 40);
  Check(vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out, name), name);
}

void FillSettings(vlmapi::CSettingsRecord& s) {
  const char* section = vlmapi::kInternetSection;
  s.SetSettingString(section, "email_address", "ada.listener@example.org");
  s.SetSettingInt(section, "FuzzyEvent", 1);
  s.SetSettingInt(section, "NewCDAction", 0);
  s.SetSettingInt(section, "ConfirmData", 1);
  s.SetSettingInt(section, "protocol", 1);
  s.SetSettingString(section, "cddb_server", "gnudb.gnudb.org");
  s.SetSettingInt(section, "submit_proto", 1);
  s.SetSettingString(section, "smtp_server", "mail.example.org");
  s.SetSettingInt(section, "smtp_server_port", 587);
  s.SetSettingString(section, "smtp_submit_address", "submissions@cddb.example.org");
  s.SetSettingInt(section, "preconfig_http_proxy", 0);
  s.SetSettingInt(section, "use_http_proxy", 1);
  s.SetSettingString(section, "http_proxy_address", "proxy.office.example.org");
  s.SetSettingInt(section, "http_proxy_port", 3128);
  s.SetSettingString(vlmapi::kListsSection, "user_locations", "Living room\nCar\nOffice\nAttic box 3");
  s.SetSettingInt(vlmapi::kListsSection, vlmapi::kDefaultCharsetKey, 76);  // Western European (Windows)
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;  // registry and catalog of this run only
  QString out;
  if (int rc = vlmtest::StartPictureProgram(argc, argv, &out)) return rc;
  auto db = shotscatalog::NewCatalog("internet_lists_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  vlmapi::CLangEnabledApp app;
  app.SetRegistryKey("Halvorne");
  vlmapi::RegisterHostApp(&app);
  {
    vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
    FillSettings(settings);

    vlmapi::CInternetPrefsPage internet(&settings);
    vlmapi::CListsPrefsPage lists(&settings, db.Get());
    vlmapi::CVPropertySheet sheet(std::string("Velmorin Preferences"));
    sheet.AddPage(&internet);
    sheet.AddPage(&lists);

    internet.SetAdvancedRunner([&](vlmapi::CCddbAdvancedDlg& dialog) {
      return vlmtest::RunModal(dialog, [&] {
        Picture(dialog.GetWidget(), out, "cddb-advanced-dialog");
        // A proxy typed with its password is refused with the reason.
        if (auto* host = qobject_cast<QLineEdit*>(dialog.GetDlgItem(vlmapi::IDC_ADV_PROXY_HOST)))
          host->setText("ada:secret@proxy.office.example.org");
        bool refused = false;
        auto answer = vlmtest::AnswerNextModal([&](QWidget* box) {
          refused = true;
          Picture(box, out, "cddb-advanced-proxy-refused");
          QTest::keyClick(box, Qt::Key_Return);
        });
        vlmtest::Click(dialog.GetWidget(), plat::IDOK);
        Check(refused, "the proxy with a password was not refused");
        Check(dialog.GetWidget() && dialog.GetWidget()->isVisible(), "the refused dialog closed");
        vlmtest::ClickCancel(dialog);
      });
    });
    vlmtest::RunModal(sheet, [&] {
      QWidget* w = sheet.GetWidget();
      Check(internet.GetWidget() && !internet.GetWidget()->isWindow(), "the internet page is not embedded");
      Picture(w, out, "internet-page");
      internet.OnAdvanced();

      sheet.SetActivePage(1);
      Check(lists.GetWidget() && !lists.GetWidget()->isWindow(), "the lists page is not embedded");
      if (auto* kinds = qobject_cast<QListWidget*>(lists.GetDlgItem(vlmapi::IDC_LISTS_KINDS))) kinds->setCurrentRow(3);
      Picture(w, out, "lists-page");
      auto answer = vlmtest::AnswerNextModal([&](QWidget* editor) {
        Picture(editor, out, "lists-page-location-editor");
        vlmtest::Click(editor, plat::IDCANCEL);
      });
      vlmtest::Click(lists.GetWidget(), vlmapi::IDC_LISTS_EDIT);
      sheet.EndDialog(plat::IDCANCEL);
    });
  }
  vlmapi::RegisterHostApp(nullptr);
  db->Close();
  return g_failures ? 1 : 0;
}
