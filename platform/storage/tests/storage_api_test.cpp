// Creating and opening compound files: modes, share rules and the exact failure codes.
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "stg_test_util.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

// Path() without an argument gives the same file each time, which lets a test close a file and
// open it again.
class StorageApi : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path Path(const std::string& n = "cat.tkb") { return env_.path(n); }
};

TEST_F(StorageApi, CodesHaveTheirPublishedValues) {
  const std::pair<HRESULT, uint32_t> table[] = {
      {STG_E_FILENOTFOUND, 0x80030002},    {STG_E_PATHNOTFOUND, 0x80030003},
      {STG_E_ACCESSDENIED, 0x80030005},    {STG_E_INVALIDHANDLE, 0x80030006},
      {STG_E_INSUFFICIENTMEMORY, 0x80030008}, {STG_E_INVALIDPOINTER, 0x80030009},
      {STG_E_WRITEFAULT, 0x8003001D},      {STG_E_READFAULT, 0x8003001E},
      {STG_E_SHAREVIOLATION, 0x80030020},  {STG_E_LOCKVIOLATION, 0x80030021},
      {STG_E_FILEALREADYEXISTS, 0x80030050}, {STG_E_INVALIDPARAMETER, 0x80030057},
      {STG_E_MEDIUMFULL, 0x80030070},      {STG_E_INVALIDHEADER, 0x800300FB},
      {STG_E_INVALIDNAME, 0x800300FC},     {STG_E_UNKNOWN, 0x800300FD},
      {STG_E_INVALIDFLAG, 0x800300FF},     {STG_E_REVERTED, 0x80030102},
      {STG_E_DOCFILECORRUPT, 0x80030109},
  };
  // The cast makes the codes comparable with the unsigned literals, as failure codes have the top
  // bit set.
  for (auto [code, value] : table) EXPECT_EQ(static_cast<uint32_t>(code), value);
  EXPECT_EQ(STGM_SHARE_EXCLUSIVE, 0x10u);
  EXPECT_EQ(STGM_SHARE_DENY_WRITE, 0x20u);
  EXPECT_EQ(STGM_CREATE, 0x1000u);
  EXPECT_EQ(STGM_TRANSACTED, 0x10000u);
  EXPECT_EQ(STGTY_ROOT, 5u);
}

