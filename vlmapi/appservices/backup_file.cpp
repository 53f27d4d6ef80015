#include "vlmapi/backup_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "appservices/api_log.h"
#include "appservices/backup_io.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/hresult.h"
#include "plat/com/com_ptr.h"
#include "plat/resources/resources.h"
#include "plat/storage/storage_types.h"
#include "plat/ui/message_box.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/win32_errors.h"
#include "tarvik/catalog.h"
#include "vlmapi/database_files.h"
#include "vlmapi/database_lock.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/host_app.h"
#include "vlmimg/restore_journal.h"

namespace vlmapi {
namespace {

using namespace backup_io;

constexpr char kFileTag[] = "#FILE";
constexpr char kEndTag[] = "#END";
constexpr char kIncrTag[] = "#INCR";
constexpr char kMetaTag[] = "#META";
constexpr int kMetaEmptyStrings = 6;
constexpr int kMetaZeros = 6;
// ReadBackupInfo looks for the meta record in this many bytes at the end of the file.
constexpr std::size_t kInfoTailSize = 8196;
// The archived "#META": its length byte and its characters.
constexpr std::uint8_t kArchivedMetaTag[] = {0x05, '#', 'M', 'E', 'T', 'A'};
// The tag may begin no later than this many bytes before the end of the tail.
constexpr std::size_t kMetaTagLatestFromEnd = 7;

// The removal of the old covers folder once a restore is made (vlmimg/restore_journal.cpp) goes
// this many folders deep below it and stops at a deeper one.
constexpr int kDeepestRemovedFolder = 256;

// A row of the failure dialog under the failure's own: the file or folder that stopped a restore
// before it began, with the string that says why and what to do.
struct StopRow {
  std::string path;
  plat::UINT text = kBackupRestoreBlockedText;
  // The folder on whose disk the work was writing when it failed: a full disk is that one's.
  std::string writingIn;
};

// The text of the row that names a file an earlier restore left in a restore's way: what it is,
// and what to do that ends with the catalog whole.
plat::UINT BlockedRowText(const std::string& blocking, vlmimg::RestoreCause cause) {
  if (vlmimg::AnotherUsersFile(blocking)) return kBackupRestoreOtherUsersText;
  switch (cause) {
    case vlmimg::RestoreCause::kCannotWrite: return kBackupRestoreUnfinishedText;
    case vlmimg::RestoreCause::kCoversLinkChanged: return kBackupRestoreLinkChangedText;
    case vlmimg::RestoreCause::kCoversUnreachable: return kBackupRestoreUnreachableText;
    case vlmimg::RestoreCause::kNeedsAdministrator: return kBackupRestoreAdministratorsText;
    case vlmimg::RestoreCause::kCoversFolderReplaced: return kBackupRestoreFolderReplacedText;
    case vlmimg::RestoreCause::kNone:
    case vlmimg::RestoreCause::kSidesUnknown: break;
  }
  // What an earlier restore left that cannot go: moved away, nothing of it is left.
  return kBackupRestoreBlockedText;
}

// Runs the work and turns whatever it raised into the code the failure dialog shows.
template <typename Work>
plat::HRESULT Guarded(Work&& work) {
  try {
    work();
    return plat::S_OK;
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
}

// Stops when a file ends before its announced length (it changed while it was read).
[[noreturn]] void ThrowShortFile(const std::string& what) {
  throw vlmimg::CFileException(plat::ERROR_HANDLE_EOF, what + " ended before its length");
}

void CopyFileIntoArchive(int fd, std::uint64_t length, plat::Archive& ar, const std::string& what) {
  if (length > 0xFFFFFFFFu) throw vlmimg::CFileException(plat::ERROR_INVALID_DATA, what + " is 4 GB or larger");
  ar.WriteU32(static_cast<std::uint32_t>(length));
  std::vector<std::uint8_t> block(kBlockSize);
  std::uint64_t done = 0;
  while (done < length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
    const std::size_t got = ReadSome(fd, block.data(), want, "read " + what);
    if (got == 0) ThrowShortFile(what);
    ar.Write(block.data(), got);
    done += got;
  }
}

// The block's length is checked against what remains of the backup before anything is written,
// so a damaged length never produces a file, let alone a huge one.
std::uint32_t ReadBlockLength(plat::Archive& ar) {
  const std::uint32_t length = ar.ReadU32();
  if (length > ar.Stream().Remaining()) throw plat::ArchiveEofError("a block is longer than the rest of the backup");
  return length;
}

void CopyBlockOutOfArchive(plat::Archive& ar, int fd, const std::string& what) {
  std::uint32_t left = ReadBlockLength(ar);
  std::vector<std::uint8_t> block(std::min<std::size_t>(kBlockSize, left));
  while (left > 0) {
    const std::size_t want = std::min<std::size_t>(block.size(), left);
    const std::size_t got = ar.ReadSome(block.data(), want);
    if (got == 0) throw plat::ArchiveEofError("the backup ends inside " + what);
    WriteAll(fd, block.data(), got, "write " + what);
    left -= static_cast<std::uint32_t>(got);
  }
}

std::vector<std::uint8_t> ReadBlock(plat::Archive& ar, const std::string& what) {
  std::vector<std::uint8_t> bytes(ReadBlockLength(ar));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t got = ar.ReadSome(bytes.data() + done, bytes.size() - done);
    if (got == 0) throw plat::ArchiveEofError("the backup ends inside " + what);
    done += got;
  }
  return bytes;
}

void SkipBlock(plat::Archive& ar) {
  const std::uint32_t length = ReadBlockLength(ar);
  ar.Stream().Seek(length, plat::SeekOrigin::kCurrent);
}

void WriteMeta(plat::Archive& ar, const std::string& catalogName) {
  ar.WriteString(kMetaTag);
  ar.WriteU32(kBackupMetaVersion);
  ar.WriteString(catalogName);
  for (int i = 0; i < kMetaEmptyStrings; ++i) ar.WriteString("");
  for (int i = 0; i < kMetaZeros; ++i) ar.WriteU32(0);
}

// The catalog name of a meta record, read from its "#META" on.
std::string ReadMetaName(plat::Archive& ar) {
  if (ar.ReadString() != kMetaTag) throw plat::ArchiveError(plat::ArchiveError::Cause::kGeneric, "no meta record");
  if (ar.ReadU32() != kBackupMetaVersion) {
    throw plat::ArchiveError(plat::ArchiveError::Cause::kGeneric, "unknown meta record version");
  }
  return ar.ReadString();
}

bool IsPlainCoverName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  std::error_code error;
  const auto ca = std::filesystem::weakly_canonical(a, error);
  if (error) return a == b;
  const auto cb = std::filesystem::weakly_canonical(b, error);
  if (error) return a == b;
  return ca == cb;
}

void RefuseSameFile(const std::string& catalog, const std::string& backup) {
  if (SameFile(catalog, backup)) {
    throw vlmimg::CFileException(plat::ERROR_SHARING_VIOLATION, "the backup and the catalog are one file");
  }
}

bool IsFolder(const std::string& path) {
  struct stat sb{};
  return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// A link whose target is not there.
bool IsDanglingLink(const std::string& path) {
  struct stat sb{};
  if (::lstat(path.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode)) return false;
  return ::stat(path.c_str(), &sb) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The folder a covers folder stands for: itself, or the one the link at its name leads to (through
// every link on the way), there or not: the folder to connect again, or to make anew.
std::string FolderLedTo(const std::string& folder) {
  constexpr int kMostLinks = 40;  // as many as the system follows
  std::string path = folder;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat sb{};
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode)) break;
    std::vector<char> text(4096);
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) break;
    const std::string target(text.data(), static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  return path == folder ? folder : vlmimg::ResolvedCatalogPath(path);
}

// A restore replaces files only; a folder where a file goes stays and stops the restore.
void RefuseFolder(const std::string& path) {
  if (IsFolder(path)) throw vlmimg::CFileException(plat::ERROR_ACCESS_DENIED, path + " is a folder");
}

// The album and picture a file of a covers folder belongs to, by the names the catalog gives
// them: "<id>.jpg" for a cover and "bandpic0<id>.jpg" for a band picture, the id in eight
// lower-case hexadecimal digits. False for any other name.
bool PictureOfCoverFile(const std::string& file, std::u16string* picture, plat::DWORD* id) {
  std::string_view rest(file);
  *picture = u"cover";
  if (rest.starts_with("bandpic0")) {
    rest.remove_prefix(8);
    *picture = u"bandpic0";
  }
  if (rest.size() != 12 || !rest.ends_with(".jpg")) return false;
  *id = 0;
  for (const char c : rest.substr(0, 8)) {
    const bool digit = c >= '0' && c <= '9', letter = c >= 'a' && c <= 'f';
    if (!digit && !letter) return false;
    *id = *id << 4 | static_cast<plat::DWORD>(digit ? c - '0' : c - 'a' + 10);
  }
  return true;
}

void ThrowIfFailed(plat::HRESULT hr, const std::string& what) {
  if (plat::FAILED(hr)) throw vlmimg::COleException(hr, what);
}

// The covers of a backup restored onto a catalog whose covers folder cannot exist: each goes into
// its album's record, as the catalog keeps a picture stored into such a folder, inside one batch
// over the new catalog file before it takes the catalog's name.
class RecordPictureWriter {
 public:
  explicit RecordPictureWriter(const std::string& catalog) {
    ThrowIfFailed(CreateDatabaseObject(db_.ReleaseAndGetAddressOf()), "the catalog engine");
    ThrowIfFailed(db_->Open(plat::Utf8ToUtf16(catalog).c_str(), plat::FALSE), "open " + catalog);
    open_ = true;
    ThrowIfFailed(db_->BeginBatch(), "lock " + catalog);
    inBatch_ = true;
  }
  ~RecordPictureWriter() {
    // After a failure the new catalog file is deleted: what the batch wrote does not matter.
    if (inBatch_) db_->EndBatch();
    if (open_) db_->Close();
  }
  RecordPictureWriter(const RecordPictureWriter&) = delete;
  RecordPictureWriter& operator=(const RecordPictureWriter&) = delete;

  void Store(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::u16string picture;
    plat::DWORD id = 0;
    if (!PictureOfCoverFile(file, &picture, &id)) {
      // No album's picture by its name: the catalog never reads it, from a folder or a record.
      qCDebug(lcApi) << "restore: the cover file" << file.c_str() << "belongs to no album and is left out";
      return;
    }
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ThrowIfFailed(db_->CreateRecord(kAlbumRecordKind, id, record.ReleaseAndGetAddressOf()), "the record of " + file);
    ThrowIfFailed(record->SetPicture(picture.c_str(), 0, bytes.data(), static_cast<plat::ULONG>(bytes.size())),
                  "store " + file);
  }

  void Finish() {
    inBatch_ = false;
    ThrowIfFailed(db_->EndBatch(), "store the covers");
    open_ = false;
    ThrowIfFailed(db_->Close(), "close the catalog");
  }

 private:
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  bool open_ = false, inBatch_ = false;
};

// A covers folder whose name is longer than its file system allows can never exist, as for a
// catalog of a 253-255-byte name ("<stem>_covers" passes 255 bytes).
bool FolderCannotExist(const std::string& folder) {
  struct stat sb{};
  return ::stat(folder.c_str(), &sb) != 0 && errno == ENAMETOOLONG;
}

void SyncAndClose(UniqueFd& fd, const std::string& what) {
  if (::fsync(fd.Get()) != 0 && errno != EINVAL) ThrowErrno(errno, "flush " + what);
  fd.Close("close " + what);
}

// Removes a temporary file unless the work that made it succeeded.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) RemoveQuietly(path_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

void WriteBackupOrThrow(const std::string& catalogPath, const char* coversFolder, const std::string& backupPath,
                        bool includeCovers, StopRow* stop) {
  CDatabaseLock lock;
  // A backup takes the catalog with the covers that go with it, never a restore's half: where a
  // stopped restore cannot be settled, which covers go with the catalog is not known, and no
  // backup is written that would keep that mix. One stopped before its commit changed neither.
  const vlmimg::RecoveryResult stopped = SettleInterruptedRestore(catalogPath, coversFolder ? coversFolder : "");
  if (stopped.Unsettled() && !stopped.beforeCommit) {
    if (stop) *stop = {catalogPath, kBackupUnsettledText, {}};
    throw vlmimg::CFileException(plat::ERROR_ACCESS_DENIED,
                                 catalogPath + ": a restore of it stopped part way and is not finished");
  }
  UniqueFd catalog = OpenForReading(catalogPath, true);
  struct stat cs{};
  if (::fstat(catalog.Get(), &cs) != 0) ThrowErrno(errno, "stat " + catalogPath);
  RefuseSameFile(catalogPath, backupPath);

  std::string tempPath;
  UniqueFd out = CreateUniqueFile(FolderOf(backupPath), NameOf(backupPath), &tempPath);
  TempFile temp(tempPath);
  FileWriteStream stream(out.Get(), backupPath);
  plat::Archive ar(stream, plat::Archive::Mode::kStore);

  ar.Write(kBackupMagic, kBackupMagicSize);
  CopyFileIntoArchive(catalog.Get(), static_cast<std::uint64_t>(cs.st_size), ar, catalogPath);
  catalog.Reset();

  if (includeCovers && coversFolder && *coversFolder) {
    const std::string folder = WithSlash(coversFolder);
    for (const CoverFile& cover : ListCoverFiles(folder, CoverListing::kStored)) {
      const std::string path = folder + cover.name;
      // Opened without following links: a link put in the cover's place since the listing
      // is left out, so no file outside the covers folder goes into the backup.
      UniqueFd file = OpenCoverForReading(path);
      if (!file) continue;
      struct stat fs{};
      if (::fstat(file.Get(), &fs) != 0) ThrowErrno(errno, "stat " + path);
      ar.WriteString(kFileTag);
      ar.WriteString(cover.name);
      CopyFileIntoArchive(file.Get(), static_cast<std::uint64_t>(fs.st_size), ar, path);
    }
    ar.WriteString(kEndTag);
  } else {
    ar.WriteString(kIncrTag);
  }
  WriteMeta(ar, NameOf(catalogPath));
  stream.Flush();
  SyncAndClose(out, backupPath);
  Rename(tempPath, backupPath);
  temp.Keep();
}

// One restore. The backup is read completely into a new catalog file beside the catalog and, when
// it holds covers, into a complete new covers folder beside the covers folder: the restored covers
// and everything of the old folder that is no cover. Each then takes its place in one step, under
// a journal that lets whoever comes next finish or undo the two steps when the process is killed
// between or during them (vlmimg/restore_journal.h). A failure in this process puts everything
// back as it was and leaves no working file.
class RestoreRun {
 public:
  // The catalog is worked on where it is: a link at its name stays a link to the restored file.
  RestoreRun(const std::string& catalog, const char* covers, std::string backup)
      : catalog_(vlmimg::ResolvedCatalogPath(catalog)),
        covers_(covers && *covers ? WithSlash(covers) : std::string()),
        backup_(std::move(backup)),
        writingIn_(FolderOf(catalog_)) {}
  ~RestoreRun() {
    recordPictures_.reset();  // the catalog engine lets go of the new file before it may go
    if (journalWritten_ && !settled_) PutBack();
    if (journalLock_ >= 0) ::close(journalLock_);
  }

  // The file or folder that stopped the restore, with the text that says why and what to do: one
  // the restore refused, one an earlier restore left (by why that one stays), or another user's
  // file at one of the names the restore makes.
  StopRow Stop() const {
    StopRow row = stop_;
    row.writingIn = writingIn_;
    if (row.text != kBackupRestoreBlockedText) return row;
    if (row.path.empty()) {
      const std::string journal = vlmimg::RestoreJournalPath(catalog_);
      for (const std::string* path : {&journal, &plan_.newCatalog, &plan_.oldCatalog, &plan_.newCovers, &plan_.oldCovers}) {
        if (!path->empty() && vlmimg::AnotherUsersFile(*path)) {
          row.path = *path;
          break;
        }
      }
    }
    if (!row.path.empty()) row.text = BlockedRowText(row.path, cause_);
    return row;
  }
  RestoreRun(const RestoreRun&) = delete;
  RestoreRun& operator=(const RestoreRun&) = delete;

  void Run() {
    RefuseSameFile(catalog_, backup_);
    RefuseFolder(catalog_);
    // A restore of this catalog killed earlier is finished or undone before this one begins; one
    // that cannot be, whatever the cause, is taken over: its journal goes into this one's, and
    // nothing of it changes before this restore's commit (vlmimg/restore_journal.h).
    vlmimg::StoppedRestore stopped = TakeOverInterruptedRestore(catalog_, covers_, &stop_.path, &cause_);
    journalLock_ = std::exchange(stopped.lock, -1);
    // A stopped restore finished just now may have kept things beside: the user hears of them too.
    kept_ = stopped.found.kept;
    unreachable_ = stopped.found.unreachable;
    coversInRecords_ = !covers_.empty() && FolderCannotExist(covers_);
    const std::string coversFolder = SwapsCovers() ? CoversFolder() : std::string();
    if (!stopped.bytes.empty() && !coversFolder.empty() && cause_ == vlmimg::RestoreCause::kCoversUnreachable &&
        !IsFolder(coversFolder)) {
      // The covers folder the stopped restore worked with is not there: its disk may be away (an
      // empty mount point in its place), and covers restored now would be hidden under it once it
      // is back. Connected again, or made anew where it is gone for good, it is restored into.
      Refuse(FolderLedTo(coversFolder), kBackupRestoreUnreachableText, plat::ERROR_PATH_NOT_FOUND,
             " cannot be reached: the covers of the restore that stopped part way are in it");
    }
    if (!coversFolder.empty() && IsDanglingLink(coversFolder)) {
      // A covers link that leads nowhere stays the user's: covers restored in place of it would be
      // apart from the folder it names, once that folder's disk is back.
      Refuse(FolderLedTo(coversFolder), kBackupRestoreLinkLeadsNowhereText, plat::ERROR_PATH_NOT_FOUND,
             " cannot be reached through the covers folder's link");
    }
    plan_ = vlmimg::PlanRestore(catalog_, coversFolder, RandomToken());
    plan_.stopped = std::move(stopped.bytes);
    if (const int e = vlmimg::WriteRestoreJournal(plan_, &journalLock_)) {
      if (e == EEXIST) stop_.path = vlmimg::RestoreJournalPath(catalog_);
      ThrowErrno(e, "write the journal of " + catalog_);
    }
    journalWritten_ = true;

    ReadBackup();
    if (SwapsCovers() && hasCovers_) {
      CompleteNewCovers();
    } else if (stagingMade_) {
      // The backup's covers section ended as one without covers: the folder stays as it is.
      staging_.Reset();
      RemoveQuietly(plan_.newCovers + "/" + vlmimg::RestoreMarkName(plan_.token));
      if (::rmdir(plan_.newCovers.c_str()) != 0) ThrowErrno(errno, "remove " + plan_.newCovers);
      stagingMade_ = false;
    }
    KeepOldCatalog();
    Commit();
    const vlmimg::SettleResult settled = vlmimg::SettleRestore(plan_, &journalLock_);
    if (settled.error != 0) ThrowErrno(settled.error, "put the restored catalog in place at " + settled.blocking);
    // Both steps are made: the restore is done, whatever could not be cleared after it (the next
    // settle clears it).
    settled_ = true;
    if (!settled.restored) ThrowErrno(ENOENT, "the restored catalog of " + catalog_ + " is gone");
    kept_.insert(kept_.end(), settled.kept.begin(), settled.kept.end());
    unreachable_.insert(unreachable_.end(), settled.unreachable.begin(), settled.unreachable.end());
  }

  // What a stopped restore this one took over left, kept beside under side names.
  const std::vector<std::string>& Kept() const { return kept_; }
  // What of it could not be reached (its disk not connected) and stays where it was.
  const std::vector<std::string>& Unreachable() const { return unreachable_; }

  // Once the restore is made: a catalog or covers folder it made where there was none is the
  // owner's of the folder it is in, as one that user made there would be (the administrator's
  // restore of a user's catalog leaves the user a catalog to write). Given only now: until the
  // restore is settled, a working file of another user's is none of the restore's.
  void GiveWhatWasMadeItsFoldersOwner() const {
    if (!hadCatalog_) GiveFoldersOwner(catalog_);
    if (stagingMade_ && !plan_.oldCoversPresent) GiveFoldersOwner(plan_.covers);
  }

 private:
  // The covers go into a folder of their own (not into the records of a catalog whose covers
  // folder cannot exist).
  bool SwapsCovers() const { return !covers_.empty() && !coversInRecords_; }

  // The covers folder without its final '/', as the caller names it. A link to a folder stands
  // for the folder it names: that folder's covers are replaced, and the link stays as it is (the
  // journal keeps the link's name, so that a settle finds the folder wherever the tree goes).
  std::string CoversFolder() const {
    const std::string folder = covers_.substr(0, covers_.size() - 1);
    // Something that is no folder stands where the folder goes: it is nobody's to replace. A link
    // that leads nowhere (the disk of its folder away or gone) is a folder not found, no such thing.
    if (Exists(folder) && !IsFolder(folder) && !IsDanglingLink(folder)) ThrowErrno(ENOTDIR, folder + " is not a folder");
    return folder;
  }

  std::string Staging() const { return plan_.newCovers + "/"; }

  // `path` (not followed) to the owner of its folder, where this process may give it. The restore
  // is made: a failure here leaves it this process's user's, and is said.
  static void GiveFoldersOwner(const std::string& path) {
    struct stat folder{};
    if (::stat(FolderOf(path).c_str(), &folder) != 0 || folder.st_uid == ::geteuid()) return;
    if (::fchownat(AT_FDCWD, path.c_str(), folder.st_uid, folder.st_gid, AT_SYMLINK_NOFOLLOW) != 0 && errno != EPERM) {
      qCWarning(lcApi) << "restore:" << path.c_str() << "cannot be given the owner of its folder:" << std::strerror(errno);
    }
  }

  // Whether a folder, as statx found it, is the root of a file system mounted there; where the
  // kernel does not say, whether it is on another device than its parent `parentDev`.
  static bool IsMountRoot(const struct statx& sx, dev_t parentDev) {
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return ::makedev(sx.stx_dev_major, sx.stx_dev_minor) != parentDev;
  }

  // Stops the restore before anything of the user's is touched; the failure dialog names `folder`
  // with the string `text`, which says why and what to do.
  [[noreturn]] void Refuse(const std::string& folder, plat::UINT text, plat::LONG code, const std::string& why) {
    stop_ = {folder, text, {}};
    throw vlmimg::CFileException(code, folder + why);
  }

  // A covers folder that is a file system of its own cannot change names with the new folder: a
  // restore of covers into it is refused before anything of the user's is touched, saying why.
  void RefuseMountPoint(const std::string& folder) {
    struct statx sx{};
    if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) return;
    struct stat parent{};
    const dev_t own = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    if (IsMountRoot(sx, ::stat(FolderOf(folder).c_str(), &parent) == 0 ? parent.st_dev : own)) {
      Refuse(folder, kBackupRestoreCoversDiskText, plat::ERROR_NOT_SAME_DEVICE,
             " is a file system of its own: its covers cannot be replaced");
    }
  }

  // A disk mounted in a folder of the covers folder is no part of it: the old folder goes once the
  // restore is made, and the removal stops at that disk and leaves the old folder in the way of
  // every later restore. So does a folder deeper than the removal goes. Such a restore is refused
  // before anything of the user's is touched, naming the folder. The tree is walked as the removal
  // walks it: through descriptors, never following a link, so that no path grows too long.
  void RefuseMountInside(const std::string& folder) {
    UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top) return;  // no folder yet, nothing in it
    struct stat sb{};
    if (::fstat(top.Get(), &sb) != 0) ThrowErrno(errno, "look at " + folder);
    RefuseMountInsideAt(top.Get(), sb.st_dev, folder, 0, {});
  }

