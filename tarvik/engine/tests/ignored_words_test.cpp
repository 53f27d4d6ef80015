// The ignored-word list: the "igwords" bytes written by hand, damaged streams, the three states
// of the list, and the five operations over a compound file in memory with a scripted host.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_codes.h"
#include "engine/ignored_words.h"
#include "plat/com/com_object.h"
#include "plat/storage/storage.h"
#include "plat/storage/storage_types.h"
#include "vlmtest/temp_env.h"

namespace tarvik {
namespace {

using plat::HRESULT;
using Bytes = std::vector<std::uint8_t>;
using WordList = std::vector<std::u16string>;

// Spaces only group the digits: they are stripped first, then each pair becomes one byte, so "0300
// 61" gives 03 00 61. An odd digit at the end is dropped without an error, because the loop needs
// a full pair.
Bytes Hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

// Gives lower-case digits without spaces. Expected values written with grouping spaces therefore
// go through Hex and back through ToHex before they are compared with a stream.
std::string ToHex(const Bytes& bytes) {
  std::string out;
  // Two digits and the terminator that snprintf writes.
  char buf[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// ---- The stream layout ----

const char kHeaderTwoWords[] = "00010000 00000000 02000000";

// One row serves both directions: the words must serialize to exactly these bytes, and these bytes
// must parse back to the words.
struct LayoutCase {
  WordList words;
  const char* hex;
};

// All numbers are little-endian. The 12-byte header holds the version (0x100), a zero field and
// the word count. Each word then has a 32-bit zero, a 16-bit length in UTF-16 units and the units
// without a terminator. The list "a", "an" thus takes 12 + (4+2+2) + (4+2+4) = 30 bytes.
const LayoutCase kLayoutCases[] = {
    {{}, "00010000 00000000 00000000"},
    {{u"a", u"an"}, "00010000 00000000 02000000  00000000 0100 6100  00000000 0200 6100 6e00"},
    {{u"the"}, "00010000 00000000 01000000  00000000 0300 7400 6800 6500"},
    // Ü is one unit, the G clef a surrogate pair (two units).
    {{u"\u00DCber", u"\U0001D11E"},
     "00010000 00000000 02000000  00000000 0400 dc00 6200 6500 7200  00000000 0200 34d8 1edd"},
};

TEST(IgnoredWordsStream, LayoutByteForByte) {
  for (const LayoutCase& c : kLayoutCases) {
    // Compared as hex text so that a failure prints readable bytes.
    EXPECT_EQ(ToHex(SerializeIgnoredWords(c.words)), ToHex(Hex(c.hex)));
    WordList read;
    EXPECT_EQ(ParseIgnoredWords(Hex(c.hex), &read), plat::S_OK) << c.hex;
    EXPECT_EQ(read, c.words) << c.hex;
  }
}

TEST(IgnoredWordsStream, ToleratedOddities) {
  WordList read;
  // Bytes after the last word are not part of the list.
  ASSERT_EQ(ParseIgnoredWords(Hex("00010000 00000000 01000000 00000000 0100 6100 ffffffff"), &read), plat::S_OK);
  EXPECT_EQ(read, WordList{u"a"});
  // A word of length 0 could never be set again: it is dropped, the others stay.
  ASSERT_EQ(ParseIgnoredWords(Hex("00010000 00000000 02000000 00000000 0000 00000000 0100 6100"), &read), plat::S_OK);
  // The header counted two words and one came back, so the count says how many records to read,
  // not how long the resulting list is.
  EXPECT_EQ(read, WordList{u"a"});
}

struct DamageCase {
  const char* what;
  std::string hex;
  HRESULT code;
};

// The table below concatenates this string during static initialization, which runs in order of
// definition within a file, so it has to stay above the table.
const std::string kOneWordHead = "00010000 00000000 01000000 ";

// Data that ends too early is a short read, and a field with a wrong value is bad data. Several
// rows sit on an edge: 0x10000 differs from the valid version only above the low 16 bits,
// 0x80000000 sets only the top bit of a word's zero field, and length 3 needs 6 bytes where 4
// remain. With a count of 0xffffffff and one whole word, parsing must stop where the bytes end.
const DamageCase kDamageCases[] = {
    {"empty stream", "", kIgnoredWordsShortRead},
    {"header cut", "00010000 00000000 020000", kIgnoredWordsShortRead},
    {"version 255", "ff000000 00000000 00000000", kIgnoredWordsBadData},
    {"version 257", "01010000 00000000 00000000", kIgnoredWordsBadData},
    {"version 0x10000", "00000100 00000000 00000000", kIgnoredWordsBadData},
    {"reserved 1", "00010000 01000000 00000000", kIgnoredWordsBadData},
    {"no word after count", kOneWordHead, kIgnoredWordsShortRead},
    {"word head cut", kOneWordHead + "00000000 01", kIgnoredWordsShortRead},
    {"word zero field 1", kOneWordHead + "01000000 0100 6100", kIgnoredWordsBadData},
    {"word zero field high", kOneWordHead + "00000080 0100 6100", kIgnoredWordsBadData},
    {"length beyond the end", kOneWordHead + "00000000 0300 6100 6200", kIgnoredWordsShortRead},
    {"odd byte short", kOneWordHead + "00000000 0100 61", kIgnoredWordsShortRead},
    {"largest length, no units", kOneWordHead + "00000000 ffff", kIgnoredWordsShortRead},
    {"count of 4 billion", "00010000 00000000 ffffffff 00000000 0100 6100", kIgnoredWordsShortRead},
    {"second word bad", std::string(kHeaderTwoWords) + "00000000 0100 6100 02000000 0100 6100",
     kIgnoredWordsBadData},
};

TEST(IgnoredWordsStream, DamagedStreamsAreRefused) {
  for (const DamageCase& c : kDamageCases) {
    // The list starts out filled, so the emptiness check below proves that a refusal clears it. In
    // the "second word bad" row it also proves that the good first word is not handed out.
    WordList read{u"stale"};
    EXPECT_EQ(ParseIgnoredWords(Hex(c.hex), &read), c.code) << c.what;
    EXPECT_TRUE(read.empty()) << c.what;
  }
}

// ---- A compound file in memory and a scripted database object ----

plat::IStorage* NewMemoryStorage() {
  // This reference ends with the function, so the storage built on the byte array has to hold its
  // own.
  plat::ComPtr<plat::ILockBytes> bytes;
  // TRUE ties the memory block to the byte array: it is freed when the array's last reference
  // goes.
  EXPECT_EQ(plat::CreateILockBytesOnHGlobal(nullptr, plat::TRUE, bytes.ReleaseAndGetAddressOf()), plat::S_OK);
  plat::IStorage* root = nullptr;
  EXPECT_EQ(plat::StgCreateDocfileOnILockBytes(
                bytes.Get(), plat::STGM_CREATE | plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE, 0, &root),
            plat::S_OK);
  // The caller owns the returned reference. SetUp takes it over with Attach, which adds no second
  // one.
  return root;
}

// STGM_CREATE replaces a stream that already has this name. The stream is closed when the function
// returns, which matters because it was opened for exclusive use and the list opens it next. A
// failed ASSERT leaves only this helper, not the calling test.
void PutStream(plat::IStorage* root, const Bytes& bytes) {
  plat::ComPtr<plat::IStream> s;
  ASSERT_EQ(root->CreateStream(kIgnoredWordsStreamName,
                               plat::STGM_CREATE | plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE, 0, 0,
                               s.ReleaseAndGetAddressOf()),
            plat::S_OK);
  plat::ULONG wrote = 0;
  ASSERT_EQ(s->Write(bytes.data(), static_cast<plat::ULONG>(bytes.size()), &wrote), plat::S_OK);
}

// The stream's bytes, or nothing when it does not exist.
std::optional<Bytes> GetStream(plat::IStorage* root) {
  plat::ComPtr<plat::IStream> s;
  if (root->OpenStream(kIgnoredWordsStreamName, nullptr, plat::STGM_READ | plat::STGM_SHARE_EXCLUSIVE, 0,
                       s.ReleaseAndGetAddressOf()) != plat::S_OK)
    return std::nullopt;
  // Room for 65536 bytes, cut down to what was read. The longest-word test writes more than that
  // and therefore checks its result through a second list object.
  Bytes out(1 << 16);
  plat::ULONG got = 0;
  s->Read(out.data(), static_cast<plat::ULONG>(out.size()), &got);
  out.resize(got);
  return out;
}

// The stream's bytes in hex, or "(none)".
std::string StreamHex(plat::IStorage* root) {
  // An existing stream of no bytes gives an empty string, so it stays distinct from a missing one.
  const std::optional<Bytes> bytes = GetStream(root);
  return bytes ? ToHex(*bytes) : "(none)";
}

// A stream that takes `budget` bytes and then fails, like a full disk.
class FaultyStream final : public plat::ComObject<FaultyStream, plat::IStream> {
 public:
  // FaultyStorage::CreateStream releases its own reference right after constructing this object,
  // so inner_ has to keep the real stream alive.
  FaultyStream(plat::IStream* inner, std::size_t budget) : inner_(inner), budget_(budget) {}
  HRESULT Read(void* pv, plat::ULONG cb, plat::ULONG* got) override { return inner_->Read(pv, cb, got); }
  HRESULT Write(const void* pv, plat::ULONG cb, plat::ULONG* wrote) override {
    // A write that exactly uses up the budget still passes. With 12 left, a write of 12 succeeds
    // and leaves 0, while a write of 30 stores the first 12 bytes and fails.
    if (cb <= budget_) {
      budget_ -= cb;
      return inner_->Write(pv, cb, wrote);
    }
    // The part that fits really reaches the stream, so the code under test is left with a
    // truncated stream to deal with, not an untouched one.
    inner_->Write(pv, static_cast<plat::ULONG>(budget_), wrote);
    budget_ = 0;
    return plat::STG_E_MEDIUMFULL;
  }
  HRESULT Seek(plat::LONGLONG move, plat::DWORD origin, plat::ULONGLONG* pos) override {
    return inner_->Seek(move, origin, pos);
  }
  // Only Write spends the budget; this and the other calls go straight to the inner stream.
  HRESULT SetSize(plat::ULONGLONG size) override { return inner_->SetSize(size); }
  HRESULT CopyTo(plat::IStream* to, plat::ULONGLONG cb, plat::ULONGLONG* r, plat::ULONGLONG* w) override {
    return inner_->CopyTo(to, cb, r, w);
  }
  HRESULT Commit(plat::DWORD flags) override { return inner_->Commit(flags); }
  HRESULT Revert() override { return inner_->Revert(); }
  HRESULT LockRegion(plat::ULONGLONG o, plat::ULONGLONG cb, plat::DWORD t) override { return inner_->LockRegion(o, cb, t); }
  HRESULT UnlockRegion(plat::ULONGLONG o, plat::ULONGLONG cb, plat::DWORD t) override {
    return inner_->UnlockRegion(o, cb, t);
  }
  HRESULT Stat(plat::STATSTG* st, plat::DWORD flag) override { return inner_->Stat(st, flag); }
  HRESULT Clone(plat::IStream** out) override { return inner_->Clone(out); }

 private:
  plat::ComPtr<plat::IStream> inner_;
  std::size_t budget_;
};

// A root storage that refuses to create streams, or whose next created stream runs out of room
// (once: a later stream writes normally, as after a passing shortage).
class FaultyStorage final : public plat::ComObject<FaultyStorage, plat::IStorage> {
 public:
  explicit FaultyStorage(plat::IStorage* inner) : inner_(inner) {}
  // Any failure code here makes every CreateStream fail until the field is set back.
  HRESULT createFailure = plat::S_OK;
  // Empty means no fault is planned. That differs from 0, which would fail the next stream at its
  // first byte.
  std::optional<std::size_t> writeBudget;

  HRESULT CreateStream(const plat::WCHAR* name, plat::DWORD mode, plat::DWORD r1, plat::DWORD r2,
                       plat::IStream** out) override {
    // Refusing before the inner storage is called matters: STGM_CREATE would already have replaced
    // the old stream, and RefusedCreationKeepsEverything expects it intact.
    if (plat::FAILED(createFailure)) return createFailure;
    HRESULT hr = inner_->CreateStream(name, mode, r1, r2, out);
    if (plat::SUCCEEDED(hr) && writeBudget) {
      plat::IStream* real = *out;
      *out = new FaultyStream(real, *writeBudget);
      // The wrapper holds its own reference by now. Without this release the real stream would
      // stay open after the wrapper is gone, and its exclusive mode would block a later open.
      real->Release();
      writeBudget.reset();
    }
    return hr;
  }
  HRESULT OpenStream(const plat::WCHAR* name, void* r1, plat::DWORD mode, plat::DWORD r2, plat::IStream** out) override {
    return inner_->OpenStream(name, r1, mode, r2, out);
  }
  HRESULT CreateStorage(const plat::WCHAR* n, plat::DWORD m, plat::DWORD r1, plat::DWORD r2,
                        plat::IStorage** out) override {
    return inner_->CreateStorage(n, m, r1, r2, out);
  }
  HRESULT OpenStorage(const plat::WCHAR* n, plat::IStorage* p, plat::DWORD m, plat::WCHAR** x, plat::DWORD r,
                      plat::IStorage** out) override {
    return inner_->OpenStorage(n, p, m, x, r, out);
  }
  HRESULT Commit(plat::DWORD f) override { return inner_->Commit(f); }
  HRESULT Revert() override { return inner_->Revert(); }
  HRESULT EnumElements(plat::DWORD r1, void* r2, plat::DWORD r3, plat::IEnumSTATSTG** out) override {
    return inner_->EnumElements(r1, r2, r3, out);
  }
  HRESULT DestroyElement(const plat::WCHAR* n) override { return inner_->DestroyElement(n); }
  HRESULT RenameElement(const plat::WCHAR* a, const plat::WCHAR* b) override { return inner_->RenameElement(a, b); }
  HRESULT SetElementTimes(const plat::WCHAR* n, const plat::FILETIME* c, const plat::FILETIME* a,
                          const plat::FILETIME* m) override {
    return inner_->SetElementTimes(n, c, a, m);
  }
  HRESULT SetClass(const plat::CLSID& id) override { return inner_->SetClass(id); }
  HRESULT SetStateBits(plat::DWORD b, plat::DWORD m) override { return inner_->SetStateBits(b, m); }
  HRESULT Stat(plat::STATSTG* st, plat::DWORD f) override { return inner_->Stat(st, f); }

 private:
  plat::ComPtr<plat::IStorage> inner_;
};

// Stands in for the database object: a lock level, the root storage only while locked, the
// outermost unlock's answer and the writes the lock was told failed.
class ScriptedHost : public IgnoredWordsHost {
 public:
  // A borrowed pointer: the test keeps the storage alive and may swap in a FaultyStorage between
  // calls.
  plat::IStorage* root = nullptr;
  bool open = true;
  HRESULT lockResult = plat::S_OK;
  // Only the unlock that brings the level back to 0 returns this; inner unlocks answer S_OK.
  HRESULT unlockResult = plat::S_OK;
  HRESULT writeFailure = plat::S_OK;
  int locks = 0;
  int level = 0;
  int drops = 0;

  bool HasCatalog() const override { return open; }
  HRESULT LockCatalog() override {
    // Attempts are counted before the result is decided, so failed locks show in the count too.
    // LockFailureGoesOnWithoutWordsAndRetries relies on that.
    ++locks;
    // A failed lock leaves the level alone and must not be paired with an unlock; that would take
    // the level to -1 and fail the check in TearDown.
    if (plat::FAILED(lockResult)) return lockResult;
    ++level;
    return plat::S_OK;
  }
  HRESULT UnlockCatalog() override { return --level == 0 ? unlockResult : plat::S_OK; }
  HRESULT Written(HRESULT hr) override {
    // The first failure sticks and later ones do not overwrite it. The code is handed back
    // unchanged, so a caller can wrap a call in Written and still return its result.
    if (plat::FAILED(hr) && plat::SUCCEEDED(writeFailure)) writeFailure = hr;
    return hr;
  }
  // Without a lock there is no root, so an operation that skips locking cannot reach the file by
  // accident.
  plat::IStorage* CatalogRoot() override { return level > 0 ? root : nullptr; }
  void DropFieldIndexes() override { ++drops; }
};

class IgnoredWordListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_.Attach(NewMemoryStorage());
    host_.root = storage_.Get();
  }
  // Runs after each test of this fixture, so a lock left behind on an error path fails even tests
  // that do not look at locks.
  void TearDown() override { EXPECT_EQ(host_.level, 0) << "every lock taken is released"; }

  // The tests pass 0 for the list in force and 1 for the built-in one, which is answered whatever
  // the catalog holds.
  WordList Get(int which, HRESULT expected = plat::S_OK) {
    // Starts at 99 so that a failing call has to set the count to 0 itself; otherwise the loop
    // below would index a null array.
    plat::DWORD count = 99;
    plat::BSTR* array = nullptr;
    EXPECT_EQ(list_.GetIgnoredWords(host_, which, &count, &array), expected);
    WordList out;
    for (plat::DWORD i = 0; i < count; ++i) {
      // The length comes from the BSTR, not from a search for a terminator. The caller owns each
      // string and the array holding them, and frees the strings first.
      out.emplace_back(array[i], plat::SysStringLen(array[i]));
      plat::SysFreeString(array[i]);
    }
    plat::CoTaskMemFree(array);
    return out;
  }
  // Words are passed as zero-terminated pointers, as the operation takes them, so a test can also
  // put a null among them.
  HRESULT Set(const std::vector<const char16_t*>& words) {
    return list_.SetIgnoredWords(host_, static_cast<plat::DWORD>(words.size()), words.data());
  }
  int Compare(const char16_t* a, const char16_t* b, plat::DWORD flags = 0) {
    // A value no comparison is expected to give, so an out parameter left unwritten shows up in
    // the EXPECT_EQ checks against 0.
    int out = 12345;
    // S_OK is required even where the list cannot be read: comparing then goes on without ignored
    // words instead of failing.
    EXPECT_EQ(list_.CompareW(host_, a, b, flags, &out), plat::S_OK);
    return out;
  }
  int CompareA(const char* a, const char* b) {
    int out = 12345;
    EXPECT_EQ(list_.CompareA(host_, a, b, 0, &out), plat::S_OK);
    return out;
  }
  char16_t Initial(const char16_t* text) {
    plat::VARIANT v;
    plat::VariantInit(&v);
    v.vt = plat::VT_BSTR;
    // The variant owns this string, and VariantClear frees it.
    v.bstrVal = plat::SysAllocString(text);
    plat::WCHAR out = 0x1234;
    EXPECT_EQ(list_.GetSortInitial(host_, &v, &out), plat::S_OK);
    plat::VariantClear(&v);
    return out;
  }

  plat::ComPtr<plat::IStorage> storage_;
  ScriptedHost host_;
  IgnoredWordList list_;
};

// In this order, since lists are compared word by word and in order.
const WordList kBuiltIn = {u"a", u"an", u"the"};

TEST_F(IgnoredWordListTest, ThreeStates) {
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kNotLoaded);
  EXPECT_EQ(list_.Snapshot(), nullptr);
  list_.SetDefaultIgnoredWords();
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kBuiltIn);
  EXPECT_EQ(Get(0), kBuiltIn);
  EXPECT_EQ(host_.locks, 0) << "a list in memory needs no file";
  // Freeing goes back to "not loaded", not to an empty list, so the next Get reads the stream just
  // written.
  list_.FreeIgnoredWords();
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kNotLoaded);
  PutStream(storage_.Get(), Hex("00010000 00000000 01000000 00000000 0300 4400 6900 6500"));
  EXPECT_EQ(Get(0), WordList{u"Die"});
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kLoaded);
}

