// The catalog file: its layout as an outside reader sees it, a creation killed part way, the root
// header and change log, the lock, the read-only fallback and closing.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/engine_codes.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/storage/storage.h"
#include "plat/sync/named_mutex.h"
#include "plat/com/error_info.h"
#include "vlmtest/child_process.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/write_fault.h"

namespace {

using namespace enginetest;
using plat::ComPtr;
using tarvik::CTKDatabase;

class CatalogStoreTest : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path file_ = env_.path("music.tkb");
};

std::string RootBytes(std::uint32_t sequence, std::uint32_t generation,
                      const std::vector<std::array<std::uint32_t, 2>>& log) {
  std::string s = Le32Bytes(0x19199975) + Le32Bytes(0x00010000) + Le32Bytes(sequence) + Le32Bytes(generation) +
                  Le32Bytes(static_cast<std::uint32_t>(log.size()));
  for (auto [id, seq] : log) s += Le32Bytes(id) + Le32Bytes(seq) + Le32Bytes(0) + Le32Bytes(0);
  return s;
}

TEST_F(CatalogStoreTest, NewCatalogHasTheFixedElements) {
  NewCatalog(file_);
  const auto elements = DumpCatalog(file_);
  EXPECT_EQ(Hex(elements.at("root")), "75991919" "00000100" "01000000" "01000000");
  EXPECT_EQ(elements.at("global"), std::string(4, '\0'));
  EXPECT_EQ(Hex(elements.at("dict_artist")), "53842634" "00000000" "00000000");
  EXPECT_EQ(elements.at("cd_data"), "<storage>");
  EXPECT_EQ(elements.size(), 4u);
}

TEST_F(CatalogStoreTest, CreateOverAnExistingFileFailsAndLeavesItAlone) {
  vlmtest::WriteFile(file_, "not a catalog");
  auto db = CTKDatabase::Make();
  EXPECT_EQ(db->Create(file_.string()), plat::STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(vlmtest::ReadFile(file_), "not a catalog");
  EXPECT_FALSE(db->IsOpen());
}

// Creates a catalog at args[0] with files limited to args[1] bytes: the first write past the
// limit kills the process (SIGXFSZ), as a kill at that moment of the creation would.
VLMTEST_CHILD_ROLE(catalog_create_cut_short) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  std::signal(SIGXFSZ, SIG_DFL);
  const auto limit = static_cast<rlim_t>(std::stoull(args.at(1)));
  const rlimit size{limit, limit};
  if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return 2;
  auto db = CTKDatabase::Make();
  return db->Create(args.at(0)) == plat::S_OK ? 0 : 3;
}

TEST_F(CatalogStoreTest, ACreationKilledPartWayLeavesNoFileThatBlocksTheNextOne) {
  // A compound file without elements: the creation writes past its size only to add the
  // catalog's elements, and the file's header comes last in either step.
  std::uintmax_t emptySize = 0;
  {
    const auto empty = env_.path("empty.cfb");
    plat::ComPtr<plat::IStorage> root;
    ASSERT_EQ(plat::StgCreateDocfile(empty.string(), plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE,
                                     root.ReleaseAndGetAddressOf()),
              plat::S_OK);
    root.Reset();
    emptySize = std::filesystem::file_size(empty);
    ASSERT_GT(emptySize, 512u);
  }
  const struct {
    const char* what;
    std::uintmax_t limit;
  } cases[] = {
      {"killed before the file's header is written", emptySize - 512},
      {"killed before the catalog's elements are in the file", emptySize},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    auto child =
        vlmtest::ChildProcess::SpawnRole("catalog_create_cut_short", {file_.string(), std::to_string(c.limit)});
    ASSERT_EQ(child.Wait(), 128 + SIGXFSZ) << c.what << "\n" << child.output();
    std::error_code ec;
    if (std::filesystem::exists(file_, ec)) {
      auto left = CTKDatabase::Make();
      ADD_FAILURE() << c.what << ": a file of " << std::filesystem::file_size(file_, ec)
                    << " bytes is left at the catalog's name; opening it answers 0x" << std::hex
                    << static_cast<std::uint32_t>(left->Open(file_.string(), false, false)) << std::dec;
    }
    auto db = CTKDatabase::Make();
    const plat::HRESULT made = db->Create(file_.string());
    EXPECT_EQ(made, plat::S_OK) << c.what << ": a new catalog can be made there";
    if (plat::FAILED(made)) continue;
    db->Close(false);
    // Built under another name, it still has the permissions any new file gets here.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat after{};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0666 & ~mask) << c.what;
    EXPECT_EQ(DumpCatalog(file_).size(), 4u) << c.what;
    EXPECT_TRUE(OpenCatalog(file_)->IsOpen()) << c.what;
  }
}

