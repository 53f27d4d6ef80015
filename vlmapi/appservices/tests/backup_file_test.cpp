// Backup files: the bytes written (against an independent writer of the layout), restoring them,
// what a failure leaves, damaged and hostile backups, the file's info, and the failure dialog.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "plat/bytes.h"
#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "plat/win32_errors.h"
#include "vlmapi/backup_file.h"
#include "vlmapi/database_chooser_dlg.h"
#include "vlmapi/error_text.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/restore_journal.h"
#include "vlmtest/child_process.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/folder_tree.h"
#include "vlmtest/other_user.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/time_scale.h"
#include "vlmtest/ui_support.h"
#include "vlmtest/write_fault.h"

namespace {

namespace fs = std::filesystem;
using plat::HRESULT;
using vlmtest::ReadFile;
using vlmtest::WriteFile;

constexpr HRESULT kEndOfFile = vlmimg::kArchiveEndOfFileResult;
constexpr HRESULT kInvalidData = vlmimg::kArchiveInvalidDataResult;
// The HRESULT forms answer a system error number wrapped, so that FAILED() holds for it.
constexpr HRESULT Win32(plat::LONG error) { return plat::HRESULT_FROM_WIN32(static_cast<plat::DWORD>(error)); }
constexpr HRESULT kBadName = Win32(plat::ERROR_BAD_PATHNAME);

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Builds backup bytes by the layout, on its own (short strings only), remembering where each
// section ends so that tests can cut there.
class BackupBytes {
 public:
  BackupBytes& Magic() { return Raw("Velmorin 6.0 Backup File"); }
  BackupBytes& U32(std::uint32_t v) {
    plat::AppendLe32(bytes_, v);
    return Mark();
  }
  BackupBytes& String(const std::string& s) {
    bytes_.push_back(static_cast<char>(s.size()));
    return Raw(s);
  }
  BackupBytes& Block(const std::string& data) {
    U32(static_cast<std::uint32_t>(data.size()));
    if (!data.empty()) {
      Raw(data.substr(0, data.size() / 2));  // a mark in the middle of the block too
      Raw(data.substr(data.size() / 2));
    }
    return *this;
  }
  BackupBytes& Cover(const std::string& name, const std::string& data) { return String("#FILE").String(name).Block(data); }
  BackupBytes& Meta(const std::string& catalogName, std::uint32_t version = 256) {
    String("#META").U32(version).String(catalogName);
    for (int i = 0; i < 6; ++i) String("");
    for (int i = 0; i < 6; ++i) U32(0);
    return *this;
  }
  BackupBytes& Raw(const std::string& s) {
    bytes_ += s;
    return Mark();
  }
  const std::string& bytes() const { return bytes_; }
  const std::vector<std::size_t>& marks() const { return marks_; }

 private:
  BackupBytes& Mark() {
    marks_.push_back(bytes_.size());
    return *this;
  }
  std::string bytes_;
  std::vector<std::size_t> marks_;
};

// The failure dialogs shown while it lives, each answered at once: their rows.
class ShownFailures {
 public:
  ShownFailures()
      : previous_(vlmapi::SetResultDetailsResponder([this](const vlmapi::ResultDetailsModel& model) {
          rows.push_back(model.Rows());
          return plat::IDCANCEL;
        })) {}
  ~ShownFailures() { vlmapi::SetResultDetailsResponder(previous_); }
  ShownFailures(const ShownFailures&) = delete;
  ShownFailures& operator=(const ShownFailures&) = delete;

  std::vector<std::vector<vlmapi::DetailRow>> rows;

 private:
  vlmapi::ResultDetailsResponder previous_;
};

class BackupTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    fs::create_directories(lib_);
    fs::create_directories(work_ / "out");
  }

  // The catalog and a covers folder as a user has them.
  void MakeExistingCatalog() {
    WriteFile(catalog_, "OLD CATALOG " + RandomBytes(3000, 1));
    WriteFile(covers_ / "old1.jpg", RandomBytes(500, 2));
    WriteFile(covers_ / "old2.JPG", RandomBytes(400, 3));
    WriteFile(covers_ / "notes.txt", "not a cover");
    WriteFile(covers_ / "sub" / "inner.jpg", "in a subfolder");
  }

  HRESULT Restore(const std::string& backupBytes) {
    WriteFile(backup_, backupBytes);
    return vlmapi::RestoreBackup(catalog_.c_str(), Covers().c_str(), backup_.c_str());
  }

  std::string Covers() const { return covers_.string() + "/"; }

  const fs::path work_ = env_.path("work");
  const fs::path lib_ = work_ / "lib";
  const fs::path catalog_ = lib_ / "cat.tkb";
  const fs::path covers_ = lib_ / "cat_covers";
  const fs::path backup_ = work_ / "out" / "b.vbk";
};

// ---- Writing ----

// The library's bytes equal those of an independent writer of the layout (a Python script).
TEST_F(BackupTest, WrittenBytesMatchAnIndependentWriter) {
  struct Case {
    const char* what;
    bool covers;
    // name, bytes ("<folder>" makes one, "<link>" followed by a path a link to that path)
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"no covers", false, {{"a.jpg", "AAAA"}}},
      {"covers of every kind", true,
       {{"a.jpg", RandomBytes(70000, 4)},  // more than one 64 KB block
        {"B.JPG", RandomBytes(300, 5)},
        {"skipped.png", "not a jpg"},
        {"folder.jpg", "<folder>"},
        {"long name " + std::string(241, 'x') + ".jpg", "long"}}},  // 255 bytes: the long string form
      {"a zero-length cover", true, {{"empty.jpg", ""}, {"one.jpg", "1"}}},
      {"links beside a cover", true,
       {{"cover.jpg", "C"}, {"to-cover.jpg", "<link>cover.jpg"}, {"to-catalog.jpg", "<link>../cat.tkb"}}},
      {"an empty covers folder", true, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(covers_);
    fs::create_directories(covers_);
    WriteFile(catalog_, RandomBytes(150000, 6));
    for (const auto& [name, bytes] : c.files) {
      if (bytes == "<folder>") {
        fs::create_directories(covers_ / name);
      } else if (bytes.rfind("<link>", 0) == 0) {
        fs::create_symlink(bytes.substr(6), covers_ / name);
      } else {
        WriteFile(covers_ / name, bytes);
      }
    }
    const fs::path golden = work_ / "golden.vbk";
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     (vlmtest::SourceDir() / "vlmapi/appservices/tests/backup_golden.py").string(),
                                     golden.string(), catalog_.string()};
    if (c.covers) argv.push_back(covers_.string());
    auto python = vlmtest::ChildProcess::Spawn(argv);
    ASSERT_EQ(python.Wait(), 0) << c.what << "\n" << python.output();

    ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), Covers().c_str(), backup_.c_str(), c.covers), plat::S_OK) << c.what;
    auto cmp = vlmtest::ChildProcess::Spawn({"cmp", golden.string(), backup_.string()});
    EXPECT_EQ(cmp.Wait(), 0) << c.what << ": " << cmp.output();
  }
}

// A backup stores the regular files of the covers folder, never what a link there points at: a
// link could otherwise carry any file the user can read into a backup that travels elsewhere.
TEST_F(BackupTest, LinksInTheCoversFolderAreNotFollowed) {
  WriteFile(catalog_, "CATALOG");
  WriteFile(covers_ / "real.jpg", "REAL");
  WriteFile(work_ / "secret.txt", "SECRET FROM OUTSIDE");
  fs::create_directories(work_ / "elsewhere");
  WriteFile(work_ / "elsewhere" / "inner.jpg", "INNER");
  fs::create_symlink(work_ / "secret.txt", covers_ / "outside.jpg");
  fs::create_symlink(covers_ / "real.jpg", covers_ / "twin.jpg");
  fs::create_symlink(work_ / "missing.jpg", covers_ / "dangling.jpg");
  fs::create_directory_symlink(work_ / "elsewhere", covers_ / "folder.jpg");
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), Covers().c_str(), backup_.c_str(), plat::TRUE), plat::S_OK);
  EXPECT_EQ(ReadFile(backup_),
            BackupBytes().Magic().Block("CATALOG").Cover("real.jpg", "REAL").String("#END").Meta("cat.tkb").bytes());
  EXPECT_TRUE(fs::is_symlink(covers_ / "outside.jpg")) << "the links themselves stay as they were";
  EXPECT_EQ(ReadFile(work_ / "secret.txt"), "SECRET FROM OUTSIDE");
}

TEST_F(BackupTest, CoversAreLeftOutWithoutAFolderOrWhenNotAsked) {
  WriteFile(catalog_, "C");
  WriteFile(covers_ / "a.jpg", "A");
  const std::string incr = BackupBytes().Magic().Block("C").String("#INCR").Meta("cat.tkb").bytes();
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), nullptr, backup_.c_str(), plat::TRUE), plat::S_OK);
  EXPECT_EQ(ReadFile(backup_), incr) << "no folder";
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), Covers().c_str(), backup_.c_str(), plat::FALSE), plat::S_OK);
  EXPECT_EQ(ReadFile(backup_), incr) << "covers not asked for";
}

TEST_F(BackupTest, AFailedWriteLeavesNoBackupAndKeepsAnOldOne) {
  WriteFile(catalog_, "CATALOG");
  fs::create_hard_link(catalog_, work_ / "out" / "linked.tkb");
  struct Case {
    const char* what;
    fs::path catalog;
    fs::path backup;
    HRESULT expected;
    int failingWrites = 0;  // the errno of every write of the backup, from its first one
  } cases[] = {
      {"missing catalog", lib_ / "missing.tkb", backup_, Win32(plat::ERROR_FILE_NOT_FOUND)},
      {"folder of the backup missing", catalog_, work_ / "nowhere" / "b.vbk", Win32(plat::ERROR_PATH_NOT_FOUND)},
      {"backup path is the catalog", catalog_, catalog_, Win32(plat::ERROR_SHARING_VIOLATION)},
      {"backup path is the catalog by another name", catalog_, lib_ / "." / "cat.tkb", Win32(plat::ERROR_SHARING_VIOLATION)},
      {"backup path is a hard link of the catalog", catalog_, work_ / "out" / "linked.tkb",
       Win32(plat::ERROR_SHARING_VIOLATION)},
      {"catalog is a folder", lib_, backup_, Win32(plat::ERROR_ACCESS_DENIED)},
      {"a cover that a writer holds, after the catalog went in", catalog_, backup_, Win32(plat::ERROR_SHARING_VIOLATION)},
      // The failure dialog's text names the cause of a failed write.
      {"a full disk", catalog_, backup_, Win32(plat::ERROR_DISK_FULL), ENOSPC},
      {"a device that fails", catalog_, backup_, Win32(plat::ERROR_IO_DEVICE), EIO},
  };
  // A writer holds the cover exclusively, as the engine holds a file it writes.
  WriteFile(covers_ / "busy.jpg", "busy");
  const int busy = ::open((covers_ / "busy.jpg").c_str(), O_RDWR);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  for (const Case& c : cases) {
    WriteFile(backup_, "OLD BACKUP");
    const auto before = vlmtest::FolderTree(work_);
    HRESULT written = plat::S_OK;
    if (c.failingWrites) {
      const vlmtest::ScopedWriteFault failing(0, c.failingWrites);
      written = vlmapi::WriteBackup(c.catalog.c_str(), Covers().c_str(), c.backup.c_str(), plat::TRUE);
    } else {
      written = vlmapi::WriteBackup(c.catalog.c_str(), Covers().c_str(), c.backup.c_str(), plat::TRUE);
    }
    EXPECT_EQ(written, c.expected) << c.what;
    EXPECT_TRUE(plat::FAILED(written)) << c.what;
    EXPECT_EQ(vlmtest::FolderTree(work_), before) << c.what << ": files changed or a partial backup stayed";
  }
  ::close(busy);
}

TEST_F(BackupTest, EmptyPathsAreRefused) {
  EXPECT_EQ(vlmapi::WriteBackup(nullptr, nullptr, backup_.c_str(), plat::FALSE), plat::E_INVALIDARG);
  EXPECT_EQ(vlmapi::WriteBackup("", nullptr, backup_.c_str(), plat::FALSE), plat::E_INVALIDARG);
  EXPECT_EQ(vlmapi::WriteBackup(catalog_.c_str(), nullptr, "", plat::FALSE), plat::E_INVALIDARG);
  EXPECT_EQ(vlmapi::RestoreBackup("", nullptr, backup_.c_str()), plat::E_INVALIDARG);
  EXPECT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), nullptr, nullptr), plat::E_INVALIDARG);
  EXPECT_FALSE(vlmapi::WriteBackupFile(nullptr, nullptr, backup_.c_str(), plat::FALSE));
  EXPECT_FALSE(vlmapi::RestoreBackupFile(nullptr, nullptr, backup_.c_str()));
}

// ---- Restoring ----

TEST_F(BackupTest, ARestoreGivesBackTheCatalogAndExactlyTheBackupsCovers) {
  MakeExistingCatalog();
  WriteFile(covers_ / "a.jpg", "old a");
  const std::string catalog = RandomBytes(200000, 7);
  const std::string a = RandomBytes(70000, 8);
  const std::string bytes = BackupBytes()
                                .Magic()
                                .Block(catalog)
                                .Cover("a.jpg", a)
                                .Cover("empty.jpg", "")
                                .Cover("Twice.jpg", "first")
                                .Cover("Twice.jpg", "second")
                                .String("#END")
                                .Meta("cat.tkb")
                                .bytes();
  ASSERT_EQ(Restore(bytes), plat::S_OK);
  EXPECT_EQ(ReadFile(catalog_), catalog);
  const std::map<std::string, std::string> expected = {
      {"a.jpg", a},           {"empty.jpg", ""},          {"Twice.jpg", "second"}, {"notes.txt", "not a cover"},
      {"sub", "<folder>"},    {"sub/inner.jpg", "in a subfolder"},
  };
  EXPECT_EQ(vlmtest::FolderTree(covers_), expected);
  std::map<std::string, std::string> libExpected = {{"cat.tkb", catalog}, {"cat_covers", "<folder>"}};
  for (const auto& [name, data] : expected) libExpected["cat_covers/" + name] = data;
  EXPECT_EQ(vlmtest::FolderTree(lib_), libExpected) << "no side file, staging or trash folder stays";
}

TEST_F(BackupTest, ABackupWithoutCoversLeavesTheCoversFolderAlone) {
  MakeExistingCatalog();
  const auto coversBefore = vlmtest::FolderTree(covers_);
  ASSERT_EQ(Restore(BackupBytes().Magic().Block("NEW").String("#INCR").Meta("x.tkb").bytes()), plat::S_OK);
  EXPECT_EQ(ReadFile(catalog_), "NEW");
  EXPECT_EQ(vlmtest::FolderTree(covers_), coversBefore);
}

// A file of the user's that merely has the name of a restore's mark is no mark: a restore carries it
// into the new covers folder like any other file that is no cover, and removes no such file.
TEST_F(BackupTest, AUsersFileNamedLikeARestoresMarkIsKept) {
  MakeExistingCatalog();
  WriteFile(covers_ / ".k33p1t.restore-mark", "the user's own notes");
  ASSERT_EQ(Restore(BackupBytes().Magic().Block("NEW").String("#FILE").String("a.jpg").Block("A").String("#END").Meta("x.tkb").bytes()),
            plat::S_OK);
  EXPECT_EQ(ReadFile(catalog_), "NEW");
  EXPECT_EQ(ReadFile(covers_ / "a.jpg"), "A");
  EXPECT_EQ(ReadFile(covers_ / ".k33p1t.restore-mark"), "the user's own notes");
}

TEST_F(BackupTest, RestoringMakesWhatIsMissingAndKeepsOldSideNames) {
  struct Case {
    const char* what;
    bool catalogBefore;
    bool coversBefore;
    bool oldSideFile;
    std::string backup;
    bool coversAfter;
  } cases[] = {
      {"nothing there before", false, false, false,
       BackupBytes().Magic().Block("NEW").Cover("c.jpg", "C").String("#END").bytes(), true},
      {"a backup without a meta record", true, true, false,
       BackupBytes().Magic().Block("NEW").Cover("c.jpg", "C").String("#END").bytes(), true},
      {"a side name already taken", true, true, true,
       BackupBytes().Magic().Block("NEW").Cover("c.jpg", "C").String("#END").Meta("cat.tkb").bytes(), true},
      {"covers section without covers empties the folder of covers", true, true, false,
       BackupBytes().Magic().Block("NEW").String("#END").Meta("cat.tkb").bytes(), false},
  };
  for (const Case& c : cases) {
    fs::remove_all(lib_);
    fs::create_directories(lib_);
    if (c.catalogBefore) WriteFile(catalog_, "OLD");
    if (c.coversBefore) WriteFile(covers_ / "old.jpg", "old");
    if (c.oldSideFile) WriteFile(lib_ / "cat.tkb.1", "SIDE");
    ASSERT_EQ(Restore(c.backup), plat::S_OK) << c.what;
    EXPECT_EQ(ReadFile(catalog_), "NEW") << c.what;
    EXPECT_FALSE(fs::exists(covers_ / "old.jpg")) << c.what;
    EXPECT_EQ(fs::exists(covers_ / "c.jpg"), c.coversAfter) << c.what;
    EXPECT_FALSE(fs::exists(lib_ / "cat.tkb.2")) << c.what;
    if (c.oldSideFile) {
      EXPECT_EQ(ReadFile(lib_ / "cat.tkb.1"), "SIDE") << c.what;
    }
  }
}

