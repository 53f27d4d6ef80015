// Committing the disc edit set into real catalogs: what reaches the file as another process sees
// it, and commits the catalog refuses (read-only, made read-only under the set, a record deleted
// by another process, a batch that cannot begin), which report why and keep every edit for the
// next try; the live rating reports a commit sends to the scripted collection service.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch_answer_database.h"
#include "collection_server.h"
#include "edit_set_fixture.h"
#include "plat/com/com.h"
#include "plat/com/vlm_codes.h"
#include "plat/storage/storage_types.h"
#include "plat/text/text.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/error_text.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/service_host.h"
#include "vlmapi/service_reporter.h"
#include "vlmtest/child_process.h"
#include "vlmtest/save_fault.h"

using namespace vlmapi;
using editsettest::EditSetCatalogTest;
using editsettest::TestEditSet;

namespace {

// Prefix for naming a child role on the command line, needed where a test builds the argument list
// itself because the program has to be started through unshare. It must match the prefix by which
// the test program recognises a role, or the child would not run the role.
constexpr char kChildRoleFlag[] = "--vlmtest-child-role=";
// The cast is needed because the value has its top bit set and so does not fit a positive signed
// 32-bit number; that same bit makes it a failure code. Tests expect it both for an album that is
// gone and for an artist lookup that finds nothing.
constexpr plat::HRESULT kRecordNotFound = static_cast<plat::HRESULT>(0x8CB00001);

// Answers an empty pointer whether the object could not be created or the catalog could not be
// opened, so a caller tests one thing and cannot tell the two apart. The roles turn it into an
// exit code.
plat::ComPtr<tarvik::ICatalogDatabase> OpenDatabase(const std::string& path, plat::BOOL readOnly) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return {};
  if (db->Open(plat::Utf8ToUtf16(path).c_str(), readOnly) != plat::S_OK) return {};
  return db;
}

// Loads one record per id, in the order of the ids, so that position i in the edit set is ids[i].
// The refs are allocated with new and handed to the set's Init; nothing here deletes them
// afterwards.
std::vector<CRecordRef*> OpenRefs(tarvik::ICatalogDatabase* db, const std::vector<plat::DWORD>& ids) {
  std::vector<CRecordRef*> refs;
  for (plat::DWORD id : ids) {
    auto* ref = new CRecordRef{};
    ref->id = id;
    db->GetRecord(kAlbumRecordKind, id, 0, ref->record.ReleaseAndGetAddressOf());
    refs.push_back(ref);
  }
  return refs;
}

// Reads base 16 without needing a prefix: "2501" gives 0x2501, the way the tests write album ids.
// Text that starts with no hex digit makes std::stoul throw.
plat::DWORD ParseHex(const std::string& text) { return static_cast<plat::DWORD>(std::stoul(text, nullptr, 16)); }

// dump <catalog> <id>:<code>:<index>...: one line "<id>:<code>:<index>=<text>" per field, read by
// a database object of this process ("<none>" for an absent field, "<missing>" for an absent
// record).
VLMTEST_CHILD_ROLE(editset_dump) {
  // Read-only, since this role only looks. Exit code 2 means the catalog did not open; an absent
  // album or field is printed as a value instead and still ends with 0.
  auto db = OpenDatabase(args.at(0), plat::TRUE);
  if (!db) return 2;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // "2001:89C62DD4:1" splits into id 2001, code 89C62DD4 and index 1. Id and code are
    // hexadecimal, the index is decimal; index 0 is the album's own field, 1 and up are its
    // tracks.
    std::stringstream parts(args[i]);
    std::string id, code, index;
    std::getline(parts, id, ':');
    std::getline(parts, code, ':');
    std::getline(parts, index, ':');
    CRecordRef ref;
    ref.id = ParseHex(id);
    std::string value = "<missing>";
    if (db->GetRecord(kAlbumRecordKind, ref.id, 0, ref.record.ReleaseAndGetAddressOf()) == plat::S_OK)
      ref.GetText(&value, ParseHex(code), std::stoi(index), "<none>");
    // The argument is echoed exactly as it came, so a test can compare the whole line with a
    // string it wrote itself, without parsing it.
    std::printf("%s=%s\n", args[i].c_str(), value.c_str());
  }
  return 0;
}

// write <catalog> <id>:<code>:<index>=<text>...: another program stores texts into albums.
VLMTEST_CHILD_ROLE(editset_write) {
  auto db = OpenDatabase(args.at(0), plat::FALSE);
  if (!db) return 2;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Split at the first '=', so the text may hold more of them. In "2801:05962560:0=Other Label"
    // it stands at position 15: the 15 characters before it name the field, and the text starts at
    // 16.
    const auto equals = args[i].find('=');
    std::stringstream parts(args[i].substr(0, equals));
    std::string id, code, index;
    std::getline(parts, id, ':');
    std::getline(parts, code, ':');
    std::getline(parts, index, ':');
    CRecordRef ref;
    ref.id = ParseHex(id);
    if (db->GetRecord(kAlbumRecordKind, ref.id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) return 3;
    ref.SetText(ParseHex(code), std::stoi(index), args[i].substr(equals + 1).c_str());
    // Saved argument by argument: a second argument for the same album loads the record again and
    // builds on the first one's text. A failure ends the role at once, with the earlier arguments
    // already stored.
    if (ref.record->Save() != plat::S_OK) return 4;
  }
  return 0;
}

// delete <catalog> <id>: another program deletes an album.
VLMTEST_CHILD_ROLE(editset_delete) {
  auto db = OpenDatabase(args.at(0), plat::FALSE);
  if (!db) return 2;
  return db->DeleteRecord(kAlbumRecordKind, ParseHex(args.at(1))) == plat::S_OK ? 0 : 3;
}

// <catalog> <folder> <how: mount|chmod> <id>...: edits the albums, makes the catalog's folder
// read-only, commits (plain and in a batch), makes it writable again, reopens the catalog and
// commits once more. Prints what each step saw.
bool Run(const std::vector<std::string>& argv) { return vlmtest::ChildProcess::Spawn(argv).Wait() == 0; }

