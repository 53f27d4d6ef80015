// Drives: the mount table as the kernel writes it (escapes, optional fields), the mount that
// holds a folder, drive types from a sysfs tree the test builds, and labels of real file-system
// images made by mke2fs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/drives/drives.h"
#include "vlmtest/temp_env.h"

namespace {

namespace fs = std::filesystem;
using plat::drives::DriveType;
using plat::drives::MountEntry;

// Five of the seven lines parse, and the tests index the table in this order, so a line added
// between them shifts the indices. The lines carry none, one or two optional fields. The garbage
// line has too few fields, and the last is well formed except for its device x:y, which
// ParseDevice refuses. The doubled backslash puts \040 into the text.
const char kMountInfo[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "30 22 0:25 / /tmp rw - tmpfs tmpfs rw\n"
    "41 22 8:17 / /media/user/MY\\040STICK rw,nosuid shared:7 master:1 - vfat /dev/sdb1 rw\n"
    "42 22 11:0 / /media/user/AUDIO_CD ro - iso9660 /dev/sr0 ro\n"
    "43 22 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
    "garbage line without fields\n"
    "44 22 x:y / /broken rw - ext4 /dev/x rw\n";

TEST(MountTable, ParsesEntriesDecodesEscapesAndSkipsMalformedLines) {
  const auto table = plat::drives::ParseMountInfo(kMountInfo);
  // Fatal, because the checks below index up to table[4].
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[2].mountPoint, "/media/user/MY STICK");
  EXPECT_EQ(table[2].fsType, "vfat");
  EXPECT_EQ(table[2].source, "/dev/sdb1");
  EXPECT_EQ(table[2].major, 8u);
  EXPECT_EQ(table[2].minor, 17u);
  EXPECT_EQ(table[4].source, "server:/export");
}

TEST(MountTable, AFolderBelongsToTheLongestMountPointThatIsAWholeLeadingFolder) {
  const auto table = plat::drives::ParseMountInfo(kMountInfo);
  // The AUDIO_CDX path shares its first 20 characters with a mount point, but the next one is X
  // and not a slash, so "/" is the longest match left.
  struct Case {
    const char* what;
    const char* path;
    const char* mountPoint;
  } cases[] = {
      {"folder on the stick", "/media/user/MY STICK/Music/Album", "/media/user/MY STICK"},
      {"the mount point itself", "/media/user/AUDIO_CD", "/media/user/AUDIO_CD"},
      {"a name that only begins like a mount point", "/media/user/AUDIO_CDX/a", "/"},
      {"root file system", "/home/user/Music", "/"},
  };
  for (const Case& c : cases) {
    const auto mount = plat::drives::FindMount(table, c.path);
    ASSERT_TRUE(mount) << c.what;
    EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.what;
  }
  // Even the "/" entry does not hold it, as IsUnder wants a leading slash.
  EXPECT_FALSE(plat::drives::FindMount(table, "relative/path"));
}

// Builds a small sysfs tree in the test's own folder. GetDriveType takes the root as an argument
// and so reads this tree in place of the machine's.
class DriveTypes : public vlmtest::IsolatedTest {
 protected:
  // The added newline is how sysfs ends its values, so ReadSmallText has to trim it.
  void Put(const std::string& relative, const std::string& text) {
    vlmtest::WriteFile(env_.path("sys") / relative, text + "\n");
  }
  // /sys/dev/block/<maj:min> are links to the device folders, partitions inside their disk.
  void Link(const std::string& device, const std::string& target) {
    // Succeeds when the folder exists already, so Link can be called several times in one test.
    fs::create_directories(env_.path("sys/dev/block"));
    fs::create_directory_symlink(env_.path("sys") / target, env_.path("sys/dev/block") / device);
  }
};

TEST_F(DriveTypes, RemovableDisksOpticalDrivesAndFileSystemKindsGiveTheirTypes) {
  // sda2 and sdb1 have a partition file but no removable file of their own, so the answer must
  // come from the disk folder above: 0 gives kFixed and 1 gives kRemovable. The links matter, as
  // "/.." is resolved from the link's target.
  Put("block/sda/removable", "0");
  Put("block/sda/sda2/partition", "2");
  Link("8:2", "block/sda/sda2");
  Put("block/sdb/removable", "1");
  Put("block/sdb/sdb1/partition", "1");
  Link("8:17", "block/sdb/sdb1");
  Put("block/sr0/removable", "1");
  Put("block/sr0/device/type", "5");
  Link("11:0", "block/sr0");
  const auto table = plat::drives::ParseMountInfo(kMountInfo);
  const std::string sys = env_.path("sys").string();
  // entry is an index into the table. Entries 1, 3 and 4 are settled by their file-system names; 0
  // and 2 are ext4 and vfat and go on to the tree.
  struct Case {
    const char* what;
    std::size_t entry;
    DriveType type;
  } cases[] = {
      {"fixed disk partition", 0, DriveType::kFixed},
      {"tmpfs", 1, DriveType::kRamDisk},
      {"partition of a removable disk", 2, DriveType::kRemovable},
      {"optical drive", 3, DriveType::kCdRom},
      {"network share", 4, DriveType::kRemote},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::drives::GetDriveType(table[c.entry], sys), c.type) << c.what;
  MountEntry unknownDevice = table[0];
  // The tree has no link 259:2, so the reads come back empty and the mount that was kFixed above
  // turns into kUnknown.
  unknownDevice.major = 259;
  EXPECT_EQ(plat::drives::GetDriveType(unknownDevice, sys), DriveType::kUnknown);
}

TEST_F(DriveTypes, TheLabelOfAFileSystemImageIsProbedAndAnImageWithoutOneGivesNone) {
  if (std::system("command -v mke2fs >/dev/null 2>&1") != 0) GTEST_SKIP() << "mke2fs is not installed";
  const std::string labelled = env_.path("labelled.img").string();
  const std::string plain = env_.path("plain.img").string();
  // The label holds a blank, so a result cut at the first word would fail. The single quotes keep
  // the label and the path whole in the shell.
  ASSERT_EQ(std::system(("mke2fs -q -F -t ext2 -L 'Road Trip' '" + labelled + "' 256 >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("mke2fs -q -F -t ext2 '" + plain + "' 256 >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(plat::drives::ProbeVolumeLabel(labelled), "Road Trip");
  EXPECT_EQ(plat::drives::ProbeVolumeLabel(plain), "");
  // A missing file gives no probe, and a relative name is refused before one is tried.
  EXPECT_EQ(plat::drives::ProbeVolumeLabel(env_.path("missing.img").string()), "");
  EXPECT_EQ(plat::drives::ProbeVolumeLabel("relative.img"), "");
}

// In a chroot whose root is no mount point the kernel lists only the mounts inside the root: here
// a bind mount of the root's own disk and a tmpfs.
const char kChrootMountInfo[] =
    "612 580 254:1 /work/tree /work/tree rw,relatime - ext4 /dev/vda1 rw\n"
    "613 580 0:5 / /dev rw,nosuid - devtmpfs udev rw\n"
    "614 580 0:60 / /proc rw - proc proc rw\n";

TEST(MountTable, APathUnderNoListedMountLiesOnTheRootsFileSystem) {
  const auto chroot = plat::drives::ParseMountInfo(kChrootMountInfo);
  const auto machine = plat::drives::ParseMountInfo(kMountInfo);
  // rootMajor and rootMinor take the place of what stat on "/" reports. With 8:3 and no mount of
  // that device, type and source stay empty. The last case also passes 8:3 but expects 8:2: a
  // listed "/" is used as it is and the given numbers are ignored.
  struct Case {
    const char* what;
    const std::vector<MountEntry>* table;
    const char* path;
    unsigned rootMajor, rootMinor;
    const char* mountPoint;
    unsigned major, minor;
    const char* fsType;
    const char* source;
  } cases[] = {
      {"a listed mount still wins", &chroot, "/work/tree/build", 254, 1, "/work/tree", 254, 1, "ext4", "/dev/vda1"},
      {"the root's disk, known from its bind mount", &chroot, "/tmp/test", 254, 1, "/", 254, 1, "ext4", "/dev/vda1"},
      {"a root device no mount shows", &chroot, "/home/user", 8, 3, "/", 8, 3, "", ""},
      {"a machine whose root is listed", &machine, "/home/user", 8, 3, "/", 8, 2, "ext4", "/dev/sda2"},
  };
  for (const Case& c : cases) {
    const auto mount = plat::drives::FindMountOrRoot(*c.table, c.path, c.rootMajor, c.rootMinor);
    ASSERT_TRUE(mount) << c.what;
    EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.what;
    EXPECT_EQ(mount->major, c.major) << c.what;
    EXPECT_EQ(mount->minor, c.minor) << c.what;
    EXPECT_EQ(mount->fsType, c.fsType) << c.what;
    EXPECT_EQ(mount->source, c.source) << c.what;
  }
  // Refused up front; the fallback would otherwise place it on the root.
  EXPECT_FALSE(plat::drives::FindMountOrRoot(chroot, "tmp/test", 254, 1)) << "a relative path";
}

TEST(FolderDrive, AFolderOfThisMachineLiesOnAMountWithThePathInsideIt) {
  vlmtest::TempEnv env;
  // Mounts differ between machines, so the checks cover just the shape of the result: a path that
  // begins with a slash. The folder "/" is the case where the path is itself a mount point.
  for (const fs::path& folder : {fs::current_path(), env.root(), fs::path("/")}) {
    const auto drive = plat::drives::DescribeFolderDrive(folder.string());
    ASSERT_TRUE(drive) << folder;
    ASSERT_FALSE(drive->pathInMount.empty()) << folder;
    EXPECT_EQ(drive->pathInMount.front(), '/') << folder;
  }
  EXPECT_FALSE(plat::drives::DescribeFolderDrive("not/absolute"));
}

}  // namespace