// A file name may have up to 255 bytes; the name the catalog is built under until it is whole
// must fit beside any of them, and leaves nothing behind.
TEST_F(CatalogStoreTest, ACatalogNameOfUpTo255BytesCanBeCreatedAndOpened) {
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"200 bytes", std::string(196, 'c') + ".tkb"},
      {"246 bytes", std::string(242, 'c') + ".tkb"},
      {"250 bytes", std::string(246, 'c') + ".tkb"},
      {"255 bytes", std::string(251, 'c') + ".tkb"},
      {"255 bytes of two-byte characters", std::string(1, 'c') + [] {
         std::string s;
         for (int i = 0; i < 125; ++i) s += "\xC3\xA9";  // é
         return s;
       }() + ".tkb"},
  };
  int made = 0;
  for (const auto& c : cases) {
    const std::filesystem::path folder = env_.path("folder" + std::to_string(++made));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / c.name;
    ASSERT_LE(c.name.size(), 255u) << c.what;
    auto db = CTKDatabase::Make();
    ASSERT_EQ(db->Create(file.string()), plat::S_OK) << c.what;
    db->Close(false);
    EXPECT_TRUE(OpenCatalog(file)->IsOpen()) << c.what;
    EXPECT_EQ(DumpCatalog(file).size(), 4u) << c.what;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{c.name}) << c.what << ": only the catalog is in its folder";
  }
}

TEST_F(CatalogStoreTest, CreateAndOpenRefuseAnObjectThatHasACatalog) {
  auto db = NewCatalog(file_);
  EXPECT_EQ(db->Create(env_.path("other.tkb").string()), tarvik::kCreateWhileOpen);
  EXPECT_EQ(db->Open(file_.string(), false, false), tarvik::kAlreadyOpen);
  EXPECT_FALSE(std::filesystem::exists(env_.path("other.tkb")));
}

TEST_F(CatalogStoreTest, OpenOfAMissingFileFails) {
  auto db = CTKDatabase::Make();
  EXPECT_EQ(db->Open(env_.path("missing.tkb").string(), false, false), plat::STG_E_FILENOTFOUND);
  EXPECT_FALSE(db->IsOpen());
}

TEST_F(CatalogStoreTest, OlderTwelveByteRootReadsAsGenerationOneAndIsRewrittenInFull) {
  NewCatalog(file_);
  ReplaceStream(file_, u"", u"root", Le32Bytes(0x19199975) + Le32Bytes(0x00010000) + Le32Bytes(7));
  auto db = OpenCatalog(file_);
  ASSERT_EQ(db->LockStorage(db->Path(), false, false), plat::S_OK);
  EXPECT_EQ(db->DictionaryGeneration(), 1u);
  EXPECT_EQ(db->ChangeSequence(), 7u);
  EXPECT_TRUE(db->ChangeLog().empty());
  db->UnlockStorage();
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "x"), plat::S_OK);
  db->Close(false);
  EXPECT_EQ(DumpCatalog(file_).at("root"), RootBytes(8, 1, {{0x0A312B0C, 8}}));
}