// The exit code tells only which preparation failed: 2 the texts, 3 opening, 4 locking, 5
// unlocking, 6 reopening. The outcomes of the commits are printed instead, because the first two
// are meant to fail and the parent judges them from the output.
VLMTEST_CHILD_ROLE(editset_commit_read_only_folder) {
  // The error text printed below is searched for English words by the parent, so the language
  // library has to be loaded before the first commit.
  if (!vlmtest::LoadEnglishLibrary()) return 2;
  const std::string catalog = args.at(0);
  const std::string folder = args.at(1);
  const bool mount = args.at(2) == "mount";
  std::vector<plat::DWORD> ids;
  for (std::size_t i = 3; i < args.size(); ++i) ids.push_back(ParseHex(args[i]));
  auto db = OpenDatabase(catalog, plat::FALSE);
  if (!db) return 3;
  {
    TestEditSet set;
    auto refs = OpenRefs(db.Get(), ids);
    set.Init(static_cast<int>(refs.size()), refs.data(), 0, nullptr);
    // The edits are made while the catalog is still writable, so the set already holds them when
    // the folder is locked beneath it.
    set.SetText(kFieldTitle, "Kept Through The Lock");
    set.SetInt(kFieldRating, 70, -1);

    // The mount lays the folder over itself read-only, which only this mount namespace sees. With
    // mode bits the folder gets 0555 and not 0444: the execute bit keeps the catalog inside
    // reachable while no file can be created next to it.
    const bool locked = mount ? Run({"mount", "--bind", "-o", "ro", folder, folder})
                              : (::chmod(catalog.c_str(), 0444) == 0 && ::chmod(folder.c_str(), 0555) == 0);
    if (!locked) return 4;
    const plat::BOOL plain = set.Commit(nullptr, nullptr);
    std::printf("plain=%d code=%08X record=%d\n", plain, static_cast<unsigned>(set.GetLastCommitError()),
                set.GetLastCommitRecord());
    std::printf("text=%s\n", set.GetLastCommitErrorText().c_str());
    // Runs on the same set right after the plain commit failed, with no new edits, so it also
    // shows that the first failure left the set fit for another try.
    const plat::BOOL batch = set.CommitInBatch(db.Get(), nullptr, nullptr);
    std::printf("batch=%d code=%08X\n", batch, static_cast<unsigned>(set.GetLastCommitError()));
    // Two digits per album, the dirty flag and then the rating flag. Three albums that kept both
    // give "111111", which is what the parent expects after two failed commits.
    std::string flags;
    for (int i = 0; i < set.GetRecordCount(); ++i)
      flags += std::to_string(set.IsDirty(i)) + std::to_string(set.IsRatingChanged(i));
    std::string title;
    std::printf("flags=%s title=%s\n", flags.c_str(), set.GetText(&title, kFieldTitle, "").c_str());
    // Output that goes to another process is held in a buffer, so without the flush the lines so
    // far would be lost if a later step ended this process abnormally.
    std::fflush(stdout);

    const bool unlocked = mount ? Run({"umount", folder})
                                : (::chmod(folder.c_str(), 0755) == 0 && ::chmod(catalog.c_str(), 0644) == 0);
    if (!unlocked) return 5;
    // The engine keeps a catalog it found read-only that way until it is closed; the records stay
    // the set's and are saved through the reopened catalog.
    db->Close();
    if (db->Open(plat::Utf8ToUtf16(catalog).c_str(), plat::FALSE) != plat::S_OK) return 6;
    // No edit is repeated before this commit: it has only the flags and values the two failed
    // commits left behind. A zero for dirty afterwards shows that they were used up.
    const plat::BOOL again = set.CommitInBatch(db.Get(), nullptr, nullptr);
    std::printf("again=%d code=%08X dirty=%d\n", again, static_cast<unsigned>(set.GetLastCommitError()),
                set.IsAnyDirty());
  }
  return 0;
}

// Adds to the catalog fixture what the commit tests share: albums with known contents, and a way
// to read fields from a child process. The detour through a child matters because a database
// object in this process could show its own state instead of what is in the file.
class EditSetCommitTest : public EditSetCatalogTest {
 protected:
  // Two tracks, so that a per-track text has the indexes 1 and 2 to land in. The rating is 0
  // unless given, so a test that sets 50 or 90 makes a real change.
  void StoreTitled(plat::DWORD id, const char* title, int rating = 0) {
    StoreAlbum(id, [&](const CRecordRef& r) {
      r.SetText(kFieldTitle, 0, title);
      r.SetText(kFieldArtist, 0, "Same Artist");
      r.SetInt(kFieldRating, 0, rating);
      r.SetInt(kFieldTrackCount, 0, 2);
    });
  }

  // Field values as another process reads them from the file.
  std::vector<std::string> DumpInAnotherProcess(const std::string& catalog, const std::vector<std::string>& fields) {
    std::vector<std::string> args{catalog};
    args.insert(args.end(), fields.begin(), fields.end());
    auto child = vlmtest::ChildProcess::SpawnRole("editset_dump", args);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot stand in a
    // function that returns one. After a failure the lines that did arrive are still handed back
    // for the comparison.
    EXPECT_EQ(child.Wait(), 0) << child.output();
    std::vector<std::string> lines;
    std::stringstream out(child.output());
    // Lines without '=' are no field values and are dropped. The rest keep the order in which the
    // fields were asked for, so callers compare the whole vector at once.
    for (std::string line; std::getline(out, line);)
      if (line.find('=') != std::string::npos) lines.push_back(line);
    return lines;
  }

