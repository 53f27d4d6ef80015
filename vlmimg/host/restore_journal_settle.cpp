// The settle of a restore's journal: which side stands, the steps made or undone, and what is left
// cleared away. The keep step of a restore made over stopped ones is in restore_journal_keep.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/img_log.h"
#include "host/restore_journal_internal.h"

namespace vlmimg::restore_detail {

// ---- Settling ------------------------------------------------------------------------------------

// The journal as this settle writes it: marked `state`, with what it says by now.
RestoreJournal Settler::Now(State state) const {
  RestoreJournal now = j;
  now.state = state;
  now.unprotected = unprotected;
  now.restored = restoredSide;
  now.kept = kept;
  return now;
}

// The owner a file or folder at one of the working names may have besides this user: the old
// catalog's second name is the old catalog's, the old covers folder set aside is its owner's.
long Settler::OwnerAt(const std::string* path) const {
  // The restored catalog is given the old one's owner, as the new covers folder is.
  if (path == &j.oldCatalog || path == &j.newCatalog) return j.oldCatalogOwner;
  if (path == &j.newCovers || path == &j.oldCovers) return j.oldCoversOwner;
  return -1;
}

// The print of the file at a working name, where it is the restore's (not another user's).
int Settler::WorkingPrint(const std::string* path, ContentPrint* print) const {
  struct stat sb{};
  if (::lstat(path->c_str(), &sb) == 0 && !OwnedBy(sb, OwnerAt(path))) {
    *print = {};
    return 0;
  }
  return PrintOf(*path, print);
}

// Whether the covers folder the restore worked with can be looked at: it is there, or a folder of
// the restore's beside it is, or the journal does not say it was there and its own folder is. A
// covers folder the journal says was there, not found and nothing of the restore's beside it, is
// on a disk that is not connected (an empty mount point may stand in its place) or gone for good;
// which of the two is not known, so nothing the journal names is taken for gone.
bool Settler::CoversReachable() const {
  if (j.covers.empty()) return true;
  struct stat sb{};
  if (::stat(j.covers.c_str(), &sb) == 0) return true;
  for (const std::string* path : {&j.newCovers, &j.oldCovers}) {
    if (::lstat(path->c_str(), &sb) == 0) return true;
  }
  const bool wasThere = j.oldCoversPresent || j.oldCoversOwner >= 0 || (j.state != State::kPrepared && j.swapsCovers);
  return !wasThere && ::stat(FolderOf(j.covers).c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// The journal stays until the covers folder is there again; says so once.
void Settler::Unreachable() {
  if (FirstTime(journal, "unreachable"))
    qCWarning(lcImg) << "restore: the journal of" << j.catalog.c_str() << "stays: its covers folder"
                     << j.covers.c_str() << "is not there (a disk not connected?)";
  result.blocking = j.covers;
  result.cause = RestoreCause::kCoversUnreachable;
}

int Settler::Fail(int error, const std::string& blocking) {
  result.error = error;
  result.blocking = blocking;
  return error;
}

// Whether something still stands at one of the restore's working names (before its commit, one
// of those it makes by then: the old covers folder goes aside only once it is committed).
bool Settler::WorkingNameTaken(bool committed) const {
  for (const std::string* path : {&j.newCatalog, &j.oldCatalog, &j.newCovers, &j.oldCovers}) {
    if ((!committed && path == &j.oldCovers) || Protected(*path)) continue;
    struct stat sb{};
    if (!path->empty() && ::lstat(path->c_str(), &sb) == 0 &&
        (OwnedBy(sb, OwnerAt(path)) || Look(*path, mark, OwnerAt(path)) == Folder::kMarked))
      return true;
  }
  return false;
}

// Without the commit mark nothing of the user's was touched: what the restore made goes. A
// folder at the new covers' name goes only where it is the restore's (it holds the mark, which
// goes last, or nothing yet, as just after it was made). The journal stays while anything is
// left at a working name of its own.
void Settler::SweepPrepared() {
  for (const std::string* path : {&j.newCatalog, &j.oldCatalog}) {
    if (Protected(*path)) continue;
    if (const int e = RemoveNonFolder(*path, OwnerAt(path))) return (void)Fail(e, *path);
  }
  if (!CoversReachable()) {
    // Nothing of the user's was touched: the catalog may be written meanwhile.
    Unreachable();
    result.leftovers = true;
    return;
  }
  if (!j.newCovers.empty() && !Protected(j.newCovers)) {
    const Folder made = Look(j.newCovers, mark, OwnerAt(&j.newCovers));
    if (made == Folder::kMarked) {
      if (const int e = RemoveTree(j.newCovers, mark)) return (void)Fail(e, j.newCovers);
    } else if (made == Folder::kOther) {
      if (const int e = RemoveFile(j.newCovers)) return (void)Fail(e, j.newCovers);
    } else if (made == Folder::kUnmarked && ::rmdir(j.newCovers.c_str()) != 0) {
      if (errno != ENOTEMPTY && errno != EEXIST) return (void)Fail(errno, j.newCovers);
      if (FirstTime(journal, "unmarked"))
        qCWarning(lcImg) << "restore: leaves" << j.newCovers.c_str() << "alone: it is no folder the restore made";
    }
  }
  if (WorkingNameTaken(false)) {
    result.leftovers = true;
    result.blocking = j.newCovers;
    return;
  }
  // Never committed: a stopped restore it took over is in force again, as it was.
  if (const int e = Finish(false)) Fail(e, journal);
}

// The end of a settle that left nothing: the journal goes. One that took over a stopped restore
// and was not made (never committed, or undone) puts that one's journal back as it was, for its
// own settle; one that was made kept what that one left beside first (FinishStopped).
int Settler::Finish(bool made) {
  if (superseded) return 0;
  if (j.stopped.empty() || made) return RemoveJournal(journal, j.token);
  // What this restore removed reaches the disk before the journal stops naming it.
  if (const int e = SyncFolders(j)) return e;
  if (const int e = ReplaceJournalBytes(journal, j.token, j.stopped, lock)) return e;
  (void)SweepJournalVersions(journal, JournalVersionPrefix(journal, j.token), false);
  qCDebug(lcImg) << "restore: the stopped restore of" << j.catalog.c_str() << "it took over is in force again";
  stoppedBack = true;
  return 0;
}

// Once both steps are made or undone: whatever stands at a working name is left over; the mark
// leaves the covers folder; the old catalog's second name goes last of the files, the journal
// after everything. What cannot go stays for the next settle.
void Settler::ClearLeftovers() {
  // The steps reach the disk before what they replaced goes; where they cannot, everything
  // stays for the next settle (the restore is made all the same).
  if (const int e = SyncFolders(j)) {
    if (FirstTime(journal, "sync"))
      qCWarning(lcImg) << "restore: the folders of" << j.catalog.c_str() << "cannot be synced:" << std::strerror(e);
    result.leftovers = true;
    result.blocking = FolderOf(j.catalog);
    return;
  }
  std::string stays;
  auto note = [&](int error, const std::string& path) {
    if (error == 0) return;
    if (stays.empty()) stays = path;
    if (FirstTime(journal, path))
      qCWarning(lcImg) << "restore: what is left of it at" << path.c_str() << "cannot go yet:" << std::strerror(error);
  };
  if (!superseded && restoredSide && !j.stopped.empty()) {
    // Made over a stopped restore: what that one left is kept beside before anything of this
    // one's goes (the catalog and covers this one replaced are part of it).
    if (!FinishStopped()) return;
  }
  if (!CoversReachable()) {
    for (const std::string* path : {&j.newCatalog, &j.oldCatalog}) {
      if (!Protected(*path)) note(RemoveNonFolder(*path, OwnerAt(path)), *path);
    }
    Unreachable();
    result.leftovers = true;
    return;
  }
  if (!j.covers.empty()) {
    for (const std::string* path : {&j.newCovers, &j.oldCovers}) {
      if (Protected(*path)) continue;
      const Folder there = Look(*path, mark, OwnerAt(path));
      if (there == Folder::kMarked || there == Folder::kUnmarked) note(RemoveTree(*path, mark), *path);
      else if (there == Folder::kOther) note(RemoveFile(*path), *path);
    }
    if (Look(j.covers, mark) == Folder::kMarked) {
      // Where the folder must be made writable for the mark's removal, the journal says so first.
      note(RemoveMark(j.covers, mark,
                      [&] {
                        unprotected = true;
                        return WriteUnprotected();
                      }),
           Join(j.covers, mark));
    }
    if (unprotected && !superseded && Look(j.covers, mark) == Folder::kUnmarked) {
      ProtectAgain(j.covers, j.coversMode);
      struct stat sb{};
      if (::lstat(j.covers.c_str(), &sb) != 0 || (sb.st_mode & 07777) == j.coversMode) unprotected = false;
    }
  }
  for (const std::string* path : {&j.newCatalog, &j.oldCatalog}) {
    if (!Protected(*path)) note(RemoveNonFolder(*path, OwnerAt(path)), *path);
  }
  if (stays.empty() && WorkingNameTaken(true)) stays = j.newCovers;
  if (!stays.empty()) {
    // The journal stays: it no longer says a permission was given that was taken back, so that
    // the owner's own change of the folder's mode is never undone by a later settle.
    if (unprotected != writtenUnprotected) (void)WriteUnprotected();
    result.leftovers = true;
    result.blocking = stays;
    return;
  }
  if (const int e = Finish(restoredSide)) {
    result.leftovers = true;
    result.blocking = journal;
    qCWarning(lcImg) << "restore: the journal" << journal.c_str() << "cannot go yet:" << std::strerror(e);
  }
}

// Rewrites the journal, marked done, with what it says of the covers folder's write permission.
int Settler::WriteUnprotected() {
  if (superseded) return 0;  // the mark is removed and the permission taken back at once
  if (const int e = WriteRestoreJournal(Now(State::kDone), lock)) return e;
  writtenUnprotected = unprotected;
  return 0;
}

// Which catalog stands at its name. The restored one is known by its print once it left its
// working name; a catalog that is neither the old nor the restored one was changed since.
Settler::Side Settler::CatalogSide(bool* newWaiting) {
  ContentPrint at, waiting;
  if (const int e = WorkingPrint(&j.newCatalog, &waiting)) return Fail(e, j.newCatalog), Side::kChanged;
  if (const int e = PrintOf(j.catalog, &at)) return Fail(e, j.catalog), Side::kChanged;
  // The old catalog, or nothing where there was none.
  const bool old = j.oldCatalogPrint.present ? at == j.oldCatalogPrint : !at.present;
  *newWaiting = waiting == j.newCatalogPrint;
  if (*newWaiting) return old ? Side::kOld : Side::kChanged;
  if (at == j.newCatalogPrint) return Side::kNew;
  return old ? Side::kOld : Side::kChanged;
}

bool Settler::OldCatalogKept() {
  if (!j.oldCatalogPrint.present) return true;
  ContentPrint kept;
  return WorkingPrint(&j.oldCatalog, &kept) == 0 && kept == j.oldCatalogPrint;
}

// The working name (or the covers folder's own) where a folder of the kind stands; empty: none.
std::string Settler::Where(Folder kind) {
  for (const std::string* path : {&j.covers, &j.newCovers, &j.oldCovers}) {
    if (Look(*path, mark, path == &j.covers ? kAnyOwner : OwnerAt(path)) == kind) return *path;
  }
  return {};
}

std::string Settler::FreeWorkingName() {
  for (const std::string* path : {&j.newCovers, &j.oldCovers}) {
    if (Look(*path, mark, OwnerAt(path)) == Folder::kAbsent) return *path;
  }
  return {};
}

// Puts the folder at `from` at the covers folder's name; what is there goes to a free working
// name. A folder there that is not the old covers folder (there was none when the restore was
// committed) is nobody's to move.
int Settler::CoversTo(const std::string& from) {
  if (from == j.covers) return 0;
  const Folder there = Look(j.covers, mark);
  if (there == Folder::kAbsent) {
    const int e = Rename(from, j.covers);
    return e ? Fail(e, j.covers) : 0;
  }
  if (there == Folder::kOther || (there == Folder::kUnmarked && !j.oldCoversPresent)) {
    if (FirstTime(journal, "not ours"))
      qCWarning(lcImg) << "restore: the covers folder" << j.covers.c_str() << "is no folder this restore replaces";
    return Fail(there == Folder::kOther ? ENOTDIR : EEXIST, j.covers);
  }
  // The spare name is needed only where the file system cannot exchange the two in one step.
  if (const int e = Exchange(from, j.covers, FreeWorkingName())) return Fail(e, j.covers);
  return 0;
}

int Settler::Forward(Side side, bool newWaiting) {
  if (side == Side::kOld && newWaiting) {
    if (Rename(j.newCatalog, j.catalog) != 0) return Fail(errno, j.catalog);
  }
  if (!j.swapsCovers) return 0;
  return CoversTo(Where(Folder::kMarked));
}

int Settler::Backward(Side side) {
  if (side == Side::kNew) {
    // Where there was no catalog, the name is free again; the restored file is left over.
    const int e = j.oldCatalogPrint.present ? Rename(j.oldCatalog, j.catalog) : Rename(j.catalog, j.newCatalog);
    if (e) return Fail(e, j.catalog);
  }
  if (!j.swapsCovers) return 0;
  if (j.oldCoversPresent) return CoversTo(Where(Folder::kUnmarked));
  if (Look(j.covers, mark) == Folder::kMarked) {
    const std::string spare = FreeWorkingName();
    if (spare.empty()) return Fail(EEXIST, j.newCovers);
    if (Rename(j.covers, spare) != 0) return Fail(errno, j.covers);
  }
  return 0;
}

// A settle that cannot tell which side to leave: the journal stays, and says why once. Where the
// covers folder's own folder is not there, it is not known yet: connected again, it may be told.
void Settler::CannotTell(const char* why) {
  if (!CoversReachable()) {
    Unreachable();
    result.lasting = true;
    Fail(ENOENT, j.covers);
    return;
  }
  if (FirstTime(journal, why))
    qCWarning(lcImg) << "restore: the journal of" << j.catalog.c_str() << "stays:" << why;
  result.lasting = true;
  result.cause = RestoreCause::kSidesUnknown;
  Fail(ENOTRECOVERABLE, journal);
}

void Settler::Settle() {
  switch (j.state) {
    case State::kPrepared: return SweepPrepared();
    case State::kDone: return ClearLeftovers();
    case State::kCommitted:
    case State::kRollingBack: break;
  }
  // Until the journal is marked done, the new covers folder holds the mark wherever it is. Where
  // no folder holds it, the covers folder was changed by someone else (a copy of this folder
  // that shares it settled its own restore): which covers go with which catalog is unknown.
  if (j.swapsCovers && Where(Folder::kMarked).empty())
    return CannotTell("the new covers folder it made is nowhere beside the covers folder");
  bool newWaiting = false;
  const Side side = CatalogSide(&newWaiting);
  if (result.error) return;
  bool forward = j.state == State::kCommitted;
  if (side == Side::kChanged) {
    // Written since the restore stopped: that catalog is the user's latest, and stays; the covers
    // that go with it are those of the side it was made from: the restored ones where the
    // restored catalog left its working name and the old one was not put back.
    if (FirstTime(journal, "changed"))
      qCWarning(lcImg) << "restore: the catalog" << j.catalog.c_str()
                       << "changed since its restore stopped; it is kept as it is";
    forward = !newWaiting && OldCatalogKept();
  }
  // What each way needs: the restored catalog and covers, or the old ones. An open never
  // removes the file at the catalog's name: where there was no catalog, only this process's own
  // restore may take its restored catalog back.
  const bool newCoversThere = !j.swapsCovers || !Where(Folder::kMarked).empty();
  const bool newCatalogThere = side == Side::kChanged || side == Side::kNew || newWaiting;
  const bool oldCoversThere = !j.swapsCovers || !j.oldCoversPresent || !Where(Folder::kUnmarked).empty();
  const bool oldCatalogThere =
      side == Side::kChanged || side == Side::kOld ||
      (j.oldCatalogPrint.present ? OldCatalogKept() : !recovering);
  const bool canForward = newCoversThere && newCatalogThere;
  const bool canBack = oldCoversThere && oldCatalogThere;
  if (forward && !canForward && canBack) {
    qCDebug(lcImg) << "restore: the restored catalog or covers are gone; the old ones stay";
    forward = false;
  } else if (!forward && !canBack && canForward) {
    qCDebug(lcImg) << "restore: the old catalog or covers are gone; the restored ones stay";
    forward = true;
  } else if (!canForward && !canBack) {
    return CannotTell("neither the old nor the restored catalog with its covers is found beside it");
  }
  if ((forward ? Forward(side, newWaiting) : Backward(side)) != 0) return;
  result.restored = forward;
  restoredSide = forward;
  // Both steps are made: from here on nothing is undone. The mark says so only once the folders
  // whose names the steps changed are on the disk, each on its own file system: a mark that
  // reached the disk before them would, after a power cut, clear away the side that is in place.
  // Where the folders cannot be synced or the mark cannot be written, the journal still says the
  // steps are to be made (or undone); nothing more goes, and the next settle finds them made.
  int e = SyncFolders(j);
  if (e == 0) e = WriteRestoreJournal(Now(State::kDone), lock);
  if (e != 0) {
    if (FirstTime(journal, "mark"))
      qCWarning(lcImg) << "restore: the journal" << journal.c_str() << "cannot be marked done:" << std::strerror(e);
    result.unmarked = e;
    result.blocking = journal;
    return;
  }
  ClearLeftovers();
}

}  // namespace vlmimg::restore_detail
