// Named shared memory between processes, its existence and its views.
#include <signal.h>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "plat/module/last_error.h"
#include "plat/sync/file_mapping.h"
#include "sync_roles.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace {

using vlmtest::ChildProcess;

class FileMappingTest : public vlmtest::IsolatedTest {};

bool AllZero(const char* p, std::size_t n) { return std::all_of(p, p + n, [](char c) { return c == 0; }); }

TEST_F(FileMappingTest, ProcessesShareTheBytes) {
  const std::string name = synctest::UniqueName("VelmorinMapping");
  // Starts as the opposite of the expected answer, so the check fails if the call never writes it.
  bool existed = true;
  plat::HANDLE f = plat::CreateFileMapping(name.c_str(), 256, &existed);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(plat::GetLastError(), 0u);
  auto* bytes = static_cast<char*>(plat::MapViewOfFile(f, plat::FILE_MAP_ALL_ACCESS));
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(AllZero(bytes, 256));
  // Six bytes include the terminator, so the text fills offsets 4 to 9.
  std::memcpy(bytes + 4, "hello", 6);

  ChildProcess child = ChildProcess::SpawnRole("read_mapping", {name});
  EXPECT_EQ(child.Wait(), 0) << child.output();
  EXPECT_NE(child.output().find("existed read:hello\n"), std::string::npos) << child.output();
  // This process never writes at offset 100, so the reply must have come from the child through
  // the shared bytes. The child has ended by now, so the read cannot race with its write.
  EXPECT_STREQ(bytes + 100, "reply");
  EXPECT_TRUE(plat::UnmapViewOfFile(bytes));
  EXPECT_TRUE(plat::CloseHandle(f));
}

TEST_F(FileMappingTest, MappingOfAKilledCreatorNoLongerExists) {
  const std::string name = synctest::UniqueName("VelmorinMapping");
  ChildProcess child = ChildProcess::SpawnRole("write_mapping", {name, "first instance"});
  // Waiting for the line orders the two processes: an open before the child has created the
  // mapping would fail.
  ASSERT_TRUE(child.WaitForLine("written new")) << child.output();
  plat::HANDLE seen = plat::OpenFileMapping(name.c_str());
  ASSERT_NE(seen, nullptr);
  auto* view = static_cast<char*>(plat::MapViewOfFile(seen, plat::FILE_MAP_READ));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view + 4, "first instance");
  // Both the view and the handle have to go before the kill, since either one would keep the
  // mapping alive and the open below would then succeed.
  plat::UnmapViewOfFile(view);
  plat::CloseHandle(seen);

  child.Kill(SIGKILL);
  // Once the child has been reaped, the kernel has closed its descriptors and dropped its locks,
  // so the next open sees no holder.
  child.Wait();
  EXPECT_EQ(plat::OpenFileMapping(name.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), 2u);
  bool existed = true;
  plat::HANDLE f = plat::CreateFileMapping(name.c_str(), 256, &existed);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(existed);
  auto* bytes = static_cast<char*>(plat::MapViewOfFile(f, plat::FILE_MAP_READ));
  ASSERT_NE(bytes, nullptr);
  // If the dead creator's memory were taken over, its text would still stand at offset 4 and this
  // would fail.
  EXPECT_TRUE(AllZero(bytes, 256));
  plat::UnmapViewOfFile(bytes);
  plat::CloseHandle(f);
}

TEST_F(FileMappingTest, AViewKeepsTheMappingAfterItsHandleCloses) {
  const std::string name = synctest::UniqueName("kept");
  plat::HANDLE f = plat::CreateFileMapping(name.c_str(), 64);
  auto* first = static_cast<char*>(plat::MapViewOfFile(f, plat::FILE_MAP_WRITE));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(plat::CloseHandle(f));
  // Writes after the handle is closed, so the bytes can only travel through the remaining view.
  std::strcpy(first, "still here");

  // Here true is expected, so the flag starts false.
  bool existed = false;
  plat::HANDLE again = plat::CreateFileMapping(name.c_str(), 64, &existed);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(existed);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_ALREADY_EXISTS);
  auto* second = static_cast<char*>(plat::MapViewOfFile(again, plat::FILE_MAP_READ));
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "still here");
  plat::UnmapViewOfFile(second);
  plat::CloseHandle(again);
  // The second view and its handle are gone, which leaves the first view as the only holder when
  // the name is opened again.
  plat::HANDLE held = plat::OpenFileMapping(name.c_str());
  EXPECT_NE(held, nullptr) << "the first view still holds it";
  plat::CloseHandle(held);
  EXPECT_TRUE(plat::UnmapViewOfFile(first));
  // Unmapping the first view removed the last holder, so the name itself must have disappeared.
  EXPECT_EQ(plat::OpenFileMapping(name.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), 2u);
}

