// The default and sample databases, creating a catalog, the MCI alias pass and the date
// conversion, on real catalogs and a real registry of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "vlmapi/database_files.h"
#include "vlmapi/date_parse.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"
#include "vlmtest/forwarding_database.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using plat::ComPtr;
using tarvik::ICatalogDatabase;
using tarvik::ICatalogRecord;
namespace fs = std::filesystem;

namespace {

// ---- Catalog files on disk ----

class DatabaseFilesTest : public apitest::CatalogTest {
 protected:
  // The base class sets up first, since the tests here build on its env_. The texts compared
  // later, such as "Recording date", are English ones, so a test stops at once if the English
  // library did not load.
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    ASSERT_TRUE(english_.ok());
  }

  // The file holds only the word "catalog" and could not be opened as a database. That is enough
  // for the lookup and registration tests, which depend on whether a file exists and not on its
  // content. With create false only the path is built, which gives the tests a name with no file
  // behind it.
  std::string File(const std::string& name, bool create = true) {
    const fs::path p = env_.path(name);
    if (create) vlmtest::WriteFile(p, "catalog");
    return p.string();
  }
  // Writes the registered defaults: null leaves a hive's value alone.
  static void Register(const char* machine, const char* user) {
    // The machine hive is opened for writing just for these two calls and is read-only again on
    // return. A test whose own call must change the machine value has to set the variable again
    // after Register. An empty string is written as a value, unlike null, so passing "" wipes what
    // an earlier case left.
    setenv("VELMORIN_HKLM_WRITABLE", "1", 1);
    if (machine) WriteCatalogRegString("Database", "DefaultDatabase", machine, plat::FALSE);
    if (user) WriteCatalogRegString("Database", "DefaultDatabase", user, plat::TRUE);
    unsetenv("VELMORIN_HKLM_WRITABLE");
  }
  static std::string Registered(plat::BOOL currentUser) {
    std::string value;
    return ReadCatalogRegString(&value, "Database", "DefaultDatabase", "<none>", currentUser);
  }
  // The user's music folder, as the desktop's user-dirs file names it.
  fs::path MakeMusicFolder() {
    const fs::path music = env_.path("Music");
    fs::create_directories(music);
    // XDG_CONFIG_HOME must be set by now, because a path cannot be built from the null pointer
    // getenv returns for a missing variable.
    vlmtest::WriteFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs",
                       "XDG_MUSIC_DIR=\"" + music.string() + "\"\n");
    return music;
  }

  vlmtest::EnglishLibrary english_;
  // The machine hive is read-only unless a test says otherwise; what was set comes back after.
  vlmtest::ScopedEnvVar hklm_{"VELMORIN_HKLM_WRITABLE", std::nullopt};
};

// The machine value decides alone as soon as it is not empty, even if its file is gone. In the
// fourth case the user's b.tkb exists, yet the result is empty because gone.tkb is registered for
// the machine.
TEST_F(DatabaseFilesTest, DefaultIsReadFromTheLocalMachineFirst) {
  const std::string a = File("a.tkb");
  const std::string b = File("b.tkb");
  const std::string gone = File("gone.tkb", false);
  struct Case {
    const char* name;
    std::string machine;
    std::string user;
    std::string expected;
  } cases[] = {
      {"nothing registered", "", "", ""},
      {"local machine", a, b, a},
      {"current user when the local machine is empty", "", b, b},
      {"a missing local-machine file hides the current user's", gone, b, ""},
      {"a missing current-user file", "", gone, ""},
      {"a folder is no catalog", "", env_.root().string(), ""},
  };
  for (const Case& c : cases) {
    // The cases share one registry, so both values are written each time, empty ones included, and
    // nothing carries over from the case before.
    Register(c.machine.c_str(), c.user.c_str());
    std::string out = "stale";
    // The non-empty start value makes the check below prove that the call empties the message,
    // also when no default is found.
    std::string message = "stale";
    EXPECT_EQ(GetDefaultDatabase(&out, nullptr, plat::TRUE, &message), c.expected) << c.name;
    EXPECT_EQ(message, "") << c.name;
  }
}

// The machine value has to be emptied along with the registration, because the lookup reads it
// first and it would otherwise hide the user's new value. The cases with onlyIfNoneValid go by the
// same lookup: with gone.tkb for the machine and a valid a.tkb for the user, the lookup finds
// nothing, so b.tkb is registered over a.tkb.
TEST_F(DatabaseFilesTest, SetDefaultRegistersForTheUserAndEmptiesTheMachineValue) {
  const std::string a = File("a.tkb");
  const std::string b = File("b.tkb");
  const std::string gone = File("gone.tkb", false);
  struct Case {
    const char* name;
    std::string machine;
    std::string user;
    std::string path;
    plat::BOOL onlyIfNoneValid;
    bool hklmWritable;
    std::string expectMachine;
    std::string expectUser;
  } cases[] = {
      {"registers and empties the machine value", a, a, b, plat::FALSE, true, "", b},
      {"a missing file is not registered", "", a, gone, plat::FALSE, true, "", a},
      {"only if none valid: a valid user value stays", "", a, b, plat::TRUE, true, "", a},
      {"only if none valid: a valid machine value stays", a, "", b, plat::TRUE, true, a, ""},
      {"only if none valid: a missing user value is replaced", "", gone, b, plat::TRUE, true, "", b},
      {"only if none valid: a missing machine value does not ask the user's", gone, a, b, plat::TRUE, true, "", b},
      {"a read-only machine hive keeps its value silently", gone, "", b, plat::FALSE, false, gone, b},
  };
  for (const Case& c : cases) {
    Register(c.machine.c_str(), c.user.c_str());
    // Register has just made the hive read-only again, so a case that expects the machine value to
    // change must open it here. It is closed before the values are read back, which keeps the last
    // case, with its read-only hive, independent of the earlier ones.
    if (c.hklmWritable) setenv("VELMORIN_HKLM_WRITABLE", "1", 1);
    SetDefaultDatabase(c.path.c_str(), c.onlyIfNoneValid);
    unsetenv("VELMORIN_HKLM_WRITABLE");
    EXPECT_EQ(Registered(plat::FALSE), c.expectMachine) << c.name;
    EXPECT_EQ(Registered(plat::TRUE), c.expectUser) << c.name;
  }
}

