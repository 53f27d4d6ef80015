#pragma once
// What the restore journal's sources share, private to the library: the names and bytes of a
// journal (restore_journal_format.cpp), its file steps and marks (restore_journal_files.cpp), the
// settle of a journal (restore_journal_settle.cpp) with its keep step (restore_journal_keep.cpp),
// and what a process says once (restore_journal.cpp). Each function is described where it is
// defined.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vlmimg/restore_journal.h"

namespace vlmimg::restore_detail {

using State = RestoreJournal::State;

// ---- Names (restore_journal_format.cpp) ---------------------------------------------------------

std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);
std::string WithoutFinalSlash(std::string path);
std::string Resolved(const std::string& path);
std::string LinkText(const std::string& path);
std::string NameHash(std::string_view name);
bool IsToken(const std::string& token);
void FillWorkingNames(RestoreJournal* j);
std::string JournalVersionPrefix(const std::string& journal, const std::string& token);
std::set<std::string> CoversFoldersOf(const std::string& catalog, const std::string& resolved,
                                      const std::string& coversFolder);

// ---- The journal's bytes (restore_journal_format.cpp) -------------------------------------------

const char* StateName(State state);
std::string PrintText(const ContentPrint& print);

// The record of what stopped restores left and the names it is kept under, written before anything
// of it moves: one entry for each catalog and covers folder, "<number>,<level>,<role>,<id>" (a folder
// the restore worked with through a link it no longer leads to: and ",<its path in hexadecimal>"),
// the entries joined by ';'. The level counts the stopped restores from the journal's own (0) down to
// the one it took over first; the role names the working name of that level's where the thing
// stands: "nc" its restored catalog, "oc" the old catalog's second name, "nf" and "of" its two
// covers working names, "wf" the folder it worked with (kept where it is, by a link). The id is what
// identifies it: a catalog's print, a folder's mark token ("-": none). Entries of one number are a
// pair: the catalog and its own covers folder. The paths are made from the level's fields, never
// taken from the record (but for "wf", which is only ever linked to, and only while it holds the
// restore's mark or has it beside it).
struct KeptEntry {
  unsigned number = 0;
  unsigned level = 0;
  std::string role;
  std::string id;
  // "wf": the folder; "nf", "of": the covers folder its working names are beside, as planned (a
  // folder renamed since may have been the one that told where that was)
  std::string path;
  bool Catalog() const { return role == "nc" || role == "oc"; }
};

inline constexpr unsigned kMostKeptNumber = 1000000;

bool ParseKeptEntries(const std::string& text, std::vector<KeptEntry>* out);
std::string KeptText(const std::vector<KeptEntry>& entries);

std::vector<std::string> Levels(const std::string& bytes);
std::string Serialize(const RestoreJournal& j);

enum class Parsed { kWhole, kCutShort, kForeign };

// The journal's fields as written: the catalog's and the covers folder's names as stored.
struct StoredJournal {
  RestoreJournal j;
  std::string catalogName;
  std::string covers;  // a name beside the catalog, or an absolute path, or empty
};

Parsed Parse(const std::string& bytes, StoredJournal* out);

// ---- File steps, marks and kept names (restore_journal_files.cpp) -------------------------------

int WriteAllTo(int fd, const std::string& bytes);
int SyncFolder(const std::string& folder);
int Rename(const std::string& from, const std::string& to);
int TakeFreeName(const std::string& from, const std::string& to);
int Exchange(const std::string& incoming, const std::string& target, const std::string& spare);
bool OwnedBy(const struct stat& sb, long owner);

std::string MarkBytes(const std::string& token);
bool IsMarkFile(const std::string& path);

// What stands at a name where a covers folder may be.
enum class Folder {
  kAbsent,
  kMarked,    // a folder holding the restore's mark: the new covers folder
  kUnmarked,  // a folder without it: the old covers folder, where the journal put it
  kOther,     // anything else: nobody's to move
  kForeign,   // at a working name, another user's: not the restore's, never touched or counted
};

// `owner`: at a working name, whose a folder without the mark may be (the old covers folder's
// owner); for the covers folder itself, which is the user's whoever owns it, kAnyOwner.
inline constexpr long kAnyOwner = -2;

Folder Look(const std::string& path, const std::string& mark, long owner = kAnyOwner);
int RemoveNonFolder(const std::string& path, long owner);
int RemoveTree(const std::string& path, const std::string& last);