TEST_F(IgnoredWordListTest, CatalogWithoutStreamUsesBuiltInList) {
  // The list holds "the" in lower case, so this equality also shows that words match without
  // regard to case.
  EXPECT_EQ(Compare(u"The Beatles", u"Beatles"), 0);
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kBuiltIn);
  EXPECT_EQ(host_.locks, 1);
  EXPECT_EQ(Compare(u"An Album", u"Album"), 0);
  EXPECT_EQ(host_.locks, 1) << "only the first operation that needs the list reads it";
  EXPECT_EQ(StreamHex(storage_.Get()), "(none)") << "reading writes nothing";
}

TEST_F(IgnoredWordListTest, ListFromTheStreamOrdersTexts) {
  PutStream(storage_.Get(), SerializeIgnoredWords({u"Die", u"Le"}));
  // "Die" is skipped, and the remaining texts differ only in case, which does not count in the
  // order.
  EXPECT_EQ(Compare(u"Die \u00C4rzte", u"\u00E4rzte"), 0);
  EXPECT_GT(Compare(u"The Beatles", u"Beatles"), 0) << "the catalog's list replaces the built-in one";
  EXPECT_EQ(CompareA("Le Tigre", "tigre"), 0);
  EXPECT_EQ(Initial(u"Le Tigre"), u'T');
  EXPECT_EQ(Get(0), (WordList{u"Die", u"Le"}));
  EXPECT_EQ(Get(1), kBuiltIn);
}