  // Returns "key=..." up to the end of its line, or an empty string when the key is absent, which
  // then fails the caller's comparison. The key is searched anywhere in the output, so it must be
  // one that first occurs at the start of its own line: "code" would be found in the middle of the
  // "plain" line.
  static std::string Line(const std::string& output, const std::string& key) {
    const auto at = output.find(key + "=");
    if (at == std::string::npos) return {};
    const auto end = output.find('\n', at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

TEST_F(EditSetCommitTest, ThreeAlbumsEditedAtOnceReachTheFileAsAnotherProcessReadsIt) {
  StoreTitled(0x2001, "First", 20);
  StoreTitled(0x2002, "Second", 40);
  StoreTitled(0x2003, "Third", 60);
  TestEditSet set;
  InitSet(set, {0x2001, 0x2002, 0x2003});
  // Artist, category, rating and the track text are changed, the titles are not. The albums
  // started with different ratings and titles, so the file must show one common rating of 90 but
  // still First, Second and Third.
  set.SetText(kFieldArtist, "New Artist");
  set.SetText(kFieldCategory, "Jazz");
  set.SetInt(kFieldRating, 90, -1);
  set.SetText(0x89C62DD4, "Studio \xC3\x89");  // a per-track text on every track
  ASSERT_TRUE(set.CommitInBatch(db_.Get(), nullptr, nullptr)) << set.GetLastCommitErrorText();

  const std::string catalog = env_.path("catalog.tkb").string();
  std::vector<std::string> fields;
  // Three albums times six fields give 18 names, nested in the same order as the expected list:
  // fields within an album, then the next album.
  for (const char* id : {"2001", "2002", "2003"})
    for (const char* field : {"9FEFA437:0", "1600323E:0", "C663B5A5:0", "062B99E2:0", "89C62DD4:1", "89C62DD4:2"})
      fields.push_back(std::string(id) + ":" + field);
  const std::vector<std::string> expected = {
      "2001:9FEFA437:0=New Artist", "2001:1600323E:0=Jazz", "2001:C663B5A5:0=90", "2001:062B99E2:0=First",
      "2001:89C62DD4:1=Studio \xC3\x89", "2001:89C62DD4:2=Studio \xC3\x89",
      "2002:9FEFA437:0=New Artist", "2002:1600323E:0=Jazz", "2002:C663B5A5:0=90", "2002:062B99E2:0=Second",
      "2002:89C62DD4:1=Studio \xC3\x89", "2002:89C62DD4:2=Studio \xC3\x89",
      "2003:9FEFA437:0=New Artist", "2003:1600323E:0=Jazz", "2003:C663B5A5:0=90", "2003:062B99E2:0=Third",
      "2003:89C62DD4:1=Studio \xC3\x89", "2003:89C62DD4:2=Studio \xC3\x89",
  };
  EXPECT_EQ(DumpInAnotherProcess(catalog, fields), expected);
}

TEST_F(EditSetCommitTest, ACommitIntoACatalogOpenedReadOnlyFailsWithTheReasonAndKeepsEveryEdit) {
  StoreTitled(0x2101, "One");
  StoreTitled(0x2102, "Two");
  // A second database object on the file that db_ already holds writable. The set works through
  // this one; db_ stays available to check afterwards what was stored.
  auto readOnly = OpenCatalog("catalog.tkb", plat::TRUE);
  ASSERT_TRUE(readOnly);
  TestEditSet set;
  auto refs = std::vector<CRecordRef*>{};
  // The refs are built by hand so that the records come from the read-only object and their saves
  // are refused.
  for (plat::DWORD id : {0x2101u, 0x2102u}) {
    auto* ref = new CRecordRef{};
    ref->id = id;
    ASSERT_EQ(readOnly->GetRecord(kAlbumRecordKind, id, 0, ref->record.ReleaseAndGetAddressOf()), plat::S_OK);
    refs.push_back(ref);
  }
  set.Init(2, refs.data(), 0, nullptr);
  // Has to be asked before SetDatabase: without a catalog the set has nothing to call read-only
  // and answers false.
  EXPECT_FALSE(set.IsCatalogReadOnly()) << "no catalog given";
  set.SetDatabase(readOnly.Get());
  EXPECT_TRUE(set.IsCatalogReadOnly());
  set.SetText(kFieldTitle, "Both");
  set.SetInt(kFieldRating, 50, -1);
  // Set explicitly so that the check after each failed commit has a flag that could have been
  // lost.
  set.SetModified(plat::TRUE);
  CArtistAliasUpdater updater(readOnly.Get());
  updater.RecordSortName("The Unsaved", "Unsaved, The", 1);

  const struct {
    const char* what;
    bool batch;
  } cases[] = {{"a plain commit", false}, {"a commit in a batch", true}};
  // Both cases use the same set and the same updater without renewing anything, so the second also
  // proves that the first failure kept the edits and the pending name.
  for (const auto& c : cases) {
    const plat::BOOL ok = c.batch ? set.CommitInBatch(readOnly.Get(), nullptr, &updater) : set.Commit(nullptr, &updater);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(set.GetLastCommitError(), plat::VLM_E_READ_ONLY_DATABASE) << c.what;
    // The expected wording is fetched for the same code instead of being written out, so the test
    // holds whatever the loaded texts say.
    std::string reason;
    GetErrorText(plat::VLM_E_READ_ONLY_DATABASE, &reason);
    EXPECT_NE(set.GetLastCommitErrorText().find(reason), std::string::npos)
        << c.what << ": " << set.GetLastCommitErrorText();
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(set.IsDirty(i)) << c.what << " record " << i;
      EXPECT_TRUE(set.IsRatingChanged(i)) << c.what << " record " << i;
    }
    EXPECT_TRUE(set.IsModified()) << c.what;
    std::string title;
    EXPECT_EQ(set.GetText(&title, kFieldTitle, ""), "Both") << c.what << ": the edits are still in the records";
    EXPECT_EQ(set.after, 0) << c.what;
    EXPECT_EQ(updater.GetPendingCount(), 1) << c.what;
  }
  EXPECT_EQ(StoredText(0x2101, kFieldTitle), "One");
  // The updater was not applied: the dictionary does not know the sort name.
  plat::DWORD artist = 0;
  plat::ComPtr<tarvik::ICatalogRecord> record;
  // Asked through the writable db_: a refused commit must not have passed the updater's names on
  // to the artist dictionary.
  EXPECT_EQ(db_->FindArtist(kFieldArtist, u"Unsaved, The", 0, &artist, record.ReleaseAndGetAddressOf()),
            kRecordNotFound);
}

TEST_F(EditSetCommitTest, ARecordDeletedByAnotherProcessIsReportedNotBroughtBack) {
  StoreTitled(0x2201, "Stays");
  StoreTitled(0x2202, "Goes");
  StoreTitled(0x2203, "Waits");
  TestEditSet set;
  InitSet(set, {0x2201, 0x2202, 0x2203});
  set.SetDatabase(db_.Get());
  EXPECT_FALSE(set.IsCatalogReadOnly());
  set.SetText(kFieldTitle, "Edited");

  // The album is deleted after the set has loaded and edited it, so the set holds a dirty record
  // whose counterpart in the file is gone.
  auto child = vlmtest::ChildProcess::SpawnRole("editset_delete", {env_.path("catalog.tkb").string(), "2202"});
  ASSERT_EQ(child.Wait(), 0) << child.output();

  EXPECT_FALSE(set.Commit(nullptr, nullptr));
  EXPECT_EQ(set.GetLastCommitError(), kRecordNotFound);
  // The position counts from 0, so 1 is the second album, 0x2202. The message names it by the
  // title as edited and by its id in eight hex digits.
  EXPECT_EQ(set.GetLastCommitRecord(), 1);
  EXPECT_NE(set.GetLastCommitErrorText().find("\"Edited\" (record 00002202)"), std::string::npos)
      << set.GetLastCommitErrorText();
  EXPECT_FALSE(Stored(0x2202).record) << "the deleted album came back";
  // The records are committed in order and a plain commit stops at the first failure. The third
  // album was not reached, so it keeps its stored title and stays dirty.
  EXPECT_EQ(StoredText(0x2203, kFieldTitle), "Waits") << "the commit stopped at the deleted album";
  EXPECT_TRUE(set.IsDirty(2));
}

TEST_F(EditSetCommitTest, ARecordNotYetStoredWhenTheSetWasGivenItIsSavedNotReportedDeleted) {
  vlmapi::CRecordRef* fresh = new CRecordRef{};
  fresh->id = 0x2301;
  // Created but not saved: when the set commits, this id is as absent from the file as the deleted
  // album in the test above. The difference is that it was not there when the set received it, so
  // the save has to go through.
  ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, 0x2301, fresh->record.ReleaseAndGetAddressOf()), plat::S_OK);
  TestEditSet set;
  set.SetDatabase(db_.Get());
  set.Init(1, &fresh, 0, nullptr);
  set.SetText(kFieldTitle, "Brand New");
  ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  EXPECT_EQ(StoredText(0x2301, kFieldTitle), "Brand New");
}

