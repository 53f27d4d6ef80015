// A catalog restore's journal: the calls a restore makes, the recovery of a journal found on disk,
// and what each process remembers of the journals it met.
#include "vlmimg/restore_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // mkostemp
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/img_log.h"
#include "host/restore_journal_internal.h"
#include "plat/ini/regular_file.h"

namespace vlmimg {

namespace restore_detail {

// A journal that stays is met again at every lock of its catalog: what keeps it is said once per
// process for each journal and reason.
bool FirstTime(const std::string& journal, std::string_view reason) {
  static std::mutex lock;
  static std::set<std::string> said;
  const std::lock_guard<std::mutex> guard(lock);
  return said.insert(journal + '\0' + std::string(reason)).second;
}

}  // namespace restore_detail

using namespace restore_detail;

namespace {

// A journal names a file name, a folder and a few numbers, and the fields of the stopped restores it
// took over, one after another (about a kilobyte each), with the record of what they left;
// anything much larger is no journal.
constexpr std::size_t kMaxJournalBytes = 256 * 1024;
constexpr std::size_t kPrintBlock = 64 * 1024;
// How often a journal that another process replaces while it is looked at is looked at again.
constexpr int kJournalOpenAttempts = 3;

// The journal each catalog's last recovery (by its resolved path) left unsettled.
std::mutex unsettledLock;
std::map<std::string, RecoveryResult>& Unsettled() {
  static std::map<std::string, RecoveryResult> unsettled;
  return unsettled;
}

// What the last settle of each catalog kept beside, until it is said.
std::map<std::string, RecoveryResult>& KeptBeside() {
  static std::map<std::string, RecoveryResult> kept;
  return kept;
}

void NoteRecovery(const std::string& resolved, const RecoveryResult& r) {
  const std::lock_guard<std::mutex> guard(unsettledLock);
  if (!r.kept.empty() || !r.unreachable.empty()) KeptBeside()[resolved] = r;
  // Only a journal that failed is the user's to move; one a running restore holds, or one whose
  // folders cannot be written, is no such thing.
  if (r.outcome == RestoreRecovery::kFailed) Unsettled()[resolved] = r;
  else Unsettled().erase(resolved);
}

// Whether this process may change the folders a settle changes. A read-only file system says so
// to root as well.
int WritableFolders(const std::string& catalog, const std::string& covers) {
  if (::access(FolderOf(catalog).c_str(), W_OK) != 0) return errno;
  // A covers folder that is not there (its disk not connected, an empty mount point in its place,
  // which may be another user's) is the settle's to say.
  struct stat sb{};
  if (!covers.empty() && ::stat(covers.c_str(), &sb) == 0 && ::access(FolderOf(covers).c_str(), W_OK) != 0)
    return errno;
  return 0;
}

// The names a settle looks at as they stand, no file read: while none of them changes, a settle
// that could not recognise its files would come to the same again.
std::string Signature(const RestoreJournal& j, const std::string& journal) {
  std::string out;
  for (const std::string* path :
       {&journal, &j.catalog, &j.newCatalog, &j.oldCatalog, &j.coversNamed, &j.covers, &j.newCovers, &j.oldCovers}) {
    struct stat sb{};
    if (path->empty() || ::lstat(path->c_str(), &sb) != 0) {
      out += "-;";
      continue;
    }
    char text[200];
    std::snprintf(text, sizeof text, "%llx:%llx:%o:%llx:%lld.%09ld:%lld.%09ld;",
                  static_cast<unsigned long long>(sb.st_dev), static_cast<unsigned long long>(sb.st_ino),
                  static_cast<unsigned>(sb.st_mode), static_cast<unsigned long long>(sb.st_size),
                  static_cast<long long>(sb.st_mtim.tv_sec), sb.st_mtim.tv_nsec,
                  static_cast<long long>(sb.st_ctim.tv_sec), sb.st_ctim.tv_nsec);
    out += text;
  }
  return out;
}

// What the last settle of a journal that stays came to, while none of its names changes.
struct Remembered {
  std::string signature;
  RecoveryResult result;
  bool stepsMade = false;  // its steps were made and only its mark could not be written
  bool restored = false;   // ...and the side they left in place is the restored one
};

// The free room of the journal's disk: a journal whose mark could not be written on a full disk is
// tried again once room is made there.
std::string Room(const std::string& journal) {
  struct statvfs fs{};
  if (::statvfs(FolderOf(journal).c_str(), &fs) != 0) return "?";
  return std::to_string(fs.f_bavail) + ":" + std::to_string(fs.f_favail);
}

std::mutex unrecognisedLock;
std::map<std::string, Remembered>& UnrecognisedJournals() {
  static std::map<std::string, Remembered> journals;
  return journals;
}

std::optional<Remembered> Unrecognised(const std::string& journal, const std::string& signature) {
  const std::lock_guard<std::mutex> guard(unrecognisedLock);
  const auto found = UnrecognisedJournals().find(journal);
  if (found == UnrecognisedJournals().end()) return std::nullopt;
  if (found->second.signature == signature + (found->second.stepsMade ? Room(journal) : std::string())) {
    return found->second;
  }
  UnrecognisedJournals().erase(found);
  return std::nullopt;
}

void Remember(const std::string& journal, const std::string& signature, const RecoveryResult& r,
              bool stepsMade = false, bool restored = false) {
  const std::lock_guard<std::mutex> guard(unrecognisedLock);
  UnrecognisedJournals()[journal] = {signature + (stepsMade ? Room(journal) : std::string()), r, stepsMade, restored};
}

// Whether `path` is root's and was refused (`error`) to this process, which is not root: a file of
// the administrator's restore that only the administrator can settle.
bool RefusedAsRoots(int error, const std::string& path) {
  struct stat sb{};
  return (error == EACCES || error == EPERM) && ::geteuid() != 0 && ::lstat(path.c_str(), &sb) == 0 && sb.st_uid == 0;
}

void Forget(const std::string& journal) {
  const std::lock_guard<std::mutex> guard(unrecognisedLock);
  UnrecognisedJournals().erase(journal);
}

// Opens the journal as outside input: a regular file of this user's (or root's), of bounded size,
// without following a link or waiting on a pipe; locked, so that a restore running in another
// process keeps it. ENOENT: none; EBUSY: another process holds it; EPERM: not one to read.
int OpenJournal(const std::string& path, int* out, std::string* bytes) {
  for (int attempt = 0; attempt < kJournalOpenAttempts; ++attempt) {
    // The name first: another user's file is nobody's journal whatever its mode lets this user do.
    struct stat named{};
    if (::lstat(path.c_str(), &named) != 0) return errno;
    if (!S_ISREG(named.st_mode) || (named.st_uid != ::geteuid() && named.st_uid != 0) ||
        named.st_size > static_cast<off_t>(kMaxJournalBytes))
      return EPERM;
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ELOOP ? EPERM : errno;
    struct stat sb{};
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || (sb.st_uid != ::geteuid() && sb.st_uid != 0) ||
        sb.st_size > static_cast<off_t>(kMaxJournalBytes)) {
      ::close(fd);
      return EPERM;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      return e == EWOULDBLOCK ? EBUSY : e;
    }
    // The journal may have been replaced while it was opened: the lock is on the one at the name.
    struct stat now{};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != sb.st_dev || now.st_ino != sb.st_ino) {
      ::close(fd);
      continue;
    }
    char block[4096];
    bytes->clear();
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        ::close(fd);
        return e;
      }
      if (n == 0) break;
      bytes->append(block, static_cast<std::size_t>(n));
      if (bytes->size() > kMaxJournalBytes) {
        ::close(fd);
        return EPERM;
      }
    }
    *out = fd;
    return 0;
  }
  return EBUSY;
}

}  // namespace