// Walks through a whole start of the player: the registered file has been deleted, the lookup
// comes back empty, and the user chooses another file. Passing onlyIfNoneValid as TRUE still
// registers it, since a value whose file is missing does not count as valid.
TEST_F(DatabaseFilesTest, DeletedDefaultIsReplacedByTheChosenFile) {
  const std::string old = File("old.tkb");
  const std::string chosen = File("chosen.tkb");
  Register("", old.c_str());
  fs::remove(old);
  std::string out;
  EXPECT_EQ(GetDefaultDatabase(&out, nullptr, plat::TRUE, nullptr), "") << "the player goes to the chooser";
  SetDefaultDatabase(chosen.c_str(), plat::TRUE);
  EXPECT_EQ(GetDefaultDatabase(&out, nullptr, plat::TRUE, nullptr), chosen);
  EXPECT_TRUE(IsDefaultDatabase(chosen.c_str()));
}

// The path is given relative to the current folder, but the value is read back after that folder
// has changed, so it must have been stored as a full path and without the "./".
TEST_F(DatabaseFilesTest, RelativePathsAreRegisteredWhole) {
  File("rel.tkb");
  const fs::path cwd = fs::current_path();
  // The current folder belongs to the whole process. Until it is restored below only EXPECT checks
  // are used, because a failing ASSERT would return early and leave later tests in the wrong
  // folder.
  fs::current_path(env_.root());
  SetDefaultDatabase("./rel.tkb", plat::FALSE);
  EXPECT_TRUE(IsDefaultDatabase("rel.tkb"));
  fs::current_path(cwd);
  EXPECT_EQ(Registered(plat::TRUE), env_.path("rel.tkb").string());
}