TEST_F(EditSetCommitTest, ABatchThatCannotBeginSavesNothingAndTheNextTrySavesAll) {
  StoreTitled(0x2401, "One");
  StoreTitled(0x2402, "Two");
  TestEditSet set;
  InitSet(set, {0x2401, 0x2402});
  set.SetText(kFieldTitle, "Both");
  auto closed = NewDatabaseObject();  // never opened: BeginBatch refuses
  ASSERT_TRUE(closed);
  // The batch is begun on the database passed in, not on the one the records came from. That is
  // why this fails although db_ itself is open and writable, and why nothing may be saved without
  // a batch.
  EXPECT_FALSE(set.CommitInBatch(closed.Get(), nullptr, nullptr));
  EXPECT_TRUE(plat::FAILED(set.GetLastCommitError()));
  EXPECT_FALSE(set.GetLastCommitErrorText().empty());
  EXPECT_TRUE(set.IsDirty(0));
  EXPECT_TRUE(set.IsDirty(1));
  EXPECT_EQ(StoredText(0x2401, kFieldTitle), "One");
  // The second try gets a usable database and no new edits, so both titles can only come from what
  // the set kept.
  ASSERT_TRUE(set.CommitInBatch(db_.Get(), nullptr, nullptr)) << set.GetLastCommitErrorText();
  EXPECT_EQ(StoredText(0x2401, kFieldTitle), "Both");
  EXPECT_EQ(StoredText(0x2402, kFieldTitle), "Both");
}