int PrintOf(const std::string& path, ContentPrint* print) {
  *print = {};
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? 0 : errno;
  struct stat sb{};
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return 0;
  }
  std::vector<unsigned char> block(kPrintBlock);
  std::uint64_t hash = 0x6a09e667f3bcc908ull, size = 0;
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    // Eight bytes at a time, each word mixed in fully; a short tail is padded with zeros (the
    // size tells it apart).
    for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, block.data() + at, std::min<std::size_t>(8, static_cast<std::size_t>(n) - at));
      hash ^= word;
      hash *= 0x9e3779b97f4a7c15ull;
      hash ^= hash >> 29;
    }
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (error) return error;
  *print = ContentPrint{true, size, hash ^ size};
  return 0;
}

std::string ResolvedCatalogPath(const std::string& catalog) { return Resolved(catalog); }

bool AnotherUsersFile(const std::string& path) {
  struct stat sb{};
  return ::lstat(path.c_str(), &sb) == 0 && !OwnedBy(sb, -1);
}

std::string RestoreJournalPath(const std::string& catalog) {
  const std::string resolved = Resolved(catalog);
  return plat::WorkingFilePath(resolved, "." + NameHash(NameOf(resolved)) + ".restore");
}

std::string RestoreMarkName(const std::string& token) { return "." + token + ".restore-mark"; }

