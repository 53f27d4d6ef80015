// A lock whose writes fail at any one of them: the call that holds the outermost lock answers the
// failure, the catalog file keeps the state it had before the lock, the object answers as the file
// does (nothing of the lost lock stays in its memory), and the same call made again once writes
// pass stores everything, which another object reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_codes.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/error_info.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/storage/storage_types.h"
#include "plat/text/text.h"
#include "vlmtest/save_fault.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/write_fault.h"

// A namespace of its own keeps this file's helpers apart from those of the other engine tests.
namespace {
namespace failed_lock {

using namespace enginetest;
using plat::ComPtr;
using plat::HRESULT;
using tarvik::CTKDatabase;
using tarvik::kFieldArtist;
using vlmtest::WriteFault;

constexpr std::uint32_t kQueen = 0x00AB1264, kPrince = 0x00CD3464, kAlbum = 0x0A312B0C;

std::string Code(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "<%08X>", static_cast<unsigned>(hr));
  return text;
}

// The names the dictionary answers for `name`, as "name/flags ...", or the failure code.
std::string NamesOf(CTKDatabase* db, const char* name) {
  plat::DWORD count = 0;
  tarvik::ArtistNameOut* rows = nullptr;
  const std::u16string wide = plat::Utf8ToUtf16(name);
  const HRESULT hr = db->GetArtistNames(kFieldArtist, wide.c_str(), 0, &count, &rows);
  if (hr != plat::S_OK) return Code(hr);
  std::string text;
  for (plat::DWORD i = 0; i < count; ++i) {
    text += plat::Utf16ToUtf8(std::u16string(rows[i].name, plat::SysStringLen(rows[i].name))) + "/" +
            std::to_string(rows[i].flags) + " ";
    plat::SysFreeString(rows[i].name);
  }
  plat::CoTaskMemFree(rows);
  return text;
}

// The artist id the dictionary knows for `name` (without creating one), or the failure code.
std::string ArtistOf(CTKDatabase* db, const char* name) {
  plat::DWORD id = 0;
  const std::u16string wide = plat::Utf8ToUtf16(name);
  const HRESULT hr = db->FindArtist(kFieldArtist, wide.c_str(), 0, &id, nullptr);
  return hr == plat::S_OK ? std::to_string(id) : Code(hr);
}

std::string IgnoredWords(CTKDatabase* db) {
  plat::DWORD count = 0;
  plat::BSTR* words = nullptr;
  const HRESULT hr = db->GetIgnoredWords(0, &count, &words);
  if (hr != plat::S_OK) return Code(hr);
  std::string text;
  for (plat::DWORD i = 0; i < count; ++i) {
    text += plat::Utf16ToUtf8(std::u16string(words[i], plat::SysStringLen(words[i]))) + " ";
    plat::SysFreeString(words[i]);
  }
  plat::CoTaskMemFree(words);
  return text;
}

HRESULT SetNames(CTKDatabase* db, std::uint32_t id, const std::vector<std::pair<std::u16string, int>>& rows) {
  std::vector<tarvik::ArtistNameIn> in;
  for (const auto& [name, flags] : rows) in.push_back({name.c_str(), flags});
  std::vector<plat::LONG> results(rows.size(), 0);
  return db->SetArtistNames(kFieldArtist, plat::FALSE, id, static_cast<plat::DWORD>(in.size()), in.data(),
                            results.data());
}

HRESULT SetWords(CTKDatabase* db, const std::vector<std::u16string>& words) {
  std::vector<const plat::WCHAR*> pointers;
  for (const std::u16string& w : words) pointers.push_back(w.c_str());
  return db->SetIgnoredWords(static_cast<plat::DWORD>(pointers.size()), pointers.data());
}

// Whether the catalog file holds the stream, read past the engine.
bool HasStream(const std::filesystem::path& file, const char16_t* name) {
  ComPtr<plat::IStorage> root;
  if (plat::FAILED(plat::StgOpenStorage(file.string(), plat::STGM_READ | plat::STGM_SHARE_EXCLUSIVE,
                                        root.ReleaseAndGetAddressOf())))
    return false;
  ComPtr<plat::IStream> stream;
  return plat::SUCCEEDED(
      root->OpenStream(name, nullptr, plat::STGM_READ | plat::STGM_SHARE_EXCLUSIVE, 0, stream.ReleaseAndGetAddressOf()));
}

class FailedLockTest : public vlmtest::IsolatedTest {
 protected:
  // A copy of the prepared catalog under a name of its own, so that no opening of an earlier
  // copy is taken for it.
  std::filesystem::path CopyOf(const std::filesystem::path& base, const std::string& tag) {
    const auto copy = env_.path("copy-" + tag + ".tkb");
    std::filesystem::copy_file(base, copy);
    return copy;
  }
};

TEST_F(FailedLockTest, AWriteFailingAtAnyWriteOfALockLeavesFileAndObjectAsTheyWereAndTheSameCallThenStoresAll) {
  if (!WriteFault::Active()) GTEST_SKIP() << "the program's writes are not the fault's";
  struct Case {
    const char* what;
    std::function<void(CTKDatabase*)> prepare;  // the state before
    std::function<HRESULT(CTKDatabase*)> change;
    std::function<std::string(CTKDatabase*)> answers;
  };
  const auto names = [](CTKDatabase* db) {
    return NamesOf(db, "Queen") + "| " + ArtistOf(db, "Freddie") + " " + ArtistOf(db, "Prince");
  };
  const Case cases[] = {
      {"names in their own lock", [](CTKDatabase* db) { ASSERT_EQ(SetNames(db, kQueen, {{u"Queen", 3}}), plat::S_OK); },
       [](CTKDatabase* db) { return SetNames(db, kQueen, {{u"Queen", 2}, {u"Queen, The", 1}, {u"Freddie", 0}}); },
       names},
      {"a name removed in its own lock",
       [](CTKDatabase* db) {
         ASSERT_EQ(SetNames(db, kQueen, {{u"Queen", 3}}), plat::S_OK);
         ASSERT_EQ(SetNames(db, kPrince, {{u"Prince", 3}}), plat::S_OK);
       },
       [](CTKDatabase* db) { return db->RemoveArtistName(kFieldArtist, u"Prince", 0); }, names},
      {"a batch of an album, names and ignored words",
       [](CTKDatabase* db) {
         ASSERT_EQ(SaveAlbum(db, kAlbum, "old title"), plat::S_OK);
         ASSERT_EQ(SetNames(db, kQueen, {{u"Queen", 3}}), plat::S_OK);
         ASSERT_EQ(SetWords(db, {u"the", u"der"}), plat::S_OK);
       },
       [](CTKDatabase* db) {
         HRESULT hr = db->BeginBatch();
         if (plat::FAILED(hr)) return hr;
         const HRESULT album = SaveAlbum(db, kAlbum, "new title");
         const HRESULT artist = SetNames(db, kQueen, {{u"Queen", 2}, {u"Queen, The", 1}, {u"Freddie", 0}});
         const HRESULT words = SetWords(db, {u"die", u"das"});
         hr = db->EndBatch();
         // A write that failed in the batch fails its end: nothing of the batch is stored.
         if (plat::FAILED(album) || plat::FAILED(artist) || plat::FAILED(words)) {
           EXPECT_TRUE(plat::FAILED(hr));
         }
         return hr;
       },
       [names](CTKDatabase* db) { return LoadTitle(db, kAlbum) + " | " + names(db) + " | " + IgnoredWords(db); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto base = env_.path(std::string("base-") + std::to_string(&c - cases) + ".tkb");
    c.prepare(NewCatalog(base).Get());
    const std::string before = c.answers(OpenCatalog(base, true).Get());
    // The writes of the change, counted on a copy.
    long writes = 0;
    std::string after;
    {
      const auto counted = CopyOf(base, std::to_string(&c - cases) + "-count");
      auto db = OpenCatalog(counted);
      ASSERT_EQ(c.answers(db.Get()), before);
      WriteFault::Count();
      ASSERT_EQ(c.change(db.Get()), plat::S_OK);
      writes = WriteFault::Seen();
      WriteFault::Off();
      after = c.answers(OpenCatalog(counted, true).Get());
      ASSERT_NE(after, before);
      ASSERT_GT(writes, 0);
    }
    for (const int error : {ENOSPC, EIO}) {
      // The writes after the commit (the lock's release) cannot take it back: the call fails from
      // every write up to the commit's last and succeeds from there on. The flush after the
      // commit's last write leaves the outcome in doubt: that write may be read already.
      long firstPassed = writes;
      std::vector<long> inDoubt;
      for (long k = 0; k < writes; ++k) {
        SCOPED_TRACE(std::string(error == EIO ? "EIO" : "ENOSPC") + " from write " + std::to_string(k) + " of " +
                     std::to_string(writes));
        const auto file = CopyOf(base, std::to_string(&c - cases) + "-" + std::to_string(error) + "-" + std::to_string(k));
        auto db = OpenCatalog(file);
        ASSERT_EQ(c.answers(db.Get()), before);  // what the object keeps in memory is loaded now
        HRESULT answer;
        {
          const vlmtest::ScopedWriteFault fault(k, error);
          answer = c.change(db.Get());
        }
        const std::string stored = c.answers(OpenCatalog(file, true).Get());
        EXPECT_EQ(c.answers(db.Get()), stored) << "the object answers as the file after " << Code(answer);
        if (plat::SUCCEEDED(answer)) {
          EXPECT_EQ(stored, after) << "stored when answered so";
          firstPassed = std::min(firstPassed, k);
          continue;
        }
        EXPECT_LT(k, firstPassed) << "failed after a write that did not";
        if (stored != before) {
          EXPECT_EQ(stored, after);
          inDoubt.push_back(k);
          EXPECT_TRUE(plat::SUCCEEDED(c.change(db.Get()))) << "again once writes pass";
        } else {
          EXPECT_EQ(c.change(db.Get()), plat::S_OK) << "again once writes pass";
        }
        EXPECT_EQ(c.answers(db.Get()), after) << "the object";
        EXPECT_EQ(c.answers(OpenCatalog(file, true).Get()), after) << "the file";
      }
      EXPECT_GT(firstPassed, 0) << "the first write failing failed nothing";
      EXPECT_TRUE(inDoubt.empty() || inDoubt == std::vector<long>{firstPassed - 1})
          << "in doubt after write " << inDoubt.front() << ", the first that passed is " << firstPassed;
    }
  }
}

// Every call of a batch that fails because its writes fail (the disk filled up, the device
// failed) names that cause in its error object, whatever the call and wherever in the batch the
// writes began to fail: a call after an earlier one of the batch lost the artist dictionary, and
// the batch's end whose cover file did not take its name after the catalog's commit.
TEST_F(FailedLockTest, EachCallOfABatchThatFailsAtAnyWriteNamesTheCause) {
  if (!WriteFault::Active()) GTEST_SKIP() << "the program's writes are not the fault's";
  const std::string cover(3000, 'C'), band(1000, 'B'), fresh(4000, 'N');
  const auto picture = [](CTKDatabase* db, const char* name, const std::string& bytes) {
    return db->SetPicture(2, kAlbum, name, 1, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          static_cast<std::uint32_t>(bytes.size()));
  };
  const auto base = env_.path("base.tkb");
  {
    auto db = NewCatalog(base);
    ASSERT_EQ(SaveAlbum(db.Get(), kAlbum, "old title"), plat::S_OK);
    ASSERT_EQ(SetNames(db.Get(), kQueen, {{u"Queen", 3}}), plat::S_OK);
    ASSERT_EQ(picture(db.Get(), "cover", cover), plat::S_OK);
    ASSERT_EQ(picture(db.Get(), "bandpic0", band), plat::S_OK);
  }
  struct Call {
    const char* what;
    std::function<HRESULT(CTKDatabase*)> run;
  };
  const Call calls[] = {
      {"BeginBatch", [](CTKDatabase* db) { return db->BeginBatch(); }},
      {"the album's save", [](CTKDatabase* db) { return SaveAlbum(db, kAlbum, "new title"); }},
      {"names", [](CTKDatabase* db) { return SetNames(db, kQueen, {{u"Queen", 2}, {u"Queen, The", 1}}); }},
      {"more names", [](CTKDatabase* db) { return SetNames(db, kPrince, {{u"Prince", 3}}); }},
      {"a name removed", [](CTKDatabase* db) { return db->RemoveArtistName(kFieldArtist, u"Queen, The", 0); }},
      {"ignored words", [](CTKDatabase* db) { return SetWords(db, {u"die", u"das"}); }},
      {"a new cover", [&](CTKDatabase* db) { return picture(db, "cover", fresh); }},
      {"a band picture removed", [](CTKDatabase* db) { return db->DeletePicture(2, kAlbum, "bandpic0", 1); }},
      {"EndBatch", [](CTKDatabase* db) { return db->EndBatch(); }},
  };
  const auto batch = [&](CTKDatabase* db, std::vector<std::string>* failures) {
    for (const Call& call : calls) {
      // An earlier call's object, never read, must not speak for this call.
      plat::SetErrorCause(tarvik::kNoArtistDictionary, plat::E_FAIL);
      const HRESULT hr = call.run(db);
      if (plat::FAILED(hr)) failures->push_back(std::string(call.what) + " " + Code(hr) + " because of " +
                                                Code(plat::TakeErrorCause(hr)));
    }
  };
  long writes = 0;
  {
    auto db = OpenCatalog(CopyOf(base, "count"));
    std::vector<std::string> failures;
    WriteFault::Count();
    batch(db.Get(), &failures);
    writes = WriteFault::Seen();
    WriteFault::Off();
    ASSERT_EQ(failures, std::vector<std::string>{});
  }
  struct Error {
    int error;
    HRESULT cause;  // as the catalog's storage tells it; a file beside the catalog tells it the same
  } const errors[] = {
      {ENOSPC, plat::STG_E_MEDIUMFULL},
      {EIO, plat::STG_E_WRITEFAULT},
  };
  for (const Error& e : errors) {
    const std::string named = Code(e.cause);
    for (long k = 0; k < writes; ++k) {
      const std::string at = std::string(e.error == EIO ? "EIO" : "ENOSPC") + " from write " + std::to_string(k) +
                             " of " + std::to_string(writes);
      auto db = OpenCatalog(CopyOf(base, std::to_string(e.error) + "-" + std::to_string(k)));
      std::vector<std::string> failures;
      {
        const vlmtest::ScopedWriteFault fault(k, e.error);
        batch(db.Get(), &failures);
      }
      for (const std::string& failure : failures) {
        const std::string cause = failure.substr(failure.size() - 10);
        EXPECT_EQ(cause, named) << at << ": " << failure;
      }
    }
  }
}

TEST_F(FailedLockTest, ADictionaryRebuiltForFindArtistThatCannotBeSavedIsAnsweredAsTheFailure) {
  if (!WriteFault::Active()) GTEST_SKIP() << "the program's writes are not the fault's";
  const auto base = env_.path("base.tkb");
  {
    auto db = NewCatalog(base);
    ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db->NewRecord(kQueen, record.ReleaseAndGetAddressOf()), plat::S_OK);
    plat::Variant text(std::string("Queen"));
    ASSERT_EQ(record->SetField(kFieldArtist, 0, &text), plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
  }
  {
    ComPtr<plat::IStorage> root;
    ASSERT_EQ(plat::StgOpenStorage(base.string(), plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE,
                                   root.ReleaseAndGetAddressOf()),
              plat::S_OK);
    ASSERT_EQ(root->DestroyElement(u"dict_artist"), plat::S_OK);
    ASSERT_EQ(root->Commit(plat::STGC_DEFAULT), plat::S_OK);
  }
  const auto find = [](CTKDatabase* db) {
    plat::DWORD id = 0;
    ComPtr<tarvik::ICatalogRecord> record;
    return db->FindArtist(kFieldArtist, u"Queen", 1, &id, record.ReleaseAndGetAddressOf());
  };
  long writes = 0;
  {
    auto db = OpenCatalog(CopyOf(base, "count"));
    WriteFault::Count();
    ASSERT_EQ(find(db.Get()), plat::S_OK);
    writes = WriteFault::Seen();
    WriteFault::Off();
    ASSERT_GT(writes, 0);  // the rebuilt dictionary is saved
  }
  int inDoubt = 0;
  for (long k = 0; k < writes; ++k) {
    SCOPED_TRACE("from write " + std::to_string(k) + " of " + std::to_string(writes));
    const auto file = CopyOf(base, std::to_string(k));
    auto db = OpenCatalog(file);
    HRESULT answer;
    {
      const vlmtest::ScopedWriteFault fault(k, EIO);
      answer = find(db.Get());
    }
    // Stored when answered so (the writes after the commit release the lock), else not at all,
    // but for the flush after the commit's last write, which leaves it in doubt.
    if (k == 0) {
      EXPECT_TRUE(plat::FAILED(answer));
    }
    if (plat::SUCCEEDED(answer)) {
      EXPECT_TRUE(HasStream(file, u"dict_artist"));
    } else if (HasStream(file, u"dict_artist")) {
      ++inDoubt;
    }
    EXPECT_EQ(find(db.Get()), plat::S_OK);
    EXPECT_TRUE(HasStream(file, u"dict_artist"));
  }
  EXPECT_LE(inDoubt, 1);
}

TEST_F(FailedLockTest, IgnoredWordsOfABatchReachTheFileOnlyWithItsEnd) {
  if (!WriteFault::Active()) GTEST_SKIP() << "the program's writes are not the fault's";
  const auto file = env_.path("words.tkb");
  ASSERT_EQ(SetWords(NewCatalog(file).Get(), {u"the"}), plat::S_OK);
  auto db = OpenCatalog(file);
  // A batch that fails after the words were set keeps nothing of them.
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  ASSERT_EQ(SetNames(db.Get(), kQueen, {{u"Queen", 3}}), plat::S_OK);
  ASSERT_EQ(SetWords(db.Get(), {u"die"}), plat::S_OK);
  {
    const vlmtest::ScopedWriteFault fault(0, ENOSPC);
    EXPECT_TRUE(plat::FAILED(db->EndBatch()));
  }
  EXPECT_EQ(IgnoredWords(OpenCatalog(file, true).Get()), "the ");
  EXPECT_EQ(NamesOf(OpenCatalog(file, true).Get(), "Queen"), "Queen/3 ");  // the article rule, no artist
  EXPECT_EQ(ArtistOf(OpenCatalog(file, true).Get(), "Queen"), Code(plat::VLM_E_RECORD_NOT_FOUND));
  EXPECT_EQ(IgnoredWords(db.Get()), "the ");
  // The words' own write failing is the batch's failure, although the end's writes pass. So many
  // words that their stream is written through at once.
  std::vector<std::u16string> many;
  for (int i = 0; i < 1000; ++i) many.push_back(u"word" + plat::Utf8ToUtf16(std::to_string(i)));
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  {
    const vlmtest::ScopedWriteFault fault(0, EIO);
    EXPECT_TRUE(plat::FAILED(SetWords(db.Get(), many)));
  }
  ASSERT_GT(WriteFault::Failed(), 0);
  const HRESULT ended = db->EndBatch();
  EXPECT_TRUE(plat::FAILED(ended)) << Code(ended);
  EXPECT_EQ(IgnoredWords(OpenCatalog(file, true).Get()), "the ");
  EXPECT_EQ(IgnoredWords(db.Get()), "the ");
}

TEST_F(FailedLockTest, ARecentListThatCouldNotBeSavedAtCloseIsSavedByTheNextClose) {
  if (!WriteFault::Active()) GTEST_SKIP() << "the program's writes are not the fault's";
  const auto base = env_.path("recent.tkb");
  NewCatalog(base)->Close(true);
  long writes = 0;
  {
    auto db = OpenCatalog(CopyOf(base, "count"));
    db->TouchRecent(kAlbum);
    WriteFault::Count();
    db->Close(true);
    writes = WriteFault::Seen();
    WriteFault::Off();
  }
  int lost = 0;
  for (long k = 0; k < writes; ++k) {
    SCOPED_TRACE("from write " + std::to_string(k) + " of " + std::to_string(writes));
    const auto file = CopyOf(base, std::to_string(k));
    auto db = OpenCatalog(file);
    db->TouchRecent(kAlbum);
    {
      const vlmtest::ScopedWriteFault fault(k, ENOSPC);
      db->Close(true);
    }
    if (HasStream(file, u"recent")) continue;
    ++lost;
    // The list is the process's: the next object to close the catalog saves it.
    OpenCatalog(file)->Close(true);
    EXPECT_TRUE(HasStream(file, u"recent"));
  }
  EXPECT_GT(lost, 0);
}

// As a user meets it: the catalog on a full disk, an album and artist names saved in one batch.
TEST_F(FailedLockTest, ABatchOfNamesAndAnAlbumThatDoesNotFitOnAFullDiskFailsWholeAndIsStoredOnceThereIsRoom) {
  vlmtest::SaveFault disk(vlmtest::SaveFault::Kind::kFullDisk, env_.path("small"));
  if (!disk.Usable()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const auto file = disk.CatalogPath();
  auto db = NewCatalog(file);
  ASSERT_EQ(SetNames(db.Get(), kQueen, {{u"Queen", 3}}), plat::S_OK);
  ASSERT_EQ(SaveAlbum(db.Get(), kAlbum, "old title"), plat::S_OK);
  const std::string title = "new title " + std::string(200000, 't');  // more than the file has free
  const auto batch = [&] {
    HRESULT hr = db->BeginBatch();
    if (plat::FAILED(hr)) return hr;
    const HRESULT names = SetNames(db.Get(), kQueen, {{u"Queen", 2}, {u"Queen, The", 1}, {u"Freddie", 0}});
    const HRESULT album = SaveAlbum(db.Get(), kAlbum, title);
    hr = db->EndBatch();
    return plat::FAILED(names) ? names : plat::FAILED(album) ? album : hr;
  };
  const auto answers = [](CTKDatabase* object) {
    return NamesOf(object, "Queen") + "| " + ArtistOf(object, "Freddie") + " | " + LoadTitle(object, kAlbum).substr(0, 9);
  };
  const std::string before = answers(db.Get());
  disk.Start(file);
  EXPECT_TRUE(plat::FAILED(batch()));
  EXPECT_EQ(answers(db.Get()), before);
  EXPECT_EQ(answers(OpenCatalog(file, true).Get()), before);
  disk.End();
  EXPECT_EQ(batch(), plat::S_OK);
  db->Close(true);
  EXPECT_EQ(answers(OpenCatalog(file, true).Get()),
            "Freddie/0 Queen/2 Queen, The/1 | " + std::to_string(kQueen) + " | new title");
}

}  // namespace failed_lock
}  // namespace
