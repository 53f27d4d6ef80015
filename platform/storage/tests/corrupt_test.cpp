// Damaged files: every count, chain and sector number is checked, so each damage below gives a
// clear code, never a crash, hang or huge allocation. Offsets come from the published layout.
#include <functional>
#include <string>
#include <vector>

#include "plat/bytes.h"
#include "stg_test_util.h"
#include "vlmtest/log_capture.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

// Fields of the file's bytes, at byte offsets.
uint32_t Get32(const std::string& b, size_t off) { return LoadLe32(b.data() + off); }
void Put32(std::string& b, size_t off, uint32_t v) { StoreLe32(b.data() + off, v); }
// The width matters because fields lie side by side: a 32-bit write of the sector shift at 30
// would also overwrite the mini sector shift at 32.
void Put16(std::string& b, size_t off, uint16_t v) { StoreLe16(b.data() + off, v); }

// Each call makes a fresh byte array that frees its memory with its last release (TRUE), so one
// damaged copy cannot affect the next.
ComPtr<ILockBytes> InMemory(const std::string& bytes) {
  ComPtr<ILockBytes> lb;
  EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, lb.ReleaseAndGetAddressOf()), S_OK);
  ULONG put = 0;
  lb->WriteAt(0, bytes.data(), ULONG(bytes.size()), &put);
  return lb;
}

// The fixture file, written by us: "big" (20000 bytes), "small" (100), storage "sub" with "x".
std::string Fixture() {
  ComPtr<ILockBytes> lb;
  CreateILockBytesOnHGlobal(nullptr, TRUE, lb.ReleaseAndGetAddressOf());
  {
    // Nothing here calls Commit: releasing the storage at the end of this block writes the final
    // state, and only then do Stat and ReadAt see the whole file.
    Storage s;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()), S_OK);
    // The two sizes fall on either side of the 4096-byte mini stream cutoff: 20000 bytes take 40
    // sectors with a FAT chain of their own, while 100 bytes go into the mini stream.
    MakeStream(s.Get(), "big", Pattern(1, 20000));
    MakeStream(s.Get(), "small", Pattern(2, 100));
    Storage sub = MakeStorage(s.Get(), "sub");
    MakeStream(sub.Get(), "x", "x");
  }
  STATSTG st{};
  lb->Stat(&st, STATFLAG_NONAME);
  std::string bytes(size_t(st.cbSize), '\0');
  ULONG got;
  lb->ReadAt(0, bytes.data(), ULONG(bytes.size()), &got);
  return bytes;
}

// A failure code of the storage facility (the STG_E_* codes), with no other bit set.
bool IsStorageFailure(HRESULT hr) { return (uint32_t(hr) >> 16) == (0x8000u | FACILITY_STORAGE); }

// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at (3 + 1) * 512 =
// 2048.
size_t SectorOffset(uint32_t s) { return (size_t(s) + 1) * 512; }
size_t DirOffset(const std::string& b) { return SectorOffset(Get32(b, 48)); }
// Finds only the first FAT sector, whose number is at offset 76. It has 128 four-byte entries, so
// FatOffset(b) + 4 * s is the entry of sector s only while s is below 128.
size_t FatOffset(const std::string& b) { return SectorOffset(Get32(b, 76)); }
// The directory entry whose name starts with the given ASCII text (first directory sector only).
size_t EntryOffset(const std::string& b, const std::string& name) {
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = DirOffset(b) + 128 * i;
    bool same = true;
    // Names are UTF-16LE, so an ASCII letter is its byte followed by zero. The length is not
    // compared, so a name would also match a longer one that begins with it; "big", "small" and
    // "sub" do not clash.
    for (size_t k = 0; k < name.size() && same; ++k) same = b[at + 2 * k] == name[k] && b[at + 2 * k + 1] == 0;
    if (same) return at;
  }
  ADD_FAILURE() << "no entry " << name;
  return DirOffset(b);
}

