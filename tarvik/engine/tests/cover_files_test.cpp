// Cover files follow the lock they are written in: a file stored or removed inside a lock becomes
// the album's when the outermost lock commits, and a lock that fails leaves the folder as it was.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include "engine/engine_codes.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/error_info.h"
#include "plat/com/oleauto.h"
#include "plat/com/vlm_codes.h"
#include "vlmtest/child_process.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/write_fault.h"

// Named, so that these helpers stay apart from those of the other picture tests.
namespace coverfiles {
namespace {

namespace fs = std::filesystem;
using namespace enginetest;
using tarvik::CTKDatabase;
using vlmtest::WriteFault;

constexpr std::uint32_t kAlbum = 0x0A300001;
constexpr plat::HRESULT kNoFile = plat::STG_E_FILENOTFOUND;

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

plat::HRESULT StoreCover(CTKDatabase* db, const std::string& bytes, const char* name = "cover") {
  return db->SetPicture(2, kAlbum, name, 1, Bytes(bytes), static_cast<std::uint32_t>(bytes.size()));
}

// The album's picture as GetPicture answers it, or "<code>" on failure.
std::string Picture(CTKDatabase* db, std::uint32_t flags, const char* name = "cover") {
  return PictureBytes(db, kAlbum, name, flags);
}

std::string NoPicture() {
  char code[16];
  std::snprintf(code, sizeof code, "<%08X>", static_cast<unsigned>(kNoFile));
  return code;
}

// Every entry of a folder, by name: the file's bytes.
std::map<std::string, std::string> Entries(const fs::path& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::directory_iterator(folder)) out[entry.path().filename()] = vlmtest::ReadFile(entry.path());
  return out;
}

class CoverFileLockTest : public vlmtest::IsolatedTest {
 protected:
  // A catalog in a folder of its own with the album saved as `title` and, unless `cover` is
  // empty, its cover file.
  plat::ComPtr<CTKDatabase> MakeCatalog(const std::string& folder, const std::string& cover) {
    file_ = env_.path(folder) / "My.tkb";
    covers_ = env_.path(folder) / "My_covers";
    fs::create_directories(file_.parent_path());
    auto db = NewCatalog(file_);
    EXPECT_EQ(SaveAlbum(db.Get(), kAlbum, "old"), plat::S_OK);
    if (!cover.empty()) {
      EXPECT_EQ(StoreCover(db.Get(), cover), plat::S_OK);
    }
    return db;
  }
  // What the covers folder holds: only the album's cover file, with these bytes (none: empty).
  std::map<std::string, std::string> Only(const std::string& cover) const {
    if (cover.empty()) return {};
    return {{"0a300001.jpg", cover}};
  }
  // The cover as another object reads it.
  std::string FreshRead() const {
    auto other = OpenCatalog(file_);
    return Picture(other.Get(), 2);
  }

