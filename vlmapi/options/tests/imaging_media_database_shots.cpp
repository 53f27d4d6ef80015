// Pictures of the picture, new-album, music-file, synchronisation, numbering and backup pages in a
// host's sheet, with realistic values, read back from a real X display; and of the boxes they show
// when a value cannot be used, and the backup page's save dialog.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "plat/com/com.h"
#include "plat/registry/app_profile.h"
#include "plat/text/text.h"
#include "shots_catalog.h"
#include "tarvik/catalog.h"
#include "vlmapi/backup_prefs_page.h"
#include "vlmapi/imaging_prefs_page.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/media_files_prefs_page.h"
#include "vlmapi/new_disc_defaults_page.h"
#include "vlmapi/numbering_prefs_page.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/sync_prefs_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/host_app.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_folder;
int g_failures = 0;

class ImgMediaDbShotHost : public vlmimg::IHostApp {
 public:
  ImgMediaDbShotHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

void Fail(const char* what) {
  std::fprintf(stderr, "imaging_media_database_shots: %s\n", what);
  ++g_failures;
}

// Saves the next modal window's picture once it is on the screen, then closes it.
void ShootNext(const char* name, bool* shown) {
  vlmtest::AnswerNextModal([=](QWidget* window) {
    QTimer::singleShot(400, [=] {
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), g_folder, name)) ++g_failures;
      *shown = true;
      if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
    });
  });
}

// The page in a sheet: its picture once `prepare` has run, then `after` (which may show a box),
// then Cancel.
void Shoot(vlmapi::CVPropertyPage& page, const char* name, std::function<void()> prepare = {},
           std::function<void(vlmapi::CVPropertySheet&)> after = {}) {
  vlmapi::CVPropertySheet sheet(std::string("Options"));
  sheet.AddPage(&page);
  vlmtest::RunModal(sheet, [&] {
    QWidget* w = sheet.GetWidget();
    w->move(40, 40);
    if (!page.GetWidget() || page.GetWidget()->isWindow()) Fail("a page is not embedded in its sheet");
    if (prepare) prepare();
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(w), g_folder, name)) ++g_failures;
    if (after) after(sheet);
    vlmtest::Later([&sheet] { sheet.EndDialog(plat::IDCANCEL); });
  });
}

// Picks a combo box item as the user does.
void Pick(plat::Dialog& page, int id, int row) {
  auto* combo = qobject_cast<QComboBox*>(page.GetDlgItem(id));
  if (!combo) return Fail("no combo box");
  combo->setCurrentIndex(row);
  Q_EMIT combo->activated(row);
}