bool IsRestoreMark(const std::string& path) { return IsRestoreMarkName(NameOf(path)) && IsMarkFile(path); }

bool IsRestoreMarkName(const std::string& name) {
  constexpr std::string_view kEnding = ".restore-mark";
  return name.size() > kEnding.size() + 1 && name.front() == '.' &&
         name.compare(name.size() - kEnding.size(), kEnding.size(), kEnding) == 0 &&
         IsToken(name.substr(1, name.size() - kEnding.size() - 1));
}

RestoreJournal PlanRestore(const std::string& catalog, const std::string& coversFolder, const std::string& token) {
  RestoreJournal j;
  j.catalog = Resolved(catalog);
  j.token = token;
  if (!coversFolder.empty()) {
    // Named as the caller names it, its folder resolved: a link at its name stays a link.
    const std::string named = WithoutFinalSlash(coversFolder);
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(named, error).string();
    j.coversNamed = Join(Resolved(FolderOf(error ? named : absolute)), NameOf(named));
    j.covers = Resolved(named);
    j.coversLink = LinkText(j.coversNamed);
    j.coversTarget = NameOf(j.covers);
    struct stat sb{};
    if (::stat(j.covers.c_str(), &sb) == 0) j.oldCoversOwner = sb.st_uid;
  }
  struct stat sb{};
  if (::stat(j.catalog.c_str(), &sb) == 0) j.oldCatalogOwner = sb.st_uid;
  FillWorkingNames(&j);
  return j;
}

int MakeNewCoversFolder(const RestoreJournal& j) {
  if (::mkdir(j.newCovers.c_str(), 0777) != 0) return errno;
  const std::string mark = Join(j.newCovers, RestoreMarkName(j.token));
  int fd;
  do fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  // A folder without its mark is empty: a sweep of the journal removes it all the same.
  if (fd < 0) return errno;
  int error = WriteAllTo(fd, MarkBytes(j.token));
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

namespace {

// How a version of the journal takes the journal's name.
enum class Takes {
  kFreeName,  // the first version: never over a file there
  kStopped,   // the first version of a restore that takes over a stopped one: over that one's journal
  kVersion,   // a later one: over the version before
};

// Writes `bytes` as a version of the journal: whole, on the disk and locked before it takes the
// journal's name. The first one without a name until then where the file system has such files and
// /proc can name them, else under a version name of its own (the journal's name, the token and a
// few random characters, made with O_EXCL: another user's file at any one name is passed by);
// it never replaces a file at the journal's name. The others replace what is there in one step.
int WriteJournalBytes(const std::string& journal, const std::string& token, const std::string& bytes, Takes takes,
                      int* lock) {
  if (bytes.size() > kMaxJournalBytes) return EFBIG;
  const bool first = takes != Takes::kVersion;
  int fd = -1;
  std::string target;
  bool unnamed = false;
  if (first) {
    // What restores killed while they named their first version left.
    (void)SweepJournalVersions(journal, NameOf(journal) + ".", true);
  }
  if (takes == Takes::kFreeName && ::access("/proc/self/fd", X_OK) == 0) {
    do fd = ::open(FolderOf(journal).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    unnamed = fd >= 0;
    if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  if (!unnamed) {
    target = Join(FolderOf(journal), JournalVersionPrefix(journal, token)) + "XXXXXX";
    fd = ::mkostemp(target.data(), O_CLOEXEC);
    if (fd < 0) return errno;
  }
  int error = lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  if (error == 0) error = WriteAllTo(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0) {
    if (unnamed) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, journal.c_str(), AT_SYMLINK_FOLLOW) != 0) error = errno;
    } else if (takes == Takes::kFreeName) {
      error = TakeFreeName(target, journal);
    } else {
      error = Rename(target, journal);
    }
  }
  const bool named = error == 0;
  if (error == 0) error = SyncFolder(FolderOf(journal));
  if (error != 0) {
    // A version that did not take the name goes. A first version that took a free name but may not
    // be on the disk goes too: no working file was made after it. Any other stays: it says no more
    // than the version before, made (the next settle finds which steps were made), or holds the
    // stopped restore it replaced.
    if (!named && !target.empty()) ::unlink(target.c_str());
    if (named && takes == Takes::kFreeName) ::unlink(journal.c_str());
    ::close(fd);
    return error;
  }
  if (lock) {
    if (*lock >= 0) ::close(*lock);
    *lock = fd;
  } else {
    ::close(fd);
  }
  return 0;
}

}  // namespace