// Removes the restore's mark from the covers folder. A write-protected folder (it has the mode of
// the folder it replaced) is writable for its owner for that moment only; `unprotecting` is called
// first, to note in the journal that it is, so that a stop in that moment is put right by the next
// settle (ProtectAgain), and by no other.
template <typename Note>
int RemoveMark(const std::string& folder, const std::string& mark, Note unprotecting) {
  const std::string path = Join(folder, mark);
  if (!IsMarkFile(path)) return 0;  // none, or a file of the user's that has a mark's name
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  if (errno != EACCES) return errno;
  struct stat sb{};
  if (::lstat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != ::geteuid() || (sb.st_mode & S_IWUSR))
    return EACCES;
  if (const int e = unprotecting()) return e;
  if (::chmod(folder.c_str(), (sb.st_mode & 07777) | S_IWUSR) != 0) return errno;
  const int error = ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  (void)::chmod(folder.c_str(), sb.st_mode & 07777);
  return error;
}

void ProtectAgain(const std::string& folder, unsigned mode);
int RemoveFile(const std::string& path);
int SyncFolders(const RestoreJournal& j);
int SweepJournalVersions(const std::string& journal, const std::string& prefix, bool anyToken);
int RemoveJournal(const std::string& journal, const std::string& token);

// A catalog's kept name and its covers folder's, for one number (KeptNamesOf).
struct KeptNames {
  std::string catalog, covers;
};
KeptNames KeptNamesOf(const std::string& catalog, unsigned n);
std::string KeptBesideItself(const std::string& from, const std::string& coversName, unsigned n);
std::string LinkTextTo(const std::string& target, const std::string& linkFolder);
bool HoldsTheMark(const RestoreJournal& j, const std::string& folder);
bool FindWorkedFolder(RestoreJournal* j);

// ---- The journal's writes and what a process says once (restore_journal.cpp) --------------------

// Replaces the journal with `bytes` through a version of the token's, which the caller's lock moves
// to (where one is given). 0 or the errno.
int ReplaceJournalBytes(const std::string& journal, const std::string& token, const std::string& bytes, int* lock);

// Whether this process has not said yet what keeps `journal` for `reason`.
bool FirstTime(const std::string& journal, std::string_view reason);

// ---- Settling (restore_journal_settle.cpp; FinishStopped in restore_journal_keep.cpp) -----------

// One settle of a journal: the journal as found, and what the settle has come to and says by now.
struct Settler {
  const RestoreJournal& j;
  std::string journal;
  int* lock;
  // A journal found on disk, not this process's own restore: the file at the catalog's name is
  // never removed, whatever the journal says of it.
  bool recovering;
  SettleResult result;
  std::string mark = RestoreMarkName(j.token);
  // Whether the covers folder's owner has a write permission a settle gave it for a moment, as the
  // journal says (and as it was last written).
  bool unprotected = j.unprotected;
  bool writtenUnprotected = j.unprotected;
  // The journal of a stopped restore that a new one took over, settled inside the new one's: it
  // writes no journal and removes none (the journal at the name is the new restore's).
  bool superseded = false;
  // Marked done: which side won.
  bool restoredSide = j.restored;
  // The side names chosen for what a stopped restore left (RestoreJournal::kept).
  std::string kept = j.kept;
  // The stopped restore's journal was put back at the journal's name: its own settle comes next.
  bool stoppedBack = false;

  RestoreJournal Now(State state) const;
  long OwnerAt(const std::string* path) const;
  int WorkingPrint(const std::string* path, ContentPrint* print) const;
  bool CoversReachable() const;
  void Unreachable();
  int Fail(int error, const std::string& blocking);
  bool WorkingNameTaken(bool committed) const;
  void SweepPrepared();
  int Finish(bool made);
  void ClearLeftovers();
  int WriteUnprotected();

  // What stopped restores left that a made one keeps beside (Keeping): working names a settle of
  // this journal leaves where they are, as they are kept next.
  std::set<std::string> protect = {};
  bool Protected(const std::string& path) const { return protect.count(path) != 0; }

  bool FinishStopped();

  enum class Side { kOld, kNew, kChanged };

  Side CatalogSide(bool* newWaiting);
  bool OldCatalogKept();
  std::string Where(Folder kind);
  std::string FreeWorkingName();
  int CoversTo(const std::string& from);
  int Forward(Side side, bool newWaiting);
  int Backward(Side side);
  void CannotTell(const char* why);
  void Settle();
};

}  // namespace vlmimg::restore_detail