TEST_F(FileMappingTest, AnExistingMappingKeepsItsFirstSize) {
  const std::string name = synctest::UniqueName("sized");
  plat::HANDLE small = plat::CreateFileMapping(name.c_str(), 256);
  plat::HANDLE large = plat::CreateFileMapping(name.c_str(), 4096);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  // The second create asked for 4096 bytes but joined the 256-byte mapping. A view of 4096 would
  // reach past its end and is refused, while one of 256 just fits.
  EXPECT_EQ(plat::MapViewOfFile(large, plat::FILE_MAP_READ, 4096), nullptr);
  EXPECT_EQ(plat::GetLastError(), 87u);
  void* whole = plat::MapViewOfFile(large, plat::FILE_MAP_READ, 256);
  EXPECT_NE(whole, nullptr);
  plat::UnmapViewOfFile(whole);
  plat::CloseHandle(large);
  plat::CloseHandle(small);
}

TEST_F(FileMappingTest, BadArgumentsAreRefused) {
  EXPECT_EQ(plat::CreateFileMapping("zero", 0), nullptr);
  EXPECT_EQ(plat::GetLastError(), 87u);
  plat::HANDLE f = plat::CreateFileMapping(nullptr, 32);
  ASSERT_NE(f, nullptr);
  // An access value of 0 asks for neither reading nor writing, so no view is made even though the
  // handle is good.
  EXPECT_EQ(plat::MapViewOfFile(f, 0), nullptr);
  EXPECT_EQ(plat::GetLastError(), 87u);
  void* view = plat::MapViewOfFile(f, plat::FILE_MAP_ALL_ACCESS);
  ASSERT_NE(view, nullptr);
  // The address of a local variable never came from MapViewOfFile, so it must be refused and not
  // unmapped.
  int local = 0;
  EXPECT_FALSE(plat::UnmapViewOfFile(&local));
  EXPECT_EQ(plat::GetLastError(), 487u);
  EXPECT_TRUE(plat::UnmapViewOfFile(view));
  // The first unmap has to forget the address, so that a repeated one fails like an unknown
  // address.
  EXPECT_FALSE(plat::UnmapViewOfFile(view));
  EXPECT_EQ(plat::GetLastError(), 487u);
  plat::CloseHandle(f);
}

TEST_F(FileMappingTest, UnnamedMappingsAreSeparate) {
  bool existed = true;
  plat::HANDLE a = plat::CreateFileMapping(nullptr, 16, &existed);
  EXPECT_FALSE(existed);
  // An empty name counts as no name, just like null, so this is a second mapping and not a join of
  // the first.
  plat::HANDLE b = plat::CreateFileMapping("", 16, &existed);
  EXPECT_FALSE(existed);
  auto* va = static_cast<char*>(plat::MapViewOfFile(a, plat::FILE_MAP_ALL_ACCESS));
  auto* vb = static_cast<char*>(plat::MapViewOfFile(b, plat::FILE_MAP_ALL_ACCESS));
  ASSERT_NE(va, nullptr);
  ASSERT_NE(vb, nullptr);
  va[0] = 'a';
  // The new byte in the first mapping must not show up in the second, which still reads zero.
  EXPECT_EQ(vb[0], 0);
  plat::UnmapViewOfFile(va);
  plat::UnmapViewOfFile(vb);
  plat::CloseHandle(a);
  plat::CloseHandle(b);
}

TEST_F(FileMappingTest, AReadOnlyViewCannotBeWritten) {
  const std::string name = synctest::UniqueName("ro");
  // The forbidden write is done in a child because the fault ends the process that makes it.
  ChildProcess child = ChildProcess::SpawnRole("write_read_only_view", {name});
  // The fault ends the child by its signal, in every build: a sanitizer's handler would take the
  // expected fault for a finding and report it.
  EXPECT_EQ(child.Wait(), 128 + SIGSEGV) << child.output();
  // Seeing "mapped" proves the child got its view, so the fault came after mapping; the absence of
  // "wrote" shows that it never got past the write.
  EXPECT_NE(child.output().find("mapped\n"), std::string::npos) << child.output();
  EXPECT_EQ(child.output().find("wrote"), std::string::npos) << child.output();
  // The dead child's memory goes with the next holder that is also the last.
  plat::CloseHandle(plat::CreateFileMapping(name.c_str(), 256));
}

}  // namespace