TEST_F(BackupTest, WhatIsWrittenIsWhatIsRestored) {
  MakeExistingCatalog();
  const std::string catalog = RandomBytes(300000, 9);
  WriteFile(catalog_, catalog);
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), Covers().c_str(), backup_.c_str(), plat::TRUE), plat::S_OK);
  const fs::path other = work_ / "restored" / "again.tkb";
  fs::create_directories(other.parent_path());
  ASSERT_EQ(vlmapi::RestoreBackup(other.c_str(), (work_ / "restored" / "again_covers/").c_str(), backup_.c_str()),
            plat::S_OK);
  EXPECT_EQ(ReadFile(other), catalog);
  EXPECT_EQ(ReadFile(work_ / "restored" / "again_covers" / "old1.jpg"), ReadFile(covers_ / "old1.jpg"));
  EXPECT_EQ(ReadFile(work_ / "restored" / "again_covers" / "old2.JPG"), ReadFile(covers_ / "old2.JPG"));
  EXPECT_FALSE(fs::exists(work_ / "restored" / "again_covers" / "notes.txt"));
}

// A file name may have up to 255 bytes: a backup written to such a name, and restored to a catalog
// of such a name, goes through working files whose names still fit, and none is left behind.
TEST_F(BackupTest, BackupsAndCatalogsWithNamesOfUpTo255BytesAreWrittenAndRestored) {
  MakeExistingCatalog();
  const std::string catalog = ReadFile(catalog_);
  for (const std::size_t length : {200u, 248u, 255u}) {
    const fs::path folder = work_ / ("long" + std::to_string(length));
    fs::create_directories(folder);
    const std::string backupName = std::string(length - 4, 'b') + ".vbk";
    const std::string catalogName = std::string(length - 4, 'c') + ".tkb";
    ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), Covers().c_str(), (folder / backupName).c_str(), plat::TRUE),
              plat::S_OK)
        << length;
    ASSERT_EQ(vlmapi::RestoreBackup((folder / catalogName).c_str(), (folder / "covers/").c_str(),
                                    (folder / backupName).c_str()),
              plat::S_OK)
        << length;
    EXPECT_EQ(ReadFile(folder / catalogName), catalog) << length;
    EXPECT_EQ(ReadFile(folder / "covers" / "old1.jpg"), ReadFile(covers_ / "old1.jpg")) << length;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{backupName, catalogName, "covers"})) << length;
  }
}

// A catalog whose name leaves no room for "<stem>_covers" (253 to 255 bytes) can have no covers
// folder: a backup's covers restored onto it are kept in its records, as storing a cover into
// such a catalog keeps it, and the rest of the catalog is restored as it was. A cover in the
// record before (a thumbnail beside its file) gives way to the whole picture.
class BackupCoversInRecordTest : public apitest::CatalogTest {};

TEST_F(BackupCoversInRecordTest, ARestoreOntoACatalogWhoseCoversFolderCannotExistKeepsTheCoversInTheRecords) {
  constexpr plat::DWORD kFirst = 0x0A300001, kSecond = 0x0B400002;
  const std::string first = RandomBytes(9000, 21), second = RandomBytes(7000, 22), band = RandomBytes(3000, 23);
  auto setPicture = [](tarvik::ICatalogDatabase* db, plat::DWORD id, const plat::WCHAR* name, plat::DWORD flags,
                       const std::string& bytes) {
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    ASSERT_EQ(record->SetPicture(name, flags, reinterpret_cast<const plat::BYTE*>(bytes.data()),
                                 static_cast<plat::ULONG>(bytes.size())),
              plat::S_OK);
  };
  {
    auto db = NewCatalog("source.tkb");
    ASSERT_TRUE(db);
    for (const plat::DWORD id : {kFirst, kSecond}) {
      plat::ComPtr<tarvik::ICatalogRecord> record;
      ASSERT_EQ(db->CreateRecord(2, id, record.ReleaseAndGetAddressOf()), plat::S_OK);
      const plat::Variant title(std::string_view(id == kFirst ? "First" : "Second"));
      ASSERT_EQ(record->SetField(apitest::kTitleCode, 0, &title), plat::S_OK);
      ASSERT_EQ(record->Save(), plat::S_OK);
    }
    setPicture(db.Get(), kFirst, u"cover", 1, first);
    setPicture(db.Get(), kFirst, u"bandpic0", 1, band);
    setPicture(db.Get(), kSecond, u"cover", 1, second);
    setPicture(db.Get(), kSecond, u"cover", 0, "THUMBNAIL");
    if (HasFatalFailure()) return;
    ASSERT_EQ(db->Close(), plat::S_OK);
  }
  const fs::path backup = env_.path("with covers.vbk");
  ASSERT_EQ(vlmapi::WriteBackup(env_.path("source.tkb").c_str(), (env_.path("source_covers").string() + "/").c_str(),
                                backup.c_str(), plat::TRUE),
            plat::S_OK);
  for (const std::size_t length : {253u, 255u}) {
    const fs::path folder = env_.path("long" + std::to_string(length));
    fs::create_directories(folder);
    const fs::path catalog = folder / (std::string(length - 4, 'c') + ".tkb");
    const std::string covers = vlmapi::CoversFolderFor(catalog.string());
    ASSERT_EQ(vlmapi::RestoreBackup(catalog.c_str(), covers.c_str(), backup.c_str()), plat::S_OK) << length;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename());
    EXPECT_EQ(left, std::set<std::string>{catalog.filename()}) << length << ": nothing else is left beside it";

    auto db = NewDatabaseObject();
    ASSERT_EQ(db->Open(Wide(catalog.string()).c_str(), plat::TRUE), plat::S_OK) << length;
    auto read = [&](plat::DWORD id, const plat::WCHAR* name, plat::DWORD flags) {
      plat::ComPtr<tarvik::ICatalogRecord> record;
      if (db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK) return std::string("<no record>");
      plat::ULONG size = 0;
      plat::BYTE* bytes = nullptr;
      if (plat::FAILED(record->GetPicture(name, flags, &size, &bytes)) || !bytes) return std::string("<none>");
      std::string out(reinterpret_cast<const char*>(bytes), size);
      plat::CoTaskMemFree(bytes);
      return out;
    };
    auto title = [&](plat::DWORD id) {
      plat::ComPtr<tarvik::ICatalogRecord> record;
      plat::Variant value;
      if (db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK ||
          plat::FAILED(record->GetField(apitest::kTitleCode, 0, &value)))
        return std::string("<none>");
      return value.ToUtf8();
    };
    EXPECT_EQ(title(kFirst), "First") << length;
    EXPECT_EQ(title(kSecond), "Second") << length;
    for (const plat::DWORD flags : {0u, 2u}) {
      EXPECT_EQ(read(kFirst, u"cover", flags), first) << length << ", flags " << flags;
      EXPECT_EQ(read(kFirst, u"bandpic0", flags), band) << length << ", flags " << flags;
      EXPECT_EQ(read(kSecond, u"cover", flags), second) << length << ", flags " << flags << ": not the thumbnail";
    }
    db->Close();

    // A backup that ends inside a cover fails and leaves the restored catalog as it was.
    const std::string whole = ReadFile(backup), before = ReadFile(catalog);
    const fs::path cut = env_.path("cut.vbk");
    WriteFile(cut, whole.substr(0, whole.size() - 3000));
    EXPECT_NE(vlmapi::RestoreBackup(catalog.c_str(), covers.c_str(), cut.c_str()), plat::S_OK) << length;
    EXPECT_EQ(ReadFile(catalog), before) << length;
    left.clear();
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename());
    EXPECT_EQ(left, std::set<std::string>{catalog.filename()}) << length << ": a failed restore leaves nothing";
  }
}

// Every damaged or hostile backup fails with a clear code and leaves every file as it was: the
// catalog byte for byte, the covers folder, and nothing new anywhere (no side file, no staging).
TEST_F(BackupTest, ABadBackupFailsAndLeavesEverythingAsItWas) {
  const std::string goodCatalog = RandomBytes(1000, 10);
  struct Case {
    const char* what;
    std::string bytes;
    HRESULT expected;
  } cases[] = {
      {"an empty file", "", kEndOfFile},
      {"not a backup", "Velmorin 5.0 Backup File and more bytes", kInvalidData},
      {"a catalog length past the end", BackupBytes().Magic().U32(0xFFFFFF00).Raw("abc").bytes(), kEndOfFile},
      {"a cover length past the end",
       BackupBytes().Magic().Block(goodCatalog).String("#FILE").String("x.jpg").U32(0x7FFFFFFF).Raw("xy").bytes(),
       kEndOfFile},
      {"a name string longer than the rest",
       BackupBytes().Magic().Block(goodCatalog).String("#FILE").Raw("\xF0short").bytes(), kEndOfFile},
      {"an unknown entry", BackupBytes().Magic().Block(goodCatalog).String("#FOLDER").bytes(), kInvalidData},
      {"a cover name climbing out", BackupBytes().Magic().Block(goodCatalog).Cover("../evil.jpg", "E").bytes(), kBadName},
      {"a cover name with a folder", BackupBytes().Magic().Block(goodCatalog).Cover("sub/x.jpg", "E").bytes(), kBadName},
      {"an absolute cover name", BackupBytes().Magic().Block(goodCatalog).Cover("/tmp/abs.jpg", "E").bytes(), kBadName},
      {"a backslash in a name", BackupBytes().Magic().Block(goodCatalog).Cover("..\\evil.jpg", "E").bytes(), kBadName},
      {"a drive prefix", BackupBytes().Magic().Block(goodCatalog).Cover("C:evil.jpg", "E").bytes(), kBadName},
      {"an empty name", BackupBytes().Magic().Block(goodCatalog).Cover("", "E").bytes(), kBadName},
      {"a dot", BackupBytes().Magic().Block(goodCatalog).Cover(".", "E").bytes(), kBadName},
      {"two dots", BackupBytes().Magic().Block(goodCatalog).Cover("..", "E").bytes(), kBadName},
      {"a NUL inside a name", BackupBytes().Magic().Block(goodCatalog).Cover(std::string("a\0b.jpg", 7), "E").bytes(),
       kBadName},
      {"a bad name after a good cover",
       BackupBytes().Magic().Block(goodCatalog).Cover("good.jpg", "G").Cover("../evil.jpg", "E").String("#END").bytes(),
       kBadName},
      {"a restored cover where a folder is",
       BackupBytes().Magic().Block(goodCatalog).Cover("sub", "S").String("#END").bytes(), Win32(plat::ERROR_ACCESS_DENIED)},
  };
  for (bool catalogThere : {true, false}) {
    for (const Case& c : cases) {
      fs::remove_all(lib_);
      fs::create_directories(lib_);
      MakeExistingCatalog();
      if (!catalogThere) fs::remove(catalog_);
      const auto before = vlmtest::FolderTree(work_ / "lib");
      const HRESULT restored = Restore(c.bytes);
      EXPECT_EQ(restored, c.expected) << c.what;
      EXPECT_TRUE(plat::FAILED(restored)) << c.what;
      EXPECT_EQ(vlmtest::FolderTree(work_ / "lib"), before) << c.what << (catalogThere ? "" : " (no catalog before)");
      EXPECT_FALSE(fs::exists(work_ / "evil.jpg")) << c.what;
    }
  }
}

// A backup cut anywhere before its covers section ends fails cleanly; cut inside the meta record
// it still restores (the meta record only names the catalog).
TEST_F(BackupTest, ABackupCutAtAnySectionBoundaryFailsCleanly) {
  BackupBytes full;
  full.Magic().Block(RandomBytes(5000, 11)).Cover("a.jpg", RandomBytes(3000, 12)).Cover("z.jpg", "");
  const std::size_t coversEnd = full.String("#END").bytes().size();
  full.Meta("cat.tkb");
  std::vector<std::size_t> cuts = full.marks();
  cuts.push_back(10);  // inside the magic
  cuts.push_back(26);  // inside the catalog's length
  for (std::size_t cut : cuts) {
    fs::remove_all(lib_);
    fs::create_directories(lib_);
    MakeExistingCatalog();
    const auto before = vlmtest::FolderTree(lib_);
    const HRESULT result = Restore(full.bytes().substr(0, cut));
    if (cut < coversEnd) {
      EXPECT_EQ(result, kEndOfFile) << "cut at " << cut;
      EXPECT_EQ(vlmtest::FolderTree(lib_), before) << "cut at " << cut;
    } else {
      EXPECT_EQ(result, plat::S_OK) << "cut at " << cut;
    }
  }
}

TEST_F(BackupTest, RestoringABackupOntoItselfIsRefused) {
  const std::string bytes = BackupBytes().Magic().Block("NEW").String("#INCR").bytes();
  WriteFile(catalog_, bytes);
  EXPECT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), Covers().c_str(), catalog_.c_str()),
            Win32(plat::ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadFile(catalog_), bytes);
}

// ---- A restore that stops part way ----

// <catalog> <covers folder> <backup> <kill at write k, -1 to count>: a restore, killed at its
// write k (removals of files and folders count as writes); "writes <n> syncfs <m>" when it ran to
// its end, m the number of its last syncfs (-1: none).
VLMTEST_CHILD_ROLE(restore_killed_at_write) {
  const long k = std::stol(args.at(3));
  if (k < 0) vlmtest::WriteFault::Count(true);
  else vlmtest::WriteFault::KillAt(k, true);
  const HRESULT restored = vlmapi::RestoreBackup(args.at(0).c_str(), args.at(1).c_str(), args.at(2).c_str());
  const long writes = vlmtest::WriteFault::Seen();
  const long syncAt = vlmtest::WriteFault::LastCallOf("syncfs");
  vlmtest::WriteFault::Off();
  std::printf("writes %ld syncfs %ld\n", writes, syncAt);
  std::fflush(stdout);
  return restored == plat::S_OK ? 0 : 3;
}