  fs::path file_;
  fs::path covers_;
};

// A batch that saves the album and stores its cover file; the first failure of the calls, else
// what EndBatch answered.
plat::HRESULT SaveWithCover(CTKDatabase* db, const std::string& cover) {
  plat::HRESULT hr = db->BeginBatch();
  if (plat::FAILED(hr)) return hr;
  const plat::HRESULT saved = SaveAlbum(db, kAlbum, "new");
  const plat::HRESULT stored = StoreCover(db, cover);
  hr = db->EndBatch();
  if (plat::FAILED(saved)) return saved;
  if (plat::FAILED(stored)) return stored;
  return hr;
}

// Each write of the batch fails in turn (a full disk, a failing device): the failure is answered,
// the cover file is the old one byte for byte (or there is none), no other file stays in the
// folder, and every reader gets the old picture; the same batch again in the same object, once
// writes pass, stores the new file, which another object reads.
TEST_F(CoverFileLockTest, ABatchThatFailsAtAnyWriteLeavesTheOldCoverFileAndTheSameBatchAgainStoresTheNew) {
  ASSERT_TRUE(WriteFault::Active()) << "the program's writing calls must be the fault's";
  const std::string fresh(5000, 'N');
  struct Case {
    const char* what;
    std::string old;  // empty: the album has no cover file before
  } cases[] = {
      {"an old cover", std::string(3000, 'O')},
      {"no cover before", ""},
  };
  for (const Case& c : cases) {
    auto db = MakeCatalog(c.old.empty() ? "none" : "old", c.old);
    // The album and its cover as they were before each try.
    auto putBack = [&] {
      ASSERT_EQ(SaveAlbum(db.Get(), kAlbum, "old"), plat::S_OK);
      if (c.old.empty()) {
        ASSERT_EQ(db->DeletePicture(2, kAlbum, "cover", 1), plat::S_OK);
      } else {
        ASSERT_EQ(StoreCover(db.Get(), c.old), plat::S_OK);
      }
      ASSERT_EQ(Entries(covers_), Only(c.old));
    };
    WriteFault::Count();
    ASSERT_EQ(SaveWithCover(db.Get(), fresh), plat::S_OK) << c.what;
    const long writes = WriteFault::Seen();
    WriteFault::Off();
    ASSERT_GT(writes, 3) << c.what;
    for (const int error : {ENOSPC, EIO}) {
      for (long k = 0; k < writes; ++k) {
        putBack();
        if (HasFatalFailure()) return;
        WriteFault::FailFrom(k, error);
        const plat::HRESULT hr = SaveWithCover(db.Get(), fresh);
        const long failed = WriteFault::Failed();
        WriteFault::Off();
        if (failed == 0) continue;  // the batch made fewer writes this time
        const std::string at = std::string(c.what) + ", failing from write " + std::to_string(k) + " of " +
                               std::to_string(writes) + (error == EIO ? " (EIO)" : " (ENOSPC)");
        EXPECT_TRUE(plat::FAILED(hr)) << at;
        EXPECT_EQ(Entries(covers_), Only(c.old)) << at;
        const std::string before = c.old.empty() ? NoPicture() : c.old;
        EXPECT_EQ(Picture(db.Get(), 2), before) << at << ": the object that wrote it";
        EXPECT_EQ(FreshRead(), before) << at << ": another object";

        ASSERT_EQ(SaveWithCover(db.Get(), fresh), plat::S_OK) << at << ": the same batch again";
        EXPECT_EQ(Entries(covers_), Only(fresh)) << at;
        EXPECT_EQ(Picture(db.Get(), 2), fresh) << at;
        EXPECT_EQ(FreshRead(), fresh) << at;
        EXPECT_EQ(LoadTitle(db.Get(), kAlbum), "new") << at;
      }
    }
  }
}

// A cover file removed inside a lock that fails stays, byte for byte; the removal lands with the
// lock that commits. DeletePicture of the file alone or of both forms, and DeleteRecord, which
// takes the album's cover and band picture files.
TEST_F(CoverFileLockTest, ACoverFileRemovedInALockThatFailsStays) {
  ASSERT_TRUE(WriteFault::Active());
  const std::string cover(2000, 'C'), band(1000, 'B');
  struct Case {
    const char* what;
    std::function<plat::HRESULT(CTKDatabase*)> remove;
  } cases[] = {
      {"DeletePicture of the file", [](CTKDatabase* db) { return db->DeletePicture(2, kAlbum, "cover", 1); }},
      {"DeletePicture of both forms", [](CTKDatabase* db) { return db->DeletePicture(2, kAlbum, "cover", 0); }},
      {"DeleteRecord", [](CTKDatabase* db) { return db->DeleteRecord(kAlbum); }},
  };
  for (const Case& c : cases) {
    auto db = MakeCatalog(c.what, cover);
    const std::map<std::string, std::string> before = {{"0a300001.jpg", cover}, {"bandpic00a300001.jpg", band}};
    auto batch = [&] {
      plat::HRESULT hr = db->BeginBatch();
      if (plat::FAILED(hr)) return hr;
      const plat::HRESULT removed = c.remove(db.Get());
      // A write of the same batch after the removal.
      const plat::HRESULT saved = SaveAlbum(db.Get(), kAlbum + 1, "another");
      hr = db->EndBatch();
      return plat::FAILED(removed) ? removed : plat::FAILED(saved) ? saved : hr;
    };
    auto putBack = [&] {
      ASSERT_EQ(SaveAlbum(db.Get(), kAlbum, "old"), plat::S_OK);
      ASSERT_EQ(StoreCover(db.Get(), cover), plat::S_OK);
      ASSERT_EQ(StoreCover(db.Get(), band, "bandpic0"), plat::S_OK);
      ASSERT_EQ(Entries(covers_), before);
    };
    putBack();
    WriteFault::Count();
    ASSERT_EQ(batch(), plat::S_OK) << c.what;
    const long writes = WriteFault::Seen();
    WriteFault::Off();
    int failedBatches = 0;
    for (long k = 0; k < writes; ++k) {
      putBack();
      if (HasFatalFailure()) return;
      WriteFault::FailFrom(k);
      const plat::HRESULT hr = batch();
      const long failed = WriteFault::Failed();
      WriteFault::Off();
      if (failed == 0) continue;
      const std::string at = std::string(c.what) + ", failing from write " + std::to_string(k);
      if (plat::SUCCEEDED(hr)) {
        // Only a write after the catalog's commit failed (giving back the file's unused tail):
        // the lock committed, and its removal with it.
        EXPECT_EQ(Picture(db.Get(), 2), NoPicture()) << at;
        continue;
      }
      EXPECT_EQ(Entries(covers_), before) << at;
      EXPECT_EQ(Picture(db.Get(), 2), cover) << at;
      ++failedBatches;
    }
    EXPECT_GT(failedBatches, 3) << c.what;
    putBack();
    ASSERT_EQ(batch(), plat::S_OK) << c.what;
    EXPECT_EQ(Picture(db.Get(), 2), NoPicture()) << c.what;
    EXPECT_FALSE(Entries(covers_).count("0a300001.jpg")) << c.what;
  }
}

// Keeps a folder from being changed while it lives: mode bits 0555 for a user, and for root, whom
// mode bits do not stop, a read-only bind mount of the folder onto itself. Usable() is false where
// neither works (root without the right to mount).
class RefusingFolder {
 public:
  explicit RefusingFolder(const fs::path& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      usable_ = ::chmod(folder_.c_str(), 0555) == 0;
      return;
    }
    mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    usable_ = mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~RefusingFolder() { End(); }
  RefusingFolder(const RefusingFolder&) = delete;
  RefusingFolder& operator=(const RefusingFolder&) = delete;