// The given path is made whole before it is compared, so "/./" in the middle does not matter,
// while a difference in case does. "Cat.tkb.bak" guards against a comparison that stops at the end
// of the registered name.
TEST_F(DatabaseFilesTest, IsDefaultComparesWholePathsWithCase) {
  const std::string a = File("Cat.tkb");
  File("cat.tkb");
  Register("", a.c_str());
  struct Case {
    std::string path;
    plat::BOOL expected;
  } cases[] = {
      {a, plat::TRUE},
      {env_.root().string() + "/./Cat.tkb", plat::TRUE},
      {env_.path("cat.tkb").string(), plat::FALSE},  // another file on this file system
      {env_.path("Cat.tkb.bak").string(), plat::FALSE},
      {"", plat::FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDefaultDatabase(c.path.c_str()), c.expected) << c.path;
  EXPECT_FALSE(IsDefaultDatabase(nullptr));
  // With nothing registered no path is the default, not even that of an existing file which was
  // the default a moment ago.
  Register("", "");
  EXPECT_FALSE(IsDefaultDatabase(a.c_str()));
}

TEST_F(DatabaseFilesTest, MusicFolderIsTheUsersXdgFolder) {
  std::string out = "stale";
  GetMyMusicFolder(&out);
  EXPECT_EQ(out, "") << "no music folder set";
  const fs::path music = MakeMusicFolder();
  GetMyMusicFolder(&out);
  EXPECT_EQ(out, music.string());
  EXPECT_TRUE(fs::is_directory(out));
}

// The path is resolved on disk and not compared as text, so a file must exist before the answer
// can be yes. The first two checks depend on their order: one runs before the music folder is set
// up, the next before the sample file is written.
TEST_F(DatabaseFilesTest, SampleDatabaseIsKnownByItsResolvedPath) {
  const std::string sample = (env_.root() / "Music" / "Sample Database.tkb").string();
  EXPECT_FALSE(IsSampleDatabase(sample.c_str())) << "no music folder";
  const fs::path music = MakeMusicFolder();
  EXPECT_FALSE(IsSampleDatabase(sample.c_str())) << "no such file: nothing to resolve";
  vlmtest::WriteFile(sample, "catalog");
  vlmtest::WriteFile(music / "Other.tkb", "catalog");
  vlmtest::WriteFile(music / "sample database.tkb", "catalog");
  // A second way to the same folder. Comparing the path text alone would miss the sample file when
  // it is reached through this link.
  fs::create_symlink(music, env_.path("Linked"));
  struct Case {
    std::string path;
    plat::BOOL expected;
  } cases[] = {
      {sample, plat::TRUE},
      {(music / ".." / "Music" / "." / "Sample Database.tkb").string(), plat::TRUE},
      {(env_.path("Linked") / "Sample Database.tkb").string(), plat::TRUE},
      {(music / "sample database.tkb").string(), plat::FALSE},  // another file here
      {(music / "Other.tkb").string(), plat::FALSE},
      {"Sample Database.tkb", plat::FALSE},  // relative to a folder that holds none
  };
  for (const Case& c : cases) EXPECT_EQ(IsSampleDatabase(c.path.c_str()), c.expected) << c.path;
}

// The sample is refused both ways: without the flag it does not displace the user's own catalog,
// and with onlyIfNoneValid it is not taken even when nothing at all is registered.
TEST_F(DatabaseFilesTest, SampleDatabaseIsNeverRegistered) {
  const fs::path music = MakeMusicFolder();
  const std::string sample = (music / "Sample Database.tkb").string();
  vlmtest::WriteFile(sample, "catalog");
  const std::string mine = File("mine.tkb");
  Register("", mine.c_str());
  SetDefaultDatabase(sample.c_str(), plat::FALSE);
  EXPECT_EQ(Registered(plat::TRUE), mine);
  Register("", "");
  SetDefaultDatabase(sample.c_str(), plat::TRUE);
  EXPECT_EQ(Registered(plat::TRUE), "");
}

// ---- Creating catalogs ----

int g_creatorCalls = 0;
// Counts and then passes the call on to the real creator, so a test can see that its own creator
// was used, and how often, and still gets a working catalog.
plat::HRESULT CountingCreator(ICatalogDatabase** out) {
  ++g_creatorCalls;
  return CreateDatabaseObject(out);
}
// Sets its output to null before failing. The caller's pointer can therefore stay untouched only
// if CreateCatalogDatabase does not hand that pointer straight to the creator.
plat::HRESULT RefusingCreator(ICatalogDatabase** out) {
  *out = nullptr;
  return plat::E_ACCESSDENIED;
}

// Both settings are read with a default of 0, so the value 2 can only come from the new catalog
// itself. It marks the alias pass and the date conversion as having nothing to do.
TEST_F(DatabaseFilesTest, NewCatalogNeedsNeitherPass) {
  const std::string path = env_.path("new.tkb").string();
  ASSERT_EQ(CreateCatalogDatabase(path.c_str(), nullptr, nullptr), plat::S_OK);
  auto db = OpenCatalog("new.tkb");
  CSettingsRecord settings(db.Get(), plat::TRUE);
  EXPECT_EQ(settings.GetNamedInt("ReadyToImportMci", 0), 2);
  EXPECT_EQ(settings.GetNamedInt("NewDateFormat", 0), 2);
}

TEST_F(DatabaseFilesTest, CreatedCatalogCanBeHandedBackOpen) {
  const std::string path = env_.path("open.tkb").string();
  g_creatorCalls = 0;
  ICatalogDatabase* raw = nullptr;
  ASSERT_EQ(CreateCatalogDatabase(path.c_str(), &CountingCreator, &raw), plat::S_OK);
  EXPECT_EQ(g_creatorCalls, 1);
  ComPtr<ICatalogDatabase> db;
  // The returned pointer already carries a reference for the caller. Attach takes it over without
  // adding another, so the database is released when db goes out of scope.
  db.Attach(raw);
  ASSERT_TRUE(db);
  // Starts as TRUE, so the check below fails if IsReadOnly reports success without writing an
  // answer.
  plat::BOOL readOnly = plat::TRUE;
  EXPECT_EQ(db->IsReadOnly(&readOnly), plat::S_OK);
  EXPECT_FALSE(readOnly) << "open for writing";
  CSettingsRecord settings(db.Get(), plat::FALSE);
  EXPECT_EQ(settings.GetNamedInt("NewDateFormat", 0), 2);
}

TEST_F(DatabaseFilesTest, CreationFailuresAreReturned) {
  // A marker that is neither null nor a real object. It is compared and not dereferenced, and
  // shows that a failed creation leaves the caller's variable as it was.
  ICatalogDatabase* out = reinterpret_cast<ICatalogDatabase*>(0x1);
  EXPECT_EQ(CreateCatalogDatabase(env_.path("x.tkb").c_str(), &RefusingCreator, &out), plat::E_ACCESSDENIED);
  EXPECT_EQ(out, reinterpret_cast<ICatalogDatabase*>(0x1)) << "untouched";
  EXPECT_FALSE(fs::exists(env_.path("x.tkb")));
  const std::string inMissingFolder = env_.path("no/such/folder/x.tkb").string();
  EXPECT_TRUE(plat::FAILED(CreateCatalogDatabase(inMissingFolder.c_str(), nullptr, &out)));
  EXPECT_EQ(out, reinterpret_cast<ICatalogDatabase*>(0x1));
  EXPECT_EQ(CreateCatalogDatabase(nullptr, nullptr, nullptr), plat::E_INVALIDARG);
}

// ---- The passes ----

class CatalogPassTest : public DatabaseFilesTest {
 protected:
  // The catalog is made after the base class has set up its environment. path_ names the same
  // file, because the passes take a path and open the database themselves.
  void SetUp() override {
    DatabaseFilesTest::SetUp();
    db_ = NewCatalog();
    path_ = env_.path("catalog.tkb").string();
  }
  void TearDown() override {
    db_.Reset();
    // The date order set by a test outlives the test object, so it is withdrawn here; otherwise
    // the next test would read dates in this one's order.
    SetUserDateOrder(std::nullopt);
  }

  // An album or artist record with integer and text fields (code, index, value).
  struct IntField {
    plat::DWORD code;
    int index;
    int value;
  };
  struct TextField {
    plat::DWORD code;
    int index;
    const char* value;
  };
  // Fetches the record or creates it if it does not exist, then sets the fields and the header,
  // and saves last so that all of them reach the file. The low byte of the id decides how the
  // passes treat the record: 0x01 is an album, 0x64 (100) an artist. A failing ASSERT in here
  // leaves only this function, and the calling test goes on.
  void Store(plat::DWORD id, std::vector<IntField> ints, std::vector<TextField> texts = {}, bool hidden = false) {
    ComPtr<ICatalogRecord> record;
    plat::HRESULT hr = db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf());
    if (hr == plat::VLM_E_RECORD_NOT_FOUND) hr = db_->CreateRecord(2, id, record.ReleaseAndGetAddressOf());
    ASSERT_EQ(hr, plat::S_OK);
    for (const IntField& f : ints) {
      // The cast to LONG makes this a VT_I4 variant, the type IntOf insists on when it reads a
      // field back.
      const plat::Variant v(static_cast<plat::LONG>(f.value));
      ASSERT_EQ(record->SetField(f.code, f.index, &v), plat::S_OK) << std::hex << f.code;
    }
    for (const TextField& f : texts) {
      const plat::Variant v(f.value);
      ASSERT_EQ(record->SetField(f.code, f.index, &v), plat::S_OK) << std::hex << f.code;
    }
    tarvik::RecordHeader header{id, hidden ? tarvik::kRecordFlagHidden : 0u, 0};
    ASSERT_EQ(record->SetHeader(&header), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
  }

  // A record as a fresh database object sees it; null when it is not there.
  ComPtr<ICatalogRecord> Read(plat::DWORD id) {
    // Opened at the first call and kept for the rest of the test. Run the pass before the first
    // Read, as the tests here do, so that the results come from an object opened after the pass
    // finished.
    if (!check_) check_ = OpenCatalog();
    ComPtr<ICatalogRecord> record;
    if (plat::FAILED(check_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()))) record.Reset();
    return record;
  }
  static bool Hidden(ICatalogRecord* record) {
    tarvik::RecordHeader header{};
    EXPECT_EQ(record->GetHeader(&header), plat::S_OK);
    return header.flags & tarvik::kRecordFlagHidden;
  }
  // Returns -999 when the field is missing, and also when it holds anything but a 32-bit integer.
  // Tests use it to mean "no date", so -999 must not be used as a stored value.
  static int IntOf(ICatalogRecord* record, plat::DWORD code, int index) {
    plat::Variant v;
    if (plat::FAILED(record->GetField(code, index, &v)) || v.vt != plat::VT_I4) return -999;
    return v.lVal;
  }

  ComPtr<ICatalogDatabase> db_;
  ComPtr<ICatalogDatabase> check_;
  std::string path_;
};