TEST_F(IgnoredWordListTest, KeepFlagDoesNotReadTheList) {
  // With the flag the leading "The" takes part, so T sorts after B. No list is needed for that,
  // hence no lock and no load.
  EXPECT_GT(Compare(u"The Beatles", u"Beatles", kCollateKeepIgnoredWords), 0);
  EXPECT_EQ(host_.locks, 0);
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kNotLoaded);
}

TEST_F(IgnoredWordListTest, WithoutCatalogNoWordsAreIgnored) {
  host_.open = false;
  EXPECT_GT(Compare(u"The Beatles", u"Beatles"), 0);
  // The initial is T because "The" is not skipped; with the built-in list in force it would be B.
  EXPECT_EQ(Initial(u"The Beatles"), u'T');
  EXPECT_TRUE(Get(0, plat::E_FAIL).empty());
  EXPECT_EQ(Get(1), kBuiltIn);
  EXPECT_EQ(host_.locks, 0);
}

TEST_F(IgnoredWordListTest, LockFailureGoesOnWithoutWordsAndRetries) {
  host_.lockResult = tarvik::kMutexWaitFailed;
  EXPECT_GT(Compare(u"The Beatles", u"Beatles"), 0);
  EXPECT_EQ(Initial(u"The Beatles"), u'T');
  host_.lockResult = plat::S_OK;
  EXPECT_EQ(Compare(u"The Beatles", u"Beatles"), 0);
  // One attempt for each of the three operations: a failed lock leaves the list unloaded, so the
  // next operation tries again.
  EXPECT_EQ(host_.locks, 3);
}