// The threads of this process.
int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Reads from `fd` until a whole line is there (its end dropped); false at its end, on a failure or
// when nothing comes for `timeoutMs` (-1: no limit).
bool ReadLine(int fd, std::string* line, int timeoutMs) {
  line->clear();
  char c = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// <channel> <catalog> <covers folder> <backup> <log>: restores on request, each in a process of its
// own forked from this one and killed at its write k (removals of files and folders count as
// writes). This process has loaded the program and done nothing else (no lock, no catalog, no
// other thread), so each fork starts as a fresh start of the program would, without loading its
// libraries anew: that loading is most of what a fresh start costs. A request on the channel (a
// descriptor) is a line "<k>" (-1: count the writes, kill at none), its answer a line
// "<exit code, or 128 + signal> <the writes counted, -1 when killed>". What a restore prints goes
// to the log, made anew for each.
VLMTEST_CHILD_ROLE(restores_on_request) {
  if (ThreadCount() != 1) return 5;  // a fork would copy the state of a lock another thread holds
  const int channel = std::stoi(args.at(0));
  std::string request;
  // The requests end with the channel, when the test is done with it or has died.
  while (ReadLine(channel, &request, -1)) {
    const long k = std::stol(request);
    int counted[2];
    if (::pipe2(counted, O_CLOEXEC) != 0) return 6;
    const pid_t pid = ::fork();
    if (pid < 0) return 7;
    if (pid == 0) {
      const int log = ::open(args.at(4).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      if (k < 0) vlmtest::WriteFault::Count(true);
      else vlmtest::WriteFault::KillAt(k, true);
      const HRESULT restored = vlmapi::RestoreBackup(args.at(1).c_str(), args.at(2).c_str(), args.at(3).c_str());
      const long writes = vlmtest::WriteFault::Seen();
      vlmtest::WriteFault::Off();
      ::dprintf(counted[1], "%ld", writes);
      ::_exit(restored == plat::S_OK ? 0 : 3);
    }
    ::close(counted[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return 8;
    }
    char writes[32] = {};
    const ssize_t n = ::read(counted[0], writes, sizeof writes - 1);
    ::close(counted[0]);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::string answer = std::to_string(code) + " " + (n > 0 ? writes : "-1") + "\n";
    if (::write(channel, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return 9;
  }
  return 0;
}

// <catalog> <covers folder> <backup>: a restore by the user "nobody" (this process starts as root);
// exit 0 when it answers S_OK, else 3 and the code.
VLMTEST_CHILD_ROLE(restore_as_nobody) {
  if (!vlmtest::BecomeNobody()) return 4;
  const HRESULT restored = vlmapi::RestoreBackup(args.at(0).c_str(), args.at(1).c_str(), args.at(2).c_str());
  std::printf("restored %08x\n", static_cast<unsigned>(restored));
  std::fflush(stdout);
  return restored == plat::S_OK ? 0 : 3;
}

// A catalog with albums and a covers folder as a user has them (covers of albums, a cover of no
// album, a note, a sub-folder), and a backup of another catalog with other albums and covers,
// one of them under the name of an old one.
class RestoreStopTest : public apitest::CatalogTest {
 protected:
  struct Side {
    std::string albums;                         // as a fresh database object reads them
    std::map<std::string, std::string> covers;  // the covers folder, as Snapshot gives it
  };

  void SetUp() override {
    apitest::CatalogTest::SetUp();
    if (HasFatalFailure()) return;
    MakeCatalog("old.tkb", {{0x0B000001, "Old One"}, {0x0B000002, "Old Two"}});
    MakeCatalog("source.tkb", {{0x0A000001, "Restored One"}, {0x0A000002, "Restored Two"}, {0x0A000003, "Three"}});
    if (HasFatalFailure()) return;
    oldCatalog_ = ReadFile(env_.path("old.tkb"));
    old_.albums = Albums(env_.path("old.tkb"));
    restored_.albums = Albums(env_.path("source.tkb"));
    old_.covers = {{"0b000001.jpg", RandomBytes(3000, 31)}, {"0b000002.jpg", RandomBytes(2000, 32)},
                   {"Loose.JPG", RandomBytes(900, 33)},     {"notes.txt", "not a cover"},
                   {"sub", "<folder>"},                     {"sub/inner.jpg", "in a subfolder"}};
    const fs::path sourceCovers = env_.path("source_covers");
    const std::map<std::string, std::string> backupCovers = {{"0a000001.jpg", RandomBytes(2500, 34)},
                                                             {"0a000002.jpg", RandomBytes(1800, 35)},
                                                             {"bandpic00a000001.jpg", RandomBytes(700, 36)},
                                                             {"0b000001.jpg", RandomBytes(1200, 37)}};
    for (const auto& [name, bytes] : backupCovers) WriteFile(sourceCovers / name, bytes);
    ASSERT_EQ(vlmapi::WriteBackup(env_.path("source.tkb").c_str(), (sourceCovers.string() + "/").c_str(),
                                  backup_.c_str(), plat::TRUE),
              plat::S_OK);
    restored_.covers = backupCovers;
    for (const char* kept : {"notes.txt", "sub", "sub/inner.jpg"}) restored_.covers[kept] = old_.covers[kept];
    ASSERT_NE(old_.albums, restored_.albums);
  }

  void MakeCatalog(const std::string& name, const std::vector<std::pair<plat::DWORD, std::string>>& albums) {
    auto db = NewCatalog(name);
    ASSERT_TRUE(db);
    for (const auto& [id, title] : albums) {
      plat::ComPtr<tarvik::ICatalogRecord> record;
      ASSERT_EQ(db->CreateRecord(2, id, record.ReleaseAndGetAddressOf()), plat::S_OK);
      const plat::Variant value{std::string_view(title)};
      ASSERT_EQ(record->SetField(apitest::kTitleCode, 0, &value), plat::S_OK);
      ASSERT_EQ(record->Save(), plat::S_OK);
    }
    ASSERT_EQ(db->Close(), plat::S_OK);
  }

  // "<id> <title>; " for every album a new database object finds when it opens the catalog (and
  // so settles what a restore left); what went wrong when it does not open.
  std::string Albums(const fs::path& catalog) {
    auto db = NewDatabaseObject();
    if (!db) return "<no database object>";
    const HRESULT opened = db->Open(Wide(catalog.string()).c_str(), plat::FALSE);
    if (opened != plat::S_OK) return "<the catalog does not open: " + std::to_string(static_cast<plat::DWORD>(opened)) + ">";
    std::vector<plat::DWORD> ids(64);
    plat::DWORD count = 0;
    std::string out;
    if (db->ListIds(2, plat::TRUE, static_cast<plat::DWORD>(ids.size()), ids.data(), &count) != plat::S_OK) {
      out = "<no album list>";
    }
    ids.resize(std::min<std::size_t>(count, ids.size()));
    std::sort(ids.begin(), ids.end());
    for (const plat::DWORD id : ids) {
      plat::ComPtr<tarvik::ICatalogRecord> record;
      plat::Variant title;
      if (db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK ||
          plat::FAILED(record->GetField(apitest::kTitleCode, 0, &title))) {
        out += "<unreadable " + std::to_string(id) + ">; ";
        continue;
      }
      out += std::to_string(id) + " " + title.ToUtf8() + "; ";
    }
    db->Close();
    return out;
  }

  // The layout where the covers folder is a link to a folder out of the catalog's (the art kept
  // apart), both in one tree `top` that may be moved.
  void UseLinkedCovers(const fs::path& top) {
    lib_ = top / "lib";
    catalog_ = lib_ / "cat.tkb";
    covers_ = lib_ / "cat_covers";
    art_ = top / "art" / "covers";
  }

  // The user's catalog and covers folder as they were before any restore.
  void PutOldSideBack() {
    if (!art_.empty()) {
      fs::create_directories(lib_);
      fs::create_directories(art_);
      for (const auto& entry : fs::directory_iterator(art_.parent_path())) {
        if (entry.path() != art_) fs::remove_all(entry.path());
      }
      if (!fs::is_symlink(covers_)) fs::create_directory_symlink("../art/covers", covers_);
    }
    fs::create_directories(covers_);
    // The covers folder itself stays (it may be a file system of its own); what is in it goes.
    for (const auto& entry : fs::directory_iterator(lib_)) {
      if (entry.path() != covers_) fs::remove_all(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(covers_)) fs::remove_all(entry.path());
    WriteFile(catalog_, oldCatalog_);
    for (const auto& [name, bytes] : old_.covers) {
      if (bytes == "<folder>") fs::create_directories(covers_ / name);
      else WriteFile(covers_ / name, bytes);
    }
  }

  // A restore in a child process, killed at its write k (-1: not killed): its exit code and its
  // count of writes (when it ran to its end), and in *syncAt the number of its syncfs.
  std::pair<int, long> RestoreInChild(long k, long* syncAt = nullptr) {
    auto child = vlmtest::ChildProcess::SpawnRole(
        "restore_killed_at_write", {catalog_.string(), covers_.string() + "/", backup_.string(), std::to_string(k)});
    const int code = child.Wait();
    long writes = -1, sync = -1;
    const std::size_t at = child.output().find("writes ");
    if (at != std::string::npos) std::sscanf(child.output().c_str() + at, "writes %ld syncfs %ld", &writes, &sync);
    if (syncAt) *syncAt = sync;
    if (code != 0 && code != 128 + SIGKILL) ADD_FAILURE() << "write " << k << ": exit " << code << "\n" << child.output();
    return {code, writes};
  }

  // Restores of the catalog in processes of their own, each killed at the write asked for: forked
  // on request by one process of this program started for them (restores_on_request).
  class KilledRestores {
   public:
    KilledRestores(const fs::path& catalog, const fs::path& covers, const fs::path& backup, fs::path log)
        : log_(std::move(log)) {
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
      ::fcntl(ends[1], F_SETFD, 0);  // the other process's end stays open through its start
      server_.emplace(vlmtest::ChildProcess::SpawnRole(
          "restores_on_request",
          {std::to_string(ends[1]), catalog.string(), covers.string() + "/", backup.string(), log_.string()}));
      ::close(ends[1]);
      channel_ = ends[0];
    }
    ~KilledRestores() {
      if (channel_ >= 0) ::close(channel_);  // the end of the requests: the other process ends
      if (server_) server_->Wait();
    }
    KilledRestores(const KilledRestores&) = delete;
    KilledRestores& operator=(const KilledRestores&) = delete;

    // A restore killed at its write k (-1: not killed): its exit code, or 128 + the signal, and
    // its count of writes when it ran to its end.
    std::pair<int, long> Run(long k) {
      const std::string request = std::to_string(k) + "\n";
      std::string answer;
      int code = -1;
      long writes = -1;
      const bool answered = channel_ >= 0 && ::send(channel_, request.data(), request.size(), MSG_NOSIGNAL) >= 0 &&
                            ReadLine(channel_, &answer, vlmtest::ScaledMs(30000)) &&
                            std::sscanf(answer.c_str(), "%d %ld", &code, &writes) == 2;
      if (!answered) {
        // The other process is gone or stuck: what it said.
        ::close(std::exchange(channel_, -1));
        if (server_) server_->Wait(vlmtest::ScaledMs(5000));
        ADD_FAILURE() << "write " << k << ": no answer from the restoring process\n"
                      << (server_ ? server_->output() : std::string("it did not start"));
        return {-1, -1};
      }
      if (code != 0 && code != 128 + SIGKILL) {
        ADD_FAILURE() << "write " << k << ": exit " << code << "\n" << ReadFile(log_);
      }
      return {code, writes};
    }

   private:
    fs::path log_;
    int channel_ = -1;
    std::optional<vlmtest::ChildProcess> server_;
  };

  // Whatever is beside the catalog and its covers folder (and the folder a link there names):
  // nothing a restore works with may stay.
  std::set<std::string> Beside() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(lib_)) names.insert(entry.path().filename());
    names.erase("cat.tkb");
    names.erase("cat_covers");
    if (!art_.empty()) {
      for (const auto& entry : fs::directory_iterator(art_.parent_path())) names.insert("art/" + entry.path().filename().string());
      names.erase("art/covers");
    }
    return names;
  }

  // Restores killed at each of their writes in turn, each followed by the next restore or an open
  // of the catalog (in turn), after `moveTo` (when given) took the whole tree `top` elsewhere.
  void KillAtEveryWrite(const fs::path& top = {}, const fs::path& moveTo = {}) {
    ASSERT_TRUE(vlmtest::WriteFault::Active());
    PutOldSideBack();
    KilledRestores restores(catalog_, covers_, backup_, env_.path("restore.log"));
    const auto [counted, writes] = restores.Run(-1);
    ASSERT_EQ(counted, 0);
    ASSERT_GT(writes, 10);
    bool restored = false;
    ASSERT_TRUE(WholeSide(Albums(catalog_), &restored));
    ASSERT_TRUE(restored);
    int killed = 0, openedOld = 0, openedRestored = 0;
    const fs::path lib = lib_, catalog = catalog_, covers = covers_, art = art_;
    for (long k = 0; k <= writes; ++k) {
      PutOldSideBack();
      const auto [code, ignored] = restores.Run(k);
      if (code != 128 + SIGKILL) {
        EXPECT_EQ(code, 0) << "write " << k;
        break;
      }
      ++killed;
      const bool nextRestores = k % 2 == 1;
      const std::string what = std::string(nextRestores ? "the next restore" : "an open of the catalog") +
                               " after a kill at write " + std::to_string(k);
      if (!moveTo.empty()) {
        fs::rename(top, moveTo);
        UseLinkedCovers(moveTo);
      }
      if (nextRestores) {
        ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK)
            << what;
      }
      EXPECT_TRUE(WholeSide(Albums(catalog_), &restored)) << what;
      if (nextRestores) {
        EXPECT_TRUE(restored) << what;
      } else {
        ++(restored ? openedRestored : openedOld);
      }
      EXPECT_EQ(Beside(), std::set<std::string>{}) << what << ": working files stayed";
      if (!moveTo.empty()) {
        fs::rename(moveTo, top);
        lib_ = lib, catalog_ = catalog, covers_ = covers, art_ = art;
      }
    }
    EXPECT_GT(killed, 10);
    EXPECT_GT(openedOld, 0) << "a kill early in the restore leaves the old catalog";
    EXPECT_GT(openedRestored, 0) << "a kill late in the restore is finished by the next open";
  }

  // A restore of the backup by the user nobody in a child process: its exit code (0: S_OK) and
  // what it said; -1 and why where that user cannot reach what the restore needs: this program
  // (which it runs), the backup, the catalog's folder to write in and the covers folder to read,
  // the runtime folder for the catalog lock, and every folder on the way (a folder root could not
  // open up, on a read-only disk or "/", stops it).
  std::pair<int, std::string> RestoreAsNobody() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) return {-1, "no XDG_RUNTIME_DIR"};
    const std::string unreachable = vlmtest::WhyNobodyCannotReach({{fs::canonical("/proc/self/exe"), X_OK},
                                                                   {backup_, R_OK},
                                                                   {lib_, W_OK | X_OK},
                                                                   {covers_, R_OK | X_OK},
                                                                   {runtime, W_OK | X_OK}});
    if (!unreachable.empty()) return {-1, unreachable};
    auto child = vlmtest::ChildProcess::SpawnRole("restore_as_nobody",
                                                  {catalog_.string(), covers_.string() + "/", backup_.string()});
    const int code = child.Wait();
    return {code, child.output()};
  }

  // A restore of the backup's catalog and covers made by hand up to its commit mark, its working
  // files complete: the journal is held by *lock while one is given, as a running restore holds it.
  void CommitByHand(vlmimg::RestoreJournal* plan, int* lock = nullptr) {
    *plan = vlmimg::PlanRestore(catalog_.string(), covers_.string() + "/", "t0k3n");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(*plan, lock), 0);
    fs::copy_file(env_.path("source.tkb"), plan->newCatalog);
    fs::create_hard_link(catalog_, plan->oldCatalog);
    ASSERT_EQ(vlmimg::MakeNewCoversFolder(*plan), 0);
    for (const auto& [name, bytes] : restored_.covers) {
      if (bytes == "<folder>") fs::create_directories(fs::path(plan->newCovers) / name);
      else WriteFile(fs::path(plan->newCovers) / name, bytes);
    }
    ASSERT_EQ(vlmimg::PrintOf(plan->newCatalog, &plan->newCatalogPrint), 0);
    ASSERT_EQ(vlmimg::PrintOf(plan->catalog, &plan->oldCatalogPrint), 0);
    plan->swapsCovers = plan->oldCoversPresent = true;
    plan->state = vlmimg::RestoreJournal::State::kCommitted;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(*plan, lock), 0);
  }

  // The state of the journal a restore left beside the catalog; empty: none is there.
  std::string JournalState() const {
    const fs::path journal = vlmimg::RestoreJournalPath(catalog_.string());
    if (!fs::exists(journal)) return {};
    const std::string bytes = ReadFile(journal);
    const std::string key = std::string("state") + '\0';
    const std::size_t at = bytes.find(key);
    if (at == std::string::npos) return "<no state>";
    const std::size_t end = bytes.find('\0', at + key.size());
    return bytes.substr(at + key.size(), end - at - key.size());
  }

  // The catalog as it opens, with its covers: the old side or the restored one, whole.
  ::testing::AssertionResult WholeSide(const std::string& albums, bool* restored) const {
    const auto covers = vlmtest::FolderTree(covers_);
    if (albums == old_.albums && covers == old_.covers) return *restored = false, ::testing::AssertionSuccess();
    if (albums == restored_.albums && covers == restored_.covers) return *restored = true, ::testing::AssertionSuccess();
    std::string names;
    for (const auto& [name, bytes] : covers) names += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    return ::testing::AssertionFailure() << "albums: " << albums << "\ncovers: " << names
                                         << "\nold albums: " << old_.albums << "\nrestored albums: " << restored_.albums;
  }

  fs::path lib_ = env_.path("lib");
  fs::path catalog_ = lib_ / "cat.tkb";
  fs::path covers_ = lib_ / "cat_covers";
  fs::path art_;  // where the covers folder is a link: the folder it names
  const fs::path backup_ = env_.path("restore.vbk");
  std::string oldCatalog_;
  Side old_, restored_;
};

// A restore killed at any of its writes (or on a machine that stops there) leaves, once the
// catalog is next opened, the old catalog with exactly the old covers or the restored catalog with
// exactly the restored ones, and none of its working files. The next restore, where it comes
// before any open, sweeps them away as well and restores whole. (Each kill is followed by one of
// the two, in turn; each killed restore is a process forked from one started for them, which keeps
// the test to a few seconds.)
TEST_F(RestoreStopTest, ARestoreKilledAtAnyWriteLeavesTheOldOrTheRestoredCatalogWithItsOwnCovers) {
  KillAtEveryWrite();
}

// The same where the covers folder is a link to a folder out of the catalog's: the next open or
// restore finds what the killed one left, the link followed.
TEST_F(RestoreStopTest, ARestoreKilledAtAnyWriteThroughACoversLinkIsSettled) {
  UseLinkedCovers(env_.path("top"));
  KillAtEveryWrite();
}

// And where the whole tree was moved after the kill: the link is followed where the tree is now.
TEST_F(RestoreStopTest, ARestoreKilledAtAnyWriteThroughACoversLinkIsSettledWhereverTheTreeGoes) {
  const fs::path top = env_.path("top");
  UseLinkedCovers(top);
  KillAtEveryWrite(top, env_.path("moved"));
}

// A restore whose writes fail from any one of them on (a disk that fills up) answers the failure;
// whatever it could not undo itself, the next open of the catalog settles: the old catalog with
// its covers or the restored one with its covers, and no working file.
TEST_F(RestoreStopTest, ARestoreWhoseWritesFailFromAnyPointLeavesAWholeCatalog) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  PutOldSideBack();
  vlmtest::WriteFault::Count(true);
  ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK);
  const long writes = vlmtest::WriteFault::Seen();
  vlmtest::WriteFault::Off();
  long failed = 0;
  // Removals failing too (a device that refuses everything), and passing, as on a full disk.
  for (const bool removals : {true, false}) {
    for (long k = 0; k < writes; ++k) {
      const std::string what = "writes failing from " + std::to_string(k) + (removals ? ", removals too" : "");
      PutOldSideBack();
      HRESULT restored = plat::S_OK;
      {
        const vlmtest::ScopedWriteFault failing(k, ENOSPC, removals);
        restored = vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str());
      }
      // Once both steps are made, the restore is made: what it could not clear after them (and the
      // lock's bookkeeping) does not fail it.
      if (restored != plat::S_OK) {
        ++failed;
        EXPECT_EQ(restored, Win32(plat::ERROR_DISK_FULL)) << what << ": the cause is told";
        // Before anything opens the catalog (a restore into a new name, which nothing opens): on a
        // full disk, a journal that stays is one whose steps are to be settled; without one,
        // nothing stays.
        const std::string state = JournalState();
        if (!removals) {
          EXPECT_NE(state, "prepared") << what << ": a journal that never reached its commit stays";
        }
        if (!removals && state.empty()) {
          EXPECT_EQ(Beside(), std::set<std::string>{}) << what << ": the failed restore left files";
        }
      }
      bool isRestored = false;
      EXPECT_TRUE(WholeSide(Albums(catalog_), &isRestored)) << what;
      if (restored == plat::S_OK) {
        EXPECT_TRUE(isRestored) << what;
      }
      EXPECT_EQ(Beside(), std::set<std::string>{}) << what << ": working files stayed";
    }
  }
  EXPECT_GT(failed, writes);
}

