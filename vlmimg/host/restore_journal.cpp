#include "vlmimg/restore_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2, RENAME_EXCHANGE
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "host/img_log.h"
#include "plat/ini/regular_file.h"

namespace vlmimg {
namespace {

using State = RestoreJournal::State;

constexpr std::string_view kMagic = "velmorin catalog restore journal 1";
constexpr std::string_view kEnd = "end";
// A journal names a few paths; anything much larger is no journal of ours.
constexpr std::size_t kMaxJournalBytes = 1 << 20;

// ---- Names ---------------------------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Absolute(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

std::string WithoutFinalSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// 32-bit FNV-1a, as 8 hexadecimal digits: it tells apart catalogs whose names begin alike, of
// which a working name keeps only the first bytes.
std::string NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

std::string JournalWorkingPath(const std::string& journal) { return journal + ".new"; }

// ---- The journal's bytes -------------------------------------------------------------------------
// NUL-terminated fields (a path holds any byte but NUL): the magic, then pairs of a key and its
// value, then "end". A journal that lacks its end was cut short while it was first written, which
// happens before any working file is made.

const char* StateName(State state) {
  switch (state) {
    case State::kPrepared: return "prepared";
    case State::kCommitted: return "committed";
    case State::kRollingBack: return "rolling-back";
  }
  return "?";
}

std::string IdentityText(const FileIdentity& id) {
  if (!id.present) return "-";
  return std::to_string(id.device) + ":" + std::to_string(id.inode);
}

bool ParseIdentity(const std::string& text, FileIdentity* id) {
  *id = {};
  if (text == "-") return true;
  unsigned long long device = 0, inode = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%llu:%llu%n", &device, &inode, &used) != 2 ||
      static_cast<std::size_t>(used) != text.size())
    return false;
  *id = FileIdentity{true, device, inode};
  return true;
}

std::vector<std::pair<std::string, std::string>> Fields(const RestoreJournal& j) {
  return {
      {"state", StateName(j.state)},
      {"catalog", j.catalog},
      {"new-catalog", j.newCatalog},
      {"old-catalog", j.oldCatalog},
      {"covers", j.covers},
      {"new-covers", j.newCovers},
      {"old-covers", j.oldCovers},
      {"new-catalog-id", IdentityText(j.newCatalogId)},
      {"old-catalog-id", IdentityText(j.oldCatalogId)},
      {"old-catalog-kept-id", IdentityText(j.oldCatalogKeptId)},
      {"new-covers-id", IdentityText(j.newCoversId)},
      {"old-covers-id", IdentityText(j.oldCoversId)},
  };
}

std::string Serialize(const RestoreJournal& j) {
  std::string bytes(kMagic);
  bytes += '\0';
  for (const auto& [key, value] : Fields(j)) {
    bytes.append(key).append(1, '\0').append(value).append(1, '\0');
  }
  bytes.append(kEnd).append(1, '\0');
  return bytes;
}

enum class Parsed { kWhole, kCutShort, kForeign };

Parsed Parse(const std::string& bytes, RestoreJournal* j) {
  const std::string head = std::string(kMagic) + '\0';
  if (bytes.size() < head.size()) return head.compare(0, bytes.size(), bytes) == 0 ? Parsed::kCutShort : Parsed::kForeign;
  if (bytes.compare(0, head.size(), head) != 0) return Parsed::kForeign;
  const std::string tail = std::string(kEnd) + '\0';
  if (bytes.size() < head.size() + tail.size() || bytes.compare(bytes.size() - tail.size(), tail.size(), tail) != 0)
    return Parsed::kCutShort;

  std::vector<std::string> fields;
  for (std::size_t at = head.size(); at < bytes.size() - tail.size();) {
    const std::size_t nul = bytes.find('\0', at);
    fields.push_back(bytes.substr(at, nul - at));
    at = nul + 1;
  }
  if (fields.size() % 2 != 0) return Parsed::kForeign;
  *j = RestoreJournal{};
  std::size_t known = 0;
  for (std::size_t i = 0; i < fields.size(); i += 2) {
    const std::string& key = fields[i];
    const std::string& value = fields[i + 1];
    bool ok = true;
    if (key == "state") {
      ok = false;
      for (const State s : {State::kPrepared, State::kCommitted, State::kRollingBack}) {
        if (value == StateName(s)) j->state = s, ok = true;
      }
    } else if (key == "catalog") {
      j->catalog = value;
    } else if (key == "new-catalog") {
      j->newCatalog = value;
    } else if (key == "old-catalog") {
      j->oldCatalog = value;
    } else if (key == "covers") {
      j->covers = value;
    } else if (key == "new-covers") {
      j->newCovers = value;
    } else if (key == "old-covers") {
      j->oldCovers = value;
    } else if (key == "new-catalog-id") {
      ok = ParseIdentity(value, &j->newCatalogId);
    } else if (key == "old-catalog-id") {
      ok = ParseIdentity(value, &j->oldCatalogId);
    } else if (key == "old-catalog-kept-id") {
      ok = ParseIdentity(value, &j->oldCatalogKeptId);
    } else if (key == "new-covers-id") {
      ok = ParseIdentity(value, &j->newCoversId);
    } else if (key == "old-covers-id") {
      ok = ParseIdentity(value, &j->oldCoversId);
    } else {
      ok = false;  // a key this version does not know: the journal is not ours to settle
    }
    if (!ok) return Parsed::kForeign;
    ++known;
  }
  // Every field, and working names for whatever a settle may touch.
  if (known != Fields(*j).size() || j->catalog.empty() || j->newCatalog.empty() || j->oldCatalog.empty() ||
      (!j->covers.empty() && (j->newCovers.empty() || j->oldCovers.empty())))
    return Parsed::kForeign;
  return Parsed::kWhole;
}

// ---- File steps ----------------------------------------------------------------------------------
// Each answers 0 or an errno. Every step of a settle is made only when the identities show it is
// still to be made, so a settle that stopped part way can run again from the start.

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

// Puts the folder `incoming` at `target`'s name and the folder there aside, in one step. Where
// the file system cannot exchange two names, the one that is there goes to `spare` first: a
// stop between the two renames leaves no folder at `target`'s name, and the next settle then
// puts `incoming` there.
int Exchange(const std::string& incoming, const std::string& target, const std::string& spare) {
  if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  qCDebug(lcImg) << "restore: the file system cannot exchange" << target.c_str() << "with another folder";
  if (const int e = Rename(target, spare)) return e;
  if (const int e = Rename(incoming, target)) {
    (void)Rename(spare, target);
    return e;
  }
  return 0;
}

bool Is(const std::string& path, const FileIdentity& id) {
  FileIdentity there;
  return IdentityOf(path, &there) == 0 && there.present && there == id;
}

// Removes a working file or folder by its name alone (its identity is not known yet).
int RemoveWorking(const std::string& path) {
  if (path.empty()) return 0;
  std::error_code error;
  std::filesystem::remove_all(path, error);  // a link is removed, never followed
  return error ? error.value() : 0;
}

// Removes what is at `path` when it is `id`; anything else there is not the journal's to remove.
int RemoveIf(const std::string& path, const FileIdentity& id) {
  FileIdentity there;
  if (path.empty()) return 0;
  if (const int e = IdentityOf(path, &there)) return e;
  if (!there.present) return 0;
  if (!id.present || !(there == id)) {
    qCWarning(lcImg) << "restore: leaves" << path.c_str() << "alone: it is not what the journal names";
    return 0;
  }
  return RemoveWorking(path);
}

// The journal goes last. Its removal need not reach the disk at once: a journal that comes back
// after a power loss is settled again and finds every step made.
int RemoveJournal(const std::string& journal) {
  // The working file first: with the journal gone, nobody looks for it any more.
  if (::unlink(JournalWorkingPath(journal).c_str()) != 0 && errno != ENOENT) return errno;
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

// The steps made reach the disk before the working files and the journal go.
int SyncFolders(const RestoreJournal& j) {
  const std::string catalogFolder = FolderOf(j.catalog);
  if (const int e = SyncFolder(catalogFolder)) return e;
  if (j.covers.empty() || FolderOf(j.covers) == catalogFolder) return 0;
  return SyncFolder(FolderOf(j.covers));
}

int SweepPrepared(const RestoreJournal& j, const std::string& journal) {
  for (const std::string* path : {&j.newCatalog, &j.oldCatalog, &j.newCovers, &j.oldCovers}) {
    if (const int e = RemoveWorking(*path)) return e;
  }
  return RemoveJournal(journal);
}

// Where the old covers folder is now, among the working names; empty when at neither.
std::string OldCoversPlace(const RestoreJournal& j) {
  if (Is(j.newCovers, j.oldCoversId)) return j.newCovers;
  if (Is(j.oldCovers, j.oldCoversId)) return j.oldCovers;
  return {};
}

// Once the catalog and covers are settled: what is left of the other side goes (the catalog's
// working names, and the covers set that did not win, at whichever working name it stands), the
// journal last.
int ClearLeftovers(const RestoreJournal& j, const std::string& journal, const FileIdentity& coversLeft) {
  if (const int e = SyncFolders(j)) return e;
  for (const auto& [path, id] : {std::pair{&j.newCatalog, &j.newCatalogId}, std::pair{&j.oldCatalog, &j.oldCatalogKeptId},
                                 std::pair{&j.newCovers, &coversLeft}, std::pair{&j.oldCovers, &coversLeft}}) {
    if (const int e = RemoveIf(*path, *id)) return e;
  }
  return RemoveJournal(journal);
}

int RollBack(const RestoreJournal& j, const std::string& journal) {
  FileIdentity catalog;
  if (const int e = IdentityOf(j.catalog, &catalog)) return e;
  if (catalog.present && catalog == j.newCatalogId) {
    if (j.oldCatalogId.present) {
      if (!Is(j.oldCatalog, j.oldCatalogKeptId)) {
        qCWarning(lcImg) << "restore: the old catalog's second name" << j.oldCatalog.c_str() << "is gone";
        return ENOENT;
      }
      if (const int e = Rename(j.oldCatalog, j.catalog)) return e;
    } else if (const int e = Rename(j.catalog, j.newCatalog)) {  // there was none: the name is free again
      return e;
    }
  }
  if (j.newCoversId.present) {
    FileIdentity covers;
    if (const int e = IdentityOf(j.covers, &covers)) return e;
    if (covers.present && covers == j.newCoversId) {
      if (!j.oldCoversId.present) {
        if (const int e = Rename(j.covers, j.newCovers)) return e;
      } else {
        const std::string old = OldCoversPlace(j);
        if (old.empty()) {
          qCWarning(lcImg) << "restore: the old covers folder is at none of its working names";
          return ENOENT;
        }
        if (const int e = Exchange(old, j.covers, old == j.newCovers ? j.oldCovers : j.newCovers)) return e;
      }
    } else if (!covers.present && j.oldCoversId.present) {
      const std::string old = OldCoversPlace(j);
      if (!old.empty()) {
        if (const int e = Rename(old, j.covers)) return e;
      }
    }
  }
  return ClearLeftovers(j, journal, j.newCoversId);
}

int RollForward(const RestoreJournal& j, const std::string& journal) {
  FileIdentity catalog;
  if (const int e = IdentityOf(j.catalog, &catalog)) return e;
  if (!(catalog == j.newCatalogId)) {
    // The new catalog takes the name only from the old one (or where there was none): a restored
    // catalog already gone means an undo began, which is then completed.
    if (!Is(j.newCatalog, j.newCatalogId) || !(catalog == j.oldCatalogId)) {
      qCDebug(lcImg) << "restore: the restored catalog cannot take the name any more; the old one stays";
      return RollBack(j, journal);
    }
    if (const int e = Rename(j.newCatalog, j.catalog)) return e;
  }
  if (j.newCoversId.present) {
    FileIdentity covers;
    if (const int e = IdentityOf(j.covers, &covers)) return e;
    if (!(covers == j.newCoversId)) {
      if (!Is(j.newCovers, j.newCoversId)) {
        qCDebug(lcImg) << "restore: the restored covers are gone; the old catalog and covers stay";
        return RollBack(j, journal);
      }
      if (!covers.present) {
        if (const int e = Rename(j.newCovers, j.covers)) return e;
      } else if (covers == j.oldCoversId) {
        if (const int e = Exchange(j.newCovers, j.covers, j.oldCovers)) return e;
      } else {
        qCWarning(lcImg) << "restore: the covers folder" << j.covers.c_str() << "is not the one the journal names";
        return EEXIST;
      }
    }
  }
  return ClearLeftovers(j, journal, j.oldCoversId);
}

int Settle(const RestoreJournal& j, const std::string& journal) {
  switch (j.state) {
    case State::kPrepared: return SweepPrepared(j, journal);
    case State::kCommitted: return RollForward(j, journal);
    case State::kRollingBack: return RollBack(j, journal);
  }
  return EINVAL;
}

// True when the journal sits in the folder of the catalog it names. A folder moved or renamed since
// leaves the names in the journal pointing elsewhere: nothing of it is settled then.
// Folders are compared as what they are, a link to a folder followed.
bool BesideItsCatalog(const RestoreJournal& j, const std::string& journal) {
  struct stat named{}, found{};
  return ::stat(FolderOf(j.catalog).c_str(), &named) == 0 && ::stat(FolderOf(journal).c_str(), &found) == 0 &&
         named.st_dev == found.st_dev && named.st_ino == found.st_ino;
}

// Whether this process may change the folders a settle changes. A read-only file system says so
// to root as well.
int WritableFolders(const std::string& catalog, const std::string& covers) {
  if (::access(FolderOf(catalog).c_str(), W_OK) != 0) return errno;
  if (!covers.empty() && ::access(FolderOf(covers).c_str(), W_OK) != 0) return errno;
  return 0;
}

int ReadJournal(const std::string& path, std::string* bytes) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  char block[4096];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes->append(block, static_cast<std::size_t>(n));
    if (bytes->size() > kMaxJournalBytes) {
      error = EFBIG;
      break;
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

int IdentityOf(const std::string& path, FileIdentity* id) {
  *id = {};
  struct stat sb{};
  if (::lstat(path.c_str(), &sb) != 0) return errno == ENOENT ? 0 : errno;
  *id = FileIdentity{true, static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino)};
  return 0;
}

std::string RestoreJournalPath(const std::string& catalog) {
  return plat::WorkingFilePath(catalog, "." + NameHash(NameOf(catalog)) + ".restore");
}

RestoreJournal PlanRestore(const std::string& catalog, const std::string& coversFolder, const std::string& token) {
  RestoreJournal j;
  j.catalog = Absolute(catalog);
  // The kinds differ in their endings: a catalog and its covers folder may begin alike, and a
  // working name keeps only the first bytes of the name it stands in for.
  j.newCatalog = plat::WorkingFilePath(j.catalog, "." + token + ".catalog");
  j.oldCatalog = plat::WorkingFilePath(j.catalog, "." + token + ".catalog-old");
  if (!coversFolder.empty()) {
    j.covers = WithoutFinalSlash(Absolute(coversFolder));
    j.newCovers = plat::WorkingFilePath(j.covers, "." + token + ".covers");
    j.oldCovers = plat::WorkingFilePath(j.covers, "." + token + ".covers-old");
  }
  return j;
}

int WriteRestoreJournal(const RestoreJournal& j) {
  const std::string journal = RestoreJournalPath(j.catalog);
  const std::string bytes = Serialize(j);
  const bool first = j.state == State::kPrepared;
  // The first version is written in its place: until it is whole, no working file exists, and a
  // journal cut short is known by its missing end. Later versions replace it whole.
  const std::string target = first ? journal : JournalWorkingPath(journal);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (first ? O_EXCL : O_TRUNC);
  int fd;
  do fd = ::open(target.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int error = WriteAllTo(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && !first) error = Rename(target, journal);
  if (error == 0) error = SyncFolder(FolderOf(journal));
  if (error != 0 && !(first && error == EEXIST)) {
    // A first version that is not on the disk whole goes; a later one leaves the version before.
    ::unlink(target.c_str());
  }
  return error;
}

int SettleRestore(const RestoreJournal& j) { return Settle(j, RestoreJournalPath(j.catalog)); }

RestoreRecovery RecoverRestore(const std::string& catalog, int* error) {
  int ignored = 0;
  int& e = error ? *error : ignored;
  e = 0;
  const std::string journal = RestoreJournalPath(catalog);
  std::string bytes;
  e = ReadJournal(journal, &bytes);
  if (e == ENOENT) {
    e = 0;
    return RestoreRecovery::kNothing;
  }
  if (e != 0) {
    qCWarning(lcImg) << "restore: the journal" << journal.c_str() << "cannot be read:" << std::strerror(e);
    return RestoreRecovery::kFailed;
  }
  RestoreJournal j;
  const Parsed parsed = Parse(bytes, &j);
  if (parsed == Parsed::kForeign) {
    qCWarning(lcImg) << "restore: leaves" << journal.c_str() << "alone: it is no journal this version knows";
    e = EINVAL;
    return RestoreRecovery::kLeftAlone;
  }
  if (parsed == Parsed::kWhole && !BesideItsCatalog(j, journal)) {
    qCWarning(lcImg) << "restore: leaves" << journal.c_str() << "alone: it names a catalog in another folder";
    e = ENOENT;
    return RestoreRecovery::kLeftAlone;
  }
  e = parsed == Parsed::kWhole ? WritableFolders(j.catalog, j.covers) : WritableFolders(journal, {});
  if (e != 0) {
    qCDebug(lcImg) << "restore: the journal" << journal.c_str() << "stays: its folders cannot be written";
    return RestoreRecovery::kLeftAlone;
  }
  if (parsed == Parsed::kCutShort) {
    // Cut short as it was first written: no working file was made yet.
    qCDebug(lcImg) << "restore: removes the journal" << journal.c_str() << "that was cut short";
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) e = errno;
    return e == 0 ? RestoreRecovery::kSettled : RestoreRecovery::kFailed;
  }
  qCDebug(lcImg) << "restore: settles the" << StateName(j.state) << "restore of" << j.catalog.c_str();
  e = Settle(j, journal);
  if (e != 0) {
    qCWarning(lcImg) << "restore: settling the restore of" << j.catalog.c_str() << "failed:" << std::strerror(e);
    return RestoreRecovery::kFailed;
  }
  return RestoreRecovery::kSettled;
}

}  // namespace vlmimg