// Reads every stream of a storage and its sub-storages; returns the first failure.
HRESULT WalkAll(IStorage* stg, int depth) {
  ComPtr<IEnumSTATSTG> en;
  HRESULT hr = stg->EnumElements(0, nullptr, 0, en.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  STATSTG st;
  ULONG got = 0;
  while (en->Next(1, &st, &got) == S_OK) {
    // The caller owns the name that Next returns. It is copied before the free because the open
    // calls below still need it.
    const std::u16string name = st.pwcsName;
    std::free(st.pwcsName);
    if (st.type == STGTY_STREAM) {
      Stream s;
      if (FAILED(hr = stg->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()))) return hr;
      char buf[4096];
      ULONG n = 0;
      ULONGLONG total = 0;
      do {
        if (FAILED(hr = s->Read(buf, sizeof buf, &n))) return hr;
        total += n;
      } while (n > 0);
      // A stream that ends short without an error gives E_FAIL, which is no STG_E_* code, so both
      // the table test and the random test report it instead of taking it for a refusal.
      if (total != st.cbSize) return E_FAIL;
    } else if (depth < 8) {
      // Storages nested deeper than the limit are passed over without an error, which bounds the
      // recursion whatever the damaged links say.
      Storage sub;
      if (FAILED(hr = stg->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.ReleaseAndGetAddressOf())))
        return hr;
      if (FAILED(hr = WalkAll(sub.Get(), depth + 1))) return hr;
    }
  }
  return S_OK;
}