  // The folder open at `fd`, `depth` levels below the covers folder (on the device `dev`) and
  // named `path`; `entry` is the covers folder's own entry it lies in (empty for the covers folder).
  void RefuseMountInsideAt(int fd, dev_t dev, const std::string& path, int depth, const std::string& entry) {
    std::vector<std::string> folders;
    for (const std::string& name : SubfolderNamesAt(fd, path)) {
      struct statx sx{};
      if (::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) {
        if (errno == ENOENT) continue;
        ThrowErrno(errno, "look at " + path + "/" + name);
      }
      if (!S_ISDIR(sx.stx_mode)) continue;
      const std::string sub = path + "/" + name;
      if (IsMountRoot(sx, dev)) {
        Refuse(sub, kBackupRestoreDiskInsideText, plat::ERROR_NOT_SAME_DEVICE,
               " in the covers folder is a file system of its own: the covers cannot be replaced");
      }
      if (depth + 1 > kDeepestRemovedFolder) {
        Refuse(entry, kBackupRestoreTooDeepText, plat::ERROR_FILENAME_EXCED_RANGE,
               " holds folders more than " + std::to_string(kDeepestRemovedFolder) +
                   " levels deep in the covers folder: the covers cannot be replaced");
      }
      folders.push_back(name);
    }
    for (const std::string& name : folders) {
      UniqueFd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // Gone or no folder any more: nothing of it is left to remove. A folder that cannot be read
      // cannot be carried into the new folder either, which fails the restore there.
      if (!sub) continue;
      RefuseMountInsideAt(sub.Get(), dev, path + "/" + name, depth + 1, depth == 0 ? path + "/" + name : entry);
    }
  }