  bool Usable() const { return usable_; }
  // The folder takes changes again.
  void End() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    else if (usable_) ::chmod(folder_.c_str(), 0755);
    mounted_ = usable_ = false;
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
  bool usable_ = false;
};

// A cover file removed while the covers folder refuses changes (a read-only medium, a folder of
// another user) fails its lock as a write does: the call answers the failure with the cause, the
// file stays and every reader still gets the cover, nothing else of the lock is stored (the
// record DeleteRecord removes, another album's save in the same batch); once the folder takes
// changes again the same call removes it.
TEST_F(CoverFileLockTest, ACoverRemovedWhileTheFolderRefusesChangesFailsItsLockAndTheSameCallLaterRemovesIt) {
  const std::string cover(2000, 'C'), band(1000, 'B');
  constexpr std::uint32_t kOther = kAlbum + 1;
  struct Case {
    const char* what;
    bool batch;  // in a batch with another album's save
    bool recordGoes;
    std::function<plat::HRESULT(CTKDatabase*)> remove;
  } const cases[] = {
      {"DeletePicture of the file", false, false,
       [](CTKDatabase* db) { return db->DeletePicture(2, kAlbum, "cover", 1); }},
      {"DeletePicture of both forms", false, false,
       [](CTKDatabase* db) { return db->DeletePicture(2, kAlbum, "cover", 0); }},
      {"DeleteRecord", false, true, [](CTKDatabase* db) { return db->DeleteRecord(2, kAlbum); }},
      {"DeletePicture of the file in a batch", true, false,
       [](CTKDatabase* db) { return db->DeletePicture(2, kAlbum, "cover", 1); }},
      {"DeleteRecord in a batch", true, true, [](CTKDatabase* db) { return db->DeleteRecord(2, kAlbum); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = MakeCatalog(c.what, cover);
    ASSERT_EQ(StoreCover(db.Get(), band, "bandpic0"), plat::S_OK);
    ASSERT_EQ(SaveAlbum(db.Get(), kOther, "other"), plat::S_OK);
    const std::map<std::string, std::string> before = {{"0a300001.jpg", cover}, {"bandpic00a300001.jpg", band}};
    ASSERT_EQ(Entries(covers_), before);
    // The call's own answer, or in a batch the first failure of the removal, the save and the end.
    const auto run = [&](plat::HRESULT* cause) {
      plat::SetErrorCause(tarvik::kPictureFileFailed, plat::E_FAIL);  // an earlier call's, never read
      plat::HRESULT hr = plat::S_OK;
      *cause = plat::S_OK;
      const auto note = [&](plat::HRESULT answer) {
        if (plat::FAILED(answer) && plat::SUCCEEDED(hr)) {
          hr = answer;
          *cause = plat::TakeErrorCause(answer);
        }
      };
      if (!c.batch) {
        note(c.remove(db.Get()));
        return hr;
      }
      note(db->BeginBatch());
      note(c.remove(db.Get()));
      note(SaveAlbum(db.Get(), kOther, "changed"));
      note(db->EndBatch());
      return hr;
    };
    RefusingFolder refusing(covers_);
    if (!refusing.Usable()) GTEST_SKIP() << "no way to keep a folder from changes here (root without mounts)";
    plat::HRESULT cause = plat::S_OK;
    const plat::HRESULT refused = run(&cause);
    EXPECT_TRUE(plat::FAILED(refused)) << std::hex << "answered 0x" << static_cast<unsigned>(refused);
    // A read-only mount and mode bits refuse as a catalog file that refuses writing does.
    EXPECT_EQ(cause, plat::VLM_E_READ_ONLY_DATABASE) << std::hex << "the error object names 0x"
                                                     << static_cast<unsigned>(cause);
    EXPECT_EQ(Entries(covers_), before);
    EXPECT_EQ(Picture(db.Get(), 2), cover) << "the object that removed it";
    EXPECT_EQ(Picture(db.Get(), 0), cover) << "the object that removed it";
    EXPECT_EQ(FreshRead(), cover) << "another object";
    EXPECT_EQ(LoadTitle(db.Get(), kAlbum), "old");
    EXPECT_EQ(LoadTitle(OpenCatalog(file_).Get(), kAlbum), "old");
    EXPECT_EQ(LoadTitle(OpenCatalog(file_).Get(), kOther), "other");

    refusing.End();
    ASSERT_EQ(run(&cause), plat::S_OK) << "the same call once the folder takes changes";
    EXPECT_FALSE(Entries(covers_).count("0a300001.jpg"));
    EXPECT_EQ(Picture(db.Get(), 2), NoPicture());
    EXPECT_EQ(FreshRead(), NoPicture());
    EXPECT_EQ(LoadTitle(OpenCatalog(file_).Get(), kAlbum) != "old", c.recordGoes);
    EXPECT_EQ(LoadTitle(OpenCatalog(file_).Get(), kOther), c.batch ? "changed" : "other");
    db->Close(false);
  }
}

// The disk fills up while a batch runs, after its cover was stored: the batch fails, the old cover
// stays and is read; once space is back the same batch in the same object stores the new one.
TEST_F(CoverFileLockTest, ABatchOnADiskThatFillsUpKeepsTheOldCoverAndStoresTheNewOnceThereIsRoom) {
  vlmtest::SaveFault fault(vlmtest::SaveFault::Kind::kFullDisk, env_.path("full"));
  if (!fault.Usable()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const std::string old(3000, 'O'), fresh(4000, 'N');
  auto db = MakeCatalog("full", old);
  // A title too large for what a full disk leaves of the catalog file.
  auto batch = [&](bool fill) {
    plat::HRESULT hr = db->BeginBatch();
    if (plat::FAILED(hr)) return hr;
    const plat::HRESULT saved = SaveAlbum(db.Get(), kAlbum, std::string(300000, 't'));
    const plat::HRESULT stored = StoreCover(db.Get(), fresh);
    if (fill) fault.Start(file_);
    hr = db->EndBatch();
    return plat::FAILED(saved) ? saved : plat::FAILED(stored) ? stored : hr;
  };
  EXPECT_TRUE(plat::FAILED(batch(true)));
  EXPECT_EQ(Entries(covers_), Only(old));
  EXPECT_EQ(Picture(db.Get(), 2), old);
  EXPECT_EQ(Picture(db.Get(), 0), old);
  EXPECT_EQ(LoadTitle(db.Get(), kAlbum), "old");
  fault.End();
  ASSERT_EQ(batch(false), plat::S_OK);
  EXPECT_EQ(Entries(covers_), Only(fresh));
  EXPECT_EQ(FreshRead(), fresh);
  db->Close(false);
}

// Inside its lock the object that wrote a cover reads its own picture (a sheet may read back what
// it just stored), while the file others read is the old one until the commit. A thumbnail made
// meanwhile is dropped when the lock ends, whether it committed or failed, so no page shows a
// picture the catalog does not hold.
TEST_F(CoverFileLockTest, InsideItsLockTheWriterReadsItsOwnCoverAndOthersTheOldUntilTheCommit) {
  const std::string old(3000, 'O'), fresh(4000, 'N');
  for (const bool fails : {false, true}) {
    const std::string what = fails ? "a lock that fails" : "a lock that commits";
    auto db = MakeCatalog(fails ? "fails" : "commits", old);
    tarvik::CThumbnailCache* cache = db->AcquireThumbnailCache(64);
    ASSERT_EQ(db->BeginBatch(), plat::S_OK);
    ASSERT_EQ(StoreCover(db.Get(), fresh), plat::S_OK) << what;
    EXPECT_EQ(Picture(db.Get(), 2), fresh) << what;
    EXPECT_EQ(Picture(db.Get(), 0), fresh) << what;
    EXPECT_EQ(vlmtest::ReadFile(covers_ / "0a300001.jpg"), old) << what << ": the file until the commit";
    ASSERT_EQ(db->DeletePicture(2, kAlbum, "cover", 1), plat::S_OK);
    EXPECT_EQ(Picture(db.Get(), 2), NoPicture()) << what << ": removed in the lock";
    EXPECT_EQ(vlmtest::ReadFile(covers_ / "0a300001.jpg"), old) << what;
    ASSERT_EQ(StoreCover(db.Get(), fresh), plat::S_OK) << what;
    cache->MarkMissing(kAlbum);  // as a view that drew the album in the lock
    if (fails) WriteFault::FailFrom(0);
    ASSERT_EQ(SaveAlbum(db.Get(), kAlbum, "new"), plat::S_OK);
    const plat::HRESULT ended = db->EndBatch();
    WriteFault::Off();
    EXPECT_EQ(plat::FAILED(ended), fails) << what;
    EXPECT_EQ(cache->Lookup(kAlbum), tarvik::CThumbnailCache::kUnknown) << what;
    EXPECT_EQ(Entries(covers_), Only(fails ? old : fresh)) << what;
    EXPECT_EQ(Picture(db.Get(), 2), fails ? old : fresh) << what;
    db->ReleaseThumbnailCache(cache);
  }
}

// <catalog> <kill at write k, -1 to count> <cover byte> <cover size>: a batch that saves the album
// and stores its cover file, killed at its write k; "writes <n>" when it ran to its end.
VLMTEST_CHILD_ROLE(engine_cover_batch) {
  auto db = CTKDatabase::Make();
  if (db->Open(args.at(0), false, false) != plat::S_OK) return 2;
  const long k = std::stol(args.at(1));
  const std::string cover(std::stoul(args.at(3)), args.at(2).at(0));
  if (k < 0) WriteFault::Count();
  else WriteFault::KillAt(k);
  const plat::HRESULT hr = SaveWithCover(db.Get(), cover);
  const long writes = WriteFault::Seen();
  WriteFault::Off();
  std::printf("writes %ld\n", writes);
  std::fflush(stdout);
  return hr == plat::S_OK ? 0 : 3;
}

// A process killed at any write of a batch that replaces a cover leaves the old file or the new
// one, whole, at the cover's name; what it staged is never read as a cover, and the next object
// that stores covers clears it away.
TEST_F(CoverFileLockTest, AProcessKilledAtAnyWriteOfTheCommitLeavesTheOldOrTheNewCoverWhole) {
  ASSERT_TRUE(WriteFault::Active());
  std::string current(3000, 'O');
  {
    auto db = MakeCatalog("killed", current);
    db->Close(false);
  }
  auto run = [&](long k, char letter, std::size_t size) {
    auto child = vlmtest::ChildProcess::SpawnRole(
        "engine_cover_batch", {file_.string(), std::to_string(k), std::string(1, letter), std::to_string(size)});
    const int code = child.Wait();
    return std::make_pair(code, child.output());
  };
  const auto [counted, output] = run(-1, 'A', 4000);
  ASSERT_EQ(counted, 0) << output;
  long writes = 0;
  ASSERT_EQ(std::sscanf(output.substr(output.find("writes ")).c_str(), "writes %ld", &writes), 1) << output;
  current.assign(4000, 'A');
  ASSERT_EQ(vlmtest::ReadFile(covers_ / "0a300001.jpg"), current);
  int killed = 0;
  for (long k = 0; k <= writes; ++k) {
    const char letter = static_cast<char>('B' + k % 24);
    const std::string fresh(4000 + static_cast<std::size_t>(k), letter);
    const auto [code, text] = run(k, letter, fresh.size());
    ASSERT_TRUE(code == 128 + SIGKILL || code == 0) << "write " << k << ": " << code << "\n" << text;
    if (code != 0) ++killed;
    const std::string file = vlmtest::ReadFile(covers_ / "0a300001.jpg");
    ASSERT_TRUE(file == current || file == fresh)
        << "killed at write " << k << ": the cover file holds " << file.size() << " bytes, neither the old nor the new";
    current = file;
    // Whatever a killed process left is no cover file by its name (a backup takes every "*.jpg").
    for (const auto& [name, bytes] : Entries(covers_)) {
      if (name == "0a300001.jpg") continue;
      EXPECT_NE(QString::fromStdString(name).right(4).toLower(), ".jpg") << "killed at write " << k << ": " << name;
    }
    EXPECT_EQ(FreshRead(), current) << "killed at write " << k;
  }
  EXPECT_GT(killed, 3);
  // The next store clears what the killed ones staged.
  auto db = OpenCatalog(file_);
  ASSERT_EQ(StoreCover(db.Get(), "LAST"), plat::S_OK);
  EXPECT_EQ(Entries(covers_), Only("LAST"));
}

}  // namespace
}  // namespace coverfiles