std::vector<int> g_progress;
// The user value sets when to cancel: 0 lets the run finish, and n answers FALSE at the n-th call.
// With 1 the first call has already stored one entry, 1 < 1 fails, and the run is cancelled at
// once. The count is the size of g_progress, so clear that before each run.
plat::BOOL RecordProgress(int tenThousandths, std::intptr_t user) {
  g_progress.push_back(tenThousandths);
  return user == 0 ? plat::TRUE : (static_cast<int>(g_progress.size()) < user ? plat::TRUE : plat::FALSE);
}

// Each record differs in one point that decides whether it gets an alias. The alias id is the
// identity times 256 plus 101, so 0x1234 gives 0x123400 + 0x65 = 0x123465. The two aliases the
// pass adds do not count towards progress: it stays at nine records, and the last report is 8 *
// 10000 / 9 = 8888.
TEST_F(CatalogPassTest, AliasPassGivesEveryCdAlbumAnAliasRecord) {
  Store(0x0A0B01, {{kMciIdentityCode, 0, 0x1234}, {kTrackCountCode, 0, 12}});
  // Hidden and with the largest track count that is accepted: the pass has to list hidden records
  // too, and 99 tracks still pass where 100 do not.
  Store(0x0A0C02, {{kMciIdentityCode, 0, 0x7FFFFFFF}, {kTrackCountCode, 0, 99}}, {}, true);
  Store(0x0A0D03, {{kTrackCountCode, 0, 10}});                                 // no identity
  Store(0x0A0E04, {{kMciIdentityCode, 0, 0x5555}});                            // no track count
  Store(0x0A0F05, {{kMciIdentityCode, 0, 0}, {kTrackCountCode, 0, 9}});        // identity 0
  Store(0x0A1006, {{kMciIdentityCode, 0, 0x6666}, {kTrackCountCode, 0, 100}});  // too many tracks
  Store(0x0A1107, {{kMciIdentityCode, 0, 0x7777}}, {{kTrackCountCode, 0, "12"}});  // count as text
  Store(0x0A1264, {}, {{apitest::kArtistCode, 0, "An Artist"}});               // artist record
  Store(0x0A13C8, {{kMciIdentityCode, 0, 0x8888}, {kTrackCountCode, 0, 5}});   // low byte 200: not an album
  // The test lets go of its own database object before the pass opens the same file by its path.
  db_->Close();
  db_.Reset();

  g_progress.clear();
  ASSERT_EQ(BuildMciAliasRecords(path_.c_str(), &RecordProgress, 0), plat::S_OK);

  struct Alias {
    plat::DWORD id;
    int identity;
    plat::DWORD album;
    int tracks;
  } aliases[] = {
      {0x123465, 0x1234, 0x0A0B01, 12},
      {0xFFFFFF65, 0x7FFFFFFF, 0x0A0C02, 99},  // identity * 256 + 101 wraps at 32 bits
  };
  for (const Alias& a : aliases) {
    auto alias = Read(a.id);
    ASSERT_TRUE(alias) << std::hex << a.id;
    EXPECT_TRUE(Hidden(alias.Get()));
    EXPECT_EQ(IntOf(alias.Get(), kMciIdentityCode, 0), a.identity);
    EXPECT_EQ(static_cast<plat::DWORD>(IntOf(alias.Get(), kAliasDiscIdCode, 0)), a.album);
    EXPECT_EQ(IntOf(alias.Get(), kTrackCountCode, 0), a.tracks);
  }
  // These are the ids the passed-over albums would have had as aliases. Identity 0, for example,
  // would give record 101, so finding no record there shows that the album was skipped.
  for (plat::DWORD passedOver : {MciAliasRecordId(0x5555), MciAliasRecordId(0), MciAliasRecordId(0x6666),
                                 MciAliasRecordId(0x7777), MciAliasRecordId(0x8888)})
    EXPECT_FALSE(Read(passedOver)) << std::hex << passedOver;
  auto artist = Read(0x0A1264);
  ASSERT_TRUE(artist);
  EXPECT_TRUE(Hidden(artist.Get())) << "artist records are hidden from lists";
  EXPECT_FALSE(Hidden(Read(0x0A0B01).Get())) << "albums keep their header";
  // Nine records: progress at the first, at the tenth (none here) and at the last.
  EXPECT_EQ(g_progress, (std::vector<int>{0, 8 * 10000 / 9}));
}