TEST_F(CatalogStoreTest, WrongRootHeadersFailTheLockAndFreeTheMutex) {
  const struct {
    const char* what;
    std::string root;
  } cases[] = {
      {"14 bytes", Le32Bytes(0x19199975) + Le32Bytes(0x00010000) + Le32Bytes(1) + "\x01\x00"},
      {"wrong magic", Le32Bytes(0x19199976) + Le32Bytes(0x00010000) + Le32Bytes(1) + Le32Bytes(1)},
      {"wrong version", Le32Bytes(0x19199975) + Le32Bytes(0x00020000) + Le32Bytes(1) + Le32Bytes(1)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    NewCatalog(file_);
    ReplaceStream(file_, u"", u"root", c.root);
    auto db = CTKDatabase::Make();
    EXPECT_EQ(db->Open(file_.string(), false, false), tarvik::kCatalogUnusable) << c.what;
    // Nobody holds the file mutex afterwards.
    plat::HANDLE mutex = plat::CreateMutex(tarvik::kCatalogMutexName, plat::FALSE);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(plat::WaitForSingleObject(mutex, 0), plat::WAIT_OBJECT_0) << c.what;
    plat::ReleaseMutex(mutex);
    plat::CloseHandle(mutex);
  }
}

// The storage lock's guard: one level per guard, Finish answers the unlock (a save's commit
// included), Keep hands the level on, and a guard whose lock failed drops nothing.
TEST_F(CatalogStoreTest, StorageLockHoldsOneLevelAndFinishAnswersTheUnlock) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  {
    tarvik::StorageLock inner = tarvik::StorageLock::ForWrite(*db.Get());
    ASSERT_TRUE(inner.Held());
    EXPECT_EQ(db->LockLevel(), 2);
    EXPECT_EQ(inner.Finish(), plat::S_OK);
    EXPECT_EQ(db->LockLevel(), 1);
    EXPECT_EQ(inner.Finish(), plat::S_OK);  // nothing held any more
    EXPECT_EQ(db->LockLevel(), 1);
  }
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "x"), plat::S_OK);
  {
    tarvik::StorageLock kept = tarvik::StorageLock::ForRead(*db.Get());
    kept.Keep();
  }
  EXPECT_EQ(db->LockLevel(), 2);
  EXPECT_EQ(db->UnlockStorage(), plat::S_OK);
  {
    // The outermost level writes the root header and commits the batch's save.
    tarvik::StorageLock outer(*db.Get(), db->Path(), false, false);
    EXPECT_EQ(db->EndBatch(), plat::S_OK);
    EXPECT_EQ(db->LockLevel(), 1);
    EXPECT_EQ(outer.Finish(), plat::S_OK);
  }
  EXPECT_EQ(db->LockLevel(), 0);
  EXPECT_EQ(DumpCatalog(file_).at("root"), RootBytes(2, 1, {{0x0A312B0C, 2}}));

  auto closed = CTKDatabase::Make();
  tarvik::StorageLock refused = tarvik::StorageLock::ForRead(*closed.Get());
  EXPECT_FALSE(refused.Held());
  EXPECT_EQ(refused.Result(), tarvik::kMutexWaitFailed);
  EXPECT_EQ(refused.Finish(), plat::S_OK);
  EXPECT_EQ(closed->LockLevel(), 0);
}

// Turns the engine's debug lines on for a scope and keeps what they say.
class TarvikLogCapture {
 public:
  TarvikLogCapture() {
    lines_.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("vlm.tarvik.debug=true"));
    previous_ = qInstallMessageHandler(&TarvikLogCapture::Keep);
  }
  ~TarvikLogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
  }
  TarvikLogCapture(const TarvikLogCapture&) = delete;
  TarvikLogCapture& operator=(const TarvikLogCapture&) = delete;
  std::string Text() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  static void Keep(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::string_view(context.category) == "vlm.tarvik") lines_.push_back(message.toStdString());
  }
  static inline std::vector<std::string> lines_;
  QtMessageHandler previous_ = nullptr;
};