namespace restore_detail {

int ReplaceJournalBytes(const std::string& journal, const std::string& token, const std::string& bytes, int* lock) {
  return WriteJournalBytes(journal, token, bytes, Takes::kVersion, lock);
}

}  // namespace restore_detail

int WriteRestoreJournal(const RestoreJournal& j, int* lock) {
  Takes takes = Takes::kVersion;
  if (j.state == State::kPrepared) takes = j.stopped.empty() ? Takes::kFreeName : Takes::kStopped;
  return WriteJournalBytes(RestoreJournalPath(j.catalog), j.token, Serialize(j), takes, lock);
}

SettleResult SettleRestore(const RestoreJournal& j, int* lock) {
  Settler settler{j, RestoreJournalPath(j.catalog), lock, false, {}};
  settler.Settle();
  // Made over a stopped restore: that one no longer keeps the catalog from being written.
  if (settler.result.error == 0 && settler.result.unmarked == 0 && settler.restoredSide && !j.stopped.empty())
    NoteRecovery(j.catalog, RecoveryResult{});
  return settler.result;
}

RecoveryResult TakeKeptBeside(const std::string& catalog) {
  const std::string resolved = Resolved(catalog);
  const std::lock_guard<std::mutex> guard(unsettledLock);
  const auto found = KeptBeside().find(resolved);
  if (found == KeptBeside().end()) return {};
  RecoveryResult r = std::move(found->second);
  KeptBeside().erase(found);
  return r;
}

RecoveryResult UnsettledRestoreOf(const std::string& catalog) {
  const std::string resolved = Resolved(catalog);
  const std::lock_guard<std::mutex> guard(unsettledLock);
  const auto found = Unsettled().find(resolved);
  return found == Unsettled().end() ? RecoveryResult{} : found->second;
}

