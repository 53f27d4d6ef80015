/*
 * Wraps the storage calls that the tests repeat, so that an unexpected result code becomes a test
 * failure. Most helpers check with EXPECT and still return, so a caller can receive an empty
 * pointer after a failure has been recorded. Names come in as ASCII and are widened by U16 before
 * they reach the storage interfaces. ReadStreamAt builds on the open helpers and ReadAll to fetch
 * a nested stream by path, while Pattern supplies repeatable contents to compare with.
 */
#include "stg_test_util.h"

#include <cstdio>
#include <cstdlib>

#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

using namespace plat;

namespace stgtest {

// Each byte becomes one UTF-16 unit with no decoding, so UTF-8 text beyond ASCII would come out
// wrong.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Hex(HRESULT hr) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(hr));
  return b;
}

Storage CreateFile(const std::filesystem::path& p, DWORD extra) {
  Storage s;
  const HRESULT hr = StgCreateDocfile(p.string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | extra, s.ReleaseAndGetAddressOf());
  EXPECT_EQ(hr, S_OK) << Hex(hr);
  return s;
}

Storage OpenFile(const std::filesystem::path& p, DWORD mode) {
  Storage s;
  const HRESULT hr = StgOpenStorage(p.string(), mode, s.ReleaseAndGetAddressOf());
  EXPECT_EQ(hr, S_OK) << Hex(hr) << " opening " << p;
  return s;
}

// The stream comes back open and positioned after the written bytes. It is held exclusively, so a
// caller must drop it before opening the same name again; ignoring the result closes it at once.
Stream MakeStream(IStorage* stg, const std::string& name, const std::string& bytes) {
  Stream s;
  const std::u16string n = U16(name);
  HRESULT hr = stg->CreateStream(n.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, s.ReleaseAndGetAddressOf());
  EXPECT_EQ(hr, S_OK) << Hex(hr) << " creating " << name;
  if (!s) return s;
  ULONG put = 0;
  hr = s->Write(bytes.data(), ULONG(bytes.size()), &put);
  EXPECT_EQ(hr, S_OK) << Hex(hr);
  EXPECT_EQ(put, bytes.size());
  return s;
}

Storage MakeStorage(IStorage* stg, const std::string& name) {
  Storage s;
  const std::u16string n = U16(name);
  const HRESULT hr = stg->CreateStorage(n.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, s.ReleaseAndGetAddressOf());
  EXPECT_EQ(hr, S_OK) << Hex(hr) << " creating storage " << name;
  return s;
}

// The access argument decides the rights, despite the name: ReadStreamAt passes STGM_READ.
Stream OpenStreamRW(IStorage* stg, const std::string& name, DWORD access) {
  Stream s;
  const std::u16string n = U16(name);
  const HRESULT hr = stg->OpenStream(n.c_str(), nullptr, access | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf());
  EXPECT_EQ(hr, S_OK) << Hex(hr) << " opening " << name;
  return s;
}

Storage OpenSub(IStorage* stg, const std::string& name, DWORD access) {
  Storage s;
  const std::u16string n = U16(name);
  const HRESULT hr = stg->OpenStorage(n.c_str(), nullptr, access | STGM_SHARE_EXCLUSIVE, nullptr, 0, s.ReleaseAndGetAddressOf());
  EXPECT_EQ(hr, S_OK) << Hex(hr) << " opening storage " << name;
  return s;
}

// ASSERT leaves only this function, so the calling test carries on after a failure here.
void WriteAt(plat::IStream* s, plat::ULONGLONG pos, const std::string& data) {
  ASSERT_EQ(s->Seek(plat::LONGLONG(pos), plat::STREAM_SEEK_SET, nullptr), plat::S_OK);
  plat::ULONG put = 0;
  ASSERT_EQ(s->Write(data.data(), plat::ULONG(data.size()), &put), plat::S_OK);
  ASSERT_EQ(put, data.size());
}

// Rewinds first, so the result does not depend on the current position, and leaves the stream at
// its end. A null stream gives an empty string.
std::string ReadAll(IStream* s) {
  std::string out;
  if (!s) return out;
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  char buf[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = s->Read(buf, sizeof buf, &got);
    EXPECT_EQ(hr, S_OK) << Hex(hr);
    // The end of the stream shows as S_OK with zero bytes, so the count has to end the loop.
    if (FAILED(hr) || got == 0) break;
    out.append(buf, got);
  }
  return out;
}

// Opens one level per call: "a/b/c" opens storage "a" and recurses with "b/c", until "c" has no
// slash and is read as a stream. Each parent stays open while its child is read.
std::string ReadStreamAt(IStorage* stg, const std::string& path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos) {
    Stream s = OpenStreamRW(stg, path, STGM_READ);
    return ReadAll(s.Get());
  }
  Storage sub = OpenSub(stg, path.substr(0, slash), STGM_READ);
  if (!sub) return {};
  return ReadStreamAt(sub.Get(), path.substr(slash + 1));
}

std::vector<Element> List(IStorage* stg) {
  std::vector<Element> out;
  ComPtr<IEnumSTATSTG> en;
  EXPECT_EQ(stg->EnumElements(0, nullptr, 0, en.ReleaseAndGetAddressOf()), S_OK);
  if (!en) return out;
  STATSTG st;
  ULONG got = 0;
  while (en->Next(1, &st, &got) == S_OK && got == 1) {
    std::string name;
    for (const WCHAR* p = st.pwcsName; *p; ++p) name += char(*p);
    // The enumerator hands over ownership of the name, so each one is freed once it is copied.
    std::free(st.pwcsName);
    out.push_back({name, st.type, st.cbSize});
  }
  return out;
}

// A linear congruential generator on wrapping unsigned arithmetic. It takes the top byte because
// the low bits of such a generator repeat quickly. A shorter pattern is a prefix of a longer one
// with the same seed.
std::string Pattern(unsigned seed, size_t size) {
  std::string s(size, '\0');
  unsigned x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 24);
  }
  return s;
}

std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3",
                                (vlmtest::SourceDir() / "platform/storage/tests" / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = vlmtest::ChildProcess::Spawn(argv);
  const int rc = child.Wait(120000);
  EXPECT_EQ(rc, 0) << script << " failed:\n" << child.output();
  return child.output();
}

}  // namespace stgtest