// Opens and reads everything; returns the first failure.
HRESULT OpenAndWalk(const std::string& bytes) {
  ComPtr<ILockBytes> lb = InMemory(bytes);
  Storage s;
  const HRESULT hr = StgOpenStorageOnILockBytes(lb.Get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, s.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return WalkAll(s.Get(), 0);
}

TEST(CorruptFile, EachDamageGivesItsCode) {
  const std::string good = Fixture();
  // The undamaged file must pass first, or a failure below could come from the fixture instead of
  // the damage.
  ASSERT_EQ(OpenAndWalk(good), S_OK);
  using Mutate = std::function<void(std::string&)>;
  struct Case {
    const char* what;
    Mutate mutate;
    // Header fields that contradict the format, or a file too short for a header, give
    // STG_E_INVALIDHEADER; counts, sector numbers, chains and directory entries that do not hold
    // up give STG_E_DOCFILECORRUPT.
    HRESULT expected;
  } cases[] = {
      {"signature", [](std::string& b) { b[0] = 'X'; }, STG_E_INVALIDHEADER},
      {"byte order", [](std::string& b) { Put16(b, 28, 0xFEFF); }, STG_E_INVALIDHEADER},
      {"sector shift 10 in version 3", [](std::string& b) { Put16(b, 30, 10); }, STG_E_INVALIDHEADER},
      {"version 4 with 512-byte sectors", [](std::string& b) { Put16(b, 26, 4); }, STG_E_INVALIDHEADER},
      {"mini sector shift", [](std::string& b) { Put16(b, 32, 7); }, STG_E_INVALIDHEADER},
      {"mini stream cutoff", [](std::string& b) { Put32(b, 56, 2048); }, STG_E_INVALIDHEADER},
      {"header only", [](std::string& b) { b.resize(300); }, STG_E_INVALIDHEADER},
      {"FAT sector count beyond the file", [](std::string& b) { Put32(b, 44, 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT},
      {"FAT sector past the end", [](std::string& b) { Put32(b, 76, 0x00FFFFF0); }, STG_E_DOCFILECORRUPT},
      {"FAT sector named twice", [](std::string& b) { Put32(b, 44, 2); Put32(b, 80, Get32(b, 76)); }, STG_E_DOCFILECORRUPT},
      {"directory start past the end", [](std::string& b) { Put32(b, 48, 0x00FFFFF0); }, STG_E_DOCFILECORRUPT},
      {"directory start free", [](std::string& b) { Put32(b, 48, 0xFFFFFFFF); }, STG_E_DOCFILECORRUPT},
      {"directory chain loops",
       [](std::string& b) { const uint32_t d = Get32(b, 48); Put32(b, FatOffset(b) + 4 * d, d); }, STG_E_DOCFILECORRUPT},
      {"stream chain loops",
       [](std::string& b) {
         const uint32_t s = Get32(b, EntryOffset(b, "big") + 116);
         // Points the second sector back at the first, so the chain runs s, s + 1, s and so on.
         // This counts on "big" lying in consecutive sectors.
         Put32(b, FatOffset(b) + 4 * (s + 1), s);
       }, STG_E_DOCFILECORRUPT},
      {"mini stream's chain runs into the middle of a stream's sectors",
       [](std::string& b) { Put32(b, DirOffset(b) + 116, Get32(b, EntryOffset(b, "big") + 116) + 10); },
       STG_E_DOCFILECORRUPT},
      {"stream chain ends early",
       [](std::string& b) {
         const uint32_t s = Get32(b, EntryOffset(b, "big") + 116);
         // 0xFFFFFFFE ends a chain. On the first sector it leaves 512 bytes of chain for an entry
         // that claims 20000.
         Put32(b, FatOffset(b) + 4 * s, 0xFFFFFFFE);
       }, STG_E_DOCFILECORRUPT},
      {"stream size far past the end", [](std::string& b) { Put32(b, EntryOffset(b, "big") + 120, 0x7FFFFFFF); },
       STG_E_DOCFILECORRUPT},
      {"file cut inside a stream", [](std::string& b) { b.resize(b.size() / 2); }, STG_E_DOCFILECORRUPT},
      {"mini stream start beyond the mini stream", [](std::string& b) { Put32(b, EntryOffset(b, "small") + 116, 5000); },
       STG_E_DOCFILECORRUPT},
      {"mini FAT start past the end", [](std::string& b) { Put32(b, 60, 0x00FFFFF0); }, STG_E_DOCFILECORRUPT},
      {"sibling link to itself",
       [](std::string& b) { const size_t e = EntryOffset(b, "big"); Put32(b, e + 68, (e - DirOffset(b)) / 128); },
       STG_E_DOCFILECORRUPT},
      {"child link past the directory", [](std::string& b) { Put32(b, DirOffset(b) + 76, 100000); }, STG_E_DOCFILECORRUPT},
      {"child link to the root", [](std::string& b) { Put32(b, EntryOffset(b, "sub") + 76, 0); }, STG_E_DOCFILECORRUPT},
      {"root entry of the wrong type", [](std::string& b) { b[DirOffset(b) + 66] = 1; }, STG_E_DOCFILECORRUPT},
      {"name length beyond 64 bytes", [](std::string& b) { Put16(b, EntryOffset(b, "small") + 64, 66); }, STG_E_DOCFILECORRUPT},
      {"odd name length", [](std::string& b) { Put16(b, EntryOffset(b, "small") + 64, 7); }, STG_E_DOCFILECORRUPT},
      {"unknown entry type in the tree", [](std::string& b) { b[EntryOffset(b, "small") + 66] = 3; }, STG_E_DOCFILECORRUPT},
      {"two siblings with one name",
       [](std::string& b) { const size_t e = EntryOffset(b, "big"); b[e] = 's'; b[e + 2] = 'u'; b[e + 4] = 'b'; }, STG_E_DOCFILECORRUPT},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.mutate(bytes);
    EXPECT_EQ(Hex(OpenAndWalk(bytes)), Hex(c.expected)) << c.what;
  }
}

TEST(CorruptFile, TheStorageDiagnosticsSayWhichCheckRefusedTheFile) {
  const std::string good = Fixture();
  struct Case {
    const char* what;
    std::function<void(std::string&)> mutate;
    // Part of the expected log line. Its sector numbers are read from the undamaged file: a
    // looping directory chain is named by its first sector, and a mini stream redirected into
    // "big" by the sector ten past the start of "big", where the two chains meet.
    std::string said;
  } cases[] = {
      {"directory chain loops",
       [](std::string& b) { const uint32_t d = Get32(b, 48); Put32(b, FatOffset(b) + 4 * d, d); },
       "chain visits a sector twice (sector or entry " + std::to_string(Get32(good, 48)) + ")"},
      {"FAT sector past the end", [](std::string& b) { Put32(b, 76, 0x00FFFFF0); },
       "FAT sector past the end of the file (sector or entry " + std::to_string(0x00FFFFF0) + ")"},
      {"mini stream's chain runs into the middle of a stream's sectors",
       [](std::string& b) { Put32(b, DirOffset(b) + 116, Get32(b, EntryOffset(b, "big") + 116) + 10); },
       "chain visits a sector twice (sector or entry " + std::to_string(Get32(good, EntryOffset(good, "big") + 116) + 10) +
           ")"},
      {"root entry of the wrong type", [](std::string& b) { b[DirOffset(b) + 66] = 1; },
       "first directory entry is not the root"},
      {"mini stream cutoff", [](std::string& b) { Put32(b, 56, 2048); }, "not a compound file header: mini stream cutoff"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.mutate(bytes);
    // Created after the damage and dropped with each case, so it holds only what this one opening
    // logged.
    vlmtest::LogCapture log("vlm.storage");
    EXPECT_NE(OpenAndWalk(bytes), S_OK) << c.what;
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find(c.said), std::string::npos) << c.what << ": " << lines[0];
  }
  std::string damaged = good;
  Put32(damaged, 56, 2048);
  // The same cutoff damage as in the last case, now with false passed to the capture: the code
  // must stay the same and no line may appear.
  vlmtest::LogCapture untouched("vlm.storage", false);
  EXPECT_EQ(Hex(OpenAndWalk(damaged)), Hex(STG_E_INVALIDHEADER));
  EXPECT_TRUE(untouched.lines().empty()) << "the category is off by default";
}

TEST(CorruptFile, DifatLoopAndDifatPastTheEnd) {
  // Claim 241 FAT sectors: 109 from the header, then 127 from one DIFAT sector, then 5 more from
  // the next one, which is the same sector again.
  std::string bytes = Fixture();
  const uint32_t sectors = uint32_t(bytes.size() / 512 - 1);
  // Adds 260 zeroed sectors so that each sector claimed below exists; otherwise the refusal could
  // come from a number past the end and not from the loop.
  bytes.resize(size_t(sectors + 260) * 512 + 512, '\0');
  Put32(bytes, 44, 241);
  // Slot 0 keeps the real FAT sector, and slots 1 to 108 name sectors + 1 to sectors + 108. The
  // DIFAT sector goes on with sectors + 109 to sectors + 235, so no FAT sector is named twice and
  // sectors + 250 is left for the DIFAT sector itself.
  for (int i = 1; i < 109; ++i) Put32(bytes, 76 + 4 * i, sectors + i);
  const uint32_t difat = sectors + 250;
  Put32(bytes, 68, difat);
  // After the header's 109, 132 FAT sectors remain, and a DIFAT sector names 127, so a consistent
  // count is 2.
  Put32(bytes, 72, 2);
  for (int i = 0; i < 127; ++i) Put32(bytes, SectorOffset(difat) + 4 * i, sectors + 109 + i);
  // The last four bytes, at 127 * 4 = 508, link to the next DIFAT sector.
  Put32(bytes, SectorOffset(difat) + 508, difat);
  EXPECT_EQ(Hex(OpenAndWalk(bytes)), Hex(STG_E_DOCFILECORRUPT));
  std::string past = bytes;
  Put32(past, 68, 0x00FFFFF0);
  EXPECT_EQ(Hex(OpenAndWalk(past)), Hex(STG_E_DOCFILECORRUPT));
  std::string tooFew = bytes;  // the DIFAT chain ends before every FAT sector is named
  // The chain now ends with 109 + 127 = 236 sectors named, five short of the 241 claimed.
  Put32(tooFew, SectorOffset(difat) + 508, 0xFFFFFFFE);
  EXPECT_EQ(Hex(OpenAndWalk(tooFew)), Hex(STG_E_DOCFILECORRUPT));
}

TEST(CorruptFile, RandomByteDamageNeverCrashes) {
  const std::string good = Fixture();
  // The fixed seed makes each run damage the same bytes, so a failing round can be repeated.
  uint32_t x = 99;
  int opened = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = good;
    for (int k = 0; k < 4; ++k) {
      x = x * 1103515245u + 12345u;
      // The low bits of such a generator repeat quickly, hence the shift. The limit of 4096 keeps
      // the damage in the header and sectors 0 to 6.
      const size_t at = (x >> 8) % std::min<size_t>(bytes.size(), 4096);
      x = x * 1103515245u + 12345u;
      bytes[at] = char(x >> 24);
    }
    const HRESULT hr = OpenAndWalk(bytes);
    EXPECT_TRUE(hr == S_OK || IsStorageFailure(hr)) << Hex(hr);
    opened += hr == S_OK;
  }
  // Some rounds must still read back whole, or the loop would have tested nothing but refusals.
  EXPECT_GT(opened, 0);
}

}  // namespace