namespace {

// A journal found on disk, read and checked, ready to be settled; or the outcome that stops it.
struct Loaded {
  RestoreJournal j;
  int fd = -1;
  ~Loaded() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens, reads and checks the journal of the catalog; false with r filled in where it stops there.
bool Load(const std::string& catalog, const std::string& coversFolder, RecoveryResult& r, Loaded& loaded) {
  const std::string resolved = Resolved(catalog);
  r.journal = RestoreJournalPath(resolved);
  auto ignore = [&](int error, const char* why) {
    if (FirstTime(r.journal, why)) qCWarning(lcImg) << "restore: leaves" << r.journal.c_str() << "alone:" << why;
    r.outcome = RestoreRecovery::kIgnored;
    r.error = error;
    return false;
  };
  std::string bytes;
  if (const int e = OpenJournal(r.journal, &loaded.fd, &bytes)) {
    if (e == ENOENT) return false;
    if (e == EBUSY) {
      qCDebug(lcImg) << "restore: the journal" << r.journal.c_str() << "is held by a restore that runs";
      r.outcome = RestoreRecovery::kLeftAlone;
      r.error = EBUSY;
      r.blocking = r.journal;
      return false;
    }
    if (e == EPERM) return ignore(e, "it is no regular file of this user's of a journal's size");
    if (FirstTime(r.journal, "read"))
      qCWarning(lcImg) << "restore: the journal" << r.journal.c_str() << "cannot be read:" << std::strerror(e);
    r.outcome = RestoreRecovery::kFailed;
    r.cause = RefusedAsRoots(e, r.journal) ? RestoreCause::kNeedsAdministrator : RestoreCause::kCannotWrite;
    r.error = e;
    r.blocking = r.journal;
    return false;
  }

  StoredJournal stored;
  const Parsed parsed = Parse(bytes, &stored);
  if (parsed == Parsed::kForeign) return ignore(EINVAL, "it is no journal this version knows");
  if (parsed == Parsed::kCutShort) {
    // Cut short as it was first written: no working file was made yet.
    if (const int e = WritableFolders(r.journal, {})) {
      r.outcome = RestoreRecovery::kLeftAlone;
      r.error = e;
      return false;
    }
    qCDebug(lcImg) << "restore: removes the journal" << r.journal.c_str() << "that was cut short";
    if (::unlink(r.journal.c_str()) != 0 && errno != ENOENT) {
      r.outcome = RestoreRecovery::kFailed;
      r.cause = RestoreCause::kCannotWrite;
      r.error = errno;
      r.blocking = r.journal;
      return false;
    }
    r.outcome = RestoreRecovery::kSettled;
    return false;
  }
  RestoreJournal& j = stored.j;
  if (stored.catalogName != NameOf(resolved)) return ignore(EINVAL, "it names another catalog");
  r.beforeCommit = j.state == State::kPrepared && j.stopped.empty();
  j.catalog = resolved;
  if (!stored.covers.empty()) {
    // As named then, resolved now: a covers folder that is a link finds its target wherever the
    // tree has gone since.
    j.coversNamed = stored.covers.front() == '/' ? stored.covers : Join(FolderOf(resolved), stored.covers);
    j.covers = Resolved(j.coversNamed);
    if (!CoversFoldersOf(catalog, resolved, coversFolder).count(j.covers))
      return ignore(EINVAL, "it names a folder that is not the catalog's covers folder");
    // The folder the restore worked with is the one its covers link led to then (or, the tree moved
    // and the link repaired, the one it leads to now, where the restore's folders are). One between
    // its steps whose link leads elsewhere waits for the link to be pointed back, as which covers
    // go with the catalog depends on it.
    if (!FindWorkedFolder(&j)) {
      if (FirstTime(r.journal, "link"))
        qCWarning(lcImg) << "restore: the journal of" << resolved.c_str() << "stays: the covers folder"
                         << j.coversNamed.c_str() << "leads elsewhere than when its restore stopped ("
                         << (j.coversLink.empty() ? j.coversTarget.c_str() : j.coversLink.c_str()) << ")";
      r.outcome = RestoreRecovery::kFailed;
      r.cause = j.coversLink.empty() ? RestoreCause::kCoversFolderReplaced : RestoreCause::kCoversLinkChanged;
      r.error = ENOTRECOVERABLE;
      r.blocking = j.coversNamed;
      r.coversLink = j.coversNamed;
      r.coversLed = j.coversLink.empty() ? j.coversTarget : j.coversLink;
      return false;
    }
  }
  FillWorkingNames(&j);

  if (const int e = WritableFolders(j.catalog, j.covers)) {
    qCDebug(lcImg) << "restore: the journal" << r.journal.c_str() << "stays: its folders cannot be written";
    r.outcome = RestoreRecovery::kLeftAlone;
    r.error = e;
    r.blocking = r.journal;
    return false;
  }
  loaded.j = std::move(j);
  return true;
}

// A restore that took over a stopped one and was undone puts that one's journal back: it is
// settled next, as found. Each takes over at most one, so this ends.
constexpr int kMostStoppedInTurn = 64;

RecoveryResult Recover(const std::string& catalog, const std::string& coversFolder, int depth = 0) {
  RecoveryResult r;
  Loaded loaded;
  if (!Load(catalog, coversFolder, r, loaded)) return r;
  const RestoreJournal& j = loaded.j;
  // A journal that at the last lock could not be settled for a reason that lasts (its files not
  // recognised; its mark not written, the disk's free room the same since), none of its names
  // changed since, would come to the same again: it is neither read again nor said again.
  const std::string before = Signature(j, r.journal);
  Settler settler{j, r.journal, &loaded.fd, true, {}};
  if (std::optional<Remembered> known = Unrecognised(r.journal, before)) {
    if (!known->stepsMade) return known->result;
    // Its steps are made and stay so while nothing changed: only the mark is tried again, no
    // catalog read again and nothing said again.
    settler.restoredSide = known->restored;
    if (SyncFolders(j) != 0 || WriteRestoreJournal(settler.Now(State::kDone), &loaded.fd) != 0) return known->result;
    Forget(r.journal);
    settler.ClearLeftovers();
  } else {
    qCDebug(lcImg) << "restore: settles the" << StateName(j.state) << "restore of" << j.catalog.c_str();
    settler.Settle();
  }
  if (settler.stoppedBack && depth < kMostStoppedInTurn) {
    ::close(std::exchange(loaded.fd, -1));
    return Recover(catalog, coversFolder, depth + 1);
  }
  if (settler.result.unmarked != 0) {
    // The steps are made, but the journal still says they are to be made: not settled until it
    // says so, and nothing is written meanwhile that a later settle would take for a change.
    r.outcome = RestoreRecovery::kFailed;
    r.cause = settler.result.cause == RestoreCause::kNone ? RestoreCause::kCannotWrite : settler.result.cause;
    r.error = settler.result.unmarked;
    r.blocking = r.journal;
    Remember(r.journal, Signature(j, r.journal), r, true, settler.restoredSide);
    return r;
  }
  if (settler.result.error != 0) {
    if (!settler.result.lasting && FirstTime(r.journal, settler.result.blocking))
      qCWarning(lcImg) << "restore: settling the restore of" << j.catalog.c_str() << "failed at"
                     << settler.result.blocking.c_str() << ":" << std::strerror(settler.result.error);
    r.outcome = RestoreRecovery::kFailed;
    r.cause = settler.result.cause != RestoreCause::kNone ? settler.result.cause
              : RefusedAsRoots(settler.result.error, settler.result.blocking) ? RestoreCause::kNeedsAdministrator
                                                                              : RestoreCause::kCannotWrite;
    r.error = settler.result.error;
    r.blocking = settler.result.blocking;
    if (settler.result.lasting) Remember(r.journal, Signature(j, r.journal), r);
    return r;
  }
  if (settler.result.leftovers && !j.stopped.empty() && !settler.restoredSide) {
    // Not made, and what it made cannot all go yet: the stopped restore it took over is in force
    // until its journal is back, and keeps the catalog from being written as it did.
    r.outcome = RestoreRecovery::kFailed;
    r.cause = settler.result.cause == RestoreCause::kNone ? RestoreCause::kCannotWrite : settler.result.cause;
    r.error = settler.result.cause == RestoreCause::kCoversUnreachable ? ENOENT : EBUSY;
    r.blocking = settler.result.blocking;
    return r;
  }
  r.outcome = RestoreRecovery::kSettled;
  r.kept = settler.result.kept;
  r.unreachable = settler.result.unreachable;
  r.blocking = settler.result.leftovers ? settler.result.blocking : std::string();
  r.cause = settler.result.leftovers ? settler.result.cause : RestoreCause::kNone;
  return r;
}

}  // namespace

RecoveryResult RecoverRestore(const std::string& catalog, const std::string& coversFolder) {
  RecoveryResult r = Recover(catalog, coversFolder);
  NoteRecovery(Resolved(catalog), r);
  // What killed restores left of their journals' versions (and the fixed working name of the
  // version before) goes with the open that settles the journal or finds none; while no journal is
  // there, once for each process.
  // A journal that stays keeps the catalog from being written: what a restore killed while it
  // named a version of it left goes too (a restore that runs holds its versions locked).
  const bool none = r.outcome == RestoreRecovery::kNothing;
  if ((none && FirstTime(r.journal, "swept")) || (r.outcome == RestoreRecovery::kSettled && r.blocking.empty()) ||
      r.outcome == RestoreRecovery::kFailed)
    (void)SweepJournalVersions(r.journal, NameOf(r.journal) + ".", true);
  return r;
}

StoppedRestore TakeOverStoppedRestore(const std::string& catalog, const std::string& coversFolder) {
  StoppedRestore taken;
  taken.found = RecoverRestore(catalog, coversFolder);
  const RecoveryResult& r = taken.found;
  // A journal that stays (unsettled, or settled with what is left of it): any cause.
  const bool stays = r.outcome == RestoreRecovery::kFailed ||
                     (r.outcome == RestoreRecovery::kSettled && !r.blocking.empty());
  if (!stays) return taken;
  std::string bytes;
  int fd = -1;
  const int e = OpenJournal(r.journal, &fd, &bytes);
  if (e == ENOENT) {
    taken.found = {};
    return taken;
  }
  if (e != 0) return taken;  // held by a restore that runs, another user's, unreadable: `found` says
  StoredJournal stored;
  if (Parse(bytes, &stored) != Parsed::kWhole || stored.catalogName != NameOf(Resolved(catalog))) {
    ::close(fd);
    return taken;
  }
  qCWarning(lcImg) << "restore: a new restore of" << catalog.c_str() << "takes over the one that stopped part way";
  taken.bytes = std::move(bytes);
  taken.lock = fd;
  return taken;
}

}  // namespace vlmimg
