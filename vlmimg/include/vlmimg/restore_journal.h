#pragma once
// What a catalog restore that stops part way leaves behind, and the one way to settle it.
//
// A restore replaces a catalog file and, with it, the covers of its covers folder. Each of the two
// is replaced in one step (the new file renamed over the catalog's name, the new folder exchanged
// with the old one), but they are two steps, and a process can be killed, or a machine lose power,
// before or between them. So a restore works through a journal beside the catalog:
//   1. it writes the journal, naming the restore's token, before it makes any working file
//      (PlanRestore, WriteRestoreJournal);
//   2. it builds the new catalog and the complete new covers folder (which holds the restore's
//      mark) under working names made of the token, keeps a second name of the old catalog, and
//      brings all of it to the disk;
//   3. it rewrites the journal with the commit mark and the content prints of the new and the old
//      catalog, which tell afterwards which of the steps happened;
//   4. it makes the steps, marks the journal done and removes what is left (SettleRestore).
// Whoever takes the catalog lock next and finds a journal settles it (RecoverRestore): without the
// commit mark the working files go (the old catalog and covers were never touched); with it, the
// steps not made yet are made; marked for rolling back, the steps made are undone; marked done,
// only what is left goes. At every moment the catalog's name holds the old catalog or the restored
// one, whole, and once the journal is settled the covers folder holds the covers that go with it.
//
// A restore that finds a stopped one it cannot settle (whatever the cause) takes it over: its own
// journal holds the stopped one's whole, in place of it, and nothing of the stopped restore's is
// touched before the new one's commit. Undone or swept away, the new restore puts the stopped
// journal back as it was; made, it keeps beside the catalog, visibly and in pairs, what the stopped
// one left (each catalog with its own covers folder), and only then does the stopped journal go.
//
// The files are recognised by what survives a remount or a copy of the folder: the catalogs by
// their size and a hash of their bytes, the new covers folder by the mark it holds, the working
// files by their names (hidden, beside the catalog or the covers folder, made of the token).
//
// A journal found on disk is outside input: it is read only as a regular file of bounded size,
// owned by this user (or root), opened without blocking or following a link; it is acted on only
// when it names the catalog being opened and a covers folder of that catalog, and only working
// names of the form a restore makes are touched. A restore holds a lock on its journal while it
// runs, so a second process (whatever its catalog mutex) leaves it alone.
//
// Every function here expects its caller to hold the catalog lock ("Tarvik_lock_mutex").
#include <cstdint>
#include <string>
#include <vector>

#include "vlmimg/export.h"

namespace vlmimg {

// A regular file's bytes as a short value: equal prints are taken for equal files.
struct ContentPrint {
  bool present = false;  // false: no regular file there
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const ContentPrint&, const ContentPrint&) = default;
};

// The print of the regular file at `path` (a link is not followed; anything else than a regular
// file is not present). 0, or the errno of a read that failed.
VLMIMG_API int PrintOf(const std::string& path, ContentPrint* print);

struct RestoreJournal {
  enum class State {
    kPrepared,     // the working files may exist; nothing of the catalog's or the covers' changed
    kCommitted,    // the working files are complete and on the disk: the restore is to be finished
    kRollingBack,  // what was put in place is to be put back
    kDone,         // both steps are made (or undone): only the working files are left to go
  };
  State state = State::kPrepared;
  std::string catalog;  // the catalog's path: absolute, links resolved
  std::string covers;   // the covers folder, absolute, without a final '/', links resolved; empty:
                        // not touched
  std::string coversNamed;  // the covers folder as its user names it (a link at its name not
                            // followed): what the journal keeps, beside the catalog by its name
  std::string token;    // a few lower-case letters and digits that make the working names unique
  // The working names, made from the catalog, the covers folder and the token.
  std::string newCatalog;  // beside the catalog: the restored catalog until it takes the name...
  std::string oldCatalog;  // ...and a second name of the old one (a hard link, or a copy)
  std::string newCovers;   // beside the covers folder: the complete new folder until it takes the
                           // name, and the old folder after the two were exchanged...
  std::string oldCovers;   // ...or the old folder's place where the file system cannot exchange them
  // Known from the commit mark on.
  ContentPrint newCatalogPrint;
  ContentPrint oldCatalogPrint;  // not present: there was no catalog
  bool swapsCovers = false;      // a new covers folder was built to replace the old one
  bool oldCoversPresent = false;  // there was a covers folder to replace
  unsigned coversMode = 0;        // the mode the restore gave the new covers folder (that of the
                                  // old one); a settle only takes back the write permission it
                                  // gave the folder's owner for a moment, never gives this mode
  bool unprotected = false;       // a settle gave the covers folder's owner the write permission
                                  // for a moment: the next settle takes it back (only then)
  // Where the covers folder led when the restore began: the text of the link at its name (empty:
  // no link there) and the name of the folder it led to. A settle acts on that folder only: where
  // the link was changed since, the folders the restore worked with are not the ones it names now.
  std::string coversLink;
  std::string coversTarget;
  // The owners of the old catalog and the old covers folder when the restore began (-1: unknown):
  // a file of theirs at the restore's working names may be the old one moved aside; any other
  // user's file there is not the restore's, and is never read, moved or removed.
  long oldCatalogOwner = -1;
  long oldCoversOwner = -1;
  bool legacyNames = false;  // read from a journal of the version before: its working names
  // Marked done: whether the restored side won (else the old one stayed).
  bool restored = false;
  // The bytes of the journal of a stopped restore that this one took over (empty: none).
  std::string stopped;
  // Made over a stopped restore: the record of what the stopped restores left and the numbers each
  // is kept under, beside the catalog, each catalog with its own covers folder (empty: none planned
  // yet). Written before anything moves, so that a keep stopped part way is resumed as planned.
  std::string kept;
};

