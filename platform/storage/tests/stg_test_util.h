#pragma once
// Helpers shared by the storage tests.
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/com/com_ptr.h"
#include "plat/storage/storage.h"

namespace stgtest {

using Storage = plat::ComPtr<plat::IStorage>;
using Stream = plat::ComPtr<plat::IStream>;

std::u16string U16(const std::string& ascii);
std::string Hex(plat::HRESULT hr);

// The calls tests make all the time; each fails the test on an unexpected code.
Storage CreateFile(const std::filesystem::path& p, plat::DWORD extra = 0);
Storage OpenFile(const std::filesystem::path& p, plat::DWORD mode);
Stream MakeStream(plat::IStorage* stg, const std::string& name, const std::string& bytes);
Storage MakeStorage(plat::IStorage* stg, const std::string& name);
Stream OpenStreamRW(plat::IStorage* stg, const std::string& name, plat::DWORD access = plat::STGM_READWRITE);
Storage OpenSub(plat::IStorage* stg, const std::string& name, plat::DWORD access = plat::STGM_READWRITE);
std::string ReadAll(plat::IStream* s);
// Writes `data` at `pos`, failing the test unless every byte was written.
void WriteAt(plat::IStream* s, plat::ULONGLONG pos, const std::string& data);
std::string ReadStreamAt(plat::IStorage* stg, const std::string& path);  // "a/b/c"

struct Element {
  std::string name;
  plat::DWORD type;
  plat::ULONGLONG size;
  bool operator==(const Element& o) const { return name == o.name && type == o.type && size == o.size; }
};
std::vector<Element> List(plat::IStorage* stg);

// Deterministic bytes: a pattern that differs per seed and per position.
std::string Pattern(unsigned seed, size_t size);
// The digest of `data` in lower-case hex (EVP_md5(), EVP_sha256(), ...).
inline std::string HexDigest(const std::string& data, const EVP_MD* md) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), d, &len, md, nullptr);
  std::string hex;
  char b[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    hex += b;
  }
  return hex;
}

// Runs /usr/bin/python3 with a script of this folder; returns its output, fails on exit != 0.
std::string RunPython(const std::string& script, const std::vector<std::string>& args);

}  // namespace stgtest
