// Module handles, paths and loading, checked against the files ctest's build folder holds.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "plat/module/last_error.h"
#include "plat/module/module.h"
#include "vlmtest/temp_env.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

fs::path Probe() { return vlmtest::BinDir() / "libmodule_probe.so"; }

// Resolves links, and throws if the file does not exist, so a test cannot pass against a path that
// was never built.
std::string Canonical(const fs::path& p) { return fs::canonical(p).string(); }

// Holds one reference to the probe for the length of a test. A failed load leaves the handle null,
// so each test that calls into the probe asserts on get() first.
class LoadedProbe {
 public:
  LoadedProbe() : handle_(LoadLibrary(Probe().c_str())) {}
  ~LoadedProbe() {
    if (handle_) FreeLibrary(handle_);
  }
  HMODULE get() const { return handle_; }

 private:
  HMODULE handle_;
};

using ModuleTest = vlmtest::IsolatedTest;

TEST_F(ModuleTest, ProgramHandleAndPathNameThisTestProgram) {
  HMODULE program = GetModuleHandle(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(ThisModule(), program);
  char path[4096];
  DWORD n = GetModuleFileName(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  // The returned length leaves out the NUL, so it can be used directly as the string's length.
  EXPECT_EQ(std::string(path, n), Canonical(vlmtest::BinDir() / "module_test"));
  EXPECT_EQ(GetModuleFilePath(program), Canonical(vlmtest::BinDir() / "module_test"));
}

TEST_F(ModuleTest, LoadedLibraryAnswersItsPathExportsAndOwnHandle) {
  LoadedProbe probe;
  ASSERT_NE(probe.get(), nullptr) << GetLastLoadErrorText();
  EXPECT_EQ(GetModuleFilePath(probe.get()), Canonical(Probe()));

  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(probe.get(), "ModuleProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // Data is looked up the same way as functions: the result is the variable's address, not its
  // value.
  auto value = static_cast<const int*>(GetProcAddress(probe.get(), "moduleProbeValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 7);

  // The library's own view of its handle must be the handle its loader got, not the platform's.
  auto self = reinterpret_cast<HMODULE (*)()>(GetProcAddress(probe.get(), "ModuleProbeSelf"));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self(), probe.get());
  EXPECT_NE(self(), GetModuleHandle("libvlmplatform.so"));

  // By bare name and by path the search must end at the same base address that LoadLibrary
  // returned.
  EXPECT_EQ(GetModuleHandle("libmodule_probe.so"), probe.get());
  EXPECT_EQ(GetModuleHandle(Probe().c_str()), probe.get());
  // Any address inside the library, in its code or its constant data, leads back to the one base.
  EXPECT_EQ(GetModuleHandleFromAddress(reinterpret_cast<const void*>(answer)), probe.get());
  EXPECT_EQ(GetModuleHandleFromAddress(value), probe.get());
}

TEST_F(ModuleTest, GetProcAddressFindsOnlyTheModulesOwnExports) {
  LoadedProbe probe;
  ASSERT_NE(probe.get(), nullptr);
  struct Case {
    const char* name;
  } cases[] = {
      {"NoSuchFunction"},
      {"malloc"},  // reachable through the probe's dependencies, but not the probe's export
      {"_ZN4plat11LoadLibraryEPKc"},
      {"ModuleProbeHidden"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the number checked below was set by this call and not left over
    // from the one before.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(probe.get(), c.name), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << c.name;
  }
  // An address on the stack is the base of no image, so the call fails on the handle before it
  // looks for the name.
  int onStack = 0;
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&onStack), "ModuleProbeAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Uses bare handles instead of LoadedProbe, whose destructor would add a free and upset the count.
TEST_F(ModuleTest, EveryLoadNeedsItsOwnFree) {
  HMODULE first = LoadLibrary(Probe().c_str());
  HMODULE second = LoadLibrary(Probe().c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // The count goes from 2 to 1: the table entry stays and the loader keeps the library mapped.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandle("libmodule_probe.so"), first) << "one reference is still held";
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandle("libmodule_probe.so"), nullptr) << "the last reference unloads it";
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(0);
  // The entry was erased with the last reference, so the old handle is refused before any dlclose.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ModuleTest, HandlesThatLoadLibraryDidNotGiveAreNotFreed) {
  HMODULE platform = GetModuleHandle("libvlmplatform.so");
  ASSERT_NE(platform, nullptr);
  // The program, a library the loader brought in by itself, and null: none has an entry in the
  // table.
  for (HMODULE h : {GetModuleHandle(nullptr), platform, HMODULE{}}) {
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(GetModuleHandle("libvlmplatform.so"), platform);
}

TEST_F(ModuleTest, AddressesMapToTheModuleThatHoldsThem) {
  HMODULE platform = GetModuleHandle("libvlmplatform.so");
  EXPECT_EQ(GetModuleHandleFromAddress(reinterpret_cast<const void*>(&plat::LoadLibrary)), platform);
  // The path is absolute, so a slash must stand before the file name.
  EXPECT_TRUE(GetModuleFilePath(platform).ends_with("/libvlmplatform.so"));
  int onStack = 0;
  // The stack belongs to no loaded object. Null is turned away before dladdr is asked.
  EXPECT_EQ(GetModuleHandleFromAddress(&onStack), nullptr);
  EXPECT_EQ(GetModuleHandleFromAddress(nullptr), nullptr);
}

TEST_F(ModuleTest, LoadFailuresGiveTheirErrorNumbers) {
  vlmtest::WriteFile(env_.path("text.so"), "this is not a library\n");
  vlmtest::WriteFile(env_.path("empty.so"), "");
  // An ELF header for 32-bit x86: a loadable format, but not for this machine.
  std::string elf32("\x7f" "ELF\x01\x01\x01", 7);
  // Longer than the 20 bytes that the failure check reads, so the file is judged by its header and
  // not by its length.
  elf32.resize(64, '\0');
  // Type 3 is a shared object; the 3 at offset 18 below is the machine number of 32-bit x86. Both
  // are little-endian, so the high bytes stay zero.
  elf32[16] = 3;
  elf32[18] = 3;
  vlmtest::WriteFile(env_.path("elf32.so"), elf32);
  // A library whose dependency is not beside it.
  fs::copy_file(vlmtest::BinDir() / "libmodule_probe_needy.so", env_.path("libmodule_probe_needy.so"));

  // The cases take different ways through the failure check: no file, a bare name, a wrong magic,
  // a file too short to read, a wrong class, and a sound header whose dependency is missing. The
  // empty path is refused before dlopen.
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {env_.path("missing.so").string(), ERROR_MOD_NOT_FOUND},
      {"libno_such_library_anywhere.so", ERROR_MOD_NOT_FOUND},
      {env_.path("text.so").string(), ERROR_BAD_EXE_FORMAT},
      {env_.path("empty.so").string(), ERROR_BAD_EXE_FORMAT},
      {env_.path("elf32.so").string(), ERROR_BAD_EXE_FORMAT},
      {env_.path("libmodule_probe_needy.so").string(), ERROR_MOD_NOT_FOUND},
      {"", static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(c.path.c_str()), nullptr) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Loaded once more so that the text belongs to this failure. It must name the dependency, which
  // the error number alone cannot tell.
  LoadLibrary(env_.path("libmodule_probe_needy.so").c_str());
  EXPECT_NE(GetLastLoadErrorText().find("libmodule_probe_gone.so"), std::string::npos) << GetLastLoadErrorText();
}

TEST_F(ModuleTest, ModuleFileNameIsCutToTheBufferWithItsNul) {
  LoadedProbe probe;
  const std::string full = Canonical(Probe());
  // The result equals size whenever the path was cut. With size 5, four characters and the NUL are
  // written and 5 is returned; with size 1, only the NUL. The second case is just one short and
  // loses the last character.
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;  // 0: none set
  } cases[] = {
      {static_cast<DWORD>(full.size() + 1), static_cast<DWORD>(full.size()), 0},
      {static_cast<DWORD>(full.size()), static_cast<DWORD>(full.size()), ERROR_INSUFFICIENT_BUFFER},
      {5, 5, ERROR_INSUFFICIENT_BUFFER},
      {1, 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    // Eight extra characters behind the stated size show any write beyond it.
    std::string buffer(c.size + 8, '#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileName(probe.get(), buffer.data(), c.size), c.result) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    size_t kept = std::min<size_t>(full.size(), c.size - 1);
    EXPECT_EQ(buffer.substr(0, kept), full.substr(0, kept));
    EXPECT_EQ(buffer[kept], '\0') << "always terminated";
    EXPECT_EQ(buffer[c.size], '#') << "nothing written past the buffer";
  }
  SetLastError(0);
  // The empty buffer reports 0, unlike a cut path, which reports the size.
  EXPECT_EQ(GetModuleFileName(probe.get(), nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(ModuleTest, UnknownNamesAreNotLoadedByGetModuleHandle) {
  SetLastError(0);
  EXPECT_EQ(GetModuleHandle("libmodule_probe_needy.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A second failure shows that the first lookup did not load the library as a side effect.
  EXPECT_EQ(GetModuleHandle("libmodule_probe_needy.so"), nullptr) << "still not loaded";
}

}  // namespace