// The root header answers one code for three causes; the engine's log tells them apart.
TEST_F(CatalogStoreTest, TheLogSaysWhyARootHeaderWasRefused) {
  const struct {
    const char* what;
    std::string root;
    const char* cause;
  } cases[] = {
      {"14 bytes", Le32Bytes(0x19199975) + Le32Bytes(0x00010000) + Le32Bytes(1) + std::string("\x01\x00", 2),
       "its stream holds 14 bytes, not 12 or at least 16"},
      {"wrong magic", Le32Bytes(0x19199976) + Le32Bytes(0x00010000) + Le32Bytes(1) + Le32Bytes(1),
       "magic 0x19199976 is not 0x19199975"},
      {"wrong version", Le32Bytes(0x19199975) + Le32Bytes(0x00020000) + Le32Bytes(1) + Le32Bytes(1),
       "version 0x20000 is not 0x10000"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    NewCatalog(file_);
    ReplaceStream(file_, u"", u"root", c.root);
    auto db = CTKDatabase::Make();
    TarvikLogCapture log;
    EXPECT_EQ(db->Open(file_.string(), false, false), tarvik::kCatalogUnusable) << c.what;
    EXPECT_NE(log.Text().find(std::string("root header refused: ") + c.cause), std::string::npos)
        << c.what << ": " << log.Text();
  }
}

TEST_F(CatalogStoreTest, ThirtyThreeSavesInOneBatchKeepThirtyTwoEntries) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  for (std::uint32_t i = 1; i <= 33; ++i) ASSERT_EQ(SaveAlbum(db.Get(), 0x01000000 + i, "t"), plat::S_OK);
  ASSERT_EQ(db->EndBatch(), plat::S_OK);
  db->Close(false);
  std::vector<std::array<std::uint32_t, 2>> log;
  // Newest first; the first save (id ...01, sequence 2) has dropped out.
  for (std::uint32_t i = 33; i >= 2; --i) log.push_back({0x01000000 + i, 1 + i});
  EXPECT_EQ(DumpCatalog(file_).at("root"), RootBytes(34, 1, log));
}

TEST_F(CatalogStoreTest, ArtistRecordsRaiseTheSequenceWithoutALogEntry) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x12345664, "artist"), plat::S_OK);  // low byte 100
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "album"), plat::S_OK);
  ASSERT_EQ(db->DeleteRecord(0x0A312B0C), plat::S_OK);
  db->Close(false);
  const std::string expected = Le32Bytes(0x19199975) + Le32Bytes(0x00010000) + Le32Bytes(4) + Le32Bytes(1) + Le32Bytes(2) +
                               Le32Bytes(0x0A312B0C) + Le32Bytes(4) + Le32Bytes(1) + Le32Bytes(0) + Le32Bytes(0x0A312B0C) + Le32Bytes(3) + Le32Bytes(0) + Le32Bytes(0);
  EXPECT_EQ(DumpCatalog(file_).at("root"), expected);
}

TEST_F(CatalogStoreTest, WriteProtectedCatalogFallsBackToReadingOnly) {
  NewCatalog(file_);
  ::chmod(file_.c_str(), 0444);
  auto plain = CTKDatabase::Make();
  EXPECT_EQ(plain->Open(file_.string(), false, false), plat::STG_E_ACCESSDENIED);

  auto db = OpenCatalog(file_, true);
  ASSERT_TRUE(db->ReadOnlyFlag());
  EXPECT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "x"), plat::VLM_E_READ_ONLY_DATABASE);
  db->Close(false);
  ::chmod(file_.c_str(), 0644);

  // Writable when opened; protected afterwards: the batch's lock falls back to reading.
  auto later = OpenCatalog(file_);
  ::chmod(file_.c_str(), 0444);
  EXPECT_EQ(later->BeginBatch(), plat::S_OK);
  EXPECT_TRUE(later->ReadOnlyFlag());
  EXPECT_EQ(SaveAlbum(later.Get(), 0x0A312B0C, "x"), plat::VLM_E_READ_ONLY_DATABASE);
  EXPECT_EQ(later->EndBatch(), plat::S_OK);
  EXPECT_EQ(SaveAlbum(later.Get(), 0x0A312B0C, "x"), plat::VLM_E_READ_ONLY_DATABASE);
  // Each save tries writing again: once the protection is gone, the same object saves.
  ::chmod(file_.c_str(), 0644);
  EXPECT_EQ(SaveAlbum(later.Get(), 0x0A312B0C, "x"), plat::S_OK);
  EXPECT_FALSE(later->ReadOnlyFlag());
  EXPECT_EQ(LoadTitle(OpenCatalog(file_, true).Get(), 0x0A312B0C), "x");
  // Opened for reading only stays so, whatever the file allows.
  auto asked = OpenCatalog(file_, true);
  EXPECT_EQ(SaveAlbum(asked.Get(), 0x0A312B0C, "y"), plat::VLM_E_READ_ONLY_DATABASE);
  EXPECT_EQ(later->Close(false), plat::S_OK);
  EXPECT_FALSE(later->ReadOnlyFlag());
}

