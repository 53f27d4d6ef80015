#pragma once
// What a catalog restore that stops part way leaves behind, and the one way to settle it.
//
// A restore replaces a catalog file and, with it, the covers of its covers folder. Each of the two
// is replaced in one step (the new file renamed over the catalog's name, the new folder exchanged
// with the old one), but they are two steps, and a process can be killed, or a machine lose power,
// before or between them. So a restore works through a journal beside the catalog:
//   1. it writes the journal, naming every working file and folder it will make, before it makes
//      any of them (PlanRestore, WriteRestoreJournal);
//   2. it builds the new catalog and the complete new covers folder under those names, keeps a
//      second name of the old catalog, and brings all of it to the disk;
//   3. it rewrites the journal with the commit mark and the identities (device and inode) that
//      tell afterwards which of the steps happened;
//   4. it makes the steps, removes what is left of the working files and, last, the journal
//      (SettleRestore).
// Whoever takes the catalog lock next and finds a journal settles it (RecoverRestore): without the
// commit mark the working files go (the old catalog and covers were never touched); with it, the
// steps not made yet are made; marked for rolling back, the steps made are undone. At every moment
// the catalog's name holds the old catalog or the restored one, whole, and once the journal is
// settled the covers folder holds the covers that go with it.
//
// Every function here expects its caller to hold the catalog lock ("Tarvik_lock_mutex"): under it
// no other process works on these files.
#include <cstdint>
#include <string>

#include "vlmimg/export.h"

namespace vlmimg {

// A file or folder as the file system knows it, whatever name it has at the moment.
struct FileIdentity {
  bool present = false;  // false: nothing was at the name
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what the name itself is (a link is not followed). 0 (with a not-present identity
// when nothing is there), or the errno of the look-up.
VLMIMG_API int IdentityOf(const std::string& path, FileIdentity* id);

struct RestoreJournal {
  enum class State {
    kPrepared,     // the working files may exist; nothing of the catalog's or the covers' changed
    kCommitted,    // the working files are complete and on the disk: the restore is to be finished
    kRollingBack,  // what was put in place is to be put back
  };
  State state = State::kPrepared;
  std::string catalog;     // the catalog's path, absolute
  std::string newCatalog;  // beside the catalog: the restored catalog until it takes the name...
  std::string oldCatalog;  // ...and a second name of the old one (a hard link, or a copy)
  std::string covers;      // the covers folder, absolute, without a final '/'; empty: not touched
  std::string newCovers;   // beside the covers folder: the complete new folder until it takes the
                           // name, and the old folder after the two were exchanged...
  std::string oldCovers;   // ...or the old folder's place where the file system cannot exchange them
  // Known from the commit mark on. Not present: there was none (no old catalog or covers folder;
  // for newCoversId, a restore that leaves the covers folder as it is).
  FileIdentity newCatalogId;
  FileIdentity oldCatalogId;      // the catalog at the commit
  FileIdentity oldCatalogKeptId;  // the file at oldCatalog (the same as oldCatalogId for a link)
  FileIdentity newCoversId;
  FileIdentity oldCoversId;  // the covers folder at the commit
};

// Where the journal of a catalog's restore is: a hidden file beside the catalog whose name depends
// on the catalog's file name only, so that every path to the catalog finds it.
VLMIMG_API std::string RestoreJournalPath(const std::string& catalog);

// The working names of one restore of `catalog` with its covers folder (empty: the covers are not
// touched), hidden beside each and made unique by `token` (a few random characters). The paths
// are made absolute: whoever settles the journal may run in another folder.
VLMIMG_API RestoreJournal PlanRestore(const std::string& catalog, const std::string& coversFolder,
                                      const std::string& token);

// Writes the journal whole and to the disk, its folder synced too. The first write (kPrepared)
// makes the file and fails with EEXIST when one is there; later ones replace it through a working
// file, so that it is always one version or the other. 0 or the errno.
VLMIMG_API int WriteRestoreJournal(const RestoreJournal& journal);

// Finishes, undoes or sweeps away the journal's restore, as its state says; then its working files
// and the journal go. 0 when it is settled. On failure the journal stays, and the files are in a
// state from which the next attempt settles it.
VLMIMG_API int SettleRestore(const RestoreJournal& journal);

enum class RestoreRecovery {
  kNothing,    // no journal: no restore of this catalog stopped part way
  kSettled,    // a journal was found and settled
  kLeftAlone,  // a journal was found, but its folders cannot be written: nothing was changed
  kFailed,     // settling it failed; the journal stays for the next attempt
};
// Settles what a restore of this catalog left when it stopped part way. Costs one failed open
// when there is no journal. With `error`, the errno behind kLeftAlone and kFailed.
VLMIMG_API RestoreRecovery RecoverRestore(const std::string& catalog, int* error = nullptr);

}  // namespace vlmimg