TEST_F(IgnoredWordListTest, DamagedStreamLeavesAUsableCatalog) {
  PutStream(storage_.Get(), Hex("00010000 00000000 02000000 00000000 0300 7400 6800 6500"));  // second word missing
  EXPECT_EQ(list_.LoadIgnoredWords(storage_.Get()), kIgnoredWordsShortRead);
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kNotLoaded);
  // Sorting goes on without ignored words; nothing is repaired by reading.
  EXPECT_GT(Compare(u"The Beatles", u"Beatles"), 0);
  EXPECT_EQ(Initial(u"The Beatles"), u'T');
  EXPECT_TRUE(Get(0, plat::E_FAIL).empty());
  EXPECT_EQ(Get(1), kBuiltIn);
  EXPECT_EQ(host_.drops, 0);
  // Writing a new list mends it.
  EXPECT_EQ(Set({u"the"}), plat::S_OK);
  EXPECT_EQ(Compare(u"The Beatles", u"Beatles"), 0);
  EXPECT_EQ(StreamHex(storage_.Get()), ToHex(SerializeIgnoredWords({u"the"})));
}

TEST_F(IgnoredWordListTest, WrongVersionIsBadData) {
  PutStream(storage_.Get(), Hex("01010000 00000000 00000000"));
  EXPECT_EQ(list_.LoadIgnoredWords(storage_.Get()), kIgnoredWordsBadData);
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kNotLoaded);
}