  // The names in the open folder `fd` that may be folders; its own descriptor stays where it is.
  static std::vector<std::string> SubfolderNamesAt(int fd, const std::string& path) {
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) ThrowErrno(errno, "read " + path);
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
      const int e = errno;
      ::close(copy);
      ThrowErrno(e, "read " + path);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != ".." && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) names.emplace_back(name);
      errno = 0;
    }
    const int e = errno;
    ::closedir(dir);
    if (e != 0) ThrowErrno(e, "read " + path);
    return names;
  }

  void ReadBackup() {
    UniqueFd in = OpenForReading(backup_, true);
    FileReadStream stream(in.Get(), backup_);
    plat::Archive ar(stream, plat::Archive::Mode::kLoad);
    char magic[kBackupMagicSize];
    ar.Read(magic, sizeof magic);
    if (std::memcmp(magic, kBackupMagic, kBackupMagicSize) != 0) {
      throw plat::ArchiveError(plat::ArchiveError::Cause::kGeneric, backup_ + " is not a backup");
    }

    UniqueFd catalog = CreateNewFile(plan_.newCatalog);
    // The restored catalog is its owner's, as the covers folder is (a restore the administrator
    // makes of a user's catalog leaves it the user's), where this process may give it. What is at
    // the catalog's name is not followed: a link put there since the restore began is its maker's,
    // and never gives the catalog to the owner of the file it names.
    struct stat owner{};
    hadCatalog_ = ::lstat(catalog_.c_str(), &owner) == 0;
    if (hadCatalog_ && ::fchown(catalog.Get(), owner.st_uid, owner.st_gid) != 0 && errno != EPERM)
      ThrowErrno(errno, "set the owner of " + plan_.newCatalog);
    CopyBlockOutOfArchive(ar, catalog.Get(), "the catalog");
    SyncAndClose(catalog, plan_.newCatalog);
    if (coversInRecords_) recordPictures_ = std::make_unique<RecordPictureWriter>(plan_.newCatalog);

    for (;;) {
      const std::string tag = ar.ReadString();
      if (tag == kEndTag) {
        hasCovers_ = true;
        break;
      }
      if (tag == kIncrTag) break;
      if (tag != kFileTag) throw plat::ArchiveError(plat::ArchiveError::Cause::kGeneric, "unknown backup entry");
      ReadCover(ar);
    }
    if (recordPictures_) {
      recordPictures_->Finish();
      recordPictures_.reset();
    }
    // The meta record only names the catalog; a backup without one restores all the same.
    try {
      (void)ReadMetaName(ar);
    } catch (const plat::ArchiveError&) {
      qCDebug(lcApi) << "restore: the backup has no readable meta record";
    }
  }

  void MakeStaging() {
    if (stagingMade_) return;
    writingIn_ = FolderOf(plan_.newCovers);
    RefuseMountPoint(plan_.covers);
    RefuseMountInside(plan_.covers);
    if (const int e = vlmimg::MakeNewCoversFolder(plan_)) {
      stagingMade_ = Exists(plan_.newCovers);  // an empty folder to remove
      ThrowErrno(e, "create " + plan_.newCovers);
    }
    stagingMade_ = true;
    // Opened before anything goes in, so that its sync reports every write-back error of the
    // files put there since.
    int fd;
    do fd = ::open(plan_.newCovers.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowErrno(errno, "open " + plan_.newCovers);
    staging_ = UniqueFd(fd);
  }

  // The new covers folder whole on the disk: the files restored and carried into it, their
  // names, and the folder itself. One sync of its file system rather than one per file: a
  // restore writes thousands of small covers, and a sync of each waits for the disk each time.
  // It reports a write that failed in any file of that file system since the folder was opened.
  void SyncStaging() {
    if (::syncfs(staging_.Get()) != 0) ThrowErrno(errno, "flush the covers in " + plan_.newCovers);
    SyncFolder(plan_.newCovers);
    staging_.Close("close " + plan_.newCovers);
    writingIn_ = FolderOf(catalog_);
  }

  void ReadCover(plat::Archive& ar) {
    const std::string name = ar.ReadString();
    if (!IsPlainCoverName(name)) {
      throw vlmimg::CFileException(plat::ERROR_BAD_PATHNAME, "a cover name that is not a plain file name");
    }
    if (covers_.empty()) {
      SkipBlock(ar);
      return;
    }
    if (recordPictures_) {
      recordPictures_->Store(name, ReadBlock(ar, "a cover"));
      return;
    }
    MakeStaging();
    int fd;
    do fd = ::openat(staging_.Get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowErrno(errno, "create " + Staging() + name);
    UniqueFd file(fd);
    CopyBlockOutOfArchive(ar, file.Get(), "a cover");
    // Brought to the disk with every other file of the new folder at once (SyncStaging).
    file.Close("close " + Staging() + name);
    restored_.insert(name);
  }

  // The new folder holds the restored covers; everything of the old folder that is no cover (other
  // files, sub-folders, links) goes over as a second name of the same file, so that the folder
  // ends up holding exactly the backup's covers beside its other files. A restored cover takes the
  // name of an old file that is no cover; a folder in its way stops the restore.
  void CompleteNewCovers() {
    MakeStaging();
    const std::string& old = plan_.covers;
    struct stat sb{};
    if (::stat(old.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
      std::set<std::string> covers;
      for (const CoverFile& cover : ListCoverFiles(old + "/", CoverListing::kCleared)) covers.insert(cover.name);
      for (const std::string& name : FolderEntries(old)) {
        // A mark of a stopped restore this one took over is no file of the folder's (a file of the
        // user's with a mark's name is).
        if (covers.count(name) || vlmimg::IsRestoreMark(old + "/" + name)) continue;
        if (restored_.count(name)) {
          RefuseFolder(old + "/" + name);
          continue;
        }
        CarryEntry(old + "/" + name, Staging() + name);
      }
      // The folder keeps, where this process may give them, its owner and its mode, before it
      // takes the folder's name. A file system that gives every folder the mount's mode (vfat)
      // keeps that one.
      plan_.coversMode = sb.st_mode & 07777;
      if (::chown(plan_.newCovers.c_str(), sb.st_uid, sb.st_gid) != 0 && errno != EPERM) {
        ThrowErrno(errno, "set the owner of " + plan_.newCovers);
      }
      if (::chmod(plan_.newCovers.c_str(), plan_.coversMode) != 0) {
        qCWarning(lcApi) << "restore: the new covers folder" << plan_.newCovers.c_str() << "cannot have the mode"
                         << Qt::oct << plan_.coversMode << ":" << std::strerror(errno);
      }
    }
    SyncStaging();
  }

  // The old catalog keeps a second name until the restore is settled, so that a failure can put
  // it back in one step.
  void KeepOldCatalog() {
    if (Exists(catalog_)) CarryEntry(catalog_, plan_.oldCatalog);
  }

  // Everything the steps need is complete and on the disk; the journal's commit mark, with the
  // identities that tell afterwards which step was made, says from now on that the restore is
  // to be finished.
  void Commit() {
    // Every working file is where it was made and whole: one that vanished (a process that did
    // not wait for this restore removed it) fails the restore, never passes as "not present".
    auto print = [](const std::string& path, vlmimg::ContentPrint* p) {
      if (const int e = vlmimg::PrintOf(path, p)) ThrowErrno(e, "read " + path);
    };
    print(plan_.newCatalog, &plan_.newCatalogPrint);
    if (!plan_.newCatalogPrint.present) ThrowErrno(ENOENT, "the restored catalog " + plan_.newCatalog + " is gone");
    print(plan_.catalog, &plan_.oldCatalogPrint);
    if (plan_.oldCatalogPrint.present) {
      vlmimg::ContentPrint kept;
      print(plan_.oldCatalog, &kept);
      if (!(kept == plan_.oldCatalogPrint)) ThrowErrno(ENOENT, "the old catalog's second name " + plan_.oldCatalog + " is gone");
    }
    plan_.swapsCovers = stagingMade_;
    if (stagingMade_) {
      if (!Exists(plan_.newCovers + "/" + vlmimg::RestoreMarkName(plan_.token)))
        ThrowErrno(ENOENT, "the new covers folder " + plan_.newCovers + " is gone");
      plan_.oldCoversPresent = IsFolder(plan_.covers);
    }
    SyncFolder(FolderOf(plan_.catalog));
    if (stagingMade_ && FolderOf(plan_.covers) != FolderOf(plan_.catalog)) SyncFolder(FolderOf(plan_.covers));
    // Committed once the mark is written: a journal that never says so is swept with the working
    // files by the undo.
    vlmimg::RestoreJournal committed = plan_;
    committed.state = vlmimg::RestoreJournal::State::kCommitted;
    if (const int e = vlmimg::WriteRestoreJournal(committed, &journalLock_)) ThrowErrno(e, "write the journal of " + catalog_);
    plan_.state = committed.state;
  }

  // After a failure: what was put in place goes back, the working files go. What cannot be done
  // now stays in the journal, and the next open of the catalog or restore does it.
  // Where the mark cannot be written, the undo is made all the same: a later settle tells from the
  // files which steps were undone.
  void PutBack() {
    if (plan_.state == vlmimg::RestoreJournal::State::kCommitted) {
      plan_.state = vlmimg::RestoreJournal::State::kRollingBack;
      if (const int e = vlmimg::WriteRestoreJournal(plan_, &journalLock_)) {
        qCWarning(lcApi) << "restore: marking the journal for the undo failed:" << std::strerror(e);
      }
    }
    const vlmimg::SettleResult undone = vlmimg::SettleRestore(plan_, &journalLock_);
    if (undone.error != 0) {
      qCWarning(lcApi) << "restore: undoing it failed at" << undone.blocking.c_str() << ":" << std::strerror(undone.error)
                       << "; the next open of the catalog settles it";
    }
  }

  std::string catalog_, covers_, backup_;
  std::string writingIn_;  // the folder whose disk the restore writes to now: the catalog's, or the
                           // covers folder's while its new one is made
  vlmimg::RestoreJournal plan_;
  int journalLock_ = -1;   // the journal, locked while this restore runs
  StopRow stop_;           // the file or folder that stopped the restore before it began
  vlmimg::RestoreCause cause_ = vlmimg::RestoreCause::kNone;  // why an earlier restore's file did
  bool journalWritten_ = false, settled_ = false;
  bool hasCovers_ = false, stagingMade_ = false;
  bool coversInRecords_ = false;  // the covers folder cannot exist: the covers go into the records
  bool hadCatalog_ = true;        // something was at the catalog's name when the backup was read
  std::unique_ptr<RecordPictureWriter> recordPictures_;
  std::vector<std::string> kept_, unreachable_;
  std::set<std::string> restored_;  // the names of the restored covers
  UniqueFd staging_;                // the new covers folder, from when it is made until it is synced
};

// Whether a code, as the dialog shows it, says that a disk is full.
bool IsDiskFull(plat::HRESULT code) {
  const auto number = static_cast<plat::DWORD>(code);
  return number == plat::ERROR_DISK_FULL || number == static_cast<plat::DWORD>(plat::HRESULT_FROM_WIN32(plat::ERROR_DISK_FULL)) ||
         code == plat::STG_E_MEDIUMFULL;
}

// With a stop row, a second row names the file or folder that stopped the work before it began.
// Without one, a full disk is named by the folder the work was writing to.
void ReportFailure(plat::UINT rowText, plat::HRESULT code, const StopRow& stop = {}) {
  qCWarning(lcApi) << "backup:" << plat::LoadString(rowText).c_str() << "code" << Qt::hex << static_cast<plat::DWORD>(code);
  CResultDetailsDlg dialog(nullptr);
  const std::string& about = stop.path.empty() && IsDiskFull(code) ? stop.writingIn : stop.path;
  dialog.AddResultRow(plat::LoadString(rowText).c_str(), code, about.c_str());
  // A journal held by a restore that runs: the code says so. Otherwise the row's text says why the
  // file or folder is in the way and what to do.
  const bool held = stop.text == kBackupRestoreBlockedText && code == plat::ERROR_SHARING_VIOLATION;
  if (!stop.path.empty() && held) dialog.AddResultRow(stop.path.c_str(), code);
  else if (!stop.path.empty()) dialog.AddRow(stop.path.c_str(), plat::LoadString(stop.text).c_str());
  dialog.DoModal();
}

plat::HRESULT WriteBackupCode(const char* catalogPath, const char* coversFolder, const char* backupPath,
                              plat::BOOL includeCovers, StopRow* stop) {
  if (!catalogPath || !*catalogPath || !backupPath || !*backupPath) return plat::E_INVALIDARG;
  return Guarded(
      [&] { WriteBackupOrThrow(catalogPath, coversFolder, backupPath, includeCovers != plat::FALSE, stop); });
}

plat::HRESULT RestoreBackupCode(const char* catalogPath, const char* coversFolder, const char* backupPath,
                                StopRow* stop, std::vector<std::string>* kept,
                                std::vector<std::string>* unreachable) {
  if (!catalogPath || !*catalogPath || !backupPath || !*backupPath) return plat::E_INVALIDARG;
  return Guarded([&] {
    CDatabaseLock lock;
    RestoreRun run(catalogPath, coversFolder, backupPath);
    try {
      run.Run();
    } catch (...) {
      if (stop) *stop = run.Stop();
      throw;
    }
    run.GiveWhatWasMadeItsFoldersOwner();
    if (kept) *kept = run.Kept();
    if (unreachable) *unreachable = run.Unreachable();
  });
}

// A system error number, as the dialog shows it, becomes the HRESULT that wraps it.
plat::HRESULT AsHResult(plat::HRESULT code) {
  const auto number = static_cast<plat::DWORD>(code);
  return number != 0 && number <= 0xFFFF ? plat::HRESULT_FROM_WIN32(number) : code;
}

}  // namespace

plat::HRESULT WriteBackup(const char* catalogPath, const char* coversFolder, const char* backupPath,
                          plat::BOOL includeCovers) {
  return AsHResult(WriteBackupCode(catalogPath, coversFolder, backupPath, includeCovers, nullptr));
}

plat::HRESULT RestoreBackup(const char* catalogPath, const char* coversFolder, const char* backupPath,
                            std::vector<std::string>* kept, std::vector<std::string>* unreachable) {
  return AsHResult(RestoreBackupCode(catalogPath, coversFolder, backupPath, nullptr, kept, unreachable));
}

plat::BOOL WriteBackupFile(const char* catalogPath, const char* coversFolder, const char* backupPath,
                           plat::BOOL includeCovers) {
  if (!catalogPath || !*catalogPath) return plat::FALSE;
  vlmimg::CWaitCursorScope wait;
  StopRow stop;
  // The backup is the only file written.
  if (backupPath) stop.writingIn = FolderOf(backupPath);
  const plat::HRESULT result = WriteBackupCode(catalogPath, coversFolder, backupPath, includeCovers, &stop);
  if (result == plat::S_OK) return plat::TRUE;
  // Shown after the lock is gone: nobody waits for the catalog while the user reads the message.
  ReportFailure(kBackupWriteFailedText, result, stop);
  return plat::FALSE;
}

std::string KeptBesideMessage(plat::UINT keptText, const std::string& catalog,
                              const std::vector<std::string>& kept, const std::vector<std::string>& unreachable) {
  auto lines = [](const std::vector<std::string>& paths) {
    std::string names;
    for (const std::string& path : paths) names += (names.empty() ? "" : "\n") + path;
    return names;
  };
  std::string text;
  if (!kept.empty()) {
    const std::string pattern = plat::LoadString(keptText);
    text = catalog.empty() ? plat::FormatPlaceholders(pattern, {lines(kept)})
                           : plat::FormatPlaceholders(pattern, {catalog, lines(kept)});
  }
  if (!unreachable.empty()) {
    if (!text.empty()) text += "\n\n";
    text += plat::FormatPlaceholders(plat::LoadString(kBackupRestoreUnreachableLeftText), {lines(unreachable)});
  }
  return text;
}

plat::BOOL RestoreBackupFile(const char* catalogPath, const char* coversFolder, const char* backupPath) {
  if (!catalogPath || !*catalogPath) return plat::FALSE;
  vlmimg::CWaitCursorScope wait;
  StopRow stop;
  std::vector<std::string> kept, unreachable;
  const plat::HRESULT result = RestoreBackupCode(catalogPath, coversFolder, backupPath, &stop, &kept, &unreachable);
  if (result == plat::S_OK) {
    // Nothing of a stopped restore's is deleted: the user hears where it went, and where what
    // could not be reached stays.
    if (const std::string text = KeptBesideMessage(kBackupRestoreKeptText, "", kept, unreachable); !text.empty())
      plat::AfxMessageBox(text, plat::MB_OK | plat::MB_ICONINFORMATION);
    return plat::TRUE;
  }
  ReportFailure(kBackupRestoreFailedText, result, stop);
  return plat::FALSE;
}

plat::BOOL ReadBackupInfo(const char* path, std::string* catalogName) {
  if (catalogName) catalogName->clear();
  if (!path || !*path) return plat::TRUE;
  UniqueFd file;
  std::uint64_t length = 0;
  char magic[kBackupMagicSize];
  try {
    file = OpenForReading(path, true);
    struct stat sb{};
    if (::fstat(file.Get(), &sb) != 0) return plat::TRUE;
    length = static_cast<std::uint64_t>(sb.st_size);
    std::size_t got = 0;
    while (got < sizeof magic) {
      const std::size_t n = ReadSome(file.Get(), magic + got, sizeof magic - got, path);
      if (n == 0) break;
      got += n;
    }
    if (got < sizeof magic || std::memcmp(magic, kBackupMagic, kBackupMagicSize) != 0) return plat::FALSE;
  } catch (const std::exception& e) {
    // A restore of it will say what is wrong.
    qCDebug(lcApi) << "backup info:" << path << "cannot be read:" << e.what();
    return plat::TRUE;
  }
  if (!catalogName) return plat::TRUE;

  try {
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(length, kInfoTailSize));
    std::vector<std::uint8_t> tail(tailSize);
    if (::lseek(file.Get(), static_cast<off_t>(length - tailSize), SEEK_SET) < 0) return plat::TRUE;
    std::size_t got = 0;
    while (got < tail.size()) {
      const std::size_t n = ReadSome(file.Get(), tail.data() + got, tail.size() - got, path);
      if (n == 0) break;
      got += n;
    }
    tail.resize(got);
    if (tail.size() < kMetaTagLatestFromEnd) return plat::TRUE;
    const std::size_t latest = tail.size() - kMetaTagLatestFromEnd;
    const auto last = std::find_end(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(latest + sizeof kArchivedMetaTag),
                                    std::begin(kArchivedMetaTag), std::end(kArchivedMetaTag));
    if (last == tail.begin() + static_cast<std::ptrdiff_t>(latest + sizeof kArchivedMetaTag)) return plat::TRUE;
    plat::MemoryFile memory(std::span<const std::uint8_t>(&*last, static_cast<std::size_t>(tail.end() - last)));
    plat::Archive ar(memory, plat::Archive::Mode::kLoad);
    *catalogName = ReadMetaName(ar);
  } catch (const std::exception& e) {
    qCDebug(lcApi) << "backup info:" << path << "has no readable meta record:" << e.what();
    catalogName->clear();
  }
  return plat::TRUE;
}

}  // namespace vlmapi