// A catalog on a small file system filled by another file: every kind of save fails and says so,
// the catalog keeps its last whole state for every reader, and once room is made the same object
// saves without being opened again.
class FullDiskCatalogTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    mnt_ = env_.path("small");
    std::filesystem::create_directory(mnt_);
    if (::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=2m") != 0) mnt_.clear();
  }
  void TearDown() override {
    if (!mnt_.empty()) ::umount2(mnt_.c_str(), MNT_DETACH);
  }
  // Fills the file system to its last byte.
  void Fill() {
    std::FILE* f = std::fopen((mnt_ / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string chunk(4096, 'f');
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    // A few bytes may still fit into a partly used page: those go too.
    f = std::fopen((mnt_ / "crumbs").c_str(), "wb");
    while (f && std::fputc('c', f) != EOF && std::fflush(f) == 0) {
    }
    if (f) std::fclose(f);
  }
  void MakeRoom() {
    std::filesystem::remove(mnt_ / "filler");
    std::filesystem::remove(mnt_ / "crumbs");
  }
  std::filesystem::path mnt_;
};

std::string StoredSetting(CTKDatabase* db) {
  ComPtr<tarvik::ICatalogRecord> settings;
  if (plat::FAILED(db->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf()))) return "<no settings>";
  plat::Variant value;
  if (plat::FAILED(settings->GetField(0x51A7E5, 0, &value))) return "<none>";
  return value.ToUtf8();
}

plat::HRESULT SaveSetting(CTKDatabase* db, const std::string& text) {
  ComPtr<tarvik::ICatalogRecord> settings;
  plat::HRESULT hr = db->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  plat::Variant value(text);
  hr = settings->SetField(0x51A7E5, 0, &value);
  return plat::FAILED(hr) ? hr : settings->Save();
}