TEST_F(IgnoredWordListTest, LoadResults) {
  EXPECT_EQ(list_.LoadIgnoredWords(nullptr), plat::E_UNEXPECTED);
  // A storage without the stream is no error: it selects the built-in list. The second load below
  // answers S_FALSE because a list is already in memory.
  EXPECT_EQ(list_.LoadIgnoredWords(storage_.Get()), plat::S_OK);
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kBuiltIn);
  EXPECT_EQ(list_.LoadIgnoredWords(storage_.Get()), plat::S_FALSE);
  EXPECT_EQ(list_.SaveIgnoredWords(nullptr), plat::E_UNEXPECTED);
}

TEST_F(IgnoredWordListTest, SetWritesTheStreamAndDropsIndexes) {
  EXPECT_EQ(Set({u"Die", u"\u00DCber"}), plat::S_OK);
  EXPECT_EQ(StreamHex(storage_.Get()),
            ToHex(Hex("00010000 00000000 02000000  00000000 0300 4400 6900 6500  00000000 0400 dc00 6200 6500 7200")));
  EXPECT_EQ(host_.drops, 1);
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kLoaded);
  EXPECT_EQ(Get(0), (WordList{u"Die", u"\u00DCber"}));
  // A fresh object reads the same list back from the file.
  IgnoredWordList reopened;
  EXPECT_EQ(reopened.LoadIgnoredWords(storage_.Get()), plat::S_OK);
  EXPECT_EQ(reopened.GetState(), IgnoredWordList::State::kLoaded);
  EXPECT_TRUE(reopened.Snapshot()->SameWords({u"Die", u"\u00DCber"}));
}

