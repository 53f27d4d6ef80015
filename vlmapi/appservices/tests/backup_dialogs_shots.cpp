// Pictures of the database chooser and the result details dialog as a person sees them: each is
// shown, read back from the screen and saved as a PNG. Usage: backup_dialogs_shots <folder>.
// Exits non-zero when a picture could not be made or a part of a dialog opened as a window of
// its own. Run on a real X display (xvfb-run) for pictures of real windows.
#include <unistd.h>

#include <QApplication>
#include <QTabWidget>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/win32_errors.h"
#include "vlmapi/backup_file.h"
#include "vlmapi/database_chooser_dlg.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmimg/restore_journal.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_out;
int g_failures = 0;

// Every top-level window that shows must be the dialog itself.
void CheckOnlyWindow(QWidget* dialog, const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != dialog && w->isVisible()) {
      std::fprintf(stderr, "shots: %s: a part opened as a window of its own (%s)\n", name,
                   w->metaObject()->className());
      ++g_failures;
    }
  }
}

void Shoot(QWidget* w, const char* name) {
  vlmtest::Settle(w);
  CheckOnlyWindow(w, name);
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(w), g_out, name)) ++g_failures;
}

namespace fs = std::filesystem;

// The failure dialog of a restore of a backup with covers that something stops before it begins,
// as the real restore reports it: the rows come from the failed call itself, which must show two
// (the failure and what stopped it). `prepare` puts that in the way beside the catalog or in its
// covers folder; false when it cannot be made here (no picture then). The covers folder is
// `coversPlace` in the catalog's folder.
void ShootRefusedRestore(const char* name, const std::function<bool(const fs::path&, const fs::path&)>& prepare,
                         const fs::path& coversPlace = "Home_covers") {
  const fs::path folder = fs::temp_directory_path() / "backup-shots-refused";
  fs::remove_all(folder);  // what the last call left
  const fs::path catalog = folder / "Home.tkb", covers = folder / coversPlace, backup = folder / "Home.vbk";
  fs::create_directories(covers);
  std::ofstream(catalog) << "C";
  std::ofstream(covers / "0a000001.jpg") << "J";
  vlmapi::WriteBackup(catalog.c_str(), (covers.string() + "/").c_str(), backup.c_str(), plat::TRUE);
  if (prepare(catalog, covers)) {
    std::vector<vlmapi::DetailRow> rows;
    const auto previous = vlmapi::SetResultDetailsResponder([&](const vlmapi::ResultDetailsModel& model) {
      rows = model.Rows();
      return plat::IDOK;
    });
    {
      // A restore that goes through after all says so in a message box, which nobody would answer.
      vlmtest::RecordingResponder boxes(plat::IDOK);
      vlmapi::RestoreBackupFile(catalog.c_str(), (covers.string() + "/").c_str(), backup.c_str());
    }
    vlmapi::SetResultDetailsResponder(previous);
    if (rows.size() != 2) {
      std::fprintf(stderr, "shots: %s: the refused restore showed %zu rows: no picture\n", name, rows.size());
      ++g_failures;
      return;
    }
    vlmapi::CResultDetailsDlg details(nullptr);
    for (const vlmapi::DetailRow& row : rows) details.AddRow(row.name.c_str(), row.value.c_str());
    details.CreateModeless();
    details.GetWidget()->show();
    Shoot(details.GetWidget(), name);
    details.DestroyDialog();
  }
}