// A restore one of whose calls fails, alone (a removal refused, a write that fails once), clean-up
// included: it answers the failure and leaves the old catalog with its covers, or, where both steps
// were made, answers that it is made; a leftover that could not go is cleared by the next open.
TEST_F(RestoreStopTest, ARestoreWithOneFailingCallAnswersWhatItLeaves) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  PutOldSideBack();
  vlmtest::WriteFault::Count(true);
  ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK);
  const long calls = vlmtest::WriteFault::Seen();
  vlmtest::WriteFault::Off();
  int failed = 0, made = 0;
  for (const int error : {EIO, EACCES}) {
    for (long k = 0; k < calls; ++k) {
      const std::string what = "call " + std::to_string(k) + " failing with " + std::strerror(error);
      PutOldSideBack();
      vlmtest::WriteFault::FailAt(k, error, true);
      const HRESULT restored = vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str());
      vlmtest::WriteFault::Off();
      bool isRestored = false;
      ASSERT_TRUE(WholeSide(Albums(catalog_), &isRestored)) << what;
      EXPECT_EQ(isRestored, restored == plat::S_OK) << what << ": answered " << std::hex << restored;
      EXPECT_EQ(Beside(), std::set<std::string>{}) << what << ": working files stayed";
      ++(restored == plat::S_OK ? made : failed);
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(made, 0) << "a failure after both steps leaves the restore made";
}

// The new covers reach the disk through one sync of their file system, after the last of them and
// before the commit mark. That sync failing (a device that fails, a full disk) fails the restore,
// which leaves the old catalog with its covers and nothing of its own; a restore killed there is
// undone by the next open of the catalog, as one killed before its commit.
TEST_F(RestoreStopTest, ARestoreWhoseSyncOfTheNewCoversFailsOrStopsLeavesTheOldCatalogWithItsCovers) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  PutOldSideBack();
  vlmtest::WriteFault::Count(true);
  ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK);
  const long sync = vlmtest::WriteFault::LastCallOf("syncfs");
  vlmtest::WriteFault::Off();
  ASSERT_GE(sync, 0) << "the restore brings its new covers to the disk with a sync of their file system";
  struct Case {
    const char* what;
    int error;
    HRESULT expected;
  } cases[] = {
      {"a device that fails", EIO, Win32(plat::ERROR_IO_DEVICE)},
      {"a full disk", ENOSPC, Win32(plat::ERROR_DISK_FULL)},
  };
  for (const Case& c : cases) {
    PutOldSideBack();
    vlmtest::WriteFault::FailAt(sync, c.error, true);
    const HRESULT restored = vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str());
    const long failedAt = vlmtest::WriteFault::LastCallOf("syncfs"), failed = vlmtest::WriteFault::Failed();
    vlmtest::WriteFault::Off();
    ASSERT_EQ(failedAt, sync) << c.what << ": the call that failed is the sync";
    EXPECT_EQ(failed, 1) << c.what;
    EXPECT_EQ(restored, c.expected) << c.what;
    // Before anything opens the catalog: the failed restore put everything back itself.
    EXPECT_EQ(JournalState(), "") << c.what;
    EXPECT_EQ(Beside(), std::set<std::string>{}) << c.what << ": working files stayed";
    bool isRestored = true;
    EXPECT_TRUE(WholeSide(Albums(catalog_), &isRestored)) << c.what;
    EXPECT_FALSE(isRestored) << c.what;
  }

  // In a process of its own, killed at the sync: the journal is not committed yet.
  PutOldSideBack();
  long childSync = -1;
  ASSERT_EQ(RestoreInChild(-1, &childSync).first, 0);
  ASSERT_GE(childSync, 0);
  PutOldSideBack();
  EXPECT_EQ(RestoreInChild(childSync).first, 128 + SIGKILL);
  EXPECT_EQ(JournalState(), "prepared");
  bool isRestored = true;
  EXPECT_TRUE(WholeSide(Albums(catalog_), &isRestored));
  EXPECT_FALSE(isRestored) << "the next open keeps the old catalog: the sync comes before the commit";
  EXPECT_EQ(Beside(), std::set<std::string>{});
}

// A covers folder that is a file system of its own cannot change names with the new folder: the
// restore is refused before anything is touched, and says why.
TEST_F(RestoreStopTest, ACoversFolderThatIsAFileSystemOfItsOwnIsRefusedBeforeAnythingIsTouched) {
  // The small file system of the full-disk fault, here not filled.
  vlmtest::SaveFault mount(vlmtest::SaveFault::Kind::kFullDisk, covers_);
  if (!mount.Usable()) GTEST_SKIP() << "no file system can be mounted here";
  PutOldSideBack();
  ASSERT_TRUE(fs::exists(covers_ / "notes.txt"));
  const auto before = vlmtest::FolderTree(lib_);
  EXPECT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()),
            Win32(plat::ERROR_NOT_SAME_DEVICE));
  EXPECT_EQ(vlmtest::FolderTree(lib_), before);
  // The dialog's second row names the covers folder and says what to do.
  {
    const vlmtest::EnglishLibrary english;
    ShownFailures shown;
    EXPECT_FALSE(vlmapi::RestoreBackupFile(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()));
    ASSERT_EQ(shown.rows.size(), 1u);
    ASSERT_EQ(shown.rows[0].size(), 2u);
    EXPECT_EQ(shown.rows[0][1].name, fs::canonical(covers_).string());
    EXPECT_EQ(shown.rows[0][1].value, plat::LoadString(vlmapi::kBackupRestoreCoversDiskText));
    EXPECT_EQ(shown.rows[0][1].value.find("The covers folder is a disk of its own"), 0u);
    EXPECT_EQ(vlmtest::FolderTree(lib_), before);
  }
  // A backup without covers leaves the folder as it is, and restores.
  const fs::path noCovers = env_.path("no_covers.vbk");
  ASSERT_EQ(vlmapi::WriteBackup(env_.path("source.tkb").c_str(), nullptr, noCovers.c_str(), plat::FALSE), plat::S_OK);
  EXPECT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), noCovers.c_str()), plat::S_OK);
  EXPECT_EQ(Albums(catalog_), restored_.albums);
  EXPECT_EQ(vlmtest::FolderTree(covers_), old_.covers);
}

// An ordinary user's restore over a covers folder that is write-protected and holds a
// write-protected folder (copied from a CD, say) is made: the old covers go with it, the folders
// keep their protection, and nothing of the restore stays.
TEST_F(RestoreStopTest, ARestoreOverAWriteProtectedFolderAmongTheCoversIsMade) {
  if (!vlmtest::CanActAsNobody()) {
    GTEST_SKIP() << "the test gives its files to another user (uid 65534), which takes root (of the machine, or "
                    "of a user namespace that maps that user)";
  }
  PutOldSideBack();
  ASSERT_EQ(::chmod((covers_ / "sub").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(covers_.c_str(), 0555), 0);
  for (const auto& entry : fs::recursive_directory_iterator(env_.root())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), vlmtest::kNobody, vlmtest::kNobody), 0) << entry.path();
  }
  ASSERT_EQ(::chown(env_.root().c_str(), vlmtest::kNobody, vlmtest::kNobody), 0);
  // The folders above the test's own are the test program's, private to root: the other user may
  // pass through them for as long as the test runs.
  const vlmtest::PassableForNobody passable(env_.root());
  const auto [code, said] = RestoreAsNobody();
  if (code < 0) GTEST_SKIP() << said;
  EXPECT_EQ(code, 0) << said;
  // This process's own lock folder, which the other user made, is this user's again.
  for (const auto& entry : fs::recursive_directory_iterator(env_.root())) ::lchown(entry.path().c_str(), 0, 0);
  bool restored = false;
  EXPECT_TRUE(WholeSide(Albums(catalog_), &restored));
  EXPECT_TRUE(restored);
  EXPECT_EQ(Beside(), std::set<std::string>{});
  struct stat sb{};
  ASSERT_EQ(::stat((covers_ / "sub").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0555u) << "the folder keeps its protection";
  ASSERT_EQ(::stat(covers_.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0555u) << "the covers folder keeps its protection";
}

// A restore stopped after its commit mark whose journal cannot be settled yet (here: a restore
// that runs holds it) leaves the catalog to be read, never written: what would be written there
// would be lost when the restore is finished. Once it can be settled, the catalog is the restored
// one and opens for writing again.
TEST_F(RestoreStopTest, ACatalogWhoseRestoreCannotBeSettledYetOpensOnlyForReading) {
  PutOldSideBack();
  vlmimg::RestoreJournal plan;
  int lock = -1;
  CommitByHand(&plan, &lock);
  if (HasFatalFailure()) return;

  auto db = NewDatabaseObject();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Open(Wide(catalog_.string()).c_str(), plat::FALSE), static_cast<HRESULT>(0x80030005))
      << "STG_E_ACCESSDENIED, as for a write-protected catalog";
  ASSERT_EQ(db->Open(Wide(catalog_.string()).c_str(), plat::TRUE), plat::S_OK);
  db->Close();
  EXPECT_EQ(vlmtest::FolderTree(covers_), old_.covers);
  ::close(lock);
  bool restored = false;
  EXPECT_TRUE(WholeSide(Albums(catalog_), &restored));
  EXPECT_TRUE(restored);
  EXPECT_EQ(Beside(), std::set<std::string>{});
}

// The contents of every regular file under the folders given (a restore's journal and its versions
// aside): what must still be in some file after a way out of a stopped restore.
std::set<std::string> ContentsUnder(const std::vector<fs::path>& roots) {
  std::set<std::string> contents;
  for (const fs::path& root : roots) {
    std::error_code error;
    if (!fs::exists(root, error)) continue;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!it->is_regular_file() || it->is_symlink() || name.find(".restore") != std::string::npos) continue;
      contents.insert(ReadFile(it->path()));
    }
  }
  return contents;
}

// The hidden entries under a folder: what restores work with, which none may leave for good.
std::vector<std::string> HiddenUnder(const fs::path& root) {
  std::vector<std::string> hidden;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().front() == '.') hidden.push_back(it->path().lexically_relative(root).string());
  }
  return hidden;
}

// What happens to a library after a restore of it stopped, before anything opens it.
enum class AfterStop {
  kNothing,
  kLinkRepointed,    // the covers link pointed at another folder of the user's
  kLinkRemoved,
  kTreeMoved,        // an absolute covers link; the whole tree moved and the link repaired
  kDiskAwayMount,    // the covers folder's disk away, its mount point left empty
  kDiskAway,         // ...and not even that
  kDiskGone,         // the covers folder's disk gone for good
  kCopy,             // a copy of the library, sharing the covers folder, opened first
  kFullDisk,         // the first open cannot write
};

// How the user gets out of it.
enum class WayOut {
  kRemedy,       // what the read-only sentence says for its cause
  kRestore,      // a restore from the good backup
  kCutShort,     // a restore from a backup cut short (it fails), then the good one
};

class StoppedRestoreWayOutTest : public RestoreStopTest {
 protected:
  // The states a restore stops in, made by hand from a committed one.
  enum class Stopped { kBeforeCommit, kCommitted, kBetweenSteps, kDone };

  void SetUp() override {
    RestoreStopTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string whole = ReadFile(backup_);
    cutShort_ = env_.path("cut.vbk");
    WriteFile(cutShort_, whole.substr(0, whole.size() * 2 / 3));
  }

  // The library as it was before the restore, its covers folder the link lib/cat_covers to
  // art/covers (absolute with `absolute`), and a restore of it stopped as `stopped` says.
  void StopARestore(Stopped stopped, bool absolute) {
    const fs::path top = env_.path("top");
    for (const fs::path& stale : {top, env_.path("top2"), env_.path("away")}) fs::remove_all(stale);
    UseLinkedCovers(top);
    fs::create_directories(lib_);
    fs::create_directories(art_);
    fs::create_directory_symlink(absolute ? art_.string() : "../art/covers", covers_);
    PutOldSideBack();
    linkText_ = fs::read_symlink(covers_).string();
    vlmimg::RestoreJournal plan;
    CommitByHand(&plan);
    if (HasFatalFailure()) return;
    switch (stopped) {
      case Stopped::kBeforeCommit:
        fs::remove(vlmimg::RestoreJournalPath(catalog_.string()));
        plan.state = vlmimg::RestoreJournal::State::kPrepared;
        ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
        break;
      case Stopped::kCommitted: break;
      case Stopped::kBetweenSteps: fs::rename(plan.newCatalog, catalog_); break;
      case Stopped::kDone:
        fs::rename(plan.newCatalog, catalog_);
        ASSERT_EQ(::renameat2(AT_FDCWD, plan.newCovers.c_str(), AT_FDCWD, plan.covers.c_str(), RENAME_EXCHANGE), 0);
        plan.state = vlmimg::RestoreJournal::State::kDone;
        plan.restored = true;
        ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
        break;
    }
  }

  // Makes `after` happen; false where it does not apply to the layout.
  void Happen(AfterStop after) {
    const fs::path top = env_.path("top");
    switch (after) {
      case AfterStop::kNothing:
      case AfterStop::kFullDisk: return;
      case AfterStop::kLinkRepointed:
        WriteFile(art_.parent_path() / "elsewhere" / "scan.jpg", "a scan of the user's");
        fs::remove(covers_);
        fs::create_directory_symlink("../art/elsewhere", covers_);
        return;
      case AfterStop::kLinkRemoved: fs::remove(covers_); return;
      case AfterStop::kTreeMoved: {
        const fs::path moved = env_.path("top2");
        fs::rename(top, moved);
        UseLinkedCovers(moved);
        fs::remove(covers_);
        fs::create_directory_symlink(art_, covers_);
        return;
      }
      case AfterStop::kDiskAwayMount:
        fs::rename(art_.parent_path(), env_.path("away"));
        fs::create_directory(art_.parent_path());
        return;
      case AfterStop::kDiskAway: fs::rename(art_.parent_path(), env_.path("away")); return;
      case AfterStop::kDiskGone: fs::remove_all(art_.parent_path()); return;
      case AfterStop::kCopy:
        fs::copy(lib_, copy_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        (void)vlmimg::RecoverRestore((copy_ / "cat.tkb").string(), (copy_ / "cat_covers").string() + "/");
        return;
    }
  }

  // The covers folder's disk connected again (or, gone for good, an empty folder made in its
  // place, as the refusal says), and the link where it led: what the sentences say.
  void FollowTheRemedy(AfterStop after) {
    switch (after) {
      case AfterStop::kLinkRepointed:
      case AfterStop::kLinkRemoved:
        fs::remove(covers_);
        fs::create_directory_symlink(linkText_, covers_);
        return;
      case AfterStop::kDiskAwayMount:
      case AfterStop::kDiskAway:
        fs::remove_all(art_.parent_path());
        fs::rename(env_.path("away"), art_.parent_path());
        return;
      case AfterStop::kDiskGone: fs::create_directories(art_); return;
      case AfterStop::kFullDisk:
        // Room made on the disk: a settle that could not write its mark tries again.
        WriteFile(env_.path("top") / "room", "");
        return;
      default: return;
    }
  }

  // Whether the catalog opens for writing (a database object's open that may write).
  bool OpensForWriting() {
    auto db = NewDatabaseObject();
    if (!db) return false;
    const HRESULT opened = db->Open(Wide(catalog_.string()).c_str(), plat::FALSE);
    if (opened == plat::S_OK) db->Close();
    return opened == plat::S_OK;
  }

  // Opened: writable with one whole side (the catalog with the covers of the folder the stopped
  // restore used, where it still is), or read-only; never writable as a mix.
  ::testing::AssertionResult WritableOnlyWhole(bool* writable) {
    if (fs::exists(env_.path("top") / "room")) fs::remove(env_.path("top") / "room");
    const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog_.string(), covers_.string() + "/");
    *writable = !r.Unsettled();
    if (OpensForWriting() != *writable)
      return ::testing::AssertionFailure() << "the catalog opens for writing: " << !*writable << ", unsettled "
                                           << r.Unsettled();
    if (!*writable) return ::testing::AssertionSuccess();
    const std::string albums = Albums(catalog_);
    std::error_code error;
    if (!fs::is_directory(art_, error) && !fs::is_directory(covers_, error)) {
      if (albums == old_.albums || albums == restored_.albums) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "albums " << albums;
    }
    // The covers of the folder the stopped restore used, or, where a restore made over it since is
    // in force, of the folder the covers link leads to now.
    if (fs::is_directory(covers_, error) && fs::is_directory(art_, error) && !fs::equivalent(covers_, art_, error)) {
      auto now = vlmtest::FolderTree(covers_);
      for (auto it = now.begin(); it != now.end();) it = vlmimg::IsRestoreMarkName(it->first) ? now.erase(it) : std::next(it);
      if (albums == restored_.albums && Jpgs(now) == BackupJpgs()) return ::testing::AssertionSuccess();
    }
    auto covers = vlmtest::FolderTree(fs::is_directory(art_, error) ? art_ : covers_);
    // A mark whose removal has not come yet is taken by the next settle.
    for (auto it = covers.begin(); it != covers.end();) it = vlmimg::IsRestoreMarkName(it->first) ? covers.erase(it) : std::next(it);
    // The restored side: the backup's covers, beside what the folder held that is no cover.
    if ((albums == old_.albums && covers == old_.covers) || (albums == restored_.albums && Jpgs(covers) == BackupJpgs()))
      return ::testing::AssertionSuccess();
    std::string names;
    for (const auto& [name, bytes] : covers) names += name + " ";
    return ::testing::AssertionFailure() << "writable as a mix: albums " << albums << "; covers " << names;
  }