// The old alias points to another album with 3 tracks and is not hidden. All of this must be
// replaced in the same record, because the id depends on the identity alone. The alias has an
// identity and a track count just like an album, but its low byte is 101, which is not an album's.
TEST_F(CatalogPassTest, AliasPassUpdatesAnExistingAlias) {
  Store(MciAliasRecordId(0x1234), {{kMciIdentityCode, 0, 0x1234}, {kAliasDiscIdCode, 0, 0x0501}, {kTrackCountCode, 0, 3}});
  Store(0x0A0B01, {{kMciIdentityCode, 0, 0x1234}, {kTrackCountCode, 0, 12}});
  db_.Reset();
  ASSERT_EQ(BuildMciAliasRecords(path_.c_str(), nullptr, 0), plat::S_OK);
  auto alias = Read(0x123465);
  ASSERT_TRUE(alias);
  EXPECT_EQ(IntOf(alias.Get(), kAliasDiscIdCode, 0), 0x0A0B01);
  EXPECT_EQ(IntOf(alias.Get(), kTrackCountCode, 0), 12);
  EXPECT_TRUE(Hidden(alias.Get()));
}

// A file that cannot be opened is reported as a failure by both passes, and a null path is turned
// down as an invalid argument.
TEST_F(CatalogPassTest, PassesReportAFileThatDoesNotOpen) {
  db_.Reset();
  const std::string missing = env_.path("missing.tkb").string();
  EXPECT_TRUE(plat::FAILED(BuildMciAliasRecords(missing.c_str(), nullptr, 0)));
  EXPECT_TRUE(plat::FAILED(ConvertDateFields(missing.c_str(), nullptr, nullptr, 0)));
  EXPECT_EQ(BuildMciAliasRecords(nullptr, nullptr, 0), plat::E_INVALIDARG);
}

// What the answer function was asked, and what it answers.
struct Asked {
  std::string text, artist, title, label, hint;
  int flags;
  std::intptr_t user;
};
std::vector<Asked> g_asked;
std::vector<int> g_replies;  // popped from the front; 0 when none is left
int g_filledDate = 0;

// Stands in for the dialog. It keeps a copy of the question, takes the next reply from g_replies,
// and writes a date through packedDate only when the reply is kDateAnswerFilled. Clear g_asked and
// set g_replies before each run, since both are shared by all tests.
int Answer(DateQuestion* q) {
  g_asked.push_back({q->text, q->artist, q->title, q->label, q->formatHint, q->parseFlags, q->userValue});
  int reply = 0;
  if (!g_replies.empty()) {
    reply = g_replies.front();
    g_replies.erase(g_replies.begin());
  }
  if (reply == kDateAnswerFilled) *q->packedDate = g_filledDate;
  return reply;
}

// Gets the expected date from the same parser instead of spelling out the packed number. The tests
// thus check that the right text ended up in the right field, not how a date is packed. Dates like
// "3/14/1995" need the date order set first.
plat::DWORD Packed(const char* text) {
  plat::DWORD packed = 0;
  EXPECT_TRUE(ParseDateText(text, 0, &packed)) << text;
  return packed;
}

