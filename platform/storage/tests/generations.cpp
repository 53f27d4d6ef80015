/*
 * Derives the sizes, contents and presence of a file's streams from one number, so a reader needs
 * only that number to check all the rest. The writer edits the previous state in place and stores
 * the number in "gen"; the reader loads "gen" first, recomputes what should be there and compares.
 * Both sides share the size and presence functions below, so a change there alters both alike.
 */
#include "generations.h"

#include "plat/bytes.h"

using namespace plat;

namespace stgtest {

namespace {

// Generation 4 gives 3908 bytes, below the cutoff of 4096, and generation 5 gives 4885, above it;
// generation 0 gives an empty stream.
size_t SizeA(uint32_t g) { return (g * 977u) % 9000u; }           // crosses the mini cutoff
size_t SizeB(uint32_t g) { return 3000u + (g * 7919u) % 300000u; }
size_t SizeC(uint32_t g) { return g % 5000u; }
// With HasOdd this repeats every six generations, which pass through all four combinations of
// present and absent.
bool HasSub(uint32_t g) { return g % 3 != 0; }
bool HasOdd(uint32_t g) { return g % 2 == 1; }

void Put(IStorage* s, const char* name, const std::string& data) {
  Stream st;
  const std::u16string n = U16(name);
  if (FAILED(s->OpenStream(n.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, st.ReleaseAndGetAddressOf())))
    s->CreateStream(n.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, st.ReleaseAndGetAddressOf());
  // Failures are not reported from here; callers see them in the result of Commit or in what
  // ReadGeneration finds.
  if (!st) return;
  // Overwrite in place and cut, as the catalog's writers do.
  ULONG put = 0;
  st->Write(data.data(), ULONG(data.size()), &put);
  // Without the cut an old tail would stay: "a" shrinks from 8793 bytes in generation 9 to 770 in
  // generation 10.
  st->SetSize(data.size());
}

bool Get(IStorage* s, const char* name, std::string* out) {
  Stream st;
  const std::u16string n = U16(name);
  if (FAILED(s->OpenStream(n.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, st.ReleaseAndGetAddressOf()))) return false;
  out->clear();
  char buf[65536];
  ULONG got = 0;
  do {
    if (FAILED(st->Read(buf, sizeof buf, &got))) return false;
    out->append(buf, got);
  } while (got > 0);
  return true;
}

}  // namespace

void WriteGeneration(IStorage* root, uint32_t g) {
  Put(root, "a", Pattern(g, SizeA(g)));
  Put(root, "b", Pattern(g + 1000000, SizeB(g)));
  if (HasOdd(g))
    Put(root, "odd", Pattern(g + 3000000, 100));
  else
    root->DestroyElement(u"odd");
  if (HasSub(g)) {
    Storage sub;
    if (FAILED(root->OpenStorage(u"sub", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.ReleaseAndGetAddressOf())))
      root->CreateStorage(u"sub", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, sub.ReleaseAndGetAddressOf());
    if (sub) Put(sub.Get(), "c", Pattern(g + 2000000, SizeC(g)));
  } else {
    // The result is ignored because the storage may already be absent, as in a new file.
    root->DestroyElement(u"sub");
  }
  Put(root, "gen", Le32Bytes(g));  // written last: a state with a new "gen" and old data must not appear
}

int64_t ReadGeneration(IStorage* root, std::string* why) {
  std::string data;
  if (!Get(root, "gen", &data) || data.size() != 4) return *why = "no gen stream", -1;
  const uint32_t g = LoadLe32(data.data());
  if (!Get(root, "a", &data) || data != Pattern(g, SizeA(g))) return *why = "stream a", -1;
  if (!Get(root, "b", &data) || data != Pattern(g + 1000000, SizeB(g))) return *why = "stream b", -1;
  const bool odd = Get(root, "odd", &data);
  if (odd != HasOdd(g) || (odd && data != Pattern(g + 3000000, 100))) return *why = "stream odd", -1;
  Storage sub;
  const bool hasSub = SUCCEEDED(root->OpenStorage(u"sub", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.ReleaseAndGetAddressOf()));
  if (hasSub != HasSub(g)) return *why = "storage sub", -1;
  if (hasSub && (!Get(sub.Get(), "c", &data) || data != Pattern(g + 2000000, SizeC(g)))) return *why = "stream c", -1;
  // Elements with other names are not looked at, so a test may add its own, as the full-disk test
  // does with "filler".
  return g;
}

}  // namespace stgtest
