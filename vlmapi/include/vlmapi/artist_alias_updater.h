#pragma once
// The sort names chosen for display names while the disc sheet is open, and their way into the
// catalog's artist dictionary after the edit set has committed.
//
// A page records, for one place where it edits an artist name (a "slot": an integer the page
// chooses, such as one field of the general page or one track row), which sort name the user
// wants for a display name. Each slot claims at most one pairing at a time; the latest place to
// name a different sort name for a display name wins, and earlier claims lapse. Apply writes every
// pending pair: a hidden artist record with the two names when no artist owns the sort name, an
// added alias when one does. Pairs the dictionary refuses are reported together, once, in message
// 7014 (each line string 7013 with the display name and the sort name). A pair the catalog could
// not store (a full disk, a failing device) is no refusal: Apply goes on with the others and
// GetApplyFailure tells the caller, with the cause the catalog named, which says it as its own
// save's failure; the next Apply stores it. A caller that writes the pairs inside a batch of its
// own (the edit set's commit, with the albums) writes them with ApplyPairs, tells of refusals
// with ShowConflicts once the batch is stored, and says NoteLost when its commit fails: none of
// the pairs is stored then. Apply leaves the pending pairs in place; Clear empties
// them (the sheet clears after each move and when it ends).
//
// Names cross as UTF-8 and go to the dictionary as UTF-16. Display names compare exactly.
#include <map>
#include <string>
#include <vector>

#include "plat/com/com_ptr.h"
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"

namespace vlmapi {

// A refused pair: "%1" the display name, "%2" the sort name; the text ends with its own line end.
inline constexpr plat::UINT IDS_ALIAS_CONFLICT_LINE = 7013;
// All refused pairs: "%1" the collected lines.
inline constexpr plat::UINT IDS_ALIAS_CONFLICTS = 7014;

// Flags of a name in the artist dictionary.
inline constexpr plat::LONG kArtistNameSort = 1;
inline constexpr plat::LONG kArtistNameDisplay = 2;

class VLMAPI_API CArtistAliasUpdater {
 public:
  // Takes a reference on the database (null: every lookup answers empty and Apply does nothing).
  explicit CArtistAliasUpdater(tarvik::ICatalogDatabase* database);
  ~CArtistAliasUpdater();
  CArtistAliasUpdater(const CArtistAliasUpdater&) = delete;
  CArtistAliasUpdater& operator=(const CArtistAliasUpdater&) = delete;

  tarvik::ICatalogDatabase* GetDatabase() const { return database_.Get(); }

  // The pending sort name of the display name, else the dictionary's sort name of the artist that
  // owns it (the last name flagged as sort name), else the empty text. Returns *out.
  std::string& GetSortName(std::string* out, const char* displayName);
  // The slot now claims displayName -> sortName (an empty sort name is kept but never applied).
  void RecordSortName(const char* displayName, const char* sortName, int slot);
  // The first pairing that the slot claims loses it; a pairing nobody claims any more goes.
  void ForgetSlot(int slot);
  void Clear();

  // Writes every pending pair; when the dictionary refused any, one message box (OK) with
  // IDS_ALIAS_CONFLICTS. Returns the collected conflict lines (empty when none), so that callers
  // without a screen can tell.
  std::string Apply();
  // Writes every pending pair as Apply does, without a message: the refused pairs' lines.
  std::string ApplyPairs();
  // The message of refused pairs (IDS_ALIAS_CONFLICTS) when `conflicts` holds any.
  void ShowConflicts(const std::string& conflicts) const;
  // One pair; refusals are appended to *conflicts. Nothing happens when either name is empty.
  void ApplyPair(const char* displayName, const char* sortName, std::string* conflicts);
  // S_OK when the last Apply stored every pair it could (refused pairs are no failure); else the
  // first failure of the catalog, which left that pair for the next Apply.
  plat::HRESULT GetApplyFailure() const { return failure_; }
  // What the first failure's error object named underneath it (plat/com/error_info.h: a full disk,
  // a read-only file, a failing device); the failure itself when it named nothing; S_OK after
  // success.
  plat::HRESULT GetApplyFailureCause() const { return failureCause_; }
  // The commit that was to store the pairs failed (`hr`, because of `cause`), whether or not it got
  // as far as writing them: none of them is stored, whatever each write answered, and
  // GetApplyFailure answers `hr`.
  void NoteLost(plat::HRESULT hr, plat::HRESULT cause);

  // --- The pending pairs, for the sheet and the tests ---------------------------------------------
  int GetPendingCount() const { return static_cast<int>(pending_.size()); }
  // FALSE when nothing is pending for the display name; else its sort name and the slots that claim it.
  plat::BOOL GetPending(const char* displayName, std::string* sortName, std::vector<int>* claims) const;

 private:
  struct PendingSortName {
    std::vector<int> claims;  // the slots that claim the pairing
    std::string sortName;
  };

  void AddConflict(std::string* conflicts, const std::string& displayName, const std::string& sortName) const;
  void CreateHiddenArtist(const std::string& displayName, const std::string& sortName, std::string* conflicts);
  void AddAlias(const std::string& displayName, const std::string& sortName, plat::DWORD artistId,
                std::string* conflicts);
  // Keeps the first failure of the catalog since Apply began, with the cause its error object
  // names (taken right after the failed call, before another call can replace it).
  void NoteFailure(plat::HRESULT hr);

  plat::ComPtr<tarvik::ICatalogDatabase> database_;
  plat::HRESULT failure_ = plat::S_OK;
  plat::HRESULT failureCause_ = plat::S_OK;
  std::map<std::string, PendingSortName> pending_;
};

}  // namespace vlmapi
