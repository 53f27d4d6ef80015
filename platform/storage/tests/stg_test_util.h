#pragma once
// Helpers shared by the storage tests.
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

// Runs /usr/bin/python3 with a script of this folder; returns its output, fails on exit != 0.
std::string RunPython(const std::string& script, const std::vector<std::string>& args);

}  // namespace stgtest