// The release date sits at index 0 and each recording date at its track number. With 3 tracks,
// tracks 1 and 3 get dates and track 2, which has no text, gets none. The order is set explicitly
// so that "3/14/1995" means 14 March whatever the machine's settings are.
TEST_F(CatalogPassTest, DatesThatParseAreConvertedWithoutAsking) {
  SetUserDateOrder(DateOrder::MonthDayYear);
  Store(0x0101, {{kTrackCountCode, 0, 3}},
        {{kReleaseDateTextCode, 0, "3/14/1995"},
         {kRecordingDateTextCode, 1, "1994"},
         {kRecordingDateTextCode, 3, "12/1/2030"},
         {apitest::kTitleCode, 0, "Album"}});
  db_.Reset();
  g_asked.clear();
  ASSERT_EQ(ConvertDateFields(path_.c_str(), nullptr, &Answer, 7), plat::S_OK);
  EXPECT_TRUE(g_asked.empty());
  auto album = Read(0x0101);
  ASSERT_TRUE(album);
  EXPECT_EQ(static_cast<plat::DWORD>(IntOf(album.Get(), kReleaseDateCode, 0)), Packed("3/14/1995"));
  EXPECT_EQ(static_cast<plat::DWORD>(IntOf(album.Get(), kRecordingDateCode, 1)), Packed("1994"));
  EXPECT_EQ(IntOf(album.Get(), kRecordingDateCode, 2), -999) << "no text, no date";
  EXPECT_EQ(static_cast<plat::DWORD>(IntOf(album.Get(), kRecordingDateCode, 3)), Packed("12/1/2030"));
}

// Four texts lead to three questions. Track 1's "sometime" is asked and declined, track 2's is
// left without asking, and track 3's "later" is asked and filled with 2001. The second album's
// "sometime" is asked again, because declined texts are remembered for one album only.
TEST_F(CatalogPassTest, DeclinedTextIsNotAskedAgainInTheSameAlbum) {
  SetUserDateOrder(DateOrder::DayMonthYear);
  Store(0x0101, {{kTrackCountCode, 0, 3}},
        {{kRecordingDateTextCode, 1, "sometime"},
         {kRecordingDateTextCode, 2, "sometime"},
         {kRecordingDateTextCode, 3, "later"},
         {apitest::kArtistCode, 0, "The Band"},
         {apitest::kTitleCode, 0, "First"}});
  Store(0x0201, {{kTrackCountCode, 0, 2}}, {{kRecordingDateTextCode, 2, "sometime"}});
  db_.Reset();
  g_asked.clear();
  // One reply per expected question, in the order the tracks and albums are visited. An extra
  // question would use up a reply meant for a later one and shift the results.
  g_replies = {kDateAnswerLeave, kDateAnswerFilled, kDateAnswerLeave};
  g_filledDate = static_cast<int>(Packed("2001"));
  ASSERT_EQ(ConvertDateFields(path_.c_str(), nullptr, &Answer, 42), plat::S_OK);
  // Must be an ASSERT, since the lines below index the three entries.
  ASSERT_EQ(g_asked.size(), 3u);
  EXPECT_EQ(g_asked[0].text, "sometime");
  EXPECT_EQ(g_asked[1].text, "later");
  EXPECT_EQ(g_asked[2].text, "sometime") << "asked again for the next album";
  EXPECT_EQ(g_asked[0].artist, "The Band");
  EXPECT_EQ(g_asked[0].title, "First");
  EXPECT_EQ(g_asked[2].artist, "Unknown") << "an album without artist";
  EXPECT_EQ(g_asked[2].title, "Unknown");
  EXPECT_EQ(g_asked[0].label, "Recording date");
  EXPECT_EQ(g_asked[0].hint, plat::LoadString(5735)) << "day-month-year order";
  EXPECT_EQ(g_asked[0].flags, 0x1000);
  EXPECT_EQ(g_asked[0].user, 42);
  auto first = Read(0x0101);
  EXPECT_EQ(IntOf(first.Get(), kRecordingDateCode, 1), -999);
  EXPECT_EQ(IntOf(first.Get(), kRecordingDateCode, 2), -999);
  EXPECT_EQ(static_cast<plat::DWORD>(IntOf(first.Get(), kRecordingDateCode, 3)), Packed("2001"));
}

// No reply is queued, so the text is left as it is and no date is stored. The same catalog
// therefore raises the same question again in each of the three runs, and only the date order
// differs.
TEST_F(CatalogPassTest, ReleaseDateQuestionAndFormatHints) {
  Store(0x0101, {{kTrackCountCode, 0, 1}}, {{kReleaseDateTextCode, 0, "soon"}});
  db_.Reset();
  struct Case {
    DateOrder order;
    plat::UINT hint;
    const char* names;  // what the English text says
  } cases[] = {
      {DateOrder::MonthDayYear, 5748, "month/day/year"},
      {DateOrder::DayMonthYear, 5735, "day/month/year"},
      {DateOrder::YearMonthDay, 5747, "year/month/day"},
  };
  for (const Case& c : cases) {
    SetUserDateOrder(c.order);
    g_asked.clear();
    g_replies.clear();
    ASSERT_EQ(ConvertDateFields(path_.c_str(), nullptr, &Answer, 0), plat::S_OK);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].hint, plat::LoadString(c.hint));
    // Checks the words of the hint as well as its resource number, so two texts swapped in the
    // resources would be noticed.
    EXPECT_NE(g_asked[0].hint.find(c.names), std::string::npos) << g_asked[0].hint;
    EXPECT_EQ(g_asked[0].label, "Release date");
    // Differs from the 0x1000 of the recording date question in the lowest bit.
    EXPECT_EQ(g_asked[0].flags, 0x1001);
  }
}