TEST_F(IgnoredWordListTest, SettingTheSameListChangesNothing) {
  ASSERT_EQ(Set({u"Die", u"Le"}), plat::S_OK);
  const int locks = host_.locks;
  EXPECT_EQ(Set({u"Die", u"Le"}), plat::S_FALSE);
  EXPECT_EQ(host_.drops, 1);
  // The repeated list is recognized from memory, before any lock is taken.
  EXPECT_EQ(host_.locks, locks);
  EXPECT_EQ(Set({u"die", u"Le"}), plat::S_OK) << "lists compare with case";
  EXPECT_EQ(Set({u"Le", u"die"}), plat::S_OK) << "and in order";
  // One for the first list and one for each of the two changes; the S_FALSE call added none.
  EXPECT_EQ(host_.drops, 3);
}

TEST_F(IgnoredWordListTest, SettingTheBuiltInListOnACatalogWithoutStream) {
  // The list is not loaded yet, so Set has to read the catalog first. It finds no stream, takes
  // the built-in list as current and sees no difference.
  EXPECT_EQ(Set({u"a", u"an", u"the"}), plat::S_FALSE);
  EXPECT_EQ(StreamHex(storage_.Get()), "(none)");
  EXPECT_EQ(host_.drops, 0);
}

TEST_F(IgnoredWordListTest, EmptyListIsAList) {
  // No words is a real setting. It differs from a catalog without a stream, where the built-in
  // list applies, so a 12-byte header with count 0 is written.
  EXPECT_EQ(list_.SetIgnoredWords(host_, 0, nullptr), plat::S_OK);
  EXPECT_EQ(StreamHex(storage_.Get()), "000100000000000000000000");
  EXPECT_GT(Compare(u"The Beatles", u"Beatles"), 0);
  EXPECT_TRUE(Get(0).empty());
  EXPECT_EQ(list_.SetIgnoredWords(host_, 0, nullptr), plat::S_FALSE);
}

