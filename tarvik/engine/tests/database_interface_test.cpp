// The interface layer of the database object: the thread check, argument tests, GetInfo and the
// disc interface.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <thread>

#include "engine/catalog_server_app.h"
#include "engine/engine_codes.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/bstr.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace enginetest;
using plat::ComPtr;
using plat::HRESULT;
using tarvik::CTKDatabase;
using tarvik::ICatalogDatabase;
using tarvik::ICatalogDiscs;

// Checks the database object through its interface slots, mostly by exact result code, so the
// expected values also pin which test a slot makes first: arguments, thread or open state. Each
// test builds its own catalog at file_, or a closed object, and calls the slots directly. Where
// stored data matters, the test closes the object, edits the streams in the file and opens it
// again, so that the next answer has to come from the file.
class DatabaseInterfaceTest : public vlmtest::IsolatedTest {
 protected:
  // The initializer may use env_ because base class members are constructed first. This is only a
  // path; no catalog exists there until a test creates one.
  std::filesystem::path file_ = env_.path("music.tkb");
};

HRESULT OnOtherThread(const std::function<HRESULT()>& call) {
  HRESULT hr = plat::S_OK;
  // The join makes the captured reference to hr valid for the thread's whole life and its write
  // visible before the return. The calls therefore never run at the same time as the test's own
  // thread.
  std::thread([&] { hr = call(); }).join();
  return hr;
}

TEST_F(DatabaseInterfaceTest, ForeignThreadsGetTheThreadCheckCodes) {
  auto db = NewCatalog(file_);
  ICatalogDatabase* cat = db.Get();
  ICatalogDiscs* discs = db.Get();
  const std::u16string path = plat::Utf8ToUtf16(file_.string());
  const std::u16string other = plat::Utf8ToUtf16(env_.path("x.tkb").string());
  // Raw pointers without a Release, since the calls that take them are all expected to fail before
  // handing out an object.
  tarvik::ICatalogRecord* record = nullptr;
  tarvik::ICatalogRecordValues* values = nullptr;
  plat::DWORD ids[4], count = 4, length = 0;
  plat::WCHAR buffer[64];
  int counts[1];
  plat::VARIANT* valueArrays[1];
  const plat::DWORD codes[1] = {0x9FEFA437};
  // The lambdas capture by reference, so the locals above must outlive the loop. Both disc slots
  // expect the code of their catalog counterpart: GetDiscValues that of GetRecord, ListDiscIds
  // that of ListIds. The code names the operation, not the slot.
  const struct {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT code;
  } cases[] = {
      {"Create", [&] { return cat->Create(other.c_str()); }, tarvik::kWrongThreadCreate},
      {"Open", [&] { return cat->Open(path.c_str(), plat::FALSE); }, tarvik::kWrongThreadOpen},
      {"Close", [&] { return cat->Close(); }, tarvik::kWrongThreadClose},
      {"GetRecord", [&] { return cat->GetRecord(2, 5, 0, &record); }, tarvik::kWrongThreadGetRecord},
      {"GetDiscValues", [&] { return discs->GetDiscValues(5, &values); }, tarvik::kWrongThreadGetRecord},
      {"DeleteRecord", [&] { return cat->DeleteRecord(2, 5); }, tarvik::kWrongThreadDeleteRecord},
      {"CreateRecord", [&] { return cat->CreateRecord(2, 5, &record); }, tarvik::kWrongThreadCreateRecord},
      {"BeginBatch", [&] { return cat->BeginBatch(); }, tarvik::kWrongThreadBeginBatch},
      {"EndBatch", [&] { return cat->EndBatch(); }, tarvik::kWrongThreadEndBatch},
      {"ListIds", [&] { return cat->ListIds(2, plat::TRUE, 4, ids, &count); }, tarvik::kWrongThreadListIds},
      {"ListDiscIds", [&] { return discs->ListDiscIds(ids, &count); }, tarvik::kWrongThreadListIds},
      {"GetDistinctValues",
       [&] { return cat->GetDistinctValues(2, 1, nullptr, codes, 0, counts, valueArrays, nullptr, nullptr); }, tarvik::kWrongThreadDistinctQuery},
      {"GetInfo", [&] { return cat->GetInfo(1, sizeof buffer, buffer, &length); }, tarvik::kWrongThreadGetInfo},
  };
  for (const auto& c : cases) EXPECT_EQ(OnOtherThread(c.call), c.code) << c.what;
  // Nothing changed: the catalog is still open here, and IsReadOnly answers anywhere.
  EXPECT_TRUE(db->IsOpen());
  // Starts as TRUE so that the FALSE expected below can only have been written by the call.
  plat::BOOL readOnly = plat::TRUE;
  EXPECT_EQ(OnOtherThread([&] { return cat->IsReadOnly(&readOnly); }), plat::S_OK);
  EXPECT_EQ(readOnly, plat::FALSE);
  // The argument test of GetDistinctValues comes before the thread check.
  EXPECT_EQ(OnOtherThread([&] { return cat->GetDistinctValues(2, 1, nullptr, codes, 1, counts, valueArrays, nullptr, nullptr); }),
            plat::E_INVALIDARG);
}