TEST_F(EditSetCommitTest, ABatchWhoseEndFailsKeepsEveryEditAndTheNextTryWritesThemAgain) {
  StoreTitled(0x2601, "Old One", 10);
  StoreTitled(0x2602, "Old Two", 10);
  // The gate answers the batch calls as the test tells it to: the beginning succeeds and the end
  // reports a full disk. The loss that would come with such a failure is played by the block
  // further down.
  auto gate = editsettest::BatchAnswerDatabase::Make(db_.Get());
  gate->endAnswer = plat::STG_E_MEDIUMFULL;
  TestEditSet set;
  InitSet(set, {0x2601, 0x2602});
  set.SetText(kFieldTitle, "New");
  set.SetInt(kFieldRating, 90, -1);
  CArtistAliasUpdater updater(db_.Get());
  updater.RecordSortName("The Lost", "Lost, The", 1);
  EXPECT_FALSE(set.CommitInBatch(gate.Get(), nullptr, &updater));
  EXPECT_EQ(gate->begun, 1);
  EXPECT_EQ(gate->ended, 1);
  EXPECT_EQ(set.GetLastCommitError(), plat::STG_E_MEDIUMFULL);
  // The failure belongs to the batch as a whole, so there is no single record to name and the
  // position is -1.
  EXPECT_EQ(set.GetLastCommitRecord(), -1);
  // The end answers the storage code itself: the message says the disk is full.
  EXPECT_NE(set.GetLastCommitErrorText().find(plat::LoadString(7619)), std::string::npos)
      << set.GetLastCommitErrorText();
  EXPECT_TRUE(set.IsDirty(0));
  EXPECT_TRUE(set.IsRatingChanged(1));
  EXPECT_EQ(set.after, 0);
  // The names went into the batch with the records: the updater takes them for lost with it.
  EXPECT_EQ(updater.GetApplyFailure(), plat::STG_E_MEDIUMFULL);
  plat::DWORD artist = 0;
  plat::ComPtr<tarvik::ICatalogRecord> found;

  // What the failed end lost: the file holds the old values again.
  {
    // Writes values other than "New" and 90 through a separate database object. The retry then
    // passes only if the set writes its records again instead of counting on saves from the failed
    // batch.
    auto other = OpenCatalog();
    for (plat::DWORD id : {0x2601u, 0x2602u}) {
      CRecordRef ref;
      ref.id = id;
      ASSERT_EQ(other->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
      ref.SetText(kFieldTitle, 0, "Old");
      ref.SetInt(kFieldRating, 0, 10);
      ASSERT_EQ(ref.record->Save(), plat::S_OK);
    }
  }
  // The same updater goes along again, so that after the successful batch its sort name can be
  // looked up in the dictionary.
  ASSERT_TRUE(set.CommitInBatch(db_.Get(), nullptr, &updater)) << set.GetLastCommitErrorText();
  for (plat::DWORD id : {0x2601u, 0x2602u}) {
    EXPECT_EQ(StoredText(id, kFieldTitle), "New") << std::hex << id;
    EXPECT_EQ(StoredInt(id, kFieldRating), 90) << std::hex << id;
  }
  EXPECT_EQ(db_->FindArtist(kFieldArtist, u"Lost, The", 0, &artist, found.ReleaseAndGetAddressOf()), plat::S_OK);
}

TEST_F(EditSetCommitTest, ABatchThatIsRefusedSavesNothing) {
  StoreTitled(0x2701, "Old");
  auto gate = editsettest::BatchAnswerDatabase::Make(db_.Get());
  // Unlike the database that was not opened, the gate gives a known code here, so the test can
  // demand that exactly this code reaches the caller.
  gate->beginAnswer = plat::E_ACCESSDENIED;
  TestEditSet set;
  InitSet(set, {0x2701});
  set.SetText(kFieldTitle, "New");
  EXPECT_FALSE(set.CommitInBatch(gate.Get(), nullptr, nullptr));
  EXPECT_EQ(set.GetLastCommitError(), plat::E_ACCESSDENIED);
  EXPECT_EQ(gate->ended, 0) << "a batch that did not begin is not ended";
  EXPECT_EQ(StoredText(0x2701, kFieldTitle), "Old");
  EXPECT_TRUE(set.IsDirty(0));
}

// Another program stores fields while the set is open; the set's commit carries only what it
// changed into the records as the file holds them then: the other program's fields stand, a
// field both changed holds the set's value, a field written back as it was loaded is no change.
TEST_F(EditSetCommitTest, ACommitKeepsWhatAnotherProcessStoredInFieldsTheSetDidNotChange) {
  // These codes appear a second time as hex text in the "other" and "expected" strings of the
  // table, so a change here has to be made there as well.
  constexpr plat::DWORD kLabel = 0x05962560;
  constexpr plat::DWORD kNumber = 0xBE7507A9;
  constexpr plat::DWORD kSubtitle = 0xB6C16D92;
  constexpr plat::DWORD kStudio = 0x89C62DD4;
  constexpr plat::DWORD kTrackTitle = 0x06303755;
  struct Case {
    const char* what;
    std::vector<plat::DWORD> ids;
    // Positions count from 0 here, while field indexes count tracks from 1: the selection {0, 1}
    // means the second track of the first album, and the edit shows up in the file at index 2.
    std::vector<TrackRef> selection;
    bool batch;
    std::function<void(TestEditSet&)> edit;  // what the sheet does
    std::vector<std::string> other;          // what the other program stores meanwhile
    std::vector<std::string> expected;       // the file afterwards
  };
  // Every album starts with label "Old Label", number "OLD-1", subtitle "Old Sub" and two tracks.
  const Case cases[] = {
      {"one album: only the subtitle changed", {0x2801}, {}, false,
       [](TestEditSet& set) { set.SetText(kSubtitle, "New Sub"); },
       {"2801:05962560:0=Other Label", "2801:BE7507A9:0=OTHER-2"},
       {"2801:05962560:0=Other Label", "2801:BE7507A9:0=OTHER-2", "2801:B6C16D92:0=New Sub"}},
      {"one album: every field written back as loaded, as a page does", {0x2811}, {}, false,
       [](TestEditSet& set) {
         // Label, number and rating go back exactly as they were read. If that counted as a
         // change, the commit would put "Old Label", "OLD-1" and 40 over the other program's
         // "Other Label", "OTHER-2" and 80. Only the subtitle is really new.
         std::string label, number;
         set.GetText(&label, kLabel, "");
         set.GetText(&number, kNumber, "");
         set.SetText(kLabel, label.c_str());
         set.SetText(kNumber, number.c_str());
         set.SetText(kSubtitle, "New Sub");
         set.SetInt(kFieldRating, set.GetInt(kFieldRating, 0, -1, nullptr), -1);
       },
       {"2811:05962560:0=Other Label", "2811:BE7507A9:0=OTHER-2", "2811:C663B5A5:0=80"},
       {"2811:05962560:0=Other Label", "2811:BE7507A9:0=OTHER-2", "2811:B6C16D92:0=New Sub",
        "2811:C663B5A5:0=80"}},
      {"one album: a field both changed holds the set's value", {0x2821}, {}, false,
       [](TestEditSet& set) { set.SetText(kLabel, "Sheet Label"); },
       {"2821:05962560:0=Other Label", "2821:BE7507A9:0=OTHER-2"},
       {"2821:05962560:0=Sheet Label", "2821:BE7507A9:0=OTHER-2", "2821:B6C16D92:0=Old Sub"}},
      {"three albums in a batch", {0x2831, 0x2832, 0x2833}, {}, true,
       [](TestEditSet& set) {
         set.SetText(kSubtitle, "Shared Sub");
         set.SetText(kStudio, "Studio B");  // on every track of every album
       },
       {"2832:05962560:0=Other Label", "2833:06303755:1=Other Track"},
       {"2831:05962560:0=Old Label", "2831:B6C16D92:0=Shared Sub", "2832:05962560:0=Other Label",
        "2832:B6C16D92:0=Shared Sub", "2832:89C62DD4:2=Studio B", "2833:06303755:1=Other Track",
        "2833:89C62DD4:1=Studio B"}},
      {"one track of an album", {0x2841}, {{0, 1}}, false,
       [](TestEditSet& set) { set.SetText(kTrackTitle, "New Second"); },
       {"2841:06303755:1=Other First", "2841:05962560:0=Other Label"},
       {"2841:06303755:1=Other First", "2841:06303755:2=New Second", "2841:05962560:0=Other Label"}},
  };
  const std::string catalog = env_.path("catalog.tkb").string();
  for (const Case& c : cases) {
    // Each case has ids of its own, so what one case leaves in the shared catalog does not reach
    // the next.
    for (plat::DWORD id : c.ids) {
      StoreAlbum(id, [](const CRecordRef& r) {
        r.SetText(kFieldTitle, 0, "Album");
        r.SetText(kLabel, 0, "Old Label");
        r.SetText(kNumber, 0, "OLD-1");
        r.SetText(kSubtitle, 0, "Old Sub");
        r.SetInt(kFieldRating, 0, 40);
        r.SetInt(kFieldTrackCount, 0, 2);
        r.SetText(kTrackTitle, 1, "First");
        r.SetText(kTrackTitle, 2, "Second");
      });
    }
    TestEditSet set;
    set.SetDatabase(db_.Get());
    // The order is what the test is about: the set loads the albums, edits them, then the other
    // process stores its fields, and only then does the set commit. At that moment the set's
    // loaded values are out of date.
    InitSet(set, c.ids, c.selection);
    c.edit(set);
    std::vector<std::string> args{catalog};
    args.insert(args.end(), c.other.begin(), c.other.end());
    auto child = vlmtest::ChildProcess::SpawnRole("editset_write", args);
    ASSERT_EQ(child.Wait(), 0) << c.what << ": " << child.output();

    const plat::BOOL ok = c.batch ? set.CommitInBatch(db_.Get(), nullptr, nullptr) : set.Commit(nullptr, nullptr);
    ASSERT_TRUE(ok) << c.what << ": " << set.GetLastCommitErrorText();
    std::vector<std::string> fields;
    // The fields to ask for are cut from the expected lines, "2801:05962560:0=Other Label" giving
    // "2801:05962560:0", so both lists agree in number and order.
    for (const std::string& e : c.expected) fields.push_back(e.substr(0, e.find('=')));
    EXPECT_EQ(DumpInAnotherProcess(catalog, fields), c.expected) << c.what;
    // The set goes on from what the file holds now.
    std::string label;
    // After the commit the set's last record must show the label the file has. In the first case
    // that is "Other Label", although the set had loaded "Old Label".
    EXPECT_EQ(Text(*set.GetRecord(static_cast<int>(c.ids.size()) - 1), kLabel),
              StoredText(c.ids.back(), kLabel)) << c.what;
  }
}

// The set edits copies: the records handed to it stay as they were until a commit, and an edit
// that was never committed reaches neither them nor the file.
TEST_F(EditSetCommitTest, TheRecordsHandedToTheSetStayAsTheyWereWhateverTheSetWrites) {
  StoreTitled(0x2901, "Handed");
  TestEditSet set;
  set.SetDatabase(db_.Get());
  CRecordRef* ref = OpenRef(0x2901);
  // Takes its own reference before Init, because the ref goes to the set. It keeps the record
  // readable even after Free below.
  const plat::ComPtr<tarvik::ICatalogRecord> handed = ref->record;
  set.Init(1, &ref, 0, nullptr);
  set.SetText(kFieldTitle, "Typed");
  set.SetInt(kFieldRating, 90, -1);
  CRecordRef mine{handed, 0x2901};
  EXPECT_EQ(Text(mine, kFieldTitle), "Handed");
  EXPECT_EQ(mine.GetInt(kFieldRating, 0, -1), 0);
  std::string shown;
  EXPECT_EQ(set.GetText(&shown, kFieldTitle, ""), "Typed");
  // Drops the set's contents without a commit, so "Typed" must be found neither in the record
  // handed over nor in the file.
  set.Free();
  EXPECT_EQ(Text(mine, kFieldTitle), "Handed");
  EXPECT_EQ(StoredText(0x2901, kFieldTitle), "Handed");
}

// The way to make a folder read-only for the engine: mode bits for a user, a read-only bind mount
// in a mount namespace of its own for root; nothing when root may not mount.
std::optional<std::string> ReadOnlyWay(const std::string& folder) {
  // Mode bits do not hold back root, so they are of use only for an ordinary user; root needs the
  // mount.
  if (::geteuid() != 0) return std::string("chmod");
  // The folder is the argument after the script, which sh offers as $0. Exit 99 means the mount
  // was refused, 98 that a file could still be created despite it, and 0 that the folder really is
  // read-only. The trial runs in a mount namespace that vanishes with it.
  const std::string script =
      "mount --bind -o ro \"$0\" \"$0\" || exit 99; touch \"$0/.probe\" 2>/dev/null && exit 98; exit 0";
  if (vlmtest::ChildProcess::Spawn({"unshare", "--mount", "--", "sh", "-c", script, folder}).Wait() != 0)
    return std::nullopt;
  return std::string("mount");
}

TEST_F(EditSetCommitTest, ACatalogMadeReadOnlyUnderTheSetFailsTheCommitLosesNoEditAndSavesOnceWritable) {
  const std::filesystem::path folder = env_.path("locked");
  std::filesystem::create_directories(folder);
  const std::string catalog = (folder / "catalog.tkb").string();
  {
    // The block lets go of this process's database object before the child opens the catalog and
    // locks the folder.
    auto db = NewCatalog("locked/catalog.tkb");
    ASSERT_TRUE(db);
    for (plat::DWORD id : {0x2501u, 0x2502u, 0x2503u}) {
      CRecordRef ref;
      ASSERT_EQ(db->CreateRecord(kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
      ref.SetText(kFieldTitle, 0, "Before");
      ASSERT_EQ(ref.record->Save(), plat::S_OK);
    }
  }
  const auto way = ReadOnlyWay(folder.string());
  if (!way) GTEST_SKIP() << "running as root without the right to mount: no way to make the folder read-only";
  RecordProperty("read_only_by", *way);
  std::vector<std::string> argv;
  if (*way == "mount") argv = {"unshare", "--mount", "--"};
  // Resolved here, in this process, because /proc/self/exe names whichever program looks at it:
  // passed on unresolved, it would lead unshare to itself and not to the test program.
  argv.push_back(std::filesystem::canonical("/proc/self/exe").string());
  argv.push_back(std::string(kChildRoleFlag) + "editset_commit_read_only_folder");
  for (const std::string& a : {catalog, folder.string(), *way, std::string("2501"), std::string("2502"),
                               std::string("2503")})
    argv.push_back(a);
  auto child = vlmtest::ChildProcess::Spawn(argv);
  ASSERT_EQ(child.Wait(), 0) << child.output();
  const std::string out = child.output();
  // Eight characters include the space after the digit, so the value must be exactly 0.
  EXPECT_EQ(Line(out, "plain").substr(0, 8), "plain=0 ") << out;
  EXPECT_EQ(Line(out, "batch").substr(0, 8), "batch=0 ") << out;
  std::string reason;
  GetErrorText(plat::VLM_E_READ_ONLY_DATABASE, &reason);
  EXPECT_NE(Line(out, "text").find("could not be saved"), std::string::npos) << out;
  EXPECT_EQ(Line(out, "flags"), "flags=111111 title=Kept Through The Lock") << out;
  EXPECT_EQ(Line(out, "again"), "again=1 code=00000000 dirty=0") << out;

  // A read-only mount existed only in the child's namespace and mode bits were put back by it, so
  // the folder can be read normally here. Two titles and one rating show that both kinds of edit
  // were kept.
  const auto values = DumpInAnotherProcess(catalog, {"2501:062B99E2:0", "2502:062B99E2:0", "2503:C663B5A5:0"});
  const std::vector<std::string> expected = {"2501:062B99E2:0=Kept Through The Lock",
                                             "2502:062B99E2:0=Kept Through The Lock", "2503:C663B5A5:0=70"};
  EXPECT_EQ(values, expected);
}

// A picture as a database object reads it (flags 2: the covers folder's file first), or "<none>".
std::string ReadPicture(tarvik::ICatalogRecord* record, plat::DWORD flags = 2) {
  plat::ULONG size = 0;
  plat::BYTE* bytes = nullptr;
  if (!record || plat::FAILED(record->GetPicture(u"cover", flags, &size, &bytes)) || !bytes) return "<none>";
  // Built with an explicit size, since picture data may contain zero bytes. The copy is made
  // before the engine's buffer is released.
  std::string read(reinterpret_cast<const char*>(bytes), size);
  plat::CoTaskMemFree(bytes);
  return read;
}

// Pictures stored through the set's records (as the cover page stores them) go with its commit:
// nothing reaches the catalog before it, the set's records read back what was stored, a commit
// that fails stores none of them and keeps them, and the next commit stores them. A catalog whose
// covers folder cannot exist keeps the picture in the record, and the removal of the record's own
// copy that follows a store into the covers folder does not take it away again.
TEST_F(EditSetCommitTest, PicturesStoredThroughTheSetGoWithItsCommit) {
  // The long name has 249 + 4 = 253 characters, which still fits the usual limit of 255 for a file
  // name, with only two to spare.
  struct Case {
    const char* what;
    std::string folder;
    std::string name;
  } cases[] = {
      {"a catalog with a covers folder", "plain", "pictures.tkb"},
      {"a catalog whose covers folder cannot exist", "long", std::string(249, 'p') + ".tkb"},
  };
  const std::string cover(4000, 'C');
  for (const Case& c : cases) {
    const std::filesystem::path folder = env_.path(c.folder);
    std::filesystem::create_directories(folder);
    const std::string relative = c.folder + "/" + c.name;
    auto db = NewCatalog(relative);
    ASSERT_TRUE(db) << c.what;
    {
      CRecordRef ref;
      ASSERT_EQ(db->CreateRecord(kAlbumRecordKind, 0x2701, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
      ref.SetText(kFieldTitle, 0, "Pictured");
      ASSERT_EQ(ref.record->Save(), plat::S_OK);
    }
    auto stored = [&] {
      auto reader = OpenCatalog(relative, plat::TRUE);
      plat::ComPtr<tarvik::ICatalogRecord> record;
      if (!reader || reader->GetRecord(kAlbumRecordKind, 0x2701, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK)
        return std::string("<no record>");
      return ReadPicture(record.Get());
    };
    TestEditSet set;
    set.SetDatabase(db.Get());
    auto* ref = new CRecordRef;
    ref->id = 0x2701;
    ASSERT_EQ(db->GetRecord(kAlbumRecordKind, 0x2701, 0, ref->record.ReleaseAndGetAddressOf()), plat::S_OK);
    set.Init(1, &ref, 0, nullptr);
    // A plain pointer into the set's own record, which the set keeps alive. It is used only before
    // the first commit; after that the test reads through a new database object.
    tarvik::ICatalogRecord* edited = set.GetRecord(0)->record.Get();
    ASSERT_EQ(StoreRecordPicture(edited, nullptr, cover.data(), static_cast<plat::UINT>(cover.size()), nullptr, u"cover"),
              plat::S_OK)
        << c.what;
    // The picture was put straight into the record, past the set's own setters, so the set has to
    // be told that this record needs saving.
    set.SetDirty(0);
    EXPECT_EQ(ReadPicture(edited), cover) << c.what << ": the set's record reads what was stored";
    EXPECT_EQ(stored(), "<none>") << c.what << ": nothing reached the catalog before the commit";

    // Makes writes to the catalog fail between Start and End. The fault is lifted before the
    // second commit, which then has to store the picture kept from the first.
    vlmtest::SaveFault refused(vlmtest::SaveFault::Kind::kRefusedWrite, folder);
    refused.Start(folder / c.name);
    EXPECT_FALSE(set.Commit(nullptr, nullptr)) << c.what;
    EXPECT_EQ(stored(), "<none>") << c.what << ": a commit that failed stored no picture";
    refused.End();
    ASSERT_TRUE(set.Commit(nullptr, nullptr)) << c.what << ": " << set.GetLastCommitErrorText();
    EXPECT_EQ(stored(), cover) << c.what;
  }
}

// ---- live rating reports ----------------------------------------------------------------------

template <class F>
bool WaitFor(F condition) {
  // A steady clock, so a change of the system time neither shortens nor stretches the 20 seconds.
  // The condition is tested before the deadline, hence at least once, and running out of time
  // gives false, which fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TestApp : public CLangEnabledApp {};

class EditSetReportTest : public EditSetCatalogTest {
 protected:
  void SetUp() override {
    EditSetCatalogTest::SetUp();
    app_.SetRegistryKey("Halvorne");
    app_.SetProfileName(kServiceProfileName);
    // The host is written while the service's profile name is set, and the name is changed only
    // afterwards; the other way round it would be written under the wrong profile.
    app_.WriteProfileString(kServiceSection, kServiceHostValue, server_.Host().c_str());
    app_.SetProfileName("Velmorin");
    previousHost_ = GetHostApp();  // RegisterHostApp answers the new host, not the one it replaces
    RegisterHostApp(&app_);
    settings_ = std::make_unique<CSettingsRecord>(db_.Get(), plat::FALSE);
    // Login, database key and the live update switch are stored before a test starts the reporter
    // with these settings.
    settings_->SetSettingString(kDbOptionsSection, kSyncLoginKey, "tom");
    settings_->SetSettingString(kDbOptionsSection, kSyncDbKeyKey, "K1");
    settings_->SetSettingInt(kDbOptionsSection, kSyncLiveUpdatesKey, 1);
  }
  void TearDown() override {
    // The handle is copied before the stop, so the wait does not depend on the thread object still
    // being there. The reporter was started with a pointer to the settings, so its thread should
    // have ended before they are released. Without a running reporter there is nothing to wait
    // for.
    if (plat::WinThread* running = app_.GetReporterThread()) {
      const plat::ThreadHandle handle = running->Handle();
      app_.StopServiceReporter();
      handle.Wait(20000);
    }
    settings_.reset();
    RegisterHostApp(previousHost_);
  }
  static std::string OnlineId(int i) {
    // Fourteen zeros, two digits and the terminating zero fill the 17 characters exactly: 7 gives
    // "0000000000000007". The number must stay below 100, or the last digit would be cut off.
    char id[17];
    std::snprintf(id, sizeof id, "00000000000000%02d", i);
    return id;
  }
  std::vector<std::string> RateTargets() const {
    std::vector<std::string> rates;
    for (const std::string& t : server_.peekTargets())
      if (t.find("t=rate") != std::string::npos) rates.push_back(t);
    return rates;
  }

  // Members are destroyed in reverse order of declaration, so the settings go first and the server
  // outlives the app that reports to it.
  vlmtest::CollectionTestServer server_;
  TestApp app_;
  vlmimg::IHostApp* previousHost_ = nullptr;
  std::unique_ptr<CSettingsRecord> settings_;
};

TEST_F(EditSetReportTest, ARatingOnTenRecordsFlagsAllTenAndSendsSevenReportsInRecordOrder) {
  std::vector<plat::DWORD> ids;
  for (int i = 1; i <= 10; ++i) {
    // Gives 0x3001 to 0x300A. Every album starts with rating 10, so setting 80 changes all ten.
    const plat::DWORD id = 0x3000 + static_cast<plat::DWORD>(i);
    StoreAlbum(id, [&](const CRecordRef& r) {
      r.SetText(kOnlineIdCode, 0, OnlineId(i).c_str());
      r.SetInt(kFieldRating, 0, 10);
    });
    ids.push_back(id);
  }
  // An album outside the set, used only for the play report that marks the end of the rating
  // reports.
  StoreAlbum(0x3100, [&](const CRecordRef& r) { r.SetText(kOnlineIdCode, 0, OnlineId(99).c_str()); });
  app_.StartServiceReporter(settings_.get());
  ASSERT_NE(app_.GetReporterThread(), nullptr);

  TestEditSet set;
  InitSet(set, ids);
  set.SetInt(kFieldRating, 80, -1);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(set.IsRatingChanged(i)) << i;
  ASSERT_TRUE(set.Commit(settings_.get(), nullptr)) << set.GetLastCommitErrorText();
  // The flags are cleared on all ten albums, also on the three for which no report went out.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(set.IsRatingChanged(i)) << i;

  // Reports go out in order: once a play report queued after the commit arrived, every rating
  // report of the commit has arrived too.
  CRecordRef fence;
  fence.id = 0x3100;
  ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, 0x3100, 0, fence.record.ReleaseAndGetAddressOf()), plat::S_OK);
  app_.ReportPlay(settings_.get(), &fence);
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& t : server_.peekTargets())
      if (t.find("t=play") != std::string::npos) return true;
    return false;
  }));
  const auto rates = RateTargets();
  ASSERT_EQ(rates.size(), 7u);
  // The reports must carry the online ids 1 to 7 in the order of the set's records. The closing
  // "&" makes the search match the whole value and not just its beginning.
  for (int i = 0; i < 7; ++i)
    EXPECT_NE(rates[static_cast<std::size_t>(i)].find("a=" + OnlineId(i + 1) + "&"), std::string::npos) << rates[i];
  for (const std::string& r : rates) EXPECT_NE(r.find("&r=80&"), std::string::npos) << r;

  // A commit that fails sends nothing; its flags stay for the next try.
  auto readOnly = OpenCatalog("catalog.tkb", plat::TRUE);
  TestEditSet failing;
  std::vector<CRecordRef*> refs;
  for (plat::DWORD id : {ids[0], ids[1]}) {
    auto* ref = new CRecordRef{};
    ref->id = id;
    ASSERT_EQ(readOnly->GetRecord(kAlbumRecordKind, id, 0, ref->record.ReleaseAndGetAddressOf()), plat::S_OK);
    refs.push_back(ref);
  }
  failing.Init(2, refs.data(), 0, nullptr);
  // Differs from the 80 stored by the commit above, so the rating flag is really set and a report
  // would be due if the commit succeeded.
  failing.SetInt(kFieldRating, 20, -1);
  EXPECT_FALSE(failing.Commit(settings_.get(), nullptr));
  EXPECT_TRUE(failing.IsRatingChanged(0));
  // The fence once more: this play report is queued after the failed commit, so once it has
  // arrived a rating report from that commit would have arrived too.
  app_.ReportPlay(settings_.get(), &fence);
  ASSERT_TRUE(WaitFor([&] {
    int plays = 0;
    for (const std::string& t : server_.peekTargets()) plays += t.find("t=play") != std::string::npos;
    // The server's list still holds the first play report, so the second one brings the count to
    // 2.
    return plays == 2;
  }));
  EXPECT_EQ(RateTargets().size(), 7u) << "a failed commit sent a rating report";
}

}  // namespace
