// Pictures of the attached-folder page on a real display, for a person to look at: a CD album with
// its ripped folder and play facts, the same folder with a file gone (the warning), two albums of
// one parent folder, two without a common parent (one on a
// disc that is away: the grey marker), an album with no folder, and the
// media type menu open; the questions when a folder of one file is attached to an album of four
// tracks, and a folder of three files to an album of one track.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include "disc_sheet_fixture.h"
#include "medialib/media_scanner.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "sheets/misc_page.h"
#include "shots_catalog.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using namespace vlmapi;
namespace fs = std::filesystem;

namespace {

struct FolderShotAlbum {
  plat::DWORD id;
  const char* title;
  std::string folder;
  std::vector<std::string> files;
  std::uintmax_t fileSize;
  int plays;
};

void StoreFolderAlbum(tarvik::ICatalogDatabase* db, const FolderShotAlbum& a) {
  CRecordRef ref;
  ref.id = a.id;
  if (plat::FAILED(db->CreateRecord(kAlbumRecordKind, a.id, ref.record.ReleaseAndGetAddressOf()))) return;
  ref.SetText(kFieldTitle, 0, a.title);
  ref.SetText(kFieldArtist, 0, "Lena Marwick Quartet");
  ref.SetInt(kFieldTrackCount, 0, static_cast<int>(a.files.size()));
  ref.SetText(album_fields::kPath, 0, a.folder.c_str());
  const bool onDisk = !a.folder.empty() && a.folder.front() == '/';
  if (onDisk) fs::create_directories(a.folder);
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const int track = static_cast<int>(i) + 1;
    ref.SetText(kFieldTitle, track, ("Track " + std::to_string(track)).c_str());
    ref.SetText(album_fields::kTrackFileName, track, a.files[i].c_str());
    // Sparse files of album-track sizes: the page sums their lengths.
    if (!onDisk) continue;
    if (std::FILE* f = std::fopen((fs::path(a.folder) / a.files[i]).c_str(), "wb")) std::fclose(f);
    fs::resize_file(fs::path(a.folder) / a.files[i], a.fileSize + i * 731117);
  }
  ref.SetInt(kMiscFieldMciId, 0, 0x1C2B7A04);
  ref.SetInt(kMiscFieldRevision, 0, 3);
  ref.SetInt(kMiscFieldLastPlayed, 0, 1765050000);
  ref.SetInt(kMiscFieldTotalPlayed, 0, 8123 * a.plays / 14);
  ref.SetInt(kMiscFieldPlayCount, 0, a.plays);
  ref.record->Save();
}

// With `attach`, the picture is of the question that attaching that folder asks (answered Cancel).
int ShootFolderPage(tarvik::ICatalogDatabase* db, CSettingsRecord* settings, const QString& out,
                    const std::vector<plat::DWORD>& ids, const char* name, bool menu = false,
                    const std::string& attach = {}) {
  TestEditSet set;
  set.Open(db, ids);
  DiscSheetParams params;
  params.database = db;
  params.settings = settings;
  CDiscPropSheet sheet(&params, &set);
  if (!sheet.CreateModeless()) return 1;
  QWidget* window = sheet.GetWidget();
  window->show();
  window->activateWindow();
  CMiscPage* page = nullptr;
  for (int i = 0; i < sheet.GetPageCount() && !page; ++i) page = dynamic_cast<CMiscPage*>(sheet.GetPage(i));
  if (!page || !sheet.SetActivePage(page)) {
    std::fprintf(stderr, "folder_page_shots: no folder page for %s\n", name);
    return 1;
  }
  if (page->ScanThread().IsValid()) page->ScanThread().Wait(plat::INFINITE);
  vlmtest::PumpUntil([page] { return page->IsReady(); });
  bool saved = false;
  if (!attach.empty()) {
    auto pending = vlmtest::AnswerNextModal([&](QWidget* box) {
      QTimer::singleShot(400, [&, box] {
        saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(box), out, name);
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
      });
    });
    page->AttachFolder(attach);
    pending->answer = nullptr;
  } else if (menu) {
    QTimer::singleShot(400, [&] {
      saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 0, 120)), out, name);
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    page->OnMediaTypeMenu();
  } else {
    saved = vlmtest::SavePicture(vlmtest::GrabFromScreen(window), out, name);
  }
  sheet.DestroyDialog();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  if (int code = vlmtest::StartPictureProgram(argc, argv, &out)) return code;
  auto db = shotscatalog::NewCatalog("folder_page_shots", env.path("catalog.tkb"));
  if (!db) return 1;
  const std::string music = env.path("Music/Lena Marwick Quartet").string();
  const std::vector<std::string> tracks{"01 Harbour Lights.flac", "02 Night Ferry.flac", "03 Late Tide.flac",
                                        "04 Slow Return.flac"};
  StoreFolderAlbum(db.Get(), {0x4F0A3B04, "Blue Harbour Sessions", music + "/Blue Harbour Sessions", tracks,
                              31'457'280, 14});
  StoreFolderAlbum(db.Get(), {0x3A1C2D04, "Night Ferry", music + "/Night Ferry", tracks, 28'311'552, 3});
  StoreFolderAlbum(db.Get(), {0x2B0D1E04, "Late Tide", "%ARCHIVE 2%/Late Tide", tracks, 25'000'000, 1});
  StoreFolderAlbum(db.Get(), {0x1E0F2004, "Slow Return", "", {}, 0, 0});
  CSettingsRecord settings(db.Get(), plat::FALSE);

  int failures = 0;
  failures += ShootFolderPage(db.Get(), &settings, out, {0x4F0A3B04}, "cd-album-with-its-folder");
  failures += ShootFolderPage(db.Get(), &settings, out, {0x4F0A3B04, 0x3A1C2D04}, "two-albums-of-one-parent");
  failures += ShootFolderPage(db.Get(), &settings, out, {0x4F0A3B04, 0x2B0D1E04}, "albums-without-common-parent");
  failures += ShootFolderPage(db.Get(), &settings, out, {0x1E0F2004}, "no-folder-attached");
  failures += ShootFolderPage(db.Get(), &settings, out, {0x4F0A3B04}, "media-type-menu", true);
  fs::remove(fs::path(music) / "Blue Harbour Sessions" / tracks[2]);
  failures += ShootFolderPage(db.Get(), &settings, out, {0x4F0A3B04}, "a-file-missing");
  // One file for four tracks, three files for one track: the counts of one in the singular.
  const std::string single = env.path("Music/Single").string();
  const std::string three = env.path("Music/Three").string();
  for (const auto& [folder, count] : {std::pair{single, 1}, std::pair{three, 3}}) {
    fs::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
      const fs::path file = fs::path(folder) / ("0" + std::to_string(i) + " Take.flac");
      if (std::FILE* f = std::fopen(file.c_str(), "wb")) std::fclose(f);
    }
  }
  StoreFolderAlbum(db.Get(), {0x0D0C0B01, "One Take", "", {"01 One Take.flac"}, 0, 0});
  failures += ShootFolderPage(db.Get(), &settings, out, {0x4F0A3B04}, "attach-one-file", false, single);
  failures += ShootFolderPage(db.Get(), &settings, out, {0x0D0C0B01}, "attach-to-one-track", false, three);
  return failures ? 1 : 0;
}