TEST_F(DatabaseInterfaceTest, ArgumentTestsOfTheRecordSlots) {
  auto db = NewCatalog(file_);
  ICatalogDatabase* cat = db.Get();
  ComPtr<tarvik::ICatalogRecord> record;
  // Each row runs against the same open catalog. For kind 2 the ids 0 and 0xFFFFFFFF are refused
  // by all three slots, while kind 1 with id 0 can be read but neither created nor deleted.
  const struct {
    int kind;
    plat::DWORD id;
    HRESULT get, create, remove;
  } cases[] = {
      {1, 5, plat::E_INVALIDARG, plat::E_INVALIDARG, plat::E_INVALIDARG},
      {2, 0, plat::E_INVALIDARG, plat::E_INVALIDARG, plat::E_INVALIDARG},
      {2, 0xFFFFFFFF, plat::E_INVALIDARG, plat::E_INVALIDARG, plat::E_INVALIDARG},
      {3, 5, plat::E_INVALIDARG, plat::E_INVALIDARG, plat::E_INVALIDARG},
      {2, 5, plat::VLM_E_RECORD_NOT_FOUND, plat::S_OK, plat::S_FALSE},
      {1, 0, plat::S_OK, plat::E_INVALIDARG, plat::E_INVALIDARG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cat->GetRecord(c.kind, c.id, 0, record.ReleaseAndGetAddressOf()), c.get) << c.kind << "/" << c.id;
    // For 2/5 the order of the three calls matters: the read finds nothing, the create succeeds,
    // and the delete still answers S_FALSE because the new record was never saved.
    EXPECT_EQ(cat->CreateRecord(c.kind, c.id, record.ReleaseAndGetAddressOf()), c.create) << c.kind << "/" << c.id;
    EXPECT_EQ(cat->DeleteRecord(c.kind, c.id), c.remove) << c.kind << "/" << c.id;
  }
}