// An existing date blocks only its own field: track 1 keeps 12345, while the release date of the
// same album is converted. A track count of 0 or none at all passes over the whole album, its
// release date included. The texts here all parse, so no question function is needed.
TEST_F(CatalogPassTest, ExistingDatesAndUnusableTrackCountsAreLeftAlone) {
  Store(0x0101, {{kTrackCountCode, 0, 2}, {kRecordingDateCode, 1, 12345}},
        {{kRecordingDateTextCode, 1, "1999"}, {kReleaseDateTextCode, 0, "1998"}});
  Store(0x0201, {{kTrackCountCode, 0, 0}}, {{kReleaseDateTextCode, 0, "1997"}});
  Store(0x0301, {}, {{kReleaseDateTextCode, 0, "1996"}});
  Store(0x0464, {{kTrackCountCode, 0, 1}}, {{kReleaseDateTextCode, 0, "1995"}});  // an artist record
  db_.Reset();
  ASSERT_EQ(ConvertDateFields(path_.c_str(), nullptr, nullptr, 0), plat::S_OK);
  auto a = Read(0x0101);
  EXPECT_EQ(IntOf(a.Get(), kRecordingDateCode, 1), 12345) << "a date already there stays";
  EXPECT_EQ(static_cast<plat::DWORD>(IntOf(a.Get(), kReleaseDateCode, 0)), Packed("1998"));
  EXPECT_EQ(IntOf(Read(0x0201).Get(), kReleaseDateCode, 0), -999);
  EXPECT_EQ(IntOf(Read(0x0301).Get(), kReleaseDateCode, 0), -999);
  EXPECT_EQ(IntOf(Read(0x0464).Get(), kReleaseDateCode, 0), -999);
}

// The release date is asked first and filled, and the question for track 1 is then cancelled. The
// date already given must still be saved. The second album's "1990" would parse without a
// question, so its missing date shows that the run really ended.
TEST_F(CatalogPassTest, CancellingStopsTheRunAndKeepsWhatWasAnswered) {
  Store(0x0101, {{kTrackCountCode, 0, 2}},
        {{kReleaseDateTextCode, 0, "spring"}, {kRecordingDateTextCode, 1, "summer"}});
  Store(0x0201, {{kTrackCountCode, 0, 1}}, {{kReleaseDateTextCode, 0, "1990"}});
  db_.Reset();
  g_asked.clear();
  g_replies = {kDateAnswerFilled, kDateAnswerCancel};
  g_filledDate = static_cast<int>(Packed("1991"));
  EXPECT_EQ(ConvertDateFields(path_.c_str(), nullptr, &Answer, 0), plat::E_ABORT);
  EXPECT_EQ(g_asked.size(), 2u);
  EXPECT_EQ(static_cast<plat::DWORD>(IntOf(Read(0x0101).Get(), kReleaseDateCode, 0)), Packed("1991"));
  EXPECT_EQ(IntOf(Read(0x0201).Get(), kReleaseDateCode, 0), -999) << "the run ended before this album";
}

// Progress is reported at every tenth record and at the last. For twelve records that is at
// indexes 0, 10 and 11, giving 0, 8333 and 9166; the index is counted before the record is done,
// so 10000 is not reached. The second run shows that a cancelled conversion can simply be started
// again.
TEST_F(CatalogPassTest, ProgressCanCancelTheDateConversion) {
  for (plat::DWORD i = 1; i <= 12; ++i) Store(i * 0x100 + 1, {{kTrackCountCode, 0, 1}}, {{kReleaseDateTextCode, 0, "1990"}});
  db_.Reset();
  g_progress.clear();
  EXPECT_EQ(ConvertDateFields(path_.c_str(), &RecordProgress, nullptr, 1), plat::E_ABORT);
  EXPECT_EQ(g_progress, (std::vector<int>{0}));
  g_progress.clear();
  EXPECT_EQ(ConvertDateFields(path_.c_str(), &RecordProgress, nullptr, 0), plat::S_OK);
  EXPECT_EQ(g_progress, (std::vector<int>{0, 10 * 10000 / 12, 11 * 10000 / 12}));
}

// ---- Catalogs of more records than one listing holds ----

// A database object that lists `extra` made-up ids (with low byte `g_extraLowByte`) before the
// records of the real catalog it stands in front of; everything the passes use goes to the real
// one. Making a real catalog of 65,536 records takes minutes, listing them is what matters here.
plat::ComPtr<plat::IClassFactory> g_realFactory;
plat::DWORD g_extraLowByte = 0xC8;
// More than 65,536, so that the first listing cannot hold them all.
constexpr plat::DWORD kExtraIds = 70000;

