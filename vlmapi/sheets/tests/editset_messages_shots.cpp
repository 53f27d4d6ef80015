// Pictures of what the user reads when a commit of the disc sheet goes wrong, made by the real
// calls on the display over a real catalog: the artist names the dictionary refused (one box for
// all of them), a commit into a catalog that may not be written, and a commit that found its album
// deleted by another program (the text the sheet shows in its own message box). Usage:
//   editset_messages_shots <output folder>
// Exits non-zero when a box did not show or its picture could not be made.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "plat/ui/message_box.h"
#include "shots_catalog.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_folder;
int g_failures = 0;

class ShotEditSet : public vlmapi::CDiscEditSet {
 public:
  ~ShotEditSet() override { Free(); }
  void OnBeforeCommit() override {}
  void OnAfterCommit() override {}
  plat::BOOL CanGoNext() override { return plat::FALSE; }
  plat::BOOL CanGoPrev() override { return plat::FALSE; }
  plat::BOOL GoNext() override { return plat::FALSE; }
  plat::BOOL GoPrev() override { return plat::FALSE; }
};

// Saves the next modal window's picture once it is on the screen, then closes it.
void ShootNext(const char* name, bool* shown) {
  vlmtest::AnswerNextModal([=](QWidget* window) {
    QTimer::singleShot(400, [=] {
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), g_folder, name)) ++g_failures;
      *shown = true;
      if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->accept();
    });
  });
}

void Check(const char* name, bool shown) {
  if (shown) return;
  std::fprintf(stderr, "editset_messages_shots: %s did not show\n", name);
  ++g_failures;
}

plat::ComPtr<tarvik::ICatalogDatabase> Catalog(const std::string& path, bool create, plat::BOOL readOnly) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return {};
  const std::u16string wide = plat::Utf8ToUtf16(path);
  if ((create ? db->Create(wide.c_str()) : db->Open(wide.c_str(), readOnly)) != plat::S_OK) return {};
  return db;
}

void StoreAlbum(tarvik::ICatalogDatabase* db, plat::DWORD id, const char* title) {
  vlmapi::CRecordRef ref;
  db->CreateRecord(vlmapi::kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf());
  ref.SetText(vlmapi::kFieldTitle, 0, title);
  ref.record->Save();
}

void NameArtist(tarvik::ICatalogDatabase* db, const char* sort, const char* display) {
  plat::DWORD id = 0;
  plat::ComPtr<tarvik::ICatalogRecord> record;
  const std::u16string s = plat::Utf8ToUtf16(sort);
  const std::u16string d = plat::Utf8ToUtf16(display);
  db->FindArtist(vlmapi::kFieldArtist, s.c_str(), 1, &id, record.ReleaseAndGetAddressOf());
  const tarvik::ArtistNameIn names[] = {{s.c_str(), vlmapi::kArtistNameSort}, {d.c_str(), vlmapi::kArtistNameDisplay}};
  db->SetArtistNames(vlmapi::kFieldArtist, plat::FALSE, id, 2, names, nullptr);
  if (record) record->Save();
}

// The set over the albums of `db`, with a new title typed.
void EditTitles(ShotEditSet& set, tarvik::ICatalogDatabase* db, const std::vector<plat::DWORD>& ids) {
  std::vector<vlmapi::CRecordRef*> refs;
  for (plat::DWORD id : ids) {
    auto* ref = new vlmapi::CRecordRef{};
    ref->id = id;
    db->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref->record.ReleaseAndGetAddressOf());
    refs.push_back(ref);
  }
  set.SetDatabase(db);
  set.Init(static_cast<int>(refs.size()), refs.data(), 0, nullptr);
  set.SetText(vlmapi::kFieldTitle, "A New Title");
}

// The box the sheet shows for a failed commit.
void ShowCommitFailure(const ShotEditSet& set, const char* name) {
  bool shown = false;
  ShootNext(name, &shown);
  plat::MessageBox(nullptr, set.GetLastCommitErrorText(), {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  Check(name, shown);
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_folder)) return code;
  if (!shotscatalog::RegisterEngine("editset_messages_shots")) return 1;
  const std::string path = env.path("catalog.tkb").string();
  auto db = Catalog(path, true, plat::FALSE);
  if (!db) return 1;
  for (plat::DWORD id : {0x10u, 0x11u, 0x12u}) StoreAlbum(db.Get(), id, "Old Title");
  NameArtist(db.Get(), "Doe, Jane", "Jane Doe");
  NameArtist(db.Get(), "Roe, Richard", "Richard Roe");

  {
    vlmapi::CArtistAliasUpdater updater(db.Get());
    updater.RecordSortName("Someone Else", "Jane Doe", 1);
    updater.RecordSortName("Richard Roe", "Doe, Jane", 2);
    updater.RecordSortName(vlmtest::kMarkupPayload, "Richard Roe", 3);
    bool shown = false;
    ShootNext("alias-conflicts", &shown);
    updater.Apply();
    Check("alias-conflicts", shown);
  }
  {
    auto readOnly = Catalog(path, false, plat::TRUE);
    ShotEditSet set;
    EditTitles(set, readOnly.Get(), {0x10, 0x11});
    if (set.Commit(nullptr, nullptr)) ++g_failures;
    ShowCommitFailure(set, "commit-read-only");
  }
  {
    ShotEditSet set;
    EditTitles(set, db.Get(), {0x11, 0x12});
    auto other = Catalog(path, false, plat::FALSE);
    other->DeleteRecord(vlmapi::kAlbumRecordKind, 0x12);
    if (set.Commit(nullptr, nullptr)) ++g_failures;
    ShowCommitFailure(set, "commit-record-deleted");
  }
  return g_failures == 0 ? 0 : 1;
}
