// The restore journal's file steps: writes, renames and exchanges, the restore's marks, removing
// what a restore made, the journal's versions left under names of their own, and the names under
// which what stopped restores left is kept.
#include "host/restore_journal_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>  // renameat2, RENAME_EXCHANGE
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/img_log.h"

namespace vlmimg::restore_detail {

// ---- File steps ----------------------------------------------------------------------------------
// Each answers 0 or an errno.

int WriteAllTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // A file system that cannot sync a folder (EINVAL) has nothing more to bring to the disk.
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

int Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Gives the file `from` the name `to` where nothing has it (EEXIST otherwise), and leaves no
// second name: a second name of it, or a rename that replaces nothing where the file system
// cannot make one.
int TakeFreeName(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    (void)::unlink(from.c_str());  // a second name left here is the journal's, and harmless
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  struct stat sb{};
  if (::lstat(to.c_str(), &sb) == 0) return EEXIST;
  return Rename(from, to);
}

// Puts the folder `incoming` at `target`'s name and the folder there aside, in one step. Where
// the file system cannot exchange two names, the one that is there goes to `spare` first: a
// stop between the two renames leaves no folder at `target`'s name, and the next settle then
// finds each folder by its mark and puts `incoming` there.
int Exchange(const std::string& incoming, const std::string& target, const std::string& spare) {
  if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  qCDebug(lcImg) << "restore: the file system cannot exchange" << target.c_str() << "with another folder";
  if (spare.empty()) return EEXIST;
  if (const int e = Rename(target, spare)) return e;
  if (const int e = Rename(incoming, target)) {
    (void)Rename(spare, target);
    return e;
  }
  return 0;
}

// Whether the file or folder that `sb` describes is this process's user's (or root's), or of
// `owner` (-1: none such): what another user put at a working name is not the restore's.
bool OwnedBy(const struct stat& sb, long owner) {
  return sb.st_uid == ::geteuid() || sb.st_uid == 0 || (owner >= 0 && sb.st_uid == static_cast<uid_t>(owner));
}

namespace {

// What a restore writes into its mark: a user's file that merely has a mark's name is no mark.
constexpr std::string_view kMarkText = "velmorin restore mark\n";

}  // namespace

std::string MarkBytes(const std::string& token) { return std::string(kMarkText) + token + "\n"; }

// Whether the file at `path` (a mark's name: "." + token + ".restore-mark") is a restore's mark: a
// regular file of this user's (or root's) holding what the restore wrote, or nothing (a mark of the
// versions before, which wrote none).
bool IsMarkFile(const std::string& path) {
  const std::string name = NameOf(path);
  constexpr std::string_view kEnding = ".restore-mark";
  if (name.size() <= kEnding.size() + 1) return false;
  const std::string token = name.substr(1, name.size() - kEnding.size() - 1);
  struct stat sb{};
  if (::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || !OwnedBy(sb, -1)) return false;
  if (sb.st_size == 0) return true;
  const std::string expected = MarkBytes(token);
  if (static_cast<std::size_t>(sb.st_size) != expected.size()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // The administrator's restore made it, readable to root alone: its size and owner tell it.
  if (fd < 0) return (errno == EACCES || errno == EPERM) && sb.st_uid == 0;
  std::string bytes(expected.size(), '\0');
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  return n == static_cast<ssize_t>(expected.size()) && bytes == expected;
}

Folder Look(const std::string& path, const std::string& mark, long owner) {
  struct stat sb{};
  if (path.empty() || ::lstat(path.c_str(), &sb) != 0) return Folder::kAbsent;
  if (owner != kAnyOwner && !OwnedBy(sb, owner)) {
    // The new covers folder may have been given the old one's owner: its mark, made by the restore,
    // tells it.
    const bool marked = S_ISDIR(sb.st_mode) && IsMarkFile(Join(path, mark));
    return marked ? Folder::kMarked : Folder::kForeign;
  }
  if (!S_ISDIR(sb.st_mode)) return Folder::kOther;
  return IsMarkFile(Join(path, mark)) ? Folder::kMarked : Folder::kUnmarked;
}

// Removes what stands at one of the catalog's working names, unless it is a folder or another
// user's: a file, or a link (never followed). 0 when nothing is there any more or what stays is
// not the restore's, which is logged.
int RemoveNonFolder(const std::string& path, long owner) {
  struct stat sb{};
  if (::lstat(path.c_str(), &sb) != 0) return 0;
  if (!OwnedBy(sb, owner)) {
    qCWarning(lcImg) << "restore: leaves" << path.c_str() << "alone: it is another user's";
    return 0;
  }
  if (S_ISDIR(sb.st_mode)) {
    qCWarning(lcImg) << "restore: leaves" << path.c_str() << "alone: it is no file the restore made";
    return 0;
  }
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

namespace {

// Whether the open folder is the root of a file system mounted there (or on another device than
// `dev`): nothing of it is the restore's to remove.
bool OtherFileSystem(int fd, dev_t dev) {
  struct statx sx{};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) return true;
  if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)) return true;
  return ::makedev(sx.stx_dev_major, sx.stx_dev_minor) != dev;
}

// Removes the folder `name` of the open folder `parent`, its entries first, `last` of them (the
// restore's mark, which tells the folder is the restore's for as long as anything of it is left)
// after all others. The folder is walked through descriptors opened without following links: a
// link in it is removed, never followed. It stays on the file system `dev`: a disk mounted in it is
// left whole, and so is the folder it is mounted on (EXDEV). A write-protected folder is made
// writable for its owner first (its entries go in any case; a folder copied from a CD is
// write-protected).
int RemoveTreeAt(int parent, const std::string& name, dev_t dev, const std::string& last = {}, int depth = 0) {
  if (depth > 256) return ELOOP;
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
    return errno == ENOENT ? 0 : errno;
  }
  if (OtherFileSystem(fd, dev)) {
    ::close(fd);
    return EXDEV;  // the caller says once what is left over, and why
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  struct stat sb{};
  if (::fstat(fd, &sb) == 0 && (sb.st_mode & S_IRWXU) != S_IRWXU) (void)::fchmod(fd, sb.st_mode | S_IRWXU);
  std::vector<std::pair<std::string, bool>> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || (depth == 0 && entryName == last)) continue;
    struct stat es{};
    const bool isDir = ::fstatat(fd, entry->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(es.st_mode);
    entries.emplace_back(entryName, isDir);
    errno = 0;
  }
  int error = errno;
  for (const auto& [entryName, isDir] : entries) {
    if (error) break;
    if (isDir) error = RemoveTreeAt(fd, entryName, dev, {}, depth + 1);
    else if (::unlinkat(fd, entryName.c_str(), 0) != 0 && errno != ENOENT) error = errno;
  }
  if (!error && depth == 0 && !last.empty() && ::unlinkat(fd, last.c_str(), 0) != 0 && errno != ENOENT) error = errno;
  ::closedir(dir);
  if (error) return error;
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

int RemoveTree(const std::string& path, const std::string& last) {
  const int parent = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return errno;
  struct stat ps{};
  const int error = ::fstat(parent, &ps) != 0 ? errno : RemoveTreeAt(parent, NameOf(path), ps.st_dev, last);
  ::close(parent);
  return error;
}

// Takes back the owner's write permission that a settle's RemoveMark gave the covers folder for a
// moment (the journal says it did): only where the folder has exactly the mode the restore gave it
// (`mode`, without that permission) plus that one. A journal never widens a folder's permissions,
// nor takes more away.
void ProtectAgain(const std::string& folder, unsigned mode) {
  if (mode == 0 || (mode & S_IWUSR)) return;
  struct stat sb{};
  if (::lstat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != ::geteuid() ||
      (sb.st_mode & 07777) != (mode | S_IWUSR))
    return;
  if (::chmod(folder.c_str(), mode) != 0)
    qCWarning(lcImg) << "restore: the covers folder" << folder.c_str() << "cannot be write-protected again:"
                     << std::strerror(errno);
}

int RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// The steps made reach the disk before the working files and the journal go.
int SyncFolders(const RestoreJournal& j) {
  const std::string catalogFolder = FolderOf(j.catalog);
  if (const int e = SyncFolder(catalogFolder)) return e;
  if (j.covers.empty() || FolderOf(j.covers) == catalogFolder) return 0;
  return SyncFolder(FolderOf(j.covers));
}

namespace {

// What follows the journal's name and a dot in the name of a version of it (with `anyToken`; else
// what follows the token and its dot): exactly what a restore makes, "<token>.XXXXXX" (mkostemp's six
// letters and digits), or the fixed "new" of the version before. A file of the user's that merely
// begins alike ("<journal>.keep.1", "<journal>.2026-12-18.bak") is not one.
bool IsVersionName(const std::string& rest, bool anyToken) {
  std::string random = rest;
  if (anyToken) {
    if (rest == "new") return true;
    const std::size_t dot = rest.find('.');
    if (dot == std::string::npos || !IsToken(rest.substr(0, dot))) return false;
    random = rest.substr(dot + 1);
  }
  return random.size() == 6 &&
         std::all_of(random.begin(), random.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

// Removes what killed processes left of the journal's versions under their own names: files of
// this user's whose names start with `prefix` (the journal's name and a token, or with `anyToken`
// the journal's name and a dot), none that a running restore holds locked. 0 or the first errno.
int SweepJournalVersions(const std::string& journal, const std::string& prefix, bool anyToken) {
  const std::string folder = FolderOf(journal);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  int error = 0;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
  }
  for (const std::string& name : found) {
    if (!IsVersionName(name.substr(prefix.size()), anyToken)) continue;
    struct stat sb{};
    if (::fstatat(fd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode) || !OwnedBy(sb, -1) ||
        (sb.st_uid == 0 && ::geteuid() != 0))
      continue;
    if (anyToken) {
      // Held by a restore that runs: it is that restore's version on its way to the journal's name.
      const int held = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (held < 0) continue;
      const bool free = ::flock(held, LOCK_EX | LOCK_NB) == 0;
      ::close(held);
      if (!free) continue;
    }
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT && error == 0) error = errno;
  }
  ::closedir(dir);
  return error;
}

// The journal goes last. Its removal need not reach the disk at once: a journal that comes back
// after a power loss is settled again and finds every step made.
int RemoveJournal(const std::string& journal, const std::string& token) {
  // The versions left under their own names first: with the journal gone, nobody looks for them.
  if (const int e = SweepJournalVersions(journal, JournalVersionPrefix(journal, token), false)) return e;
  return RemoveFile(journal);
}

namespace {

// The longest name of a folder's entry.
constexpr std::size_t kNameMax = 255;

// `text` cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string CutTo(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace

// The names a catalog and its covers folder are kept under with the number n, beside the catalog:
// "cat.tkb" becomes "cat.n.tkb", whose covers folder the catalog engine finds at "cat.n_covers"
// beside it (a name without an extension: "cat-n" and "cat-n_covers"). A name too long for the
// number gives up the last bytes of its stem.
KeptNames KeptNamesOf(const std::string& catalog, unsigned n) {
  const std::string name = NameOf(catalog);
  const std::size_t dot = name.rfind('.');
  const bool extension = dot != std::string::npos && dot > 0;
  const std::string stem = extension ? name.substr(0, dot) : name;
  const std::string ending = extension ? name.substr(dot) : std::string();
  const std::string number = (extension ? "." : "-") + std::to_string(n);
  const std::size_t tail = number.size() + std::max<std::size_t>(ending.size(), 7);
  const std::string cut = CutTo(stem, kNameMax > tail ? kNameMax - tail : 0);
  return {Join(FolderOf(catalog), cut + number + ending), Join(FolderOf(catalog), cut + number + "_covers")};
}

// Where a covers folder kept with the number n goes when it is not beside the catalog (a covers
// link led out of the catalog's folder): beside its own place, as "<the covers folder's name>.n",
// and the catalog's kept covers name is a link to it.
std::string KeptBesideItself(const std::string& from, const std::string& coversName, unsigned n) {
  const std::string number = "." + std::to_string(n);
  return Join(FolderOf(from), CutTo(coversName, kNameMax - number.size()) + number);
}

// The text of a link at `linkFolder` that leads to `target`: relative where both are reached from
// one folder, so that the tree may be moved whole.
std::string LinkTextTo(const std::string& target, const std::string& linkFolder) {
  const std::string resolvedTarget = Join(Resolved(FolderOf(target)), NameOf(target));
  const auto relative = std::filesystem::path(resolvedTarget).lexically_relative(Resolved(linkFolder));
  return relative.empty() ? resolvedTarget : relative.string();
}

// Whether the restore's mark is in `folder` or in a folder at one of its working names beside it:
// only then is a folder that a covers link led to, or leads to now, the one the restore worked with.
bool HoldsTheMark(const RestoreJournal& j, const std::string& folder) {
  RestoreJournal at = j;
  at.covers = folder;
  at.coversTarget = NameOf(folder);  // beside it by its own name: a folder elsewhere is not the one
  FillWorkingNames(&at);
  const std::string mark = RestoreMarkName(j.token);
  if (Look(folder, mark) == Folder::kMarked) return true;
  for (const std::string* path : {&at.newCovers, &at.oldCovers}) {
    if (Look(*path, mark, j.oldCoversOwner) == Folder::kMarked) return true;
  }
  return false;
}

namespace {

// Whether a folder of the restore's stands at one of its working names beside `folder` (made of
// the name the covers folder had when the restore began).
bool HasFoldersBeside(const RestoreJournal& j, const std::string& folder) {
  RestoreJournal at = j;
  at.covers = folder;
  FillWorkingNames(&at);
  const std::string mark = RestoreMarkName(j.token);
  for (const std::string* path : {&at.newCovers, &at.oldCovers}) {
    const Folder there = Look(*path, mark, j.oldCoversOwner);
    if (there == Folder::kMarked || there == Folder::kUnmarked) return true;
  }
  return false;
}

}  // namespace

// The covers folder the restore of `j` worked with, put in j->covers (which holds, as it is read,
// the folder the covers folder's name resolves to now). false: a link at the covers folder's name
// leads elsewhere than when the restore began and the restore was between its steps, so that which
// covers go with the catalog depends on where the link leads: it waits for the link to be pointed
// back (or a new restore); j->covers is then the folder it used.
bool FindWorkedFolder(RestoreJournal* j) {
  if (j->legacyNames || j->covers.empty()) return true;
  const std::string linkNow = LinkText(j->coversNamed);
  struct stat there{};
  const bool reached = ::stat(j->covers.c_str(), &there) == 0;
  if (!reached && !linkNow.empty() && linkNow == j->coversLink) {
    // A link that leads nowhere now (its disk not connected): the folder it names, as named.
    j->covers = Resolved(linkNow.front() == '/' ? linkNow : Join(FolderOf(j->coversNamed), linkNow));
    return true;
  }
  if (linkNow == j->coversLink && !(reached && NameOf(j->covers) != j->coversTarget)) return true;
  std::string used = j->coversNamed;
  if (!j->coversLink.empty()) {
    used = Resolved(j->coversLink.front() == '/' ? j->coversLink : Join(FolderOf(j->coversNamed), j->coversLink));
  }
  // The link was changed. Where the folder it leads to now holds the restore's mark or has it beside
  // it, the tree moved and the link was repaired (or the folder was renamed in its folder and the
  // link pointed to it): that is the restore's folder. Not where the folder alone went elsewhere,
  // leaving the restore's other folders beside the place it had.
  if (HoldsTheMark(*j, j->covers) &&
      (Resolved(FolderOf(j->covers)) == Resolved(FolderOf(used)) || !HasFoldersBeside(*j, used)))
    return true;
  if (j->state != State::kPrepared && j->state != State::kDone) {
    j->covers = used;
    return false;
  }
  // Through (or never begun): what is left of it is cleared beside the folder it used, and only
  // where the restore's mark is there; a folder that is not found may come back with its disk. A
  // folder the link's text names that holds nothing of the restore's is never acted on, nor is its
  // mode ever changed (the journal's text may come from anywhere).
  struct stat sb{};
  if (NameOf(used) == j->coversTarget && (::stat(used.c_str(), &sb) != 0 || HoldsTheMark(*j, used))) {
    qCDebug(lcImg) << "restore: the covers link" << j->coversNamed.c_str() << "changed; clears what is left beside"
                   << used.c_str();
    j->covers = used;
    if (Look(used, RestoreMarkName(j->token)) != Folder::kMarked) j->unprotected = false;
  } else {
    j->covers.clear();  // only the working names beside the catalog are the restore's
    j->unprotected = false;
  }
  return true;
}

}  // namespace vlmimg::restore_detail