// The message of a restore made over one that stopped part way, as the real restore shows it: the
// box is shot once it is up, then closed with its OK.
void ShootKeptRestore(const char* name, const std::function<bool(const fs::path&, const fs::path&)>& prepare) {
  const fs::path folder = fs::temp_directory_path() / "backup-shots-refused";
  fs::remove_all(folder);
  fs::create_directories(folder / "Home_covers");
  const fs::path catalog = folder / "Home.tkb", covers = folder / "Home_covers", backup = folder / "Home.vbk";
  std::ofstream(catalog) << "C";
  std::ofstream(covers / "0a000001.jpg") << "J";
  vlmapi::WriteBackup(catalog.c_str(), (covers.string() + "/").c_str(), backup.c_str(), plat::TRUE);
  if (!prepare(catalog, covers)) return;
  bool shot = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || shot) return;
    shot = true;
    Shoot(box, name);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
  });
  poll.start(50);
  if (!vlmapi::RestoreBackupFile(catalog.c_str(), (covers.string() + "/").c_str(), backup.c_str()) || !shot) {
    std::fprintf(stderr, "shots: %s: the restore showed no message of what it kept\n", name);
    ++g_failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;

  {
    vlmapi::CDatabaseChooserDlg chooser(nullptr);
    chooser.CreateModeless();
    Shoot(chooser.GetWidget(), "database_chooser");
    chooser.DestroyDialog();
  }
  {
    vlmapi::CResultDetailsDlg details(nullptr);
    details.AddResultRow(plat::LoadString(vlmapi::kBackupRestoreFailedText).c_str(),
                         static_cast<plat::HRESULT>(0x80070026));
    details.AddRow("Backup", "/home/user/Music/Backups/Home_Mar_05_24.vbk");
    details.AddRow("Catalog", "/home/user/Music/Home.tkb\nsecond line is not shown");
    details.CreateModeless();
    Shoot(details.GetWidget(), "result_details");
    details.DestroyDialog();
  }
  {
    // The player's lookup failure: the row of string 5253 with the error of a server that is not
    // found; the dialog widens for the value when it shows.
    vlmapi::CResultDetailsDlg details(nullptr);
    details.AddResultRow(plat::FormatPlaceholders(plat::LoadString(5253), "2200c804").c_str(),
                         static_cast<plat::HRESULT>(plat::ERROR_INTERNET_NAME_NOT_RESOLVED));
    details.CreateModeless();
    details.GetWidget()->show();
    Shoot(details.GetWidget(), "result_details_lookup");
    details.DestroyDialog();
  }
  {
    vlmapi::CResultDetailsDlg details(nullptr);
    details.AddResultRow("Looking up the disc", plat::ERROR_FILE_NOT_FOUND);
    details.SetTranscript(">| GET /~cddb/cddb.cgi?cmd=cddb+query+a50c8d0c HTTP/1.0\r\n<| HTTP/1.0 404 Not Found\r\n"
                          "<| Content-Type: text/plain\r\n");
    details.CreateModeless();
    details.GetWidget()->resize(640, 360);
    if (auto* tabs = qobject_cast<QTabWidget*>(details.GetDlgItem(vlmapi::kResultDetailsTabsId))) tabs->setCurrentIndex(1);
    Shoot(details.GetWidget(), "result_details_transcript");
    details.DestroyDialog();
  }
  {
    // A restore that a file at its journal's name blocks, as the real restore reports it.
    ShootRefusedRestore("result_details_blocked_restore", [](const fs::path& catalog, const fs::path&) {
      std::ofstream(vlmimg::RestoreJournalPath(catalog.string())) << "some other program's file";
      return true;
    });
    // A restore of covers refused for a disk mounted in the covers folder (where a file system can
    // be mounted: as root).
    std::optional<vlmtest::SaveFault> disk;
    ShootRefusedRestore("result_details_disk_in_covers", [&](const fs::path&, const fs::path& covers) {
      disk.emplace(vlmtest::SaveFault::Kind::kFullDisk, covers / "Scans");
      if (disk->Usable()) return true;
      std::fprintf(stderr, "shots: no file system can be mounted here: no picture of a disk in the covers folder\n");
      return false;
    });
    disk.reset();
    // ... and for folders nested deeper than a restore clears.
    ShootRefusedRestore("result_details_covers_too_deep", [](const fs::path&, const fs::path& covers) {
      fs::path deep = covers / "Archive";
      for (int i = 0; i < 257; ++i) deep /= "x";
      fs::create_directories(deep);
      return true;
    });
    // Another user's file at the journal's name (where files can be given away: as root).
    ShootRefusedRestore("result_details_other_users_file", [](const fs::path& catalog, const fs::path&) {
      const std::string journal = vlmimg::RestoreJournalPath(catalog.string());
      std::ofstream(journal) << "another user's file";
      if (::chown(journal.c_str(), 4242, 4242) == 0) return true;
      std::fprintf(stderr, "shots: files cannot be given away here: no picture of another user's file\n");
      return false;
    });
    // A restore over one that stopped and whose covers folder, a link, was pointed elsewhere since:
    // it takes that one over and says what it kept of it, and where.
    ShootKeptRestore("restore_kept_beside", [](const fs::path& catalog, const fs::path& covers) {
      const fs::path art = catalog.parent_path() / "Art";
      fs::create_directories(art / "Home covers");
      fs::create_directories(art / "Other covers");
      fs::remove_all(covers);
      fs::create_directory_symlink("Art/Home covers", covers);
      vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog.string(), covers.string(), "sh0t");
      if (vlmimg::WriteRestoreJournal(plan) != 0 || vlmimg::MakeNewCoversFolder(plan) != 0) return false;
      std::ofstream(plan.newCatalog) << "R";
      std::ofstream(fs::path(plan.newCovers) / "0a000002.jpg") << "N";
      fs::create_hard_link(catalog, plan.oldCatalog);
      vlmimg::PrintOf(plan.newCatalog, &plan.newCatalogPrint);
      vlmimg::PrintOf(plan.catalog, &plan.oldCatalogPrint);
      plan.swapsCovers = plan.oldCoversPresent = true;
      plan.state = vlmimg::RestoreJournal::State::kCommitted;
      if (vlmimg::WriteRestoreJournal(plan) != 0) return false;
      fs::remove(covers);
      fs::create_directory_symlink("Art/Other covers", covers);
      return true;
    });
    // A stopped restore whose covers folder is on a disk that is not connected now.
    ShootRefusedRestore(
        "result_details_covers_unreachable",
        [](const fs::path& catalog, const fs::path& covers) {
          vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog.string(), covers.string(), "sh0t");
          if (vlmimg::WriteRestoreJournal(plan) != 0 || vlmimg::MakeNewCoversFolder(plan) != 0) return false;
          std::ofstream(plan.newCatalog) << "R";
          vlmimg::PrintOf(plan.newCatalog, &plan.newCatalogPrint);
          vlmimg::PrintOf(plan.catalog, &plan.oldCatalogPrint);
          plan.swapsCovers = plan.oldCoversPresent = true;
          plan.state = vlmimg::RestoreJournal::State::kCommitted;
          if (vlmimg::WriteRestoreJournal(plan) != 0) return false;
          fs::remove_all(covers.parent_path());  // the disk, unplugged
          return true;
        },
        "Disk/Home_covers");
    fs::remove_all(fs::temp_directory_path() / "backup-shots-refused");
  }
  return g_failures == 0 ? 0 : 1;
}