  // The restore from the good backup, as the user makes it: where it is refused because the
  // covers folder cannot be reached, after doing what its row says.
  ::testing::AssertionResult RestoreFromTheGoodBackup(AfterStop after, bool* connected = nullptr) {
    HRESULT restored = vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str());
    if (restored == Win32(plat::ERROR_PATH_NOT_FOUND)) {
      if (connected) *connected = after != AfterStop::kDiskGone;
      FollowTheRemedy(after);
      restored = vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str());
    }
    if (restored != plat::S_OK) return ::testing::AssertionFailure() << "the restore answers " << std::hex << restored;
    if (vlmimg::RecoverRestore(catalog_.string(), covers_.string() + "/").Unsettled() || !OpensForWriting())
      return ::testing::AssertionFailure() << "after the restore: read-only";
    if (Albums(catalog_) != restored_.albums) return ::testing::AssertionFailure() << "not the restored catalog";
    const std::map<std::string, std::string> jpgs = Jpgs(vlmtest::FolderTree(covers_));
    if (jpgs != BackupJpgs()) {
      std::string names;
      for (const auto& [name, bytes] : jpgs) names += name + " ";
      return ::testing::AssertionFailure() << "the covers folder does not hold the backup's covers: " << names;
    }
    return ::testing::AssertionSuccess();
  }

  // After a restore over a stopped one that failed or was killed: the next restore from the good
  // backup ends whole, leaves nothing hidden, every kept pair its own, and each file's bytes that
  // were under `roots` before (`before`) are in some file still.
  void ExpectTheNextRestoreEndsWholeLosingNothing(AfterStop after, const std::vector<fs::path>& roots,
                                                  const std::set<std::string>& before, const std::string& what) {
    EXPECT_TRUE(RestoreFromTheGoodBackup(after)) << what;
    EXPECT_EQ(HiddenUnder(env_.path("top")), std::vector<std::string>{}) << what << ": left hidden";
    EXPECT_TRUE(KeptPairsOpenAsPairs()) << what;
    const std::set<std::string> now = ContentsUnder(roots);
    for (const std::string& content : before) {
      EXPECT_TRUE(now.count(content)) << what << ": a file of " << content.size() << " bytes is in no file any more";
    }
  }

  // The covers (".jpg" files in any case) at the top of a covers folder as FolderTree gives it.
  static std::map<std::string, std::string> Jpgs(const std::map<std::string, std::string>& tree) {
    std::map<std::string, std::string> jpgs;
    for (const auto& [name, bytes] : tree) {
      std::string ending = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
      for (char& ch : ending) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (name.find('/') == std::string::npos && ending == ".jpg") jpgs[name] = bytes;
    }
    return jpgs;
  }
  std::map<std::string, std::string> BackupJpgs() const { return Jpgs(restored_.covers); }

  // Every catalog kept beside the catalog ("cat.N.tkb") opens with the covers folder the catalog
  // engine derives for it ("cat.N_covers" beside it, a folder or a link to one), and that folder
  // holds the covers of the catalog's own side: the old catalog with the old covers, a restored one
  // with the backup's. A number with only one of the two is one whose other half is not known.
  ::testing::AssertionResult KeptPairsOpenAsPairs(int* pairs = nullptr) {
    int found = 0;
    for (unsigned n = 1; n < 20; ++n) {
      const fs::path catalog = lib_ / ("cat." + std::to_string(n) + ".tkb");
      const fs::path covers = lib_ / ("cat." + std::to_string(n) + "_covers");
      std::error_code error;
      if (!fs::exists(catalog, error) || !fs::is_directory(covers, error)) continue;
      ++found;
      const std::string albums = Albums(catalog);
      std::map<std::string, std::string> tree = vlmtest::FolderTree(covers);
      for (const auto& [name, bytes] : tree) {
        if (vlmimg::IsRestoreMarkName(name)) return ::testing::AssertionFailure() << covers << " keeps a restore's mark";
      }
      const auto jpgs = Jpgs(tree);
      const bool oldPair = albums == old_.albums && jpgs == Jpgs(old_.covers);
      const bool restoredPair = albums == restored_.albums && jpgs == BackupJpgs();
      const bool middlePair = !middle_.albums.empty() && albums == middle_.albums && jpgs == Jpgs(middle_.covers);
      if (!oldPair && !restoredPair && !middlePair) {
        std::string names;
        for (const auto& [name, bytes] : jpgs) names += name + " ";
        return ::testing::AssertionFailure() << catalog << " is kept with covers of another side: albums " << albums
                                             << "; covers " << names;
      }
    }
    if (pairs) *pairs = found;
    return ::testing::AssertionSuccess();
  }

  // Over the restore stopped in the library, a second one of the catalog "middle.tkb" with covers
  // of its own, taken over as a new restore takes a stopped one over, stopped between its steps too.
  void StopAnotherOverIt(const std::string& token) {
    if (middle_.albums.empty()) {
      MakeCatalog("middle.tkb", {{0x0C000001, "Middle One"}});
      if (HasFatalFailure()) return;
      middle_.albums = Albums(env_.path("middle.tkb"));
      middle_.covers = {{"0c000001.jpg", RandomBytes(1500, 41)}, {"0c000009.jpg", RandomBytes(600, 42)}};
    }
    vlmimg::StoppedRestore stopped = vlmimg::TakeOverStoppedRestore(catalog_.string(), covers_.string() + "/");
    ASSERT_FALSE(stopped.bytes.empty());
    int lock = stopped.lock;
    vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), covers_.string() + "/", token);
    plan.stopped = stopped.bytes;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan, &lock), 0);
    fs::copy_file(env_.path("middle.tkb"), plan.newCatalog);
    fs::create_hard_link(catalog_, plan.oldCatalog);
    ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan), 0);
    for (const auto& [name, bytes] : middle_.covers) WriteFile(fs::path(plan.newCovers) / name, bytes);
    ASSERT_EQ(vlmimg::PrintOf(plan.newCatalog, &plan.newCatalogPrint), 0);
    ASSERT_EQ(vlmimg::PrintOf(plan.catalog, &plan.oldCatalogPrint), 0);
    plan.swapsCovers = plan.oldCoversPresent = true;
    plan.state = vlmimg::RestoreJournal::State::kCommitted;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan, &lock), 0);
    fs::rename(plan.newCatalog, catalog_);
    ::close(lock);
  }

  std::size_t JournalSize() const {
    std::error_code error;
    const auto size = fs::file_size(vlmimg::RestoreJournalPath(catalog_.string()), error);
    return error ? 0 : static_cast<std::size_t>(size);
  }

  fs::path copy_ = env_.path("top") / "lib.copy";
  fs::path cutShort_;
  std::string linkText_;
  Side middle_;
};

// A restore stopped in each state it can stop in, then what may become of its library, then each
// way out. Whatever came before, a catalog handed out for writing is one whole side with its
// covers, never a mix; read-only, the way out its sentence says (its cause's own remedy, or a new
// restore of the backup) ends writable with one whole side; a new restore that fails (from a backup
// cut short) leaves the catalog as it found it; and every catalog and cover file there was before
// the way out (of either side, of the copy sharing the covers) is in some file afterwards.
TEST_F(StoppedRestoreWayOutTest, EveryStoppedRestoreHasAWayOutThatLosesNothing) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  const Stopped states[] = {Stopped::kBeforeCommit, Stopped::kCommitted, Stopped::kBetweenSteps, Stopped::kDone};
  const AfterStop afters[] = {AfterStop::kNothing,   AfterStop::kLinkRepointed, AfterStop::kLinkRemoved,
                              AfterStop::kTreeMoved, AfterStop::kDiskAwayMount, AfterStop::kDiskAway,
                              AfterStop::kDiskGone,  AfterStop::kCopy,          AfterStop::kFullDisk};
  const char* stateNames[] = {"before its commit", "committed", "between its steps", "done"};
  const char* afterNames[] = {"nothing",          "the link repointed",  "the link removed",
                              "the tree moved",   "the disk away (mount point left)", "the disk away",
                              "the disk gone",    "a copy opened first", "a full disk at the open"};
  int readOnly = 0, remedies = 0;
  for (const Stopped stopped : states) {
    for (const AfterStop after : afters) {
      for (const WayOut way : {WayOut::kRemedy, WayOut::kRestore, WayOut::kCutShort}) {
        const std::string what = std::string("stopped ") + stateNames[static_cast<int>(stopped)] + ", then " +
                                 afterNames[static_cast<int>(after)] +
                                 (way == WayOut::kRemedy ? ": the remedy" : way == WayOut::kRestore ? ": a restore"
                                                                                                    : ": a restore cut short");
        StopARestore(stopped, after == AfterStop::kTreeMoved);
        if (HasFatalFailure()) return;
        Happen(after);
        if (after == AfterStop::kFullDisk) vlmtest::WriteFault::FailFrom(0, ENOSPC, true);
        const vlmimg::RecoveryResult first = vlmimg::RecoverRestore(catalog_.string(), covers_.string() + "/");
        vlmtest::WriteFault::Off();
        bool writable = false;
        EXPECT_TRUE(WritableOnlyWhole(&writable)) << what;
        const std::vector<fs::path> roots = {env_.path("top"), env_.path("top2"), env_.path("away")};
        // What a stopped restore in force (one that keeps the catalog from being written) left is
        // all kept by a new restore; a catalog handed out whole is replaced by a restore as any
        // catalog is, and a remedy finishes the stopped restore as it was asked for.
        const std::set<std::string> before =
            writable || way == WayOut::kRemedy ? std::set<std::string>{} : ContentsUnder(roots);
        if (!writable) ++readOnly;
        const vlmimg::RestoreCause cause = vlmimg::UnsettledRestoreOf(catalog_.string()).cause;
        bool connected = false;
        switch (way) {
          case WayOut::kRemedy: {
            if (writable || cause == vlmimg::RestoreCause::kSidesUnknown ||
                (cause == vlmimg::RestoreCause::kCoversUnreachable && after == AfterStop::kDiskGone))
              continue;  // no remedy of its own: a restore is the way out
            ++remedies;
            FollowTheRemedy(after);
            EXPECT_TRUE(WritableOnlyWhole(&writable)) << what;
            EXPECT_TRUE(writable) << what << ": the remedy of " << static_cast<int>(cause) << " followed";
            break;
          }
          case WayOut::kCutShort: {
            EXPECT_NE(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), cutShort_.c_str()),
                      plat::S_OK)
                << what;
            bool writableAfter = false;
            EXPECT_TRUE(WritableOnlyWhole(&writableAfter)) << what << ": after the failed restore";
            EXPECT_EQ(writableAfter, writable) << what << ": the failed restore leaves it as it found it";
            if (!writable) {
              EXPECT_EQ(vlmimg::UnsettledRestoreOf(catalog_.string()).cause, cause) << what;
            }
            if (!writable) {
              EXPECT_EQ(ContentsUnder(roots), before) << what << ": the failed restore changed what is there";
            }
            EXPECT_TRUE(RestoreFromTheGoodBackup(after, &connected)) << what;
            break;
          }
          case WayOut::kRestore:
            EXPECT_TRUE(RestoreFromTheGoodBackup(after, &connected)) << what;
            EXPECT_EQ(HiddenUnder(lib_.parent_path()), std::vector<std::string>{}) << what << ": left hidden";
            break;
        }
        // Where the restore was refused until the covers disk was connected again, connecting it
        // finished the stopped restore (as its remedy does) before the new one began.
        if (connected) continue;
        std::set<std::string> now = ContentsUnder(roots);
        for (const std::string& content : before) {
          EXPECT_TRUE(now.count(content)) << what << ": a file of " << content.size() << " bytes is in no file any more";
        }
        (void)first;
      }
    }
  }
  EXPECT_GT(readOnly, 0);
  EXPECT_GT(remedies, 0);
}

// The restore from the good backup, killed at each of its calls, over a restore stopped between its
// steps in a library whose copy shares its covers (the copy opened first), and over one whose
// covers disk is gone for good (an empty folder made in its place, as the refusal says): after each
// kill the catalog opens writable with one whole side, or read-only, and the next restore ends
// whole; nothing of either side, nor of the copy, is lost. (Each killed restore is forked from one
// process started for them.)
TEST_F(StoppedRestoreWayOutTest, ARestoreOverAStoppedOneKilledAtAnyCallLosesNothing) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  struct Case {
    const char* what;
    Stopped stopped;
    AfterStop after;
  } cases[] = {
      {"two copies sharing the covers", Stopped::kBetweenSteps, AfterStop::kCopy},
      {"the covers disk gone for good", Stopped::kCommitted, AfterStop::kDiskGone},
      {"its covers link pointed at another folder", Stopped::kBetweenSteps, AfterStop::kLinkRepointed},
  };
  for (const Case& c : cases) {
    auto stage = [&] {
      StopARestore(c.stopped, false);
      Happen(c.after);
      if (c.after == AfterStop::kDiskGone) FollowTheRemedy(c.after);
    };
    stage();
    if (HasFatalFailure()) return;
    KilledRestores restores(catalog_, covers_, backup_, env_.path("restore.log"));
    const auto [counted, writes] = restores.Run(-1);
    ASSERT_EQ(counted, 0) << c.what;
    ASSERT_GT(writes, 10) << c.what;
    const std::vector<fs::path> roots = {env_.path("top")};
    int killed = 0;
    for (long k = 0; k < writes; ++k) {
      const std::string what = std::string(c.what) + ", killed at call " + std::to_string(k);
      stage();
      if (HasFatalFailure()) return;
      const std::set<std::string> before = ContentsUnder(roots);
      const auto [code, ignored] = restores.Run(k);
      if (code != 128 + SIGKILL) break;
      ++killed;
      bool writable = false;
      EXPECT_TRUE(WritableOnlyWhole(&writable)) << what;
      // The open that found the catalog as it is left no version of a journal behind, whether the
      // catalog is writable or not.
      const std::string journal = fs::path(vlmimg::RestoreJournalPath(catalog_.string())).filename().string();
      for (const auto& entry : fs::directory_iterator(lib_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.size() > journal.size() && name.rfind(journal + ".", 0) == 0)
            << what << ": a version of the journal stays: " << name;
      }
      ExpectTheNextRestoreEndsWholeLosingNothing(c.after, roots, before, what);
    }
    EXPECT_GT(killed, 10) << c.what;
  }
}

// A restore stopped in each state, then each thing that may become of its library, then restores of
// the good backup one after another (after doing what a refusal says): every one is made, and what
// the stopped restore left is recorded once and never carried further: the journal is gone after
// each, or stays small. The covers disk gone for good with the covers link pointed at a new folder
// is among them: what cannot be reached is said once, not waited for.
TEST_F(StoppedRestoreWayOutTest, RestoresOneAfterAnotherEachSucceedAndCarryNothing) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  const Stopped states[] = {Stopped::kBeforeCommit, Stopped::kCommitted, Stopped::kBetweenSteps, Stopped::kDone};
  struct Event {
    const char* what;
    std::optional<AfterStop> after;  // none: the covers disk gone for good and the link pointed at a new folder
  } events[] = {{"nothing", AfterStop::kNothing},
                {"the link repointed", AfterStop::kLinkRepointed},
                {"the link removed", AfterStop::kLinkRemoved},
                {"the tree moved", AfterStop::kTreeMoved},
                {"the disk away (mount point left)", AfterStop::kDiskAwayMount},
                {"the disk gone", AfterStop::kDiskGone},
                {"a copy opened first", AfterStop::kCopy},
                {"the disk gone, the link pointed at a new folder", std::nullopt}};
  constexpr std::size_t kBound = 8 * 1024;
  for (const Stopped stopped : states) {
    for (const Event& event : events) {
      const std::string what = "state " + std::to_string(static_cast<int>(stopped)) + ", " + event.what;
      StopARestore(stopped, event.after == AfterStop::kTreeMoved);
      if (HasFatalFailure()) return;
      if (event.after) {
        Happen(*event.after);
      } else {
        fs::remove_all(art_.parent_path());
        fs::create_directories(env_.path("top") / "art2" / "covers");
        fs::remove(covers_);
        fs::create_directory_symlink("../art2/covers", covers_);
      }
      for (int round = 1; round <= 9; ++round) {
        std::vector<std::string> kept, unreachable;
        HRESULT restored = vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str(),
                                                 &kept, &unreachable);
        if (restored == Win32(plat::ERROR_PATH_NOT_FOUND) && event.after) {
          FollowTheRemedy(*event.after);
          restored = vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str(), &kept,
                                           &unreachable);
        }
        ASSERT_EQ(restored, plat::S_OK) << what << ", restore " << round;
        EXPECT_LT(JournalSize(), kBound) << what << ", restore " << round;
        EXPECT_FALSE(vlmimg::RecoverRestore(catalog_.string(), covers_.string() + "/").Unsettled()) << what;
        EXPECT_EQ(Albums(catalog_), restored_.albums) << what << ", restore " << round;
        if (round > 1) {
          EXPECT_EQ(kept, std::vector<std::string>{}) << what << ", restore " << round << " kept again";
          EXPECT_EQ(unreachable, std::vector<std::string>{}) << what << ", restore " << round << " said again";
        }
      }
      EXPECT_EQ(JournalSize(), 0u) << what;
      EXPECT_TRUE(KeptPairsOpenAsPairs()) << what;
    }
  }
}