class ManyIdsDatabase final : public vlmtest::ForwardingDatabase<ManyIdsDatabase> {
 public:
  // The module argument is there for CreateServerObject and is not used. Each object wraps a real
  // database of its own.
  explicit ManyIdsDatabase(plat::ServerModule*) : ForwardingDatabase(MakeReal()) {}
  // Reports the full count even when the caller's buffer is smaller, which tells the caller to
  // list again. With one real record the count is 70,001. A buffer of 65,536 gets made-up ids
  // only, and a second call with room for 70,001 finds the real id at index 70,000. The made-up
  // ids run from 0x1C8 in steps of 0x100 and have no record behind them.
  plat::HRESULT ListIds(int kind, plat::BOOL includeHidden, plat::DWORD capacity, plat::DWORD* ids,
                        plat::DWORD* count) override {
    // Room for 16 real records is plenty for these tests, which store one each. The count can be
    // larger than the buffer, hence the limit in the resize below.
    std::vector<plat::DWORD> real(16);
    plat::DWORD realCount = 0;
    const plat::HRESULT hr = inner()->ListIds(kind, includeHidden, 16, real.data(), &realCount);
    if (plat::FAILED(hr)) return hr;
    real.resize(std::min<plat::DWORD>(realCount, 16));
    *count = kExtraIds + static_cast<plat::DWORD>(real.size());
    for (plat::DWORD i = 0; i < *count && i < capacity; ++i)
      ids[i] = i < kExtraIds ? ((i + 1) << 8 | g_extraLowByte) : real[i - kExtraIds];
    ++listings;
    return plat::S_OK;
  }
  // Static because the passes create their own database objects, which the tests cannot reach.
  // Only listings that succeed are counted.
  static inline int listings = 0;

 private:
  // Uses the factory saved before the replacement was registered. Creating the object by its class
  // id would find ManyIdsDatabase again, and each new object would create another without end.
  static ComPtr<ICatalogDatabase> MakeReal() {
    ComPtr<ICatalogDatabase> real;
    if (g_realFactory)
      g_realFactory->CreateInstance(nullptr, tarvik::IID_ICatalogDatabase, real.ReleaseAndGetVoidAddressOf());
    return real;
  }
};

class LargeCatalogPassTest : public CatalogPassTest {
 protected:
  // The order matters. The base class makes the catalog while the real class is still in place,
  // then the real factory is fetched, and only then is the replacement registered under the same
  // class id. Fetched any later, g_realFactory would be the replacement itself.
  void SetUp() override {
    CatalogPassTest::SetUp();
    ASSERT_EQ(plat::CoGetClassObject(tarvik::CLSID_TarvikDatabase, plat::CLSCTX_INPROC_SERVER, nullptr,
                                     plat::IidOf<plat::IClassFactory>(), g_realFactory.ReleaseAndGetVoidAddressOf()),
              plat::S_OK);
    factory_ = plat::ClassFactory::Make(nullptr, &plat::CreateServerObject<ManyIdsDatabase>);
    ASSERT_EQ(plat::CoRegisterClassObject(tarvik::CLSID_TarvikDatabase, factory_.Get(), plat::CLSCTX_INPROC_SERVER,
                                          plat::REGCLS_MULTIPLEUSE, &cookie_),
              plat::S_OK);
    ManyIdsDatabase::listings = 0;
  }
  void TearDown() override {
    // Revoked first, so that no new ManyIdsDatabase can be asked for once the real factory it
    // depends on is gone.
    plat::CoRevokeClassObject(cookie_);
    factory_.Reset();
    g_realFactory.Reset();
    CatalogPassTest::TearDown();
  }
  ComPtr<plat::ClassFactory> factory_;
  plat::DWORD cookie_ = 0;
};

TEST_F(LargeCatalogPassTest, AliasPassVisitsRecordsBeyondTheFirstListing) {
  g_extraLowByte = 0xC8;  // neither album nor artist: the alias pass leaves them
  Store(0x0A0B01, {{kMciIdentityCode, 0, 0x1234}, {kTrackCountCode, 0, 12}});
  db_.Reset();
  g_progress.clear();
  ASSERT_EQ(BuildMciAliasRecords(path_.c_str(), &RecordProgress, 0), plat::S_OK);
  EXPECT_EQ(ManyIdsDatabase::listings, 2) << "listed again at the real count";
  auto alias = Read(0x123465);
  ASSERT_TRUE(alias) << "the album after 70,000 others got its alias";
  EXPECT_EQ(IntOf(alias.Get(), kAliasDiscIdCode, 0), 0x0A0B01);
  ASSERT_FALSE(g_progress.empty());
  // Of 70,001 records those at indexes 0, 10 and so on up to 70,000 are reported, which makes
  // 7,001 calls. The last index is itself a multiple of ten and is reported once, not twice. Its
  // value is 700,000,000 / 70,001, rounded down to 9999.
  EXPECT_EQ(g_progress.size(), kExtraIds / 10 + 1);
  EXPECT_EQ(g_progress.back(), static_cast<int>(kExtraIds * 10000ull / (kExtraIds + 1)));
}

// The only real album comes after all the made-up ids, so its date can be converted only if the
// pass lists again with a larger buffer.
TEST_F(LargeCatalogPassTest, DateConversionVisitsRecordsBeyondTheFirstListing) {
  g_extraLowByte = 100;  // artist records: the date conversion passes them over
  Store(0x0101, {{kTrackCountCode, 0, 1}}, {{kReleaseDateTextCode, 0, "1990"}});
  db_.Reset();
  ASSERT_EQ(ConvertDateFields(path_.c_str(), nullptr, nullptr, 0), plat::S_OK);
  EXPECT_EQ(static_cast<plat::DWORD>(IntOf(Read(0x0101).Get(), kReleaseDateCode, 0)), Packed("1990"));
}

}  // namespace