TEST_F(FullDiskCatalogTest, ASaveThatFailsLeavesTheLastWholeStateAndTheNextSaveWorksOnceThereIsRoom) {
  if (mnt_.empty()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  struct Case {
    const char* what;
    std::function<plat::HRESULT(CTKDatabase*, const std::string&)> save;
    std::function<std::string(CTKDatabase*)> stored;
  };
  // Large values, so that no save fits into the file's free sectors.
  const std::string big(200000, 'n');
  const Case cases[] = {
      {"the settings", SaveSetting, StoredSetting},
      {"an album", [](CTKDatabase* db, const std::string& t) { return SaveAlbum(db, 0x0A312B0C, t); },
       [](CTKDatabase* db) { return LoadTitle(db, 0x0A312B0C); }},
      {"an album and the settings in one batch",
       [](CTKDatabase* db, const std::string& t) {
         plat::HRESULT hr = db->BeginBatch();
         if (plat::FAILED(hr)) return hr;
         const plat::HRESULT album = SaveAlbum(db, 0x0A312B0C, t);
         const plat::HRESULT settings = SaveSetting(db, t);
         const plat::HRESULT end = db->EndBatch();
         return plat::FAILED(album) ? album : plat::FAILED(settings) ? settings : end;
       },
       [](CTKDatabase* db) { return LoadTitle(db, 0x0A312B0C) + "|" + StoredSetting(db); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = mnt_ / "music.tkb";
    std::filesystem::remove(file);
    auto db = NewCatalog(file);
    ASSERT_EQ(c.save(db.Get(), "old"), plat::S_OK);
    const std::string old = c.stored(OpenCatalog(file, true).Get());
    Fill();
    EXPECT_TRUE(plat::FAILED(c.save(db.Get(), "new" + big)));
    // Nothing half-written: another object reads the state before the save.
    EXPECT_EQ(c.stored(OpenCatalog(file, true).Get()), old);
    EXPECT_EQ(c.stored(db.Get()), old);
    MakeRoom();
    EXPECT_EQ(c.save(db.Get(), "new" + big), plat::S_OK);
    const std::string now = c.stored(OpenCatalog(file, true).Get());
    EXPECT_NE(now.find("new" + big), std::string::npos) << now.substr(0, 40);
    db->Close(false);
  }
}

// A save that fails answers the code its callers know, and the thread's error object names what
// failed underneath (a full disk, a file that refuses writing, a failing device), so that the
// message which asks the user to correct the cause can name it: one cause by one code, whether the
// catalog file failed or a cover file beside it.
TEST_F(CatalogStoreTest, AFailedSaveAnswersItsOwnCodeAndItsErrorObjectNamesTheCause) {
  enum class Made { kFullDisk, kRefusedWrite, kWriteError };
  struct Cause {
    const char* what;
    Made made;  // a full disk or a write-protected file (SaveFault), or every write failing with EIO
    plat::HRESULT named;  // the cause as the catalog file's storage tells it
  };
  const Cause causes[] = {
      {"a full disk", Made::kFullDisk, plat::STG_E_MEDIUMFULL},
      {"a file that refuses writing", Made::kRefusedWrite, plat::VLM_E_READ_ONLY_DATABASE},
      {"an I/O error", Made::kWriteError, plat::STG_E_WRITEFAULT},
  };
  const std::vector<Made> every = {Made::kFullDisk, Made::kRefusedWrite, Made::kWriteError};
  struct Save {
    const char* what;
    plat::HRESULT answered;  // the code the save answers when its write fails
    std::vector<Made> under;
    std::function<plat::HRESULT(CTKDatabase*, const std::string&)> run;
  };
  const auto setPicture = [](std::uint32_t flags) {
    return [flags](CTKDatabase* db, const std::string& t) {
      return db->SetPicture(2, 0x0A312B0C, "cover", flags, reinterpret_cast<const std::uint8_t*>(t.data()),
                            static_cast<std::uint32_t>(t.size()));
    };
  };
  const std::string big(200000, 'n');
  const Save saves[] = {
      {"the settings", tarvik::kSettingsWriteFailed, every, SaveSetting},
      {"an album", tarvik::kSaveWriteFailed, every,
       [](CTKDatabase* db, const std::string& t) { return SaveAlbum(db, 0x0A312B0C, t); }},
      {"the settings, told again by the end of their batch", tarvik::kSettingsWriteFailed, every,
       [](CTKDatabase* db, const std::string& t) {
         if (plat::FAILED(db->BeginBatch())) return plat::E_UNEXPECTED;
         const plat::HRESULT saved = SaveSetting(db, t);
         (void)plat::TakeErrorCause(saved);  // the batch's end must tell it again
         const plat::HRESULT ended = db->EndBatch();
         return plat::FAILED(ended) ? ended : saved;
       }},
      {"an album, written by the end of its batch", tarvik::kSaveWriteFailed, every,
       [](CTKDatabase* db, const std::string& t) {
         if (plat::FAILED(db->BeginBatch())) return plat::E_UNEXPECTED;
         const plat::HRESULT saved = SaveAlbum(db, 0x0A312B0C, t);
         const plat::HRESULT ended = db->EndBatch();
         return plat::FAILED(saved) ? saved : ended;
       }},
      {"an album's picture", tarvik::kPictureWriteFailed, every, setPicture(0)},
      // Beside a write-protected catalog file the covers folder is still writable.
      {"an album's cover file", tarvik::kPictureFileFailed, {Made::kFullDisk, Made::kWriteError}, setPicture(1)},
      // A deletion that shrinks a bucket finds room on a full disk.
      {"a deletion", tarvik::kDeleteWriteFailed, {Made::kRefusedWrite, Made::kWriteError},
       [](CTKDatabase* db, const std::string&) { return db->DeleteRecord(0x0A312B0C); }},
  };
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  int tried = 0;
  for (const Cause& cause : causes) {
    for (const Save& save : saves) {
      if (std::find(save.under.begin(), save.under.end(), cause.made) == save.under.end()) continue;
      SCOPED_TRACE(std::string(save.what) + " under " + cause.what);
      const auto kind = cause.made == Made::kFullDisk ? vlmtest::SaveFault::Kind::kFullDisk
                                                      : vlmtest::SaveFault::Kind::kRefusedWrite;
      vlmtest::SaveFault fault(kind, env_.path("cause" + std::to_string(tried)));
      if (!fault.Usable()) continue;
      ++tried;
      const auto file = fault.CatalogPath();
      auto db = NewCatalog(file);
      ASSERT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "old"), plat::S_OK);
      ASSERT_EQ(SaveSetting(db.Get(), "old"), plat::S_OK);
      plat::SetErrorCause(save.answered, plat::E_FAIL);  // an earlier call's, never read
      plat::HRESULT hr = plat::S_OK;
      if (cause.made == Made::kWriteError) {
        const vlmtest::ScopedWriteFault failing(0, EIO);
        hr = save.run(db.Get(), "new" + big);
      } else {
        fault.Start(file);
        hr = save.run(db.Get(), "new" + big);
        fault.End();
      }
      // A file that refuses writing is read only: the save answers that itself.
      const plat::HRESULT expected = cause.made == Made::kRefusedWrite ? cause.named : save.answered;
      EXPECT_EQ(hr, expected) << std::hex << "answered 0x" << static_cast<unsigned>(hr) << ", not 0x"
                              << static_cast<unsigned>(expected);
      const plat::HRESULT named = plat::TakeErrorCause(hr);
      EXPECT_EQ(named, cause.named) << std::hex << "the error object names 0x" << static_cast<unsigned>(named)
                                    << ", not 0x" << static_cast<unsigned>(cause.named);
      db->Close(false);
    }
  }
  EXPECT_GT(tried, 0);
}

// The commit of a batch, in its outermost unlock, that fails answers the storage code, which names
// the cause itself: no error object of an earlier call speaks for it.
TEST_F(CatalogStoreTest, ABatchWhoseCommitFailsAnswersTheCauseItself) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  const struct {
    const char* what;
    int error;
    plat::HRESULT answered;
  } cases[] = {{"a full disk", ENOSPC, plat::STG_E_MEDIUMFULL}, {"a device that fails", EIO, plat::STG_E_WRITEFAULT}};
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveSetting(db.Get(), "old"), plat::S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(db->BeginBatch(), plat::S_OK);
    ASSERT_EQ(SaveSetting(db.Get(), c.what), plat::S_OK);
    plat::SetErrorCause(c.answered, plat::E_FAIL);  // an earlier call's, never read
    plat::HRESULT ended = plat::S_OK;
    {
      const vlmtest::ScopedWriteFault failing(0, c.error);
      ended = db->EndBatch();
    }
    EXPECT_EQ(ended, c.answered) << std::hex << "0x" << static_cast<unsigned>(ended);
    EXPECT_EQ(plat::TakeErrorCause(ended), c.answered);
    EXPECT_EQ(StoredSetting(OpenCatalog(file_, true).Get()), "old");
  }
}