// What a new restore keeps of a stopped one opens as pairs through the catalog engine, in each
// layout: the covers beside the catalog, reached through a link out of its folder, shared with a
// copy of the library that was opened first, and after two restores in a row stopped between their
// steps (each with its covers link pointed elsewhere after it): each kept catalog finds its own
// covers where the engine looks, and no catalog is handed out with the covers of another side.
TEST_F(StoppedRestoreWayOutTest, EveryKeptCatalogOpensWithItsOwnCovers) {
  struct Case {
    const char* what;
    AfterStop after;
    bool twoStops;
    int pairs;  // how many numbers hold a catalog with its covers folder
  } cases[] = {
      {"the link pointed elsewhere", AfterStop::kLinkRepointed, false, 2},
      {"a copy opened first", AfterStop::kCopy, false, 0},
      {"two stops in a row", AfterStop::kLinkRepointed, true, 3},
  };
  for (const Case& c : cases) {
    StopARestore(Stopped::kBetweenSteps, false);
    if (HasFatalFailure()) return;
    Happen(c.after);
    if (c.twoStops) {
      StopAnotherOverIt("m1ddle");
      if (HasFatalFailure()) return;
      WriteFile(art_.parent_path() / "third" / "x.txt", "not a cover");
      fs::remove(covers_);
      fs::create_directory_symlink("../art/third", covers_);
    }
    ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK)
        << c.what;
    int pairs = -1;
    EXPECT_TRUE(KeptPairsOpenAsPairs(&pairs)) << c.what;
    EXPECT_EQ(pairs, c.pairs) << c.what;
    EXPECT_EQ(HiddenUnder(env_.path("top")), std::vector<std::string>{}) << c.what << ": left hidden";
  }
}

// A restore over a stopped one in which one call fails (EIO), each call in turn, in each layout (the
// covers beside the catalog, through a link pointed elsewhere since, shared with a copy opened
// first): whatever it answers, the next open leaves the catalog writable and whole or read-only, the
// next restore ends whole with nothing hidden and every pair its own, and nothing of either side is
// in no file.
TEST_F(StoppedRestoreWayOutTest, ARestoreOverAStoppedOneWithOneFailingCallLosesNothing) {
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  struct Case {
    const char* what;
    AfterStop after;
  } cases[] = {{"through a link pointed elsewhere", AfterStop::kLinkRepointed},
               {"with a copy opened first", AfterStop::kCopy},
               {"its link removed", AfterStop::kLinkRemoved}};
  for (const Case& c : cases) {
    StopARestore(Stopped::kBetweenSteps, false);
    if (HasFatalFailure()) return;
    Happen(c.after);
    vlmtest::WriteFault::Count(true);
    ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK)
        << c.what;
    const long calls = vlmtest::WriteFault::Seen();
    vlmtest::WriteFault::Off();
    for (long k = 0; k < calls; ++k) {
      const std::string what = std::string(c.what) + ", call " + std::to_string(k) + " failing";
      StopARestore(Stopped::kBetweenSteps, false);
      if (HasFatalFailure()) return;
      Happen(c.after);
      const std::vector<fs::path> roots = {env_.path("top")};
      const std::set<std::string> before = ContentsUnder(roots);
      vlmtest::WriteFault::FailAt(k, EIO, true);
      (void)vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str());
      vlmtest::WriteFault::Off();
      bool writable = false;
      EXPECT_TRUE(WritableOnlyWhole(&writable)) << what;
      ExpectTheNextRestoreEndsWholeLosingNothing(c.after, roots, before, what);
    }
  }
}

// Four covers folders for three sides: a stopped restore on a file system that cannot exchange two
// names, killed between its two renames (the old covers folder at its spare name, none at the
// folder's own), the covers link then pointed at another folder of the user's, and an empty folder
// made again at the old name. A new restore keeps every one of them, the user's folder it replaced
// among them, and deletes none.
TEST_F(StoppedRestoreWayOutTest, EveryCoversFolderIsKeptWhereThereAreMoreThanSides) {
  StopARestore(Stopped::kCommitted, false);
  if (HasFatalFailure()) return;
  const vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), covers_.string() + "/", "t0k3n");
  fs::rename(art_, plan.oldCovers);
  WriteFile(art_.parent_path() / "elsewhere" / "scan.jpg", "a scan of the user's");
  fs::remove(covers_);
  fs::create_directory_symlink("../art/elsewhere", covers_);
  fs::create_directories(art_);
  const std::vector<fs::path> roots = {env_.path("top")};
  const std::set<std::string> before = ContentsUnder(roots);
  ASSERT_TRUE(vlmimg::RecoverRestore(catalog_.string(), covers_.string() + "/").Unsettled());
  std::vector<std::string> kept;
  ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str(), &kept),
            plat::S_OK);
  const std::set<std::string> now = ContentsUnder(roots);
  for (const std::string& content : before) {
    EXPECT_TRUE(now.count(content)) << "a file of " << content.size() << " bytes is in no file any more";
  }
  EXPECT_TRUE(now.count("a scan of the user's"));
  int pairs = 0;
  EXPECT_TRUE(KeptPairsOpenAsPairs(&pairs));
  EXPECT_EQ(pairs, 2) << "the old side and the restored one";
  EXPECT_EQ(HiddenUnder(env_.path("top")), std::vector<std::string>{});
  std::string names;
  for (const std::string& name : kept) names += name + "\n";
  EXPECT_NE(names.find("elsewhere."), std::string::npos) << names;
}

// A stopped restore that the next restore's start can finish, and which keeps beside what the
// restore it took over left: the new restore's message names those too, whichever call kept them.
TEST_F(StoppedRestoreWayOutTest, ARestoreSaysWhatAStoppedOneFinishedAtItsStartKept) {
  StopARestore(Stopped::kBetweenSteps, false);
  if (HasFatalFailure()) return;
  Happen(AfterStop::kLinkRepointed);
  StopAnotherOverIt("m1ddle");
  if (HasFatalFailure()) return;
  std::vector<std::string> kept;
  ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str(), &kept),
            plat::S_OK);
  int pairs = 0;
  EXPECT_TRUE(KeptPairsOpenAsPairs(&pairs));
  EXPECT_EQ(pairs, 2);
  // Said by number, each catalog before its covers folder.
  std::ptrdiff_t before = -1;
  for (const char* name : {"cat.1.tkb", "cat.1_covers", "cat.2.tkb", "cat.2_covers"}) {
    const auto at = std::find(kept.begin(), kept.end(), (lib_ / name).string());
    EXPECT_NE(at, kept.end()) << name << " is not named";
    if (at == kept.end()) continue;
    EXPECT_GT(at - kept.begin(), before) << name << " is named before what comes before it";
    before = at - kept.begin();
  }
}

// An open of the catalog that finishes a restore made over a stopped one keeps what that one left
// beside, and the names are there to be said once (by whoever opened it).
TEST_F(StoppedRestoreWayOutTest, AnOpenThatKeepsThingsBesideLeavesTheirNamesToBeSaidOnce) {
  StopARestore(Stopped::kBetweenSteps, false);
  if (HasFatalFailure()) return;
  Happen(AfterStop::kLinkRepointed);
  StopAnotherOverIt("m1ddle");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Albums(catalog_), middle_.albums) << "the restore made over the stopped one is finished";
  const vlmimg::RecoveryResult kept = vlmimg::TakeKeptBeside(catalog_.string());
  for (const char* name : {"cat.1.tkb", "cat.1_covers", "cat.2.tkb", "cat.2_covers"}) {
    EXPECT_NE(std::find(kept.kept.begin(), kept.kept.end(), (lib_ / name).string()), kept.kept.end()) << name;
  }
  EXPECT_TRUE(vlmimg::TakeKeptBeside(catalog_.string()).kept.empty()) << "said once";
  EXPECT_TRUE(KeptPairsOpenAsPairs());
}

// A journal is outside input: a hand-made one (or one carried with a library from elsewhere) that
// says a restore made over a stopped one, whose text names the user's folders (a covers link to
// ~/Music, a sibling library's covers folder, an absolute path) and forges what it kept and which
// side won, moves, renames or changes none of them, at an open (read-only too) or at a restore.
TEST_F(StoppedRestoreWayOutTest, AHostileJournalMovesNothingOfTheUsers) {
  const fs::path top = env_.path("top");
  struct Case {
    const char* what;
    std::string linkText;  // the stopped restore's covers link, as its journal says
    fs::path folder;       // what that names
  } cases[] = {
      {"a link to the user's music", "../home/Music", top / "home" / "Music"},
      {"a sibling library's covers", "other_covers", top / "lib" / "other_covers"},
      {"an absolute path", (top / "home" / "Music").string(), top / "home" / "Music"},
  };
  for (const Case& c : cases) {
    for (const bool atRestore : {false, true}) {
      const std::string what = std::string(c.what) + (atRestore ? ", at a restore" : ", at an open");
      StopARestore(Stopped::kBeforeCommit, false);
      if (HasFatalFailure()) return;
      fs::remove(vlmimg::RestoreJournalPath(catalog_.string()));
      for (const auto& entry : fs::directory_iterator(lib_)) {
        if (entry.path().filename().string().front() == '.') fs::remove_all(entry.path());
      }
      WriteFile(c.folder / "song.mp3", "the user's song");
      WriteFile(c.folder / "cover.jpg", "the user's picture");
      // The stopped restore, committed, whose link "led" to the user's folder.
      vlmimg::RestoreJournal stopped = vlmimg::PlanRestore(catalog_.string(), covers_.string() + "/", "st0pped");
      stopped.coversLink = c.linkText;
      stopped.coversTarget = c.folder.filename().string();
      stopped.state = vlmimg::RestoreJournal::State::kCommitted;
      stopped.swapsCovers = stopped.oldCoversPresent = true;
      ASSERT_EQ(vlmimg::PrintOf(catalog_.string(), &stopped.newCatalogPrint), 0);
      stopped.oldCatalogPrint = stopped.newCatalogPrint;
      ASSERT_EQ(vlmimg::WriteRestoreJournal(stopped), 0);
      const std::string stoppedBytes = ReadFile(vlmimg::RestoreJournalPath(catalog_.string()));
      fs::remove(vlmimg::RestoreJournalPath(catalog_.string()));
      // The journal over it: made, the restored side won, with a record naming the user's folder.
      vlmimg::RestoreJournal made = vlmimg::PlanRestore(catalog_.string(), covers_.string() + "/", "f0rged");
      made.stopped = stoppedBytes;
      ASSERT_EQ(vlmimg::WriteRestoreJournal(made), 0);
      made.state = vlmimg::RestoreJournal::State::kDone;
      made.restored = true;
      made.newCatalogPrint = stopped.newCatalogPrint;
      std::string hex;
      for (const unsigned char ch : c.folder.string()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[ch >> 4];
        hex += kDigits[ch & 15];
      }
      made.kept = "1,1,wf,-," + hex + ";2,1,of,-;3,0,nf,st0pped";
      ASSERT_EQ(vlmimg::WriteRestoreJournal(made), 0);
      const auto before = vlmtest::FolderTree(c.folder);
      const auto parentBefore = vlmtest::FolderTree(c.folder.parent_path());
      if (atRestore) {
        EXPECT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK)
            << what;
      } else {
        auto db = NewDatabaseObject();
        ASSERT_TRUE(db);
        (void)db->Open(Wide(catalog_.string()).c_str(), plat::TRUE);
        db->Close();
        (void)vlmimg::RecoverRestore(catalog_.string(), covers_.string() + "/");
      }
      EXPECT_EQ(vlmtest::FolderTree(c.folder), before) << what;
      std::vector<std::string> siblings;
      for (const auto& entry : fs::directory_iterator(c.folder.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(c.folder.filename().string() + ".", 0) == 0) siblings.push_back(name);
      }
      EXPECT_EQ(siblings, std::vector<std::string>{}) << what << ": the user's folder was renamed";
      for (const auto& entry : fs::directory_iterator(lib_)) {
        if (fs::is_symlink(entry.path()) && entry.path() != covers_)
          ADD_FAILURE() << what << ": a link to " << fs::read_symlink(entry.path()) << " made at " << entry.path();
      }
      fs::remove_all(c.folder);
    }
  }
}

// A catalog whose name is as long as a name can be: what a new restore keeps of a stopped one takes
// shorter names (a catalog's kept covers folder the one the engine derives from its kept name),
// never none, and nothing is left at a working name for a later restore to clear away.
TEST_F(StoppedRestoreWayOutTest, KeptNamesOfACatalogWithTheLongestNameAreShortened) {
  for (const std::size_t length : {254u, 255u}) {
    const fs::path lib = env_.path("long" + std::to_string(length));
    const fs::path catalog = lib / (std::string(length - 4, 'c') + ".tkb");
    const fs::path covers = lib / "covers";
    WriteFile(catalog, "the old catalog");
    WriteFile(covers / "old.jpg", "an old cover");
    // A stopped restore whose new covers folder is gone: which covers go with which catalog is not
    // known, and only a new restore ends it.
    vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog.string(), covers.string() + "/", "l0ng");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    WriteFile(plan.newCatalog, "the restored catalog");
    fs::create_hard_link(catalog, plan.oldCatalog);
    ASSERT_EQ(vlmimg::PrintOf(plan.newCatalog, &plan.newCatalogPrint), 0);
    ASSERT_EQ(vlmimg::PrintOf(plan.oldCatalog, &plan.oldCatalogPrint), 0);
    plan.swapsCovers = plan.oldCoversPresent = true;
    plan.state = vlmimg::RestoreJournal::State::kCommitted;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    ASSERT_TRUE(vlmimg::RecoverRestore(catalog.string(), covers.string() + "/").Unsettled()) << length;
    std::vector<std::string> kept;
    ASSERT_EQ(vlmapi::RestoreBackup(catalog.c_str(), (covers.string() + "/").c_str(), backup_.c_str(), &kept),
              plat::S_OK)
        << length;
    EXPECT_FALSE(fs::exists(vlmimg::RestoreJournalPath(catalog.string()))) << length;
    EXPECT_EQ(HiddenUnder(lib), std::vector<std::string>{}) << length;
    std::set<std::string> catalogs, folders;
    for (const std::string& name : kept) {
      const fs::path path(name);
      const std::string file = path.filename().string();
      EXPECT_LE(file.size(), 255u) << name;
      if (fs::is_regular_file(path)) catalogs.insert(path.extension().string() + " " + ReadFile(path));
      else folders.insert(file.substr(file.size() - 7) + " " + ReadFile(path / "old.jpg"));
    }
    EXPECT_EQ(catalogs, (std::set<std::string>{".tkb the old catalog", ".tkb the restored catalog"})) << length;
    EXPECT_EQ(folders, (std::set<std::string>{"_covers an old cover"})) << length;
  }
}

// A restore over a stopped one whose covers folder is reached through a link that leads nowhere now
// (the disk of the folder it names away, with or without its mount point, or gone for good) is
// refused as one whose covers folder is not there: the failure names the folder the link leads to,
// and its row says to connect it or, gone for good, to make it anew, and what a disk mounted there
// later does to what is restored into it. Done as it says, the restore is made. With no restore
// stopped, a covers link that leads nowhere is refused the same way, and stays a link.
TEST_F(StoppedRestoreWayOutTest, ARestoreWhoseCoversLinkLeadsNowhereIsRefusedNamingTheFolder) {
  const vlmtest::EnglishLibrary english;
  ShownFailures shown;
  for (const plat::UINT text : {vlmapi::kBackupRestoreUnreachableText, vlmapi::kBackupRestoreLinkLeadsNowhereText}) {
    EXPECT_NE(plat::LoadString(text).find("Should that disk be mounted again later, what the restore wrote into the "
                                          "folder you made is hidden under it"),
              std::string::npos)
        << plat::LoadString(text);
  }
  int waited = 0;
  struct Case {
    const char* what;
    Stopped stopped;
  } const states[] = {{"before its commit", Stopped::kBeforeCommit},
                      {"committed", Stopped::kCommitted},
                      {"between its steps", Stopped::kBetweenSteps},
                      {"done", Stopped::kDone}};
  const std::pair<const char*, AfterStop> afters[] = {{"the disk away, its mount point left", AfterStop::kDiskAwayMount},
                                                      {"the disk away", AfterStop::kDiskAway},
                                                      {"the disk gone for good", AfterStop::kDiskGone}};
  for (const Case& c : states) {
    for (const auto& [afterName, after] : afters) {
      const std::string what = std::string("stopped ") + c.what + ", then " + afterName;
      StopARestore(c.stopped, false);
      if (HasFatalFailure()) return;
      Happen(after);
      // A stopped restore that waits for the folder is refused with its own row; one settled whole
      // meanwhile leaves a link that leads nowhere, refused as such.
      const bool waits = vlmimg::RecoverRestore(catalog_.string(), covers_.string() + "/").cause ==
                         vlmimg::RestoreCause::kCoversUnreachable;
      waited += waits;
      const std::string row = plat::LoadString(waits ? vlmapi::kBackupRestoreUnreachableText
                                                     : vlmapi::kBackupRestoreLinkLeadsNowhereText);
      const std::string folder = (fs::canonical(env_.path("top")) / "art" / "covers").string();
      shown.rows.clear();
      EXPECT_FALSE(vlmapi::RestoreBackupFile(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()))
          << what;
      using Rows = std::vector<std::pair<std::string, std::string>>;
      Rows rows;
      for (const auto& dialog : shown.rows) {
        for (const vlmapi::DetailRow& r : dialog) rows.emplace_back(r.name, r.value);
      }
      EXPECT_EQ(rows, (Rows{{"Restoring the backup", "The folder " + folder + " was not found."}, {folder, row}})) << what;
      FollowTheRemedy(after);
      EXPECT_TRUE(RestoreFromTheGoodBackup(after)) << what;
    }
  }
  EXPECT_GT(waited, 0);

  // With no restore stopped, such a link is refused all the same, naming the folder, and stays.
  const fs::path top = env_.path("top");
  fs::remove_all(top);
  UseLinkedCovers(top);
  fs::create_directories(lib_);
  fs::create_directories(art_);
  fs::create_directory_symlink("../art/covers", covers_);
  PutOldSideBack();
  fs::remove_all(art_.parent_path());
  const std::string folder = (fs::canonical(top) / "art" / "covers").string();
  shown.rows.clear();
  EXPECT_FALSE(vlmapi::RestoreBackupFile(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()));
  ASSERT_EQ(shown.rows.size(), 1u);
  ASSERT_EQ(shown.rows[0].size(), 2u);
  EXPECT_EQ(shown.rows[0][0].value, "The folder " + folder + " was not found.");
  EXPECT_EQ(shown.rows[0][1].name, folder);
  EXPECT_EQ(shown.rows[0][1].value, plat::LoadString(vlmapi::kBackupRestoreLinkLeadsNowhereText));
  EXPECT_TRUE(fs::is_symlink(covers_));
  EXPECT_EQ(Albums(catalog_), old_.albums);
  fs::create_directories(art_);
  EXPECT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK);
  EXPECT_EQ(Albums(catalog_), restored_.albums);
  EXPECT_EQ(Jpgs(vlmtest::FolderTree(art_)), BackupJpgs());
}