TEST_F(DatabaseInterfaceTest, ClosedObjectAnswers) {
  // Make alone gives an object with no catalog; neither Create nor Open succeeds in this test.
  auto db = CTKDatabase::Make();
  ICatalogDatabase* cat = db.Get();
  plat::BOOL readOnly = plat::FALSE;
  EXPECT_EQ(cat->IsReadOnly(&readOnly), plat::S_OK);
  EXPECT_EQ(readOnly, plat::TRUE);
  EXPECT_EQ(cat->IsReadOnly(nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(cat->BeginBatch(), tarvik::kBeginBatchClosed);
  EXPECT_EQ(cat->EndBatch(), tarvik::kEndBatchClosed);
  // S_FALSE is a success code, so closing a closed object does not count as a failure.
  EXPECT_EQ(cat->Close(), plat::S_FALSE);
  plat::WCHAR buffer[8];
  EXPECT_EQ(cat->GetInfo(1, sizeof buffer, buffer, nullptr), tarvik::kGetInfoClosed);
  plat::DWORD count = 0, *ids = nullptr;
  EXPECT_EQ(cat->GetVolumeSet(5, &count, &ids), tarvik::kCatalogUnusable);
  // Same closed object as the line before, but id 0 gives the argument error: the id is tested
  // before the state of the catalog.
  EXPECT_EQ(cat->GetVolumeSet(0, &count, &ids), plat::E_INVALIDARG);
  EXPECT_EQ(cat->FindArtist(0x9FEFA437, u"x", 0, &count, nullptr), tarvik::kFindArtistClosed);
  EXPECT_EQ(cat->Create(nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(cat->Open(nullptr, plat::FALSE), plat::E_INVALIDARG);
}

TEST_F(DatabaseInterfaceTest, GetInfoCatalogPathIsCutAndTerminatedInsideTheBuffer) {
  auto db = NewCatalog(file_);
  ICatalogDatabase* cat = db.Get();
  plat::WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  plat::DWORD length = 99;
  // The size is in bytes: 10 bytes are five 2-byte characters, so four of the path and the
  // terminator fit. A cut path is still S_OK.
  ASSERT_EQ(cat->GetInfo(1, 10, buffer, &length), plat::S_OK);
  const std::u16string path = plat::Utf8ToUtf16(file_.string());
  EXPECT_EQ(std::u16string(buffer, 4), path.substr(0, 4));
  EXPECT_EQ(buffer[4], 0);
  EXPECT_EQ(buffer[5], u'#');  // nothing written beyond the 10 bytes
  EXPECT_EQ(length, 4u);
  // One byte holds not even a terminator: nothing is written.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(cat->GetInfo(1, 1, buffer, &length), plat::E_OUTOFMEMORY);
  EXPECT_EQ(buffer[0], u'#');
  plat::WCHAR whole[512];
  ASSERT_EQ(cat->GetInfo(1, sizeof whole, whole, &length), plat::S_OK);
  EXPECT_EQ(std::u16string(whole), path);
  // For the path the length counts characters without the terminator, whereas the album kind names
  // and the dictionary time report bytes.
  EXPECT_EQ(length, path.size());
  EXPECT_EQ(cat->GetInfo(9, sizeof whole, whole, &length), plat::E_INVALIDARG);
  // A size of 0 is an argument error, unlike the size of 1 above, which is a buffer too small to
  // use.
  EXPECT_EQ(cat->GetInfo(1, 0, whole, &length), plat::E_INVALIDARG);
  // No sync login stored: an empty text.
  ASSERT_EQ(cat->GetInfo(4, sizeof whole, whole, &length), plat::S_OK);
  EXPECT_EQ(whole[0], 0);
}

TEST_F(DatabaseInterfaceTest, GetInfoAlbumKindNamesFillWhatFits) {
  ASSERT_TRUE(tarvik::TheServerApp().EnsureInitialized());
  auto db = NewCatalog(file_);
  ICatalogDatabase* cat = db.Get();
  // The order is that of the answer, not of the numbers: 5554 comes first.
  const unsigned ids[] = {5554, 5550, 5551, 5552, 5553, 5555};
  // With 8-byte pointers, 24 bytes take three names, 100 bytes have room for more than the six
  // there are, and 7 bytes take none. The last is still S_OK with length 0, where a path that does
  // not fit at all gives E_OUTOFMEMORY.
  const struct {
    plat::DWORD bytes;
    plat::DWORD names;
  } cases[] = {{3 * sizeof(plat::BSTR), 3}, {100, 6}, {sizeof(plat::BSTR) - 1, 0}};
  for (const auto& c : cases) {
    plat::BSTR names[12] = {};
    plat::DWORD length = 0;
    ASSERT_EQ(cat->GetInfo(2, c.bytes, names, &length), plat::S_OK);
    EXPECT_EQ(length, c.names * sizeof(plat::BSTR));
    for (plat::DWORD i = 0; i < c.names; ++i) {
      const std::string expected = plat::LoadString(ids[i]);
      // Without this, a missing resource could give an empty text on both sides and the comparison
      // below would pass.
      EXPECT_FALSE(expected.empty()) << ids[i];
      EXPECT_EQ(plat::BstrToUtf8(names[i]), expected);
      // The caller owns each string it was given and frees it.
      plat::SysFreeString(names[i]);
    }
    EXPECT_EQ(names[c.names], nullptr);
  }
}

TEST_F(DatabaseInterfaceTest, GetInfoArtistDictionaryTime) {
  auto db = NewCatalog(file_);
  // Starts at 1 so that the 0 expected from a new catalog is seen to be written.
  plat::DWORD time = 1, length = 0;
  ASSERT_EQ(db->GetInfo(3, 4, &time, &length), plat::S_OK);
  EXPECT_EQ(time, 0u);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(db->GetInfo(3, 3, &time, &length), plat::E_OUTOFMEMORY);
  db->Close(false);
  // One row "Ab" for artist 0x164, then the save time.
  ReplaceStream(file_, u"", u"dict_artist",
                Le32Bytes(0x34268453) + Le32Bytes(1) + Le32Bytes(2) + std::string("A\0b\0", 4) + Le32Bytes(0x164) + Le32Bytes(3) + Le32Bytes(1700000000));
  db = OpenCatalog(file_);
  ASSERT_EQ(db->GetInfo(3, 4, &time, &length), plat::S_OK);
  // The last four bytes of the planted stream, after its single row.
  EXPECT_EQ(time, 1700000000u);
  db->Close(false);
  // Without a stream the dictionary is rebuilt and saved first: the time is that of this save.
  {
    plat::IStorage* root = nullptr;
    ASSERT_EQ(plat::StgOpenStorage(file_.string(), plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE, &root), plat::S_OK);
    ASSERT_EQ(root->DestroyElement(u"dict_artist"), plat::S_OK);
    ASSERT_EQ(root->Commit(plat::STGC_DEFAULT), plat::S_OK);
    // The storage was opened exclusively, so it must be let go before the catalog can be opened
    // again.
    root->Release();
  }
  // Taken before the catalog is opened, in whole seconds; a save within the same second gives an
  // equal time, hence the GE below.
  const auto before = static_cast<plat::DWORD>(std::time(nullptr));
  db = OpenCatalog(file_);
  ASSERT_EQ(db->GetInfo(3, 4, &time, &length), plat::S_OK);
  EXPECT_GE(time, before);
  db->Close(false);
  // No record uses the planted "Ab", so the rebuilt dictionary has a row count of 0 followed
  // directly by the time. Comparing the whole stream also shows that GetInfo returned the time
  // that was saved.
  EXPECT_EQ(DumpCatalog(file_)["dict_artist"], Le32Bytes(0x34268453) + Le32Bytes(0) + Le32Bytes(time));
}

TEST_F(DatabaseInterfaceTest, DiscInterfaceListsVisibleDiscsAndTheirValues) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300001, "one"), plat::S_OK);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0B300001, "two"), plat::S_OK);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0C300001, "hidden", 1), plat::S_OK);
  ICatalogDiscs* discs = db.Get();
  // The 100 is there to be overwritten: without an id array the call only reports how many discs
  // are visible.
  plat::DWORD count = 100;
  ASSERT_EQ(discs->ListDiscIds(nullptr, &count), plat::S_OK);
  EXPECT_EQ(count, 2u);
  plat::DWORD ids[1] = {};
  // On input count is the capacity, on output the total. One id fits and 2 comes back, so a caller
  // sees a short array by a count above its capacity, not by the result code.
  count = 1;
  ASSERT_EQ(discs->ListDiscIds(ids, &count), plat::S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_NE(ids[0], 0u);
  EXPECT_EQ(discs->ListDiscIds(ids, nullptr), plat::E_INVALIDARG);

  ComPtr<tarvik::ICatalogRecordValues> values;
  ASSERT_EQ(discs->GetDiscValues(0x0B300001, values.ReleaseAndGetAddressOf()), plat::S_OK);
  plat::Variant title;
  ASSERT_EQ(values->GetValue(1, 0, &title), plat::S_OK);  // public number 1: title
  EXPECT_EQ(title.ToUtf8(), "two");
  // A usable id that no disc has is reported as not found, while id 0 is refused as an argument.
  EXPECT_EQ(discs->GetDiscValues(0x0D300001, values.ReleaseAndGetAddressOf()), plat::VLM_E_RECORD_NOT_FOUND);
  EXPECT_EQ(discs->GetDiscValues(0, values.ReleaseAndGetAddressOf()), plat::E_INVALIDARG);
}

TEST_F(DatabaseInterfaceTest, EmptyCatalogSlotsAnswerNothing) {
  auto db = NewCatalog(file_);
  ICatalogDatabase* cat = db.Get();
  int counts[1];
  plat::VARIANT* values[1];
  const plat::DWORD codes[1] = {0x9FEFA437};
  plat::DWORD count = 0, id = 0;
  plat::BSTR* words = nullptr;
  // An empty catalog has no values to list.
  ASSERT_EQ(cat->GetDistinctValues(2, 1, nullptr, codes, 0, counts, values, nullptr, nullptr), plat::S_OK);
  EXPECT_EQ(counts[0], 0);
  // The array belongs to the caller even when it lists nothing; CoTaskMemFree also accepts null.
  plat::CoTaskMemFree(values[0]);
  // The catalog is open here, so this refusal and the next concern the arguments and not a closed
  // object.
  EXPECT_EQ(cat->FindArtist(0x062B99E2, u"x", 0, &id, nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(cat->EnumArtistNames(0x9FEFA437, 3, &count, &words), plat::E_INVALIDARG);
}

}  // namespace