TEST_F(CatalogStoreTest, CloseDropsEveryBatchLevel) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  EXPECT_EQ(db->LockLevel(), 2);
  EXPECT_EQ(db->Close(false), plat::S_OK);
  EXPECT_EQ(db->LockLevel(), 0);
  EXPECT_EQ(db->Close(false), plat::S_FALSE);
  // The file is free again for another object.
  auto other = OpenCatalog(file_);
  EXPECT_EQ(other->BeginBatch(), plat::S_OK);
  EXPECT_EQ(other->EndBatch(), plat::S_OK);
}

TEST_F(CatalogStoreTest, ReleasingAnObjectInsideABatchFreesTheFileMutex) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  auto mutexFreeElsewhere = [] {
    plat::DWORD wait = plat::WAIT_FAILED;
    std::thread([&] {
      plat::HANDLE mutex = plat::CreateMutex(tarvik::kCatalogMutexName, plat::FALSE);
      wait = plat::WaitForSingleObject(mutex, 0);
      if (wait == plat::WAIT_OBJECT_0) plat::ReleaseMutex(mutex);
      plat::CloseHandle(mutex);
    }).join();
    return wait == plat::WAIT_OBJECT_0;
  };
  EXPECT_FALSE(mutexFreeElsewhere());
  db.Reset();  // the client forgot both EndBatch calls
  EXPECT_TRUE(mutexFreeElsewhere());
}