// The first contents are kept as a baseline, so that the refused create can be shown to change
// nothing before the replacing create is tried.
TEST_F(StorageApi, CreateWritesASignedFileAndRefusesAnExistingOne) {
  { Storage s = CreateFile(Path()); }
  const std::string bytes = vlmtest::ReadFile(Path());
  ASSERT_GE(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  // The file is made of whole 512-byte sectors, and the check above asks for two at least.
  EXPECT_EQ(bytes.size() % 512, 0u);

  Storage again;
  EXPECT_EQ(StgCreateDocfile(Path().string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, again.ReleaseAndGetAddressOf()),
            STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(vlmtest::ReadFile(Path()), bytes) << "a refused create leaves the file untouched";
  // With STGM_CREATE the old file is replaced by an empty one.
  {
    Storage s = OpenFile(Path(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    // Gives the file something to lose; otherwise the empty listing at the end would not prove
    // that STGM_CREATE replaced it.
    MakeStream(s.Get(), "root", "x");
  }
  { Storage s = CreateFile(Path(), STGM_CREATE); }
  Storage s = OpenFile(Path(), STGM_READ | STGM_SHARE_EXCLUSIVE);
  EXPECT_TRUE(List(s.Get()).empty());
}

TEST_F(StorageApi, OpenFailuresHaveExactCodes) {
  // 2048 bytes are enough for a header, so this file is refused for its contents. The next one
  // starts with the right signature bytes but stops after four.
  vlmtest::WriteFile(Path("text.txt"), std::string(2048, 'a'));
  vlmtest::WriteFile(Path("short.bin"), std::string("\xD0\xCF\x11\xE0", 4));
  std::filesystem::create_directory(Path("folder"));
  // The last three rows show that the mode is checked before the contents: text.txt gives
  // STG_E_INVALIDHEADER with a valid mode, but STG_E_INVALIDFLAG with a bad one.
  struct Case {
    std::string path;
    DWORD mode;
    HRESULT expected;
  } cases[] = {
      {Path("missing.tkb").string(), STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_FILENOTFOUND},
      {Path("nodir/missing.tkb").string(), STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_PATHNOTFOUND},
      {Path("text.txt").string(), STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDHEADER},
      {Path("short.bin").string(), STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDHEADER},
      {Path("folder").string(), STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_ACCESSDENIED},
      {Path("text.txt").string(), 3, STG_E_INVALIDFLAG},
      {Path("text.txt").string(), STGM_READ | 0x50, STG_E_INVALIDFLAG},
      {Path("text.txt").string(), STGM_READ | STGM_CREATE, STG_E_INVALIDFLAG},
  };
  for (const Case& c : cases) {
    Storage s;
    EXPECT_EQ(StgOpenStorage(c.path, c.mode, s.ReleaseAndGetAddressOf()), c.expected) << c.path << " mode " << c.mode;
    // A failed open must leave the out pointer null.
    EXPECT_FALSE(s);
  }
  Storage s;
  // Creating needs write access, so a read-only mode is refused as a flag error.
  EXPECT_EQ(StgCreateDocfile(Path("x.tkb").string(), STGM_READ | STGM_SHARE_EXCLUSIVE, s.ReleaseAndGetAddressOf()), STG_E_INVALIDFLAG);
  EXPECT_EQ(StgCreateDocfile(Path("nodir/x.tkb").string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.ReleaseAndGetAddressOf()),
            STG_E_PATHNOTFOUND);
}

TEST_F(StorageApi, WriteProtectedFileOpensOnlyForReading) {
  { Storage s = CreateFile(Path()); MakeStream(s.Get(), "root", "abc"); }
  // 0444 takes write permission away from the owner as well.
  ASSERT_EQ(::chmod(Path().c_str(), 0444), 0);
  Storage s;
  EXPECT_EQ(StgOpenStorage(Path().string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED);
  // STGM_CREATE must not get round the protection by replacing the file; reading "abc" below shows
  // that the contents survived.
  EXPECT_EQ(StgCreateDocfile(Path().string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, s.ReleaseAndGetAddressOf()),
            STG_E_ACCESSDENIED);
  s = OpenFile(Path(), STGM_READ | STGM_SHARE_EXCLUSIVE);
  EXPECT_EQ(ReadStreamAt(s.Get(), "root"), "abc");
  // Read-only access reaches down to every element.
  Stream st;
  EXPECT_EQ(s->OpenStream(u"root", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, st.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED);
  EXPECT_EQ(s->CreateStream(u"new", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, st.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED);
  EXPECT_EQ(s->DestroyElement(u"root"), STG_E_ACCESSDENIED);
  // Here the open succeeds, so the refusal has to come from the stream's own Write.
  st = OpenStreamRW(s.Get(), "root", STGM_READ);
  ULONG put = 0;
  EXPECT_EQ(st->Write("z", 1, &put), STG_E_ACCESSDENIED);
}

// Covers a writer that shuts out everyone, then readers that shut out only writers. Each refused
// open leaves s empty, so it adds no hold of its own.
TEST_F(StorageApi, ShareRulesWithinOneProcess) {
  Storage writer = CreateFile(Path());
  Storage s;
  const DWORD modes[] = {STGM_READ | STGM_SHARE_EXCLUSIVE, STGM_READ | STGM_SHARE_DENY_WRITE,
                         STGM_READWRITE | STGM_SHARE_EXCLUSIVE};
  for (DWORD m : modes) EXPECT_EQ(StgOpenStorage(Path().string(), m, s.ReleaseAndGetAddressOf()), STG_E_SHAREVIOLATION) << m;
  // Drops the only reference to the writer and with it the hold on the file; the opens below would
  // fail otherwise.
  writer.Reset();
  // Readers that deny only writing may share; a writer then waits its turn.
  Storage r1 = OpenFile(Path(), STGM_READ | STGM_SHARE_DENY_WRITE);
  Storage r2 = OpenFile(Path(), STGM_READ | STGM_SHARE_DENY_WRITE);
  EXPECT_EQ(StgOpenStorage(Path().string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.ReleaseAndGetAddressOf()), STG_E_SHAREVIOLATION);
  // Both readers must go before the writer gets in, as either one denies writing.
  r1.Reset();
  r2.Reset();
  s = OpenFile(Path(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
  EXPECT_TRUE(s);
}

// Runs in a separate process with the file's path as its first argument. The raw pointer is never
// released, so the storage stays open for as long as the process lives.
VLMTEST_CHILD_ROLE(storage_hold_open) {
  plat::IStorage* s = nullptr;
  const HRESULT hr = StgOpenStorage(args.at(0), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &s);
  std::printf(hr == S_OK ? "ready\n" : "failed\n");
  // Output to a pipe is buffered, and the loop below never returns to flush it; without this the
  // parent would not see the line.
  std::fflush(stdout);
  // pause returns after a handled signal, hence the loop.
  for (;;) ::pause();  // held until the parent kills this process
  return 0;
}

TEST_F(StorageApi, ShareViolationAcrossProcessesAndFreedWhenTheHolderDies) {
  { Storage s = CreateFile(Path()); }
  auto child = vlmtest::ChildProcess::SpawnRole("storage_hold_open", {Path().string()});
  // Puts the two processes in order: the parent tries its opens only after the child reports that
  // it holds the file.
  ASSERT_TRUE(child.WaitForLine("ready")) << child.output();
  Storage s;
  EXPECT_EQ(StgOpenStorage(Path().string(), STGM_READ | STGM_SHARE_DENY_WRITE, s.ReleaseAndGetAddressOf()), STG_E_SHAREVIOLATION);
  EXPECT_EQ(StgOpenStorage(Path().string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.ReleaseAndGetAddressOf()), STG_E_SHAREVIOLATION);
  // SIGKILL cannot be caught, so the child runs no cleanup and the file must come free without its
  // help.
  child.Kill(SIGKILL);
  // Waits until the child is really gone; an open straight after the signal could still meet its
  // hold.
  child.Wait();
  EXPECT_EQ(StgOpenStorage(Path().string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.ReleaseAndGetAddressOf()), S_OK);
}

// The first block reverts and then releases uncommitted work, the second checks that the file is
// unchanged and commits, and the last open reads the committed stream.
TEST_F(StorageApi, TransactedRootKeepsTheFileUntilCommitAndRevertsOnRequest) {
  { Storage s = CreateFile(Path()); MakeStream(s.Get(), "keep", "old"); }
  {
    Storage s = OpenFile(Path(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED);
    Stream st = OpenStreamRW(s.Get(), "keep");
    ULONG put;
    st->Write("NEW", 3, &put);
    MakeStream(s.Get(), "gone", "x");
    EXPECT_EQ(s->Revert(), S_OK);
    // A stream opened before the revert is dead, even though its element still exists.
    EXPECT_EQ(st->Write("z", 1, &put), STG_E_REVERTED);
    // "NEW" and "old" are both three bytes long, so the size cannot tell them apart; the next
    // block reads the contents.
    EXPECT_EQ((std::vector<Element>{{"keep", STGTY_STREAM, 3}}), List(s.Get()));
    MakeStream(s.Get(), "later", "y");
    // released without commit: nothing of this reaches the file
  }
  {
    Storage s = OpenFile(Path(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED);
    EXPECT_EQ(ReadStreamAt(s.Get(), "keep"), "old");
    // One element means that neither "gone" nor "later" was written.
    EXPECT_EQ(List(s.Get()).size(), 1u);
    MakeStream(s.Get(), "committed", "c");
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  }
  Storage s = OpenFile(Path(), STGM_READ | STGM_SHARE_EXCLUSIVE);
  EXPECT_EQ(ReadStreamAt(s.Get(), "committed"), "c");
}

// A null name asks for a temporary file, whose path is learned from Stat.
TEST_F(StorageApi, TemporaryFileVanishesOnRelease) {
  Storage s;
  ASSERT_EQ(StgCreateDocfile(static_cast<const WCHAR*>(nullptr), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()), S_OK);
  STATSTG st{};
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  std::string path;
  for (const WCHAR* p = st.pwcsName; *p; ++p) path += char(*p);
  std::free(st.pwcsName);
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  MakeStream(s.Get(), "a", "b");
  // The stream made above was closed at the end of its statement, so this drops the last reference
  // and the file must disappear with it.
  s.Reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(StorageApi, Utf16PathsWork) {
  // U16 widens only the root path; the accented letters are given as UTF-16 directly, since U16
  // does not decode.
  const std::u16string name = U16(env_.root().string()) + u"/\u00E9t\u00E9.tkb";
  Storage s;
  ASSERT_EQ(StgCreateDocfile(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()), S_OK);
  s.Reset();
  // U+00E9 is C3 A9 in UTF-8, so the name on disk must be the UTF-8 form of the UTF-16 path.
  EXPECT_TRUE(std::filesystem::exists(env_.root() / "\xC3\xA9t\xC3\xA9.tkb"));
  EXPECT_EQ(StgIsStorageFile(name.c_str()), S_OK);
  ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, s.ReleaseAndGetAddressOf()), S_OK);
}

}  // namespace