// A restore the administrator makes of a user's catalog leaves the catalog and its covers folder
// the user's, so that the user may write them afterwards.
TEST_F(RestoreStopTest, ARestoreTheAdministratorMakesLeavesTheCatalogItsOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a catalog to another user takes root";
  PutOldSideBack();
  ASSERT_EQ(::chown(catalog_.c_str(), vlmtest::kNobody, vlmtest::kNobody), 0);
  ASSERT_EQ(::chown(covers_.c_str(), vlmtest::kNobody, vlmtest::kNobody), 0);
  ASSERT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK);
  for (const fs::path& path : {catalog_, covers_}) {
    struct stat sb{};
    ASSERT_EQ(::stat(path.c_str(), &sb), 0) << path;
    EXPECT_EQ(sb.st_uid, vlmtest::kNobody) << path;
  }
  bool restored = false;
  EXPECT_TRUE(WholeSide(Albums(catalog_), &restored));
  EXPECT_TRUE(restored);
}

// The administrator restores a user's catalog. The user puts a link to another user's file at the
// catalog's name while the restore runs: the restored catalog is still the user's (the link is
// the user's), never the other user's, whose file stays as it was. And where the user had no
// catalog and no covers folder yet, the restored catalog and the new covers folder are the owner's
// of the folder they are made in, so that the user may write them.
TEST_F(RestoreStopTest, TheAdministratorsRestoreLeavesTheCatalogToTheUserWhoseFolderItIsIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users takes root";
  ASSERT_TRUE(vlmtest::WriteFault::Active());
  const fs::path theirs = env_.path("theirs.tkb");
  const fs::path aside = env_.path("the user's old catalog.tkb");
  struct Swap {
    fs::path catalog, aside, theirs;
  } swap{catalog_, aside, theirs};
  for (const bool hadCatalog : {true, false}) {
    SCOPED_TRACE(hadCatalog ? "a link put at the catalog's name while the restore runs" : "no catalog yet");
    PutOldSideBack();
    ASSERT_EQ(::chown(lib_.c_str(), vlmtest::kNobody, vlmtest::kNobody), 0);
    if (hadCatalog) {
      ASSERT_EQ(::chown(catalog_.c_str(), vlmtest::kNobody, vlmtest::kNobody), 0);
      ASSERT_EQ(::chown(covers_.c_str(), vlmtest::kNobody, vlmtest::kNobody), 0);
      WriteFile(theirs, "ANOTHER USER'S FILE");
      ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
      // Once the restore has begun (its journal written), just as it makes its new catalog.
      vlmtest::WriteFault::BeforeCreating(
          ".catalog",
          [](void* arg) {
            const Swap& s = *static_cast<const Swap*>(arg);
            fs::rename(s.catalog, s.aside);
            fs::create_symlink(s.theirs, s.catalog);
            ::lchown(s.catalog.c_str(), vlmtest::kNobody, vlmtest::kNobody);
          },
          &swap);
    } else {
      fs::remove(catalog_);
      fs::remove_all(covers_);
    }
    EXPECT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK);
    vlmtest::WriteFault::BeforeCreating("", nullptr, nullptr);
    if (hadCatalog) {
      EXPECT_TRUE(fs::is_symlink(aside) || fs::exists(aside)) << "the swap was made";
      EXPECT_EQ(ReadFile(theirs), "ANOTHER USER'S FILE");
      struct stat sb{};
      ASSERT_EQ(::stat(theirs.c_str(), &sb), 0);
      EXPECT_EQ(sb.st_uid, 4242u);
      fs::remove(aside);
      fs::remove(theirs);
    }
    for (const fs::path& path : {catalog_, covers_}) {
      struct stat sb{};
      ASSERT_EQ(::lstat(path.c_str(), &sb), 0) << path;
      EXPECT_TRUE(S_ISREG(sb.st_mode) || S_ISDIR(sb.st_mode)) << path;
      EXPECT_EQ(sb.st_uid, vlmtest::kNobody) << path;
    }
    EXPECT_EQ(Albums(catalog_), restored_.albums);
    EXPECT_EQ(Beside(), std::set<std::string>{});
  }
}

// Another user's file in a sticky folder at the fixed name the journal's versions went through
// once: the restore as the catalog's owner never needs it.
TEST_F(RestoreStopTest, AnotherUsersFileBesideTheJournalDoesNotStopARestore) {
  if (!vlmtest::CanActAsNobody()) GTEST_SKIP() << "the test acts as other users, which takes root";
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    PutOldSideBack();
    for (const auto& entry : fs::recursive_directory_iterator(env_.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), vlmtest::kNobody, vlmtest::kNobody), 0) << entry.path();
    }
    ASSERT_EQ(::chown(env_.root().c_str(), vlmtest::kNobody, vlmtest::kNobody), 0);
    ASSERT_EQ(::chown(lib_.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(lib_.c_str(), 01777), 0);
    const std::string inTheWay = vlmimg::RestoreJournalPath(catalog_.string()) + ".new";
    WriteFile(inTheWay, "another user's file");
    ASSERT_EQ(::chown(inTheWay.c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(inTheWay.c_str(), mode), 0);
    const vlmtest::PassableForNobody passable(env_.root());
    const auto [code, said] = RestoreAsNobody();
    if (code < 0) GTEST_SKIP() << said;
    EXPECT_EQ(code, 0) << "mode " << std::oct << mode << std::dec << ": " << said;
    for (const auto& entry : fs::recursive_directory_iterator(env_.root())) {
      if (entry.path() != inTheWay) ::lchown(entry.path().c_str(), 0, 0);
    }
    ::chown(env_.root().c_str(), 0, 0);
    ::chmod(lib_.c_str(), 0755);
    bool restored = false;
    EXPECT_TRUE(WholeSide(Albums(catalog_), &restored));
    EXPECT_TRUE(restored);
    EXPECT_EQ(Beside(), std::set<std::string>{fs::path(inTheWay).filename().string()});
    EXPECT_EQ(ReadFile(inTheWay), "another user's file");
    fs::remove(inTheWay);
  }
}

// A disk mounted in a folder of the covers folder is no part of what a restore replaces: the
// restore is refused before anything is touched, and the disk keeps its files.

// A disk mounted in a folder of the covers folder, at any depth, is no part of what a restore
// replaces, and folders nested deeper than a restore clears would leave the old covers folder in
// the way of every later restore: the restore is refused before anything is touched, and its
// failure dialog names the folder and says what to do; the disk keeps its files. Done as it says,
// the restore is made. A tree as deep as a restore clears goes over whole.
TEST_F(RestoreStopTest, ACoversFolderWithADiskMountedInsideIsRefusedBeforeAnythingIsTouched) {
  const vlmtest::EnglishLibrary english;
  ShownFailures shown;
  struct Case {
    const char* what;
    int levels;  // folders nested in the covers folder, one in the other
    bool disk;   // a disk mounted on the deepest of them
    plat::LONG refused;  // the code of the refusal; 0: the restore is made
    int named;           // how deep the folder the dialog names lies
    plat::UINT text;     // what its row says
    const char* says;    // in those words
  } const cases[] = {
      {"a disk mounted in the covers folder", 1, true, plat::ERROR_NOT_SAME_DEVICE, 1,
       vlmapi::kBackupRestoreDiskInsideText, "This folder in the covers folder is a disk of its own. Unmount it"},
      {"a disk mounted 70 folders deep", 70, true, plat::ERROR_NOT_SAME_DEVICE, 70,
       vlmapi::kBackupRestoreDiskInsideText, "This folder in the covers folder is a disk of its own. Unmount it"},
      {"folders deeper than a restore clears", 257, false, plat::ERROR_FILENAME_EXCED_RANGE, 1,
       vlmapi::kBackupRestoreTooDeepText, "more than 256 levels deep"},
      {"folders as deep as a restore clears", 256, false, 0, 0, 0, nullptr},
  };
  int disks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutOldSideBack();
    fs::path deepest = covers_;
    std::map<std::string, std::string> tree = restored_.covers;  // the covers folder once restored
    for (int i = 0; i < c.levels; ++i) {
      deepest /= "d";
      tree[fs::relative(deepest, covers_).string()] = "<folder>";
    }
    std::optional<vlmtest::SaveFault> mount;
    if (c.disk) {
      mount.emplace(vlmtest::SaveFault::Kind::kFullDisk, deepest);
      if (!mount->Usable()) continue;
      ++disks;
      WriteFile(deepest / "photo.jpg", "on a disk of its own");
    } else {
      fs::create_directories(deepest);
      WriteFile(deepest / "deep.txt", "at the bottom");
      tree[fs::relative(deepest / "deep.txt", covers_).string()] = "at the bottom";
    }
    const auto before = vlmtest::FolderTree(lib_);
    const HRESULT restored = vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str());
    if (!c.refused) {
      EXPECT_EQ(restored, plat::S_OK);
      EXPECT_EQ(Albums(catalog_), restored_.albums);
      EXPECT_EQ(vlmtest::FolderTree(covers_), tree);
      EXPECT_EQ(Beside(), std::set<std::string>{});
      continue;
    }
    EXPECT_EQ(restored, Win32(c.refused));
    EXPECT_EQ(vlmtest::FolderTree(lib_), before);
    if (c.disk) {
      EXPECT_EQ(ReadFile(deepest / "photo.jpg"), "on a disk of its own");
    }

    // The dialog names the folder, in the covers folder as it resolves.
    fs::path named = fs::canonical(covers_);
    for (int i = 0; i < c.named; ++i) named /= "d";
    shown.rows.clear();
    EXPECT_FALSE(vlmapi::RestoreBackupFile(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()));
    std::string error;
    vlmapi::GetErrorText(c.refused, &error);
    using Rows = std::vector<std::pair<std::string, std::string>>;
    Rows rows;
    for (const auto& dialog : shown.rows) {
      for (const vlmapi::DetailRow& row : dialog) rows.emplace_back(row.name, row.value);
    }
    EXPECT_EQ(rows, (Rows{{"Restoring the backup", error.substr(0, error.find_first_of("\r\n"))},
                          {named.string(), plat::LoadString(c.text)}}));
    EXPECT_NE(plat::LoadString(c.text).find(c.says), std::string::npos);
    EXPECT_EQ(vlmtest::FolderTree(lib_), before);

    // What the dialog says to do: the disk unmounted, the deep folder moved out of the covers folder.
    if (c.disk) {
      mount.reset();
      tree.erase(fs::relative(deepest / "photo.jpg", covers_).string());
    } else {
      fs::rename(covers_ / "d", env_.path("moved out"));
      tree = restored_.covers;
    }
    EXPECT_EQ(vlmapi::RestoreBackup(catalog_.c_str(), (covers_.string() + "/").c_str(), backup_.c_str()), plat::S_OK);
    EXPECT_EQ(Albums(catalog_), restored_.albums);
    EXPECT_EQ(vlmtest::FolderTree(covers_), tree);
    EXPECT_EQ(Beside(), std::set<std::string>{});
  }
  if (disks == 0) GTEST_SKIP() << "no file system can be mounted here: the trees without a disk passed";
}

// ---- The file's kind and catalog name ----

TEST_F(BackupTest, ReadBackupInfoTellsBackupsFromOtherFiles) {
  struct Case {
    const char* what;
    std::string bytes;  // "<missing>": no file
    plat::BOOL expected;
    std::string name;
  } cases[] = {
      {"a 10-byte file", "0123456789", plat::FALSE, ""},
      {"another file of the same size as the magic", std::string(24, 'x'), plat::FALSE, ""},
      {"a missing file", "<missing>", plat::TRUE, ""},
      {"the magic alone", "Velmorin 6.0 Backup File", plat::TRUE, ""},
      {"a backup without a meta record", BackupBytes().Magic().Block("C").String("#INCR").bytes(), plat::TRUE, ""},
      {"a backup with one", BackupBytes().Magic().Block("C").String("#INCR").Meta("My Music.tkb").bytes(), plat::TRUE,
       "My Music.tkb"},
      {"an unknown meta version", BackupBytes().Magic().Block("C").String("#INCR").Meta("x.tkb", 257).bytes(),
       plat::TRUE, ""},
      {"a meta record cut short", BackupBytes().Magic().Block("C").String("#INCR").String("#META").U32(256).Raw("\x09" "ab").bytes(),
       plat::TRUE, ""},
      {"the last meta tag counts",
       BackupBytes().Magic().Block(BackupBytes().Meta("inner.tkb").bytes()).String("#INCR").Meta("outer.tkb").bytes(),
       plat::TRUE, "outer.tkb"},
      {"a meta record beyond the tail that is searched",
       BackupBytes().Magic().Block("C").String("#INCR").Meta("far.tkb").Raw(std::string(9000, 'z')).bytes(), plat::TRUE,
       ""},
  };
  for (const Case& c : cases) {
    fs::remove(backup_);
    if (c.bytes != "<missing>") WriteFile(backup_, c.bytes);
    std::string name = "stale";
    EXPECT_EQ(vlmapi::ReadBackupInfo(backup_.c_str(), &name), c.expected) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
    EXPECT_EQ(vlmapi::ReadBackupInfo(backup_.c_str(), nullptr), c.expected) << c.what << " (no name asked)";
  }
}

TEST_F(BackupTest, ABackupWrittenHereNamesItsCatalog) {
  WriteFile(catalog_, "C");
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), nullptr, backup_.c_str(), plat::FALSE), plat::S_OK);
  std::string name;
  EXPECT_TRUE(vlmapi::ReadBackupInfo(backup_.c_str(), &name));
  EXPECT_EQ(name, "cat.tkb");
}

// ---- The failure dialog ----

class BackupReportTest : public BackupTest {
 protected:
  // A restore of the catalog stopped just after its commit mark, made by hand: its restored catalog
  // ("R") and its new covers folder (a restored cover in it) complete beside the old ones.
  void CommitARestoreByHand() {
    vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), Covers(), "t0k3n");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan), 0);
    WriteFile(fs::path(plan.newCovers) / "new.jpg", "a restored cover");
    WriteFile(plan.newCatalog, "R");
    fs::create_hard_link(catalog_, plan.oldCatalog);
    ASSERT_EQ(vlmimg::PrintOf(plan.newCatalog, &plan.newCatalogPrint), 0);
    ASSERT_EQ(vlmimg::PrintOf(catalog_.string(), &plan.oldCatalogPrint), 0);
    plan.swapsCovers = plan.oldCoversPresent = true;
    plan.state = vlmimg::RestoreJournal::State::kCommitted;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
  }

  vlmtest::EnglishLibrary english_;
  ShownFailures dialogs_;
  std::vector<std::vector<vlmapi::DetailRow>>& shown_ = dialogs_.rows;
};

TEST_F(BackupReportTest, AFailureShowsOneRowWithTheOperationAndTheErrorText) {
  WriteFile(backup_, "Velmorin 6.0 Backup File\x10");
  struct Case {
    const char* what;
    std::function<plat::BOOL()> run;
    const char* row;
    HRESULT code;
  } cases[] = {
      {"writing from a missing catalog",
       [&] { return vlmapi::WriteBackupFile((lib_ / "missing.tkb").c_str(), nullptr, backup_.c_str(), plat::FALSE); },
       "Writing the backup", plat::ERROR_FILE_NOT_FOUND},
      {"restoring a cut backup",
       [&] { return vlmapi::RestoreBackupFile(catalog_.c_str(), Covers().c_str(), backup_.c_str()); },
       "Restoring the backup", kEndOfFile},
  };
  for (const Case& c : cases) {
    shown_.clear();
    EXPECT_FALSE(c.run()) << c.what;
    ASSERT_EQ(shown_.size(), 1u) << c.what;
    ASSERT_EQ(shown_[0].size(), 1u) << c.what;
    EXPECT_EQ(shown_[0][0].name, c.row) << c.what;
    std::string text;
    vlmapi::GetErrorText(c.code, &text);
    EXPECT_EQ(shown_[0][0].value, text.substr(0, text.find_first_of("\r\n"))) << c.what;
  }
}