// Presses OK expecting a box that refuses a value; its picture is saved.
void ShootRefusal(vlmapi::CVPropertySheet& sheet, const char* name) {
  bool shown = false;
  ShootNext(name, &shown);
  vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  if (!shown) Fail(name);
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;  // catalog, registry and desktop files of this run only
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_folder)) return code;
  auto db = shotscatalog::NewCatalog("imaging_media_database_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  ImgMediaDbShotHost host;
  vlmapi::RegisterHostApp(&host);
  // A desktop whose program for .pls playlists is a player with a queue.
  ::setenv("XDG_CONFIG_DIRS", env.path("etc-xdg").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", env.path("usr-share").c_str(), 1);
  vlmtest::WriteFile(env.path("config") / "mimeapps.list", "[Default Applications]\naudio/x-scpls=tunes.desktop;\n");
  vlmtest::WriteFile(env.path("data") / "applications" / "tunes.desktop",
                     "[Desktop Entry]\nType=Application\nName=Tunes\nExec=/usr/bin/tunes --play %U\n"
                     "Actions=Enqueue;\n[Desktop Action Enqueue]\nName=Queue\nExec=/usr/bin/tunes --enqueue %U\n");

  {
    auto settings = std::make_unique<vlmapi::CSettingsRecord>(db.Get(), plat::FALSE);
    settings->SetSettingInt("Imaging", "SizeLimit", 150);
    settings->SetSettingInt("Imaging", "LeaveThumbs", 1);
    settings->SetSettingInt("Imaging", "DownsamplePixels", 500);
    host.Profile().WriteProfileInt("Settings", "JpegQuality", 85);
    settings->SetNamedInt("init_tracknum", 12);
    settings->SetSettingInt("db_opts", "sync_live_updates", 1);
    settings->SetSettingInt("db_opts", "auto_number_style", 2);
    settings->SetSettingString("db_opts", "backup_fname", (env.path("home") / "Music" / "Catalog.BAK").c_str());
    settings->SetSettingInt("db_opts", "auto_backup_every", 14);
    host.Profile().WriteProfileString("Settings", "MediaFileExtensions", "mp3;flac;ogg;opus;m4a");
    host.Profile().WriteProfileString("Zephra", "AppKey", "1F2E3D4C5B6A7988");

    vlmapi::CImagingPrefsPage imaging(settings.get());
    Shoot(imaging, "imaging-page");
    vlmapi::CImagingPrefsPage imagingOff(settings.get());
    Shoot(imagingOff, "imaging-page-files-off", [&] {
      vlmtest::Click(imagingOff.GetWidget(), vlmapi::IDC_IMAGING_COVER_IN_FILES);
      vlmtest::Click(imagingOff.GetWidget(), vlmapi::IDC_IMAGING_DOWNSAMPLE);
    });
    // Made before any catalog is open: the defaults.
    vlmapi::CImagingPrefsPage imagingAlone(nullptr);
    Shoot(imagingAlone, "imaging-page-no-settings");
    vlmapi::CNewDiscDefaultsPage newDisc(settings.get());
    Shoot(newDisc, "new-albums-page", [&] { vlmtest::Click(newDisc.GetWidget(), vlmapi::IDC_NEW_DISC_LAYOUT_CLASSICAL); });

    vlmapi::CMediaFilesPrefsPage media(settings.get());
    Shoot(media, "music-files-page");
    vlmapi::CMediaFilesPrefsPage mediaPls(settings.get());
    Shoot(mediaPls, "music-files-page-pls-program", [&] {
      Pick(mediaPls, vlmapi::IDC_MEDIA_PLAY_METHOD, 1);
    });
    vlmapi::CMediaFilesPrefsPage mediaOwn(settings.get());
    Shoot(
        mediaOwn, "music-files-page-own-commands",
        [&] {
          Pick(mediaOwn, vlmapi::IDC_MEDIA_PLAY_METHOD, 4);
          mediaOwn.SetDlgItemText(vlmapi::IDC_MEDIA_PLAY_COMMAND, "noplayer --play %F");
        },
        [&](vlmapi::CVPropertySheet& sheet) { ShootRefusal(sheet, "music-files-program-not-found"); });

    vlmapi::CSyncPrefsPage sync(settings.get());
    Shoot(sync, "sync-page", {}, [&](vlmapi::CVPropertySheet&) {
      bool shown = false;
      ShootNext("sync-key-forgotten", &shown);
      vlmtest::Click(sync.GetWidget(), vlmapi::IDC_SYNC_FORGET_KEY);
      if (!shown) Fail("sync-key-forgotten");
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(sync.GetWidget()->window()), g_folder, "sync-page-after-forget"))
        ++g_failures;
    });
    vlmapi::CNumberingPrefsPage numbering(settings.get());
    Shoot(numbering, "numbering-page");
    // A host that gives no settings: the page greyed over its defaults.
    vlmapi::CBackupPrefsPage backupAlone(nullptr);
    Shoot(backupAlone, "backup-page-no-settings");

    std::filesystem::create_directories(env.path("home") / "Music");
    vlmapi::CBackupPrefsPage backup(settings.get());
    Shoot(backup, "backup-page", {}, [&](vlmapi::CVPropertySheet& sheet) {
      bool shown = false;
      ShootNext("backup-save-dialog", &shown);
      vlmtest::Click(backup.GetWidget(), vlmapi::IDC_BACKUP_BROWSE);
      if (!shown) Fail("backup-save-dialog");
      backup.SetDlgItemText(vlmapi::IDC_BACKUP_FILE, (env.path("home") / "Music").string() + "/");
      ShootRefusal(sheet, "backup-name-missing");
    });
  }
  db->Close();
  vlmapi::RegisterHostApp(nullptr);
  return g_failures == 0 ? 0 : 1;
}