// Where the journal of a catalog's restore is: a hidden file beside the catalog (its links
// resolved) whose name depends on the catalog's file name only.
VLMIMG_API std::string RestoreJournalPath(const std::string& catalog);

// The catalog's path as a restore works on it: absolute, a link at its name or in its folders
// followed, so that every path to one catalog finds one journal.
VLMIMG_API std::string ResolvedCatalogPath(const std::string& catalog);

// The name of the mark a restore makes in its new covers folder, before anything else goes in.
VLMIMG_API std::string RestoreMarkName(const std::string& token);
// Whether a file name is that of a restore's mark (of any token).
VLMIMG_API bool IsRestoreMarkName(const std::string& name);
// Whether the file at `path` is a restore's mark (of any token): its name, and what a restore writes
// into it; a user's file that only has such a name is not.
VLMIMG_API bool IsRestoreMark(const std::string& path);

// The working names of one restore of `catalog` (resolved here) with its covers folder (empty: the
// covers are not touched), hidden beside each and made unique by `token` (lower-case letters and
// digits, at most 32).
VLMIMG_API RestoreJournal PlanRestore(const std::string& catalog, const std::string& coversFolder,
                                      const std::string& token);

// Makes the new covers folder of the plan with its mark in it. 0 or the errno.
VLMIMG_API int MakeNewCoversFolder(const RestoreJournal& journal);

// Writes the journal whole and to the disk, its folder synced too. The first write (kPrepared)
// makes the file and fails with EEXIST when one is there (one that takes over a stopped restore
// replaces that one's journal, which the caller holds locked); later ones replace it through a working
// file, so that it is always one version or the other. While `lock` is given, the journal stays
// locked by *lock (a descriptor this call replaces and the caller closes), so that no other
// process settles it meanwhile. 0 or the errno.
VLMIMG_API int WriteRestoreJournal(const RestoreJournal& journal, int* lock = nullptr);

// Why a stopped restore's journal stays and keeps its catalog from being written, each cause with
// the remedy that, followed, ends with one whole side.
enum class RestoreCause {
  kNone,
  kCannotWrite,         // a file could not be written, read or removed (a full disk, an I/O error):
                        // correct that (free space), and the next open finishes it
  kCoversLinkChanged,   // the covers folder's link leads elsewhere than when the restore stopped:
                        // point it back, and the next open finishes it
  kCoversUnreachable,   // the covers folder (or the disk it is on) is not there: connect it
  kSidesUnknown,        // neither side is whole any more (its covers folder was changed by
                        // someone else): only a new restore of the backup makes it whole
  kNeedsAdministrator,  // the administrator's restore: its journal or a file of it is root's and
                        // refused to this user; root's next open (or restore) finishes it
  kCoversFolderReplaced,  // the covers folder, a folder of its own when the restore stopped, is a
                          // link now: move that folder back to its name in place of the link, and
                          // the next open finishes it
};