TEST_F(CatalogStoreTest, DamagedSettingsStreamAnswersItsCode) {
  NewCatalog(file_);
  ReplaceStream(file_, u"", u"global", Le32Bytes(5) + Le32Bytes(0x11));  // five fields announced, none there
  auto db = OpenCatalog(file_);
  ComPtr<tarvik::ICatalogRecord> settings;
  EXPECT_EQ(db->GetSettingsRecord(settings.ReleaseAndGetAddressOf()), tarvik::kSettingsReadFailed);
  EXPECT_EQ(db->LockLevel(), 0);
}

TEST_F(CatalogStoreTest, KeepOpenHoldsTheFileUntilUnlocked) {
  NewCatalog(file_);
  auto db = CTKDatabase::Make();
  ASSERT_EQ(db->Open(file_.string(), false, true), plat::S_OK);
  EXPECT_EQ(db->LockLevel(), 1);
  EXPECT_NE(db->RootStorage(), nullptr);
  db->UnlockStorage();
  EXPECT_EQ(db->RootStorage(), nullptr);
}

TEST_F(CatalogStoreTest, SettingsRecordRoundTripsThroughTheGlobalStream) {
  auto db = NewCatalog(file_);
  ComPtr<tarvik::ICatalogRecord> settings;
  ASSERT_EQ(db->GetSettingsRecord(settings.ReleaseAndGetAddressOf()), plat::S_OK);
  plat::Variant value(static_cast<plat::LONG>(1234));
  ASSERT_EQ(settings->SetField(0xC663B5A5, 0, &value), plat::S_OK);
  ASSERT_EQ(settings->Save(), plat::S_OK);
  db->Close(false);
  // count 1, code, type 3, value: a record written by hand from its layout (rating stamps no date).
  EXPECT_EQ(DumpCatalog(file_).at("global"), Le32Bytes(1) + Le32Bytes(0xC663B5A5) + Le16Bytes(3) + Le32Bytes(1234));
  // Not a record change: the sequence stays.
  EXPECT_EQ(DumpCatalog(file_).at("root").substr(8, 4), Le32Bytes(1));
}

TEST_F(CatalogStoreTest, SyncLoginComesFromTheSettingsRecord) {
  auto db = NewCatalog(file_);
  EXPECT_EQ(db->GetSyncLogin(), nullptr);
  ComPtr<tarvik::ICatalogRecord> settings;
  ASSERT_EQ(db->GetSettingsRecord(settings.ReleaseAndGetAddressOf()), plat::S_OK);
  const std::string blob = Le32Bytes(256) + "\x05" + "alice" + "rest of the state";
  plat::Variant value(std::span<const plat::BYTE>(reinterpret_cast<const plat::BYTE*>(blob.data()), blob.size()));
  // The setting code of db_opts\sync_rec.
  std::uint32_t code = 0;
  for (char c : std::string("db_opts\\sync_rec")) code = code * 33 + static_cast<std::uint32_t>(c);
  ASSERT_EQ(settings->SetField(code, 0, &value), plat::S_OK);
  ASSERT_EQ(settings->Save(), plat::S_OK);
  ASSERT_NE(db->GetSyncLogin(), nullptr);
  EXPECT_STREQ(db->GetSyncLogin(), "alice");
}

}  // namespace
