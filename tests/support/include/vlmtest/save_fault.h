#pragma once
// The causes that make a catalog's save fail on a user's machine, for tests of what a failed save
// does: a catalog file that refuses writing (write protection; the storage layer honours the
// missing write bits also for root), a full disk (the catalog on a small tmpfs of its own, filled
// to its last byte by another file), and a read-only file system (the folder bound onto itself and
// remounted read-only, so that every write in it fails with EROFS, as on a read-only medium). Each
// can be switched on and off again, so a test can check that the save works once the cause is
// gone.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vlmtest {

class SaveFault {
 public:
  enum class Kind { kRefusedWrite, kFullDisk, kReadOnlyMount };

  // For a full disk, mounts a small tmpfs at `folder` (made here); for a read-only file system,
  // binds `folder` onto itself, to be made read-only by Start. Usable() tells whether that worked
  // (it needs root). A refused write needs nothing.
  SaveFault(Kind kind, const std::filesystem::path& folder) : kind_(kind), folder_(folder) {
    std::filesystem::create_directories(folder_);
    if (kind_ == Kind::kFullDisk) {
      mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=2m") == 0;
    } else if (kind_ == Kind::kReadOnlyMount) {
      mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
      // Where the bind works but its read-only remount does not, the cause cannot be made.
      if (mounted_ && !(Remount(true) && Remount(false))) {
        ::umount2(folder_.c_str(), MNT_DETACH);
        mounted_ = false;
      }
    }
  }
  ~SaveFault() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SaveFault(const SaveFault&) = delete;
  SaveFault& operator=(const SaveFault&) = delete;

  bool Usable() const { return kind_ == Kind::kRefusedWrite || mounted_; }
  const char* What() const {
    switch (kind_) {
      case Kind::kRefusedWrite: break;
      case Kind::kFullDisk: return "a full disk";
      case Kind::kReadOnlyMount: return "a read-only file system";
    }
    return "a file that refuses writing";
  }
  // Where the catalog goes: on the small file system for a full disk.
  std::filesystem::path CatalogPath(const std::string& name = "catalog.tkb") const { return folder_ / name; }

  // Makes every later save of the catalog at `catalog` fail; a read-only file system refuses every
  // write in the folder, whatever `catalog` names.
  void Start(const std::filesystem::path& catalog) {
    catalog_ = catalog;
    if (kind_ == Kind::kRefusedWrite) {
      ::chmod(catalog_.c_str(), 0444);
      return;
    }
    if (kind_ == Kind::kReadOnlyMount) {
      Remount(true);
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
    if (kind_ == Kind::kReadOnlyMount) {
      Remount(false);
      return;
    }
    std::error_code ignored;
    std::filesystem::remove(folder_ / "filler", ignored);
    std::filesystem::remove(folder_ / "crumbs", ignored);
  }

 private:
  bool Remount(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
    return mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) == 0;
  }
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