// What a settle of a journal came to.
struct SettleResult {
  int error = 0;            // 0: the steps are made or undone; else the errno that stopped them
  bool restored = false;    // with error 0: the restored side won (else the old side stays)
  bool leftovers = false;   // with error 0: some working file could not go; the journal stays
                            // (marked done) and the next settle removes what is left
  int unmarked = 0;         // with error 0: the steps are made (or undone), but the journal could
                            // not be marked so (this errno): it still says they are to be made,
                            // nothing else went, and the next settle finds them made
  bool lasting = false;     // with an error: the files were not recognised, which stays so until
                            // one of them changes
  std::string blocking;     // the file that stopped the settle or could not go, when there is one
  RestoreCause cause = RestoreCause::kNone;  // with an error or unmarked: why it stays
  // What a stopped restore this one took over left, kept beside under side names (each catalog
  // with its own covers folder), as they are named now.
  std::vector<std::string> kept;
  // What of it could not be reached (its disk not connected) and stays where it was, unkept.
  std::vector<std::string> unreachable;
};

// Finishes, undoes or sweeps away the journal's restore, as its state says and as its files are
// found; then the working files go, the journal last. `lock` as for WriteRestoreJournal.
VLMIMG_API SettleResult SettleRestore(const RestoreJournal& journal, int* lock = nullptr);

enum class RestoreRecovery {
  kNothing,    // no journal: no restore of this catalog stopped part way
  kSettled,    // a journal was found and settled (what is left of it may stay, marked done)
  kIgnored,    // a file is at the journal's name that is no journal of this catalog's: left alone
  kLeftAlone,  // a journal was found, but its folders cannot be written, or another process's
               // restore holds it: nothing was changed
  kFailed,     // settling it failed, or it recognised nothing; the journal stays for the next try
};
struct RecoveryResult {
  RestoreRecovery outcome = RestoreRecovery::kNothing;
  int error = 0;         // the errno behind kIgnored, kLeftAlone and kFailed
  std::string journal;   // where the journal is looked for
  std::string blocking;  // the file that stopped it
  RestoreCause cause = RestoreCause::kNone;  // with kFailed: why, and so what the user can do
  std::string coversLink;  // with kCoversLinkChanged: the link, and the text it had; with
  std::string coversLed;   // kCoversFolderReplaced: the link, and the folder's own name
  // The journal found was of a restore stopped before its commit that took over none: nothing of
  // the catalog's or its covers' was changed, whatever stops its settle.
  bool beforeCommit = false;
  // Settled now, made over a stopped restore: what it kept beside, and what of it it could not reach.
  std::vector<std::string> kept;
  std::vector<std::string> unreachable;
  // While this is true, the catalog must not be written: the journal may yet change it.
  bool Unsettled() const { return outcome == RestoreRecovery::kLeftAlone || outcome == RestoreRecovery::kFailed; }
};
// Settles what a restore of this catalog left when it stopped part way. `coversFolder` is the
// covers folder the caller uses with the catalog (empty: the one the catalog engine derives from
// its name, "<stem>_covers" beside it); a journal naming any other folder is not acted on. Costs one
// failed open when there is no journal.
VLMIMG_API RecoveryResult RecoverRestore(const std::string& catalog, const std::string& coversFolder = {});

// The stopped restore that keeps the catalog from being written: the result of the last
// RecoverRestore of this catalog in this process where its settle failed (kFailed); outcome
// kNothing otherwise (no journal, one settled, or one left alone for now).
VLMIMG_API RecoveryResult UnsettledRestoreOf(const std::string& catalog);

// What the last settle of the catalog in this process that kept things beside (a restore made over
// a stopped one, finished as the catalog opened) kept, and what of it it could not reach, in kept
// and unreachable; forgotten once taken, so that it is said once.
VLMIMG_API RecoveryResult TakeKeptBeside(const std::string& catalog);

// A stopped restore of the catalog that a new restore takes over (RestoreJournal::stopped): what
// settling it came to, and where it stays, its journal's bytes, read whole, with the journal held
// locked by `lock` (the descriptor the new restore's first journal version replaces: pass it as
// WriteRestoreJournal's lock). No bytes: nothing is left to take over, or `found` says what stops a
// new restore (a restore that runs holds the journal; a file at its name that is no journal of
// this catalog's; one that cannot be read).
struct StoppedRestore {
  RecoveryResult found;
  std::string bytes;
  int lock = -1;
};
VLMIMG_API StoppedRestore TakeOverStoppedRestore(const std::string& catalog, const std::string& coversFolder);

// Whether the file at `path` (not followed) belongs to another user than this process's, root
// aside: nothing of a restore's is made over it or read from it.
VLMIMG_API bool AnotherUsersFile(const std::string& path);

}  // namespace vlmimg
