// Folder change notices: every kind of change a user or a program makes in a watched folder, and
// the changes a filter leaves out.
#include "plat/fswatch/folder_change_notice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "vlmtest/temp_env.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

class FolderNoticeTest : public vlmtest::IsolatedTest {
 protected:
  // Also called by hand for each case below, to rebuild the files the case before it changed.
  void SetUp() override {
    folder_ = env_.path("watched");
    fs::create_directories(folder_ / "sub");
    vlmtest::WriteFile(folder_ / "old.tkx", "first");
    vlmtest::WriteFile(env_.path("outside.tkx"), "elsewhere");
  }
  fs::path folder_;
};

// Leaves out kChangeDirName, though InotifyMask maps it to the same events as kChangeFileName.
constexpr DWORD kThemeFilter =
    kChangeFileName | kChangeAttributes | kChangeSize | kChangeLastWrite | kChangeSecurity;

TEST_F(FolderNoticeTest, EveryChangeOfTheFolderSignalsOnceAndNothingElseDoes) {
  // The rows that expect false mark the limits: the watch does not reach into sub, and reading a
  // file closes it without a write, which IN_CLOSE_WRITE ignores.
  struct Case {
    const char* what;
    DWORD filter;
    // The folder and the root come as arguments, so the lambdas need no captures.
    std::function<void(const fs::path& folder, const fs::path& root)> change;
    bool signals;
  } cases[] = {
      {"a file appears", kThemeFilter, [](auto& f, auto&) { vlmtest::WriteFile(f / "new.tkx", "x"); }, true},
      {"a file vanishes", kThemeFilter, [](auto& f, auto&) { fs::remove(f / "old.tkx"); }, true},
      {"a file is renamed", kThemeFilter, [](auto& f, auto&) { fs::rename(f / "old.tkx", f / "o.tkx"); }, true},
      {"a file moves in", kThemeFilter, [](auto& f, auto& r) { fs::rename(r / "outside.tkx", f / "in.tkx"); }, true},
      {"a file is rewritten in place", kThemeFilter,
       [](auto& f, auto&) { std::ofstream(f / "old.tkx", std::ios::trunc) << "second"; }, true},
      {"permissions change", kThemeFilter,
       [](auto& f, auto&) { fs::permissions(f / "old.tkx", fs::perms::owner_read); }, true},
      {"the folder itself goes", kChangeFileName, [](auto& f, auto&) { fs::remove_all(f); }, true},
      {"a file of a subfolder changes", kThemeFilter,
       [](auto& f, auto&) { vlmtest::WriteFile(f / "sub" / "deep.tkx", "x"); }, false},
      {"a file outside changes", kThemeFilter,
       [](auto&, auto& r) { std::ofstream(r / "outside.tkx", std::ios::trunc) << "y"; }, false},
      {"a rewrite without the write filter", kChangeFileName,
       [](auto& f, auto&) { std::ofstream(f / "old.tkx", std::ios::trunc) << "second"; }, false},
      {"a file read through", kThemeFilter, [](auto& f, auto&) { vlmtest::ReadFile(f / "old.tkx"); }, false},
  };
  for (const Case& c : cases) {
    SetUp();
    FolderChangeNotice notice;
    ASSERT_EQ(notice.Open(folder_.string(), c.filter), 0) << c.what;
    EXPECT_FALSE(notice.TakeSignal()) << c.what << ": nothing changed yet";
    c.change(folder_, env_.root());
    EXPECT_EQ(notice.TakeSignal(), c.signals) << c.what;
    // Writing a new file raises a create event and a close event; the first TakeSignal must have
    // taken both.
    EXPECT_FALSE(notice.TakeSignal()) << c.what << ": one change, one signal";
    notice.Close();
    // Removed rather than overwritten, as one case leaves old.tkx read-only. outside.tkx may have
    // moved away already, which fs::remove accepts.
    fs::remove_all(folder_);
    fs::remove(env_.path("outside.tkx"));
  }
}

TEST_F(FolderNoticeTest, AWatchThatCannotStartSaysWhy) {
  FolderChangeNotice notice;
  EXPECT_EQ(notice.Open(env_.path("missing").string(), kThemeFilter), ENOENT);
  // ENOTDIR comes from IN_ONLYDIR; without that flag a single file could be watched.
  EXPECT_EQ(notice.Open((folder_ / "old.tkx").string(), kThemeFilter), ENOTDIR);
  // Refused before inotify is asked, since an empty filter would otherwise still watch for the
  // loss of the folder.
  EXPECT_EQ(notice.Open(folder_.string(), 0), EINVAL);
  EXPECT_FALSE(notice.IsOpen());
  EXPECT_FALSE(notice.TakeSignal());
}

TEST_F(FolderNoticeTest, AClosedOrMovedFromWatchReportsNothing) {
  FolderChangeNotice notice;
  ASSERT_EQ(notice.Open(folder_.string(), kThemeFilter), 0);
  FolderChangeNotice moved = std::move(notice);
  vlmtest::WriteFile(folder_ / "new.tkx", "x");
  // The moved-from notice holds -1 and answers without reading. The change was made after the move
  // and still reaches moved, because the kernel's watch belongs to the descriptor and not to the
  // object.
  EXPECT_FALSE(notice.TakeSignal());
  EXPECT_TRUE(moved.TakeSignal());
  moved.Close();
  vlmtest::WriteFile(folder_ / "newer.tkx", "x");
  EXPECT_FALSE(moved.TakeSignal());
}

}  // namespace
}  // namespace plat
