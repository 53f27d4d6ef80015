#pragma once
// The two causes that make a catalog's save fail on a user's machine, for tests of what a failed
// save does: a catalog file that refuses writing (write protection; the storage layer honours the
// missing write bits also for root), and a full disk (the catalog on a small tmpfs of its own,
// filled to its last byte by another file). Each can be switched on and off again, so a test can
// check that the save works once the cause is gone.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vlmtest {

class SaveFault {
 public:
  enum class Kind { kRefusedWrite, kFullDisk };

  // For a full disk, mounts a small tmpfs at `folder` (made here); Usable() tells whether that
  // worked (it needs root). A refused write needs nothing.
  SaveFault(Kind kind, const std::filesystem::path& folder) : kind_(kind), folder_(folder) {
    std::filesystem::create_directories(folder_);
    mounted_ = kind_ == Kind::kFullDisk && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=2m") == 0;
  }
  ~SaveFault() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SaveFault(const SaveFault&) = delete;
  SaveFault& operator=(const SaveFault&) = delete;

  bool Usable() const { return kind_ == Kind::kRefusedWrite || mounted_; }
  const char* What() const { return kind_ == Kind::kFullDisk ? "a full disk" : "a file that refuses writing"; }
  // Where the catalog goes: on the small file system for a full disk.
  std::filesystem::path CatalogPath(const std::string& name = "catalog.tkb") const { return folder_ / name; }

  // Makes every later save of the catalog at `catalog` fail.
  void Start(const std::filesystem::path& catalog) {
    catalog_ = catalog;
    if (kind_ == Kind::kRefusedWrite) {
      ::chmod(catalog_.c_str(), 0444);
      return;
    }
    Fill(folder_ / "filler", 4096);
    // The last partly used page may still take a few bytes: those go too.
    Fill(folder_ / "crumbs", 1);
  }
  // Takes the cause away again.
  void End() {
    if (kind_ == Kind::kRefusedWrite) {
      ::chmod(catalog_.c_str(), 0644);
      return;
    }
    std::error_code ignored;
    std::filesystem::remove(folder_ / "filler", ignored);
    std::filesystem::remove(folder_ / "crumbs", ignored);
  }

 private:
  static void Fill(const std::filesystem::path& file, std::size_t chunkSize) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return;
    const std::string chunk(chunkSize, 'f');
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }

  Kind kind_;
  std::filesystem::path folder_;
  std::filesystem::path catalog_;
  bool mounted_ = false;
};

}  // namespace vlmtest