// A file at the restore journal's name that is no journal of this catalog's (left by another
// program, or another user's) stays as it is; the restore says that it blocks it, naming it.
TEST_F(BackupReportTest, ARestoreBlockedByAFileItCannotSettleNamesIt) {
  WriteFile(catalog_, "C");
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), nullptr, backup_.c_str(), plat::FALSE), plat::S_OK);
  const std::string journal = vlmimg::RestoreJournalPath(catalog_.string());
  WriteFile(journal, "some other program's file");
  EXPECT_FALSE(vlmapi::RestoreBackupFile(catalog_.c_str(), Covers().c_str(), backup_.c_str()));
  ASSERT_EQ(shown_.size(), 1u);
  ASSERT_EQ(shown_[0].size(), 2u);
  EXPECT_EQ(shown_[0][0].name, "Restoring the backup");
  EXPECT_EQ(shown_[0][1].name, journal);
  EXPECT_EQ(shown_[0][1].value, "Left by an earlier restore that could not be finished. Move it away, then restore again.");
  EXPECT_EQ(ReadFile(journal), "some other program's file");
  EXPECT_EQ(ReadFile(catalog_), "C");
}

// Another user's file at the journal's own name: the restore cannot go on, and says whose the file
// is, not that an earlier restore left it.
TEST_F(BackupReportTest, ARestoreBlockedByAnotherUsersFileSaysWhoseItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  WriteFile(catalog_, "C");
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), nullptr, backup_.c_str(), plat::FALSE), plat::S_OK);
  const std::string journal = vlmimg::RestoreJournalPath(catalog_.string());
  WriteFile(journal, "another user's file");
  ASSERT_EQ(::chown(journal.c_str(), 4242, 4242), 0);
  EXPECT_FALSE(vlmapi::RestoreBackupFile(catalog_.c_str(), Covers().c_str(), backup_.c_str()));
  ASSERT_EQ(shown_.size(), 1u);
  ASSERT_EQ(shown_[0].size(), 2u);
  EXPECT_EQ(shown_[0][1].name, journal);
  EXPECT_EQ(shown_[0][1].value, plat::LoadString(vlmapi::kBackupRestoreOtherUsersText));
  EXPECT_NE(shown_[0][1].value.find("Another user's file"), std::string::npos) << shown_[0][1].value;
  EXPECT_EQ(ReadFile(journal), "another user's file");
  EXPECT_EQ(ReadFile(catalog_), "C");
}

// A restore stopped after its commit, and then the covers folder moved away with a link put at
// its name: the sentence says to move the folder back, and a new restore is the other way out. It
// takes the stopped one over, is made, and says in its own message what it kept of the stopped one
// and where; nothing of that one is deleted.
TEST_F(BackupReportTest, ARestoreOverOneStoppedWithItsCoversFolderReplacedSaysWhatItKept) {
  WriteFile(catalog_, "C");
  WriteFile(env_.path("backed up") / "b.jpg", "a cover of the backup");
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), (env_.path("backed up").string() + "/").c_str(), backup_.c_str(),
                                plat::TRUE),
            plat::S_OK);
  WriteFile(covers_ / "old.jpg", "an old cover");
  CommitARestoreByHand();
  if (HasFatalFailure()) return;
  fs::rename(covers_, lib_ / "cat_covers moved");
  fs::create_directory_symlink("cat_covers moved", covers_);
  EXPECT_EQ(vlmimg::RecoverRestore(catalog_.string(), Covers()).cause, vlmimg::RestoreCause::kCoversFolderReplaced);
  std::vector<std::string> boxes;
  const plat::MessageBoxResponder previous = plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& box) {
    boxes.push_back(box.text);
    return plat::IDOK;
  });
  EXPECT_TRUE(vlmapi::RestoreBackupFile(catalog_.c_str(), Covers().c_str(), backup_.c_str()));
  plat::SetMessageBoxResponder(previous);
  EXPECT_TRUE(shown_.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("none of them is deleted"), std::string::npos) << boxes[0];
  // The old catalog and the restored one of the stopped restore, each with its own covers.
  EXPECT_EQ(ReadFile(lib_ / "cat.1.tkb"), "C");
  EXPECT_EQ(ReadFile(lib_ / "cat.1_covers" / "old.jpg"), "an old cover");
  EXPECT_EQ(ReadFile(lib_ / "cat.2.tkb"), "R");
  EXPECT_EQ(ReadFile(lib_ / "cat.2_covers" / "new.jpg"), "a restored cover");
  EXPECT_EQ(ReadFile(lib_ / "cat_covers moved" / "b.jpg"), "a cover of the backup") << "restored through the link";
  for (const char* kept : {"cat.1.tkb", "cat.1_covers", "cat.2.tkb", "cat.2_covers"}) {
    EXPECT_NE(boxes[0].find((lib_ / kept).string()), std::string::npos) << kept << " is not named: " << boxes[0];
  }
  EXPECT_FALSE(fs::exists(vlmimg::RestoreJournalPath(catalog_.string())));
  EXPECT_FALSE(vlmimg::RecoverRestore(catalog_.string(), Covers()).Unsettled());
}

// The administrator restored this user's catalog (with sudo) and that restore was stopped part way:
// its journal is root's, mode 0600. The user's restore cannot go on, and says that the
// administrator must finish that one first.
TEST_F(BackupReportTest, ARestoreBlockedByTheAdministratorsStoppedRestoreSaysWhoMustFinishIt) {
  if (!vlmtest::CanActAsNobody()) GTEST_SKIP() << "the user is played by the user nobody, which takes root";
  WriteFile(catalog_, "C");
  fs::create_directories(covers_);
  ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), nullptr, backup_.c_str(), plat::FALSE), plat::S_OK);
  for (const auto& entry : fs::recursive_directory_iterator(work_)) ::lchown(entry.path().c_str(), vlmtest::kNobody, vlmtest::kNobody);
  ASSERT_EQ(::chown(work_.c_str(), vlmtest::kNobody, vlmtest::kNobody), 0);
  vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), Covers(), "t0k3n");
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
  ASSERT_EQ(vlmimg::PrintOf(catalog_.string(), &plan.oldCatalogPrint), 0);
  plan.newCatalogPrint = {true, 1, 1};
  plan.swapsCovers = plan.oldCoversPresent = true;
  plan.state = vlmimg::RestoreJournal::State::kCommitted;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
  const std::string journal = vlmimg::RestoreJournalPath(catalog_.string());
  ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(env_.root().c_str(), 0755), 0);
  const vlmtest::PassableForNobody passable(env_.root());
  if (const std::string why = vlmtest::WhyNobodyCannotReach({{lib_, R_OK | W_OK | X_OK}, {backup_, R_OK}}); !why.empty())
    GTEST_SKIP() << why;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!vlmtest::BecomeNobody()) ::_exit(9);
    shown_.clear();
    if (vlmapi::RestoreBackupFile(catalog_.c_str(), Covers().c_str(), backup_.c_str())) ::_exit(1);
    if (shown_.size() != 1 || shown_[0].size() != 2) ::_exit(2);
    if (shown_[0][1].name != journal) ::_exit(3);
    ::_exit(shown_[0][1].value == plat::LoadString(vlmapi::kBackupRestoreAdministratorsText) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: restored over it, 2: not one failure with two rows, 3: the row names "
                                       "another file, 4: another text";
  EXPECT_NE(plat::LoadString(vlmapi::kBackupRestoreAdministratorsText).find("Ask the administrator"), std::string::npos);
  EXPECT_EQ(ReadFile(catalog_), "C");
}

// A backup taken while a stopped restore keeps the catalog read-only (which covers go with it is not
// settled) would keep that mix: it is refused, saying why and naming the catalog, and no backup is
// written. Once the restore is settled, the backup is written.
TEST_F(BackupReportTest, ABackupWhileAStoppedRestoreIsUnsettledIsRefusedAndSaysWhy) {
  WriteFile(catalog_, "C");
  WriteFile(covers_ / "old.jpg", "an old cover");
  CommitARestoreByHand();
  if (HasFatalFailure()) return;
  // The covers folder moved away since, a link to another folder at its name: the restore waits
  // for it to come back.
  fs::rename(covers_, work_ / "elsewhere");
  fs::create_directories(work_ / "other");
  fs::create_directory_symlink("../other", covers_);

  EXPECT_FALSE(vlmapi::WriteBackupFile(catalog_.c_str(), Covers().c_str(), backup_.c_str(), plat::TRUE));
  EXPECT_FALSE(fs::exists(backup_)) << "no backup of a mix is written";
  ASSERT_EQ(shown_.size(), 1u);
  ASSERT_EQ(shown_[0].size(), 2u);
  EXPECT_EQ(shown_[0][0].name, "Writing the backup");
  EXPECT_EQ(shown_[0][1].name, catalog_.string());
  EXPECT_EQ(shown_[0][1].value, plat::LoadString(vlmapi::kBackupUnsettledText));
  EXPECT_NE(shown_[0][1].value.find("not backed up"), std::string::npos) << shown_[0][1].value;

  // The folder back at its name: the restore is settled, and the backup made.
  fs::remove(covers_);
  fs::rename(work_ / "elsewhere", covers_);
  EXPECT_TRUE(vlmapi::WriteBackupFile(catalog_.c_str(), Covers().c_str(), backup_.c_str(), plat::TRUE));
  EXPECT_TRUE(fs::exists(backup_));
}

// A restore stopped part way whose covers folder is on a disk that is not connected now: the
// failure's row says that folder was not found and names it, whether or not the stopped restore
// had committed; the row under it says what to do.
TEST_F(BackupReportTest, ARestoreStoppedByAnUnreachableCoversFolderSaysTheFolderWasNotFound) {
  const fs::path covers = lib_ / "Disk" / "cat_covers";
  for (const bool committed : {true, false}) {
    fs::remove_all(lib_);
    fs::create_directories(covers);
    WriteFile(catalog_, "C");
    WriteFile(covers / "0a000001.jpg", "J");
    ASSERT_EQ(vlmapi::WriteBackup(catalog_.c_str(), (covers.string() + "/").c_str(), backup_.c_str(), plat::TRUE),
              plat::S_OK);
    vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), covers.string(), "t0k3n");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan), 0);
    WriteFile(plan.newCatalog, "R");
    if (committed) {
      vlmimg::PrintOf(plan.newCatalog, &plan.newCatalogPrint);
      vlmimg::PrintOf(plan.catalog, &plan.oldCatalogPrint);
      plan.swapsCovers = plan.oldCoversPresent = true;
      plan.state = vlmimg::RestoreJournal::State::kCommitted;
      ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    }
    fs::remove_all(lib_ / "Disk");  // the disk, unplugged
    shown_.clear();
    EXPECT_FALSE(vlmapi::RestoreBackupFile(catalog_.c_str(), (covers.string() + "/").c_str(), backup_.c_str()));
    ASSERT_EQ(shown_.size(), 1u) << committed;
    ASSERT_EQ(shown_[0].size(), 2u) << committed;
    EXPECT_EQ(shown_[0][0].name, "Restoring the backup");
    EXPECT_EQ(shown_[0][0].value, "The folder " + covers.string() + " was not found.") << committed;
    EXPECT_EQ(shown_[0][1].name, covers.string()) << committed;
    EXPECT_EQ(shown_[0][1].value, plat::LoadString(vlmapi::kBackupRestoreUnreachableText)) << committed;
  }
}

// A catalog on a read-only disk whose folder holds the journal of a restore that stopped before its
// commit (nothing of the catalog's or its covers' changed; the journal cannot be settled there):
// the catalog is backed up with its own covers. A journal that stopped committed may have changed
// either, and still keeps the backup from being written.
TEST_F(BackupReportTest, ABackupOnAReadOnlyDiskIsRefusedOnlyForARestoreThatHadCommitted) {
  struct Case {
    const char* what;
    bool committed;
  } const cases[] = {{"a restore stopped before its commit", false}, {"a restore stopped committed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(lib_);
    fs::remove(backup_);
    WriteFile(catalog_, "C");
    WriteFile(covers_ / "0a000001.jpg", "an old cover");
    if (c.committed) {
      CommitARestoreByHand();
      if (HasFatalFailure()) return;
    } else {
      vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog_.string(), Covers(), "t0k3n");
      ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
      ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan), 0);
      WriteFile(fs::path(plan.newCovers) / "new.jpg", "a restored cover");
      WriteFile(plan.newCatalog, "R, cut short");
    }
    vlmtest::SaveFault readOnly(vlmtest::SaveFault::Kind::kReadOnlyMount, lib_);
    if (!readOnly.Usable()) GTEST_SKIP() << "no read-only bind mount can be made here (it takes root)";
    readOnly.Start(catalog_);
    ASSERT_TRUE(vlmimg::RecoverRestore(catalog_.string(), Covers()).Unsettled()) << "the journal cannot be settled";
    shown_.clear();
    const plat::BOOL written = vlmapi::WriteBackupFile(catalog_.c_str(), Covers().c_str(), backup_.c_str(), plat::TRUE);
    if (c.committed) {
      EXPECT_FALSE(written);
      EXPECT_FALSE(fs::exists(backup_));
      ASSERT_EQ(shown_.size(), 1u);
      ASSERT_EQ(shown_[0].size(), 2u);
      EXPECT_EQ(shown_[0][1].value, plat::LoadString(vlmapi::kBackupUnsettledText));
      continue;
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(shown_.empty());
    readOnly.End();
    // What was backed up is the catalog with its own covers.
    const fs::path elsewhere = work_ / "restored" / "cat.tkb";
    fs::create_directories(elsewhere.parent_path());
    ASSERT_EQ(vlmapi::RestoreBackup(elsewhere.c_str(), (elsewhere.parent_path() / "cat_covers").c_str(), backup_.c_str()),
              plat::S_OK);
    EXPECT_EQ(ReadFile(elsewhere), "C");
    EXPECT_EQ(vlmtest::FolderTree(elsewhere.parent_path() / "cat_covers"),
              (std::map<std::string, std::string>{{"0a000001.jpg", "an old cover"}}));
  }
}

// A backup or restore that fails for a full disk says which disk: the one the backup was written
// to, the catalog's, or that of the covers folder where it is a disk of its own.
TEST_F(BackupReportTest, AFullDiskIsNamedByTheFolderOnIt) {
  enum class Full { kBackups, kCatalogs, kCovers };
  struct Case {
    const char* what;
    Full full;
    const char* row;
  } const cases[] = {
      {"the backup's disk full", Full::kBackups, "Writing the backup"},
      {"the catalog's disk full", Full::kCatalogs, "Restoring the backup"},
      {"the covers folder's own disk full", Full::kCovers, "Restoring the backup"},
  };
  WriteFile(env_.path("source.tkb"), std::string(300 * 1024, 'S'));
  WriteFile(env_.path("source_covers") / "0a000001.jpg", std::string(300 * 1024, 'J'));
  const fs::path made = work_ / "made.vbk";
  ASSERT_EQ(vlmapi::WriteBackup(env_.path("source.tkb").c_str(), (env_.path("source_covers").string() + "/").c_str(),
                                made.c_str(), plat::TRUE),
            plat::S_OK);
  int mounted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path disk = work_ / ("disk" + std::to_string(static_cast<int>(c.full)));
    vlmtest::SaveFault full(vlmtest::SaveFault::Kind::kFullDisk, disk);
    if (!full.Usable()) continue;
    ++mounted;
    fs::path catalog = catalog_, covers = covers_, backup = made;
    switch (c.full) {
      case Full::kBackups: backup = disk / "b.vbk"; break;
      case Full::kCatalogs: catalog = disk / "cat.tkb", covers = disk / "cat_covers"; break;
      case Full::kCovers: covers = disk / "cat_covers"; break;
    }
    WriteFile(catalog, "C");
    fs::create_directories(covers);
    full.Start(catalog);
    shown_.clear();
    if (c.full == Full::kBackups) {
      EXPECT_FALSE(vlmapi::WriteBackupFile(catalog.c_str(), nullptr, backup.c_str(), plat::FALSE));
    } else {
      EXPECT_FALSE(vlmapi::RestoreBackupFile(catalog.c_str(), (covers.string() + "/").c_str(), backup.c_str()));
    }
    const std::string named = c.full == Full::kBackups ? disk.string() : fs::canonical(disk).string();
    ASSERT_EQ(shown_.size(), 1u);
    ASSERT_EQ(shown_[0].size(), 1u);
    EXPECT_EQ(shown_[0][0].name, c.row);
    EXPECT_EQ(shown_[0][0].value, "The disk that holds " + named + " is full.");
    full.End();
    EXPECT_EQ(ReadFile(catalog), "C") << "the catalog is left as it was";
  }
  if (mounted == 0) GTEST_SKIP() << "no small file system can be mounted here (it takes root)";
}

TEST_F(BackupReportTest, SuccessShowsNothing) {
  WriteFile(catalog_, "C");
  EXPECT_TRUE(vlmapi::WriteBackupFile(catalog_.c_str(), nullptr, backup_.c_str(), plat::FALSE));
  EXPECT_TRUE(vlmapi::RestoreBackupFile((lib_ / "copy.tkb").c_str(), Covers().c_str(), backup_.c_str()));
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