TEST_F(IgnoredWordListTest, SetAgainstAListNotYetRead) {
  // The catalog holds a list this object has not read: clearing it must not pass for "unchanged".
  PutStream(storage_.Get(), SerializeIgnoredWords({u"Die"}));
  EXPECT_EQ(list_.SetIgnoredWords(host_, 0, nullptr), plat::S_OK);
  EXPECT_EQ(StreamHex(storage_.Get()), "000100000000000000000000");
  // Setting what it holds is recognized.
  IgnoredWordList other;
  // A fresh object gets this answer from the file: it loads the stored empty list first and only
  // then compares.
  EXPECT_EQ(other.SetIgnoredWords(host_, 0, nullptr), plat::S_FALSE);
}

TEST_F(IgnoredWordListTest, BadWordsAreRefusedBeforeAnythingChanges) {
  ASSERT_EQ(Set({u"Die"}), plat::S_OK);
  const std::string before = StreamHex(storage_.Get());
  const int locks = host_.locks;
  // 65536 units, one more than the 16-bit length field can hold.
  const std::u16string tooLong(0x10000, u'x');
  // Where "ok" comes first, a good word precedes the bad one, so all words have to be checked
  // before the first is used.
  const std::vector<std::vector<const char16_t*>> bad = {
      {u"ok", u""}, {nullptr}, {u"ok", nullptr}, {tooLong.c_str()}};
  for (const auto& words : bad) EXPECT_EQ(Set(words), plat::E_INVALIDARG);
  EXPECT_EQ(list_.SetIgnoredWords(host_, 2, nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(host_.locks, locks);
  EXPECT_EQ(host_.drops, 1);
  EXPECT_EQ(StreamHex(storage_.Get()), before);
  EXPECT_EQ(Get(0), WordList{u"Die"});
}

TEST_F(IgnoredWordListTest, LongestWordFitsTheLengthField) {
  // 0xFFFF units are the most a length field can state. The stream is then 12 + 6 + 131070 =
  // 131088 bytes long.
  const std::u16string longest(0xFFFF, u'x');
  ASSERT_EQ(Set({longest.c_str()}), plat::S_OK);
  IgnoredWordList reopened;
  ASSERT_EQ(reopened.LoadIgnoredWords(storage_.Get()), plat::S_OK);
  EXPECT_TRUE(reopened.Snapshot()->SameWords({longest}));
}

TEST_F(IgnoredWordListTest, TheLocksFailuresAreTheAnswerOfSet) {
  ASSERT_EQ(Set({u"Die"}), plat::S_OK);
  host_.lockResult = tarvik::kMutexWaitFailed;
  EXPECT_EQ(Set({u"Le"}), tarvik::kMutexWaitFailed);
  host_.lockResult = plat::S_OK;
  // The refused change left memory alone: the list from before the failed lock is still the
  // answer.
  EXPECT_EQ(Get(0), WordList{u"Die"});
  EXPECT_EQ(host_.drops, 1);
  // The list is stored only when the outermost unlock commits it.
  host_.unlockResult = plat::STG_E_MEDIUMFULL;
  EXPECT_EQ(Set({u"Le"}), plat::STG_E_MEDIUMFULL);
  EXPECT_EQ(host_.writeFailure, plat::S_OK) << "the write itself passed";
}

TEST_F(IgnoredWordListTest, FailedWriteKeepsThePreviousListAndFailsTheLock) {
  ASSERT_EQ(Set({u"Die", u"Das"}), plat::S_OK);
  const std::string before = StreamHex(storage_.Get());
  plat::ComPtr<FaultyStorage> faulty;
  faulty.Attach(new FaultyStorage(storage_.Get()));
  faulty->writeBudget = 12;  // the header goes through, the first word does not
  host_.root = faulty.Get();
  // Held to compare pointers at the end: the failed Set must leave the very same list object in
  // place, not an equal copy.
  const auto snapshot = list_.Snapshot();

  EXPECT_EQ(Set({u"Le", u"La"}), plat::STG_E_MEDIUMFULL);
  EXPECT_EQ(Get(0), (WordList{u"Die", u"Das"}));
  EXPECT_EQ(Compare(u"Das Boot", u"Boot"), 0);
  // One drop from the first Set and one from the failed one.
  EXPECT_EQ(host_.drops, 2) << "the indexes go whatever the outcome";
  // The lock is told, so that it commits none of its writes and the file keeps the list memory
  // keeps; within the lock no half-written list is left to read.
  EXPECT_EQ(host_.writeFailure, plat::STG_E_MEDIUMFULL);
  host_.root = storage_.Get();
  EXPECT_NE(before, "(none)");
  // Creating the stream had already replaced the old list, so it is gone from the live storage.
  // Getting it back depends on the lock not committing, which is why Written has to hear of the
  // failure.
  EXPECT_EQ(StreamHex(storage_.Get()), "(none)");
  EXPECT_EQ(list_.Snapshot(), snapshot);
}

TEST_F(IgnoredWordListTest, FailedWriteOverNoStreamLeavesNone) {
  // With a list already in memory, Set compares against it without reading the file.
  list_.SetDefaultIgnoredWords();
  plat::ComPtr<FaultyStorage> faulty;
  faulty.Attach(new FaultyStorage(storage_.Get()));
  // Four bytes end inside the 12-byte header, so not even the count gets written.
  faulty->writeBudget = 4;
  host_.root = faulty.Get();
  EXPECT_EQ(Set({u"Le"}), plat::STG_E_MEDIUMFULL);
  EXPECT_EQ(StreamHex(storage_.Get()), "(none)");
  EXPECT_EQ(list_.GetState(), IgnoredWordList::State::kBuiltIn);
}

TEST_F(IgnoredWordListTest, RefusedCreationKeepsEverything) {
  ASSERT_EQ(Set({u"Die"}), plat::S_OK);
  const std::string before = StreamHex(storage_.Get());
  plat::ComPtr<FaultyStorage> faulty;
  faulty.Attach(new FaultyStorage(storage_.Get()));
  faulty->createFailure = plat::STG_E_ACCESSDENIED;
  host_.root = faulty.Get();
  EXPECT_EQ(Set({u"Le"}), plat::STG_E_ACCESSDENIED);
  EXPECT_EQ(host_.writeFailure, plat::STG_E_ACCESSDENIED);
  EXPECT_EQ(Get(0), WordList{u"Die"});
  // Unlike after a failed write, the old stream is still there, because creation was refused
  // before anything was replaced.
  EXPECT_EQ(StreamHex(storage_.Get()), before);
}

TEST_F(IgnoredWordListTest, SnapshotOutlivesAChange) {
  ASSERT_EQ(Set({u"Die"}), plat::S_OK);
  // Holds a share in the list as it is now; the Set below installs another list object instead of
  // editing this one.
  const auto during = list_.Snapshot();
  ASSERT_EQ(Set({u"Le"}), plat::S_OK);
  // A build that took the list at its start goes on with that list.
  EXPECT_TRUE(during->SameWords({u"Die"}));
  EXPECT_EQ(collation::CompareW(u"Die Toten", u"Toten", 0, during.get()), 0);
  EXPECT_TRUE(list_.Snapshot()->SameWords({u"Le"}));
}

TEST_F(IgnoredWordListTest, NullOutPointers) {
  plat::DWORD count = 0;
  plat::BSTR* words = nullptr;
  EXPECT_EQ(list_.GetIgnoredWords(host_, 0, nullptr, &words), plat::E_INVALIDARG);
  EXPECT_EQ(list_.GetIgnoredWords(host_, 0, &count, nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(list_.CompareW(host_, u"a", u"b", 0, nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(list_.CompareA(host_, "a", "b", 0, nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(list_.GetSortInitial(host_, nullptr, nullptr), plat::E_INVALIDARG);
}

// ---- On disk, read by an outside reader ----

class IgnoredWordsFileTest : public vlmtest::IsolatedTest {};

// Only standard output is captured. If the interpreter or the module is missing, the result is an
// empty string, so the test fails rather than being skipped.
std::string ReadStreamWithOlefile(const std::string& path) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import olefile,sys; print(olefile.OleFileIO(sys.argv[1]).openstream('igwords')"
      ".read().hex())\" '" + path + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(IgnoredWordsFileTest, OutsideReaderSeesTheLayout) {
  const std::string path = env_.path("catalog.tkb").string();
  plat::ComPtr<plat::IStorage> root;
  ASSERT_EQ(plat::StgCreateDocfile(path, plat::STGM_CREATE | plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE,
                                   root.ReleaseAndGetAddressOf()),
            plat::S_OK);
  ScriptedHost host;
  host.root = root.Get();
  IgnoredWordList list;
  const char16_t* words[] = {u"Les", u"\u00DCber"};
  ASSERT_EQ(list.SetIgnoredWords(host, 2, words), plat::S_OK);
  // ScriptedHost's unlock only returns a code and commits nothing, so the test commits the root
  // itself.
  ASSERT_EQ(root->Commit(plat::STGC_DEFAULT), plat::S_OK);
  // Closes the file before the other process opens it, since it was created for exclusive use.
  root.Reset();
  EXPECT_EQ(ReadStreamWithOlefile(path),
            ToHex(Hex("00010000 00000000 02000000  00000000 0300 4c00 6500 7300  00000000 0400 dc00 6200 6500 7200")));
}

}  // namespace
}  // namespace tarvik
