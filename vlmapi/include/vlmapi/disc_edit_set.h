#pragma once
// The edit set of the disc and track property sheet: what the sheet edits (one or more open album
// records, optionally a selection of tracks inside them) and the rules by which its pages read and
// write plain fields across them.
//
// Pages never write records directly for plain fields: they ask the set for the value of a field
// code and hand it the new value. The set decides what a page shows when the records or tracks
// disagree (the values-differ marker, string 5360, for texts; a value the caller names for
// integers), which records are really written, which become dirty, and which send a live rating
// report when the set commits.
//
// Modes: track mode while at least one track is selected, disc mode otherwise. A selection of
// exactly one TrackRef whose track is -1 is no selection. In disc mode the per-track field families
// (IsPerTrackTextField, IsPerTrackIntField) are read and written across every track 1..trackcount
// of every record; a record whose trackcount is outside 1..1024 has no tracks.
//
// With the catalog known (SetDatabase), the set edits copies of the records it was given, so the
// caller's record objects stay as they were whatever the sheet does; it notes every field written,
// and a commit reads each dirty record again from the catalog and writes only the fields whose
// value changed into it: what another program stored meanwhile in other fields stands, a field
// the sheet changed wins, and a field written back with the value it had is not written at all.
// Without the catalog the records are edited and saved in place.
//
// Commit saves the dirty records and reports its real outcome: FALSE when the catalog refused a
// save, a header write or the batch, or when a record was deleted by another program since the set
// was given it. A failed commit leaves every edit in the record objects, every dirty and rating
// flag and the modified flag as they were, so that the sheet can stay open and the user can try
// again; GetLastCommitError and GetLastCommitErrorText tell why. A commit after a successful one
// with nothing edited in between saves nothing.
//
// Texts cross as UTF-8. Comparisons of texts are exact (byte by byte) unless a function says
// otherwise. Read failures never surface: a field that is missing or does not convert reads as the
// caller's default, and a damaged record reads as its defaults.
//
// The set is abstract: a program that opens the sheet derives its own and decides there whether
// the sheet may move to a previous or next disc (navigation). The set belongs to the thread of its
// records' database and takes no lock.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "plat/com/com_ptr.h"
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/field_codes.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

class CArtistAliasUpdater;

// Field codes the edit set applies rules to (artist, title, category and the various-artists flag
// are in field_codes.h).
inline constexpr plat::DWORD kFieldComposer = 0x3C26E848;
inline constexpr plat::DWORD kFieldVariousComposers = 0x69863143;  // the tracks have their own composers
inline constexpr plat::DWORD kFieldFormat = 0xAB621BC9;
inline constexpr plat::DWORD kFieldRating = 0xC663B5A5;
inline constexpr plat::DWORD kFieldDateAdded = 0xC485DAE7;  // a time in seconds
inline constexpr plat::DWORD kFieldInCollection = 0x05D8B23D;
inline constexpr plat::DWORD kFieldClassicalLayout = 0x1F2520ED;
inline constexpr plat::DWORD kFieldDiscsInSet = 0x0F65FA47;
inline constexpr plat::DWORD kFieldTrackCount = 0x7B2C5C9E;

// The most tracks a record may have for the per-track rules; a larger trackcount counts as none.
inline constexpr int kMaxEditTracks = 1024;
// At most this many live rating reports leave per commit.
inline constexpr int kMaxRatingReportsPerCommit = 7;
// The values-differ marker.
inline constexpr plat::UINT IDS_VALUES_DIFFER = 5360;

// The message of a commit that found a record deleted by another program: "%1" the record id in
// hexadecimal, "%2" the album's title.
inline constexpr plat::UINT IDS_COMMIT_RECORD_DELETED = 7015;
// The message of any other failed commit: "%1" the catalog's reason (GetErrorText of the result).
inline constexpr plat::UINT IDS_COMMIT_FAILED = 7016;
// The message of a commit that stored the albums but not the artist sort names: "%1" the reason.
inline constexpr plat::UINT IDS_COMMIT_NAMES_FAILED = 7018;

// One selected track: an index into the set's records and a 0-based track index, -1 for the whole
// disc. Track n lives in the record at field index n + 1.
struct TrackRef {
  std::int32_t recordIndex = 0;
  std::int32_t track = -1;
};

// Whether a code is read and written across every track in disc mode.
VLMAPI_API bool IsPerTrackTextField(plat::DWORD code);
VLMAPI_API bool IsPerTrackIntField(plat::DWORD code);

// The record's ClassicalLayout when it is not -1; else the settings' named "init_layout" when
// settings are given and it is not -1; else 1 when the category is "classical" ignoring case.
VLMAPI_API int IsClassicalLayout(CSettingsRecord* settings, const CRecordRef* record);
// artist|composer|title|format of the record's disc level (default empty). Returns *out.
VLMAPI_API std::string& GetVolumeSetKey(std::string* out, const CRecordRef* record);
// TRUE when the local-time day of the month, month or year of the two times differ.
VLMAPI_API plat::BOOL IsDifferentDay(std::time_t a, std::time_t b);

class VLMAPI_API CDiscEditSet {
 public:
  // No records, no selection, no navigation. The deriving class sets navigation_ in its own
  // constructor when the sheet shall offer Previous and Next.
  CDiscEditSet();
  // Releases the set (Free).
  virtual ~CDiscEditSet();
  CDiscEditSet(const CDiscEditSet&) = delete;
  CDiscEditSet& operator=(const CDiscEditSet&) = delete;

  // Takes ownership of recordCount heap CRecordRef objects (null entries are allowed and read as
  // empty records) and copies the selection. Clears the dirty, rating and modified flags and the
  // last commit error; loads the marker text. A set that already held records must be freed
  // first (Init frees it when it was not).
  void Init(int recordCount, CRecordRef** records, int selectionCount, const TrackRef* selection);
  // Releases every record and deletes its CRecordRef; forgets the selection. Safe to call twice.
  void Free();

  // The catalog the records belong to (a reference is taken; null forgets it); given before any
  // edit. With it, the set edits copies and commits changed fields only (above), and it
  // notes which of its records the catalog holds now (at this call and at each later Init), and
  // Commit refuses to save a record that the catalog held then but no longer holds (deleted by
  // another program): it would come back from the dead otherwise. Without it, or for records
  // that were not stored yet, no such check is made.
  void SetDatabase(tarvik::ICatalogDatabase* database);
  tarvik::ICatalogDatabase* GetDatabase() const { return database_.Get(); }
  // TRUE when the catalog given to SetDatabase cannot be written (opened read-only, or found
  // read-only by the engine), so that the sheet can open read-only or say why it cannot save;
  // FALSE without a catalog.
  plat::BOOL IsCatalogReadOnly() const;

  // --- What is edited ---------------------------------------------------------------------------
  int GetRecordCount() const { return static_cast<int>(records_.size()); }
  // The record at an index (null outside the range); the set keeps owning it.
  CRecordRef* GetRecord(int index) const;
  int GetSelectionCount() const { return static_cast<int>(selection_.size()); }
  const TrackRef* GetSelection() const { return selection_.empty() ? nullptr : selection_.data(); }
  plat::BOOL IsTrackMode() const { return selection_.empty() ? plat::FALSE : plat::TRUE; }
  // The selected track index when exactly one track is selected, else -1.
  int GetSingleTrack() const;
  // Several records that form one set of discs: each has 2..256 discs in its set, all the same
  // number, and the same GetVolumeSetKey ignoring case.
  plat::BOOL IsVolumeSet() const;
  // The values-differ marker (string 5360), loaded by Init.
  const std::string& GetMarker() const { return marker_; }
  plat::BOOL HasNavigation() const { return navigation_; }

  // --- Reading and writing plain fields --------------------------------------------------------
  // The common value, or the marker text when the values differ. Returns *out.
  std::string& GetText(std::string* out, plat::DWORD code, const char* defaultText) const;
  // The common value, or differentValue when the values differ. ClassicalLayout in disc mode is
  // IsClassicalLayout of each record (with the settings, which may be null).
  int GetInt(plat::DWORD code, int defaultValue, int differentValue, CSettingsRecord* settings) const;
  // Null counts as the empty text; the marker text writes nothing where records or tracks differ.
  void SetText(plat::DWORD code, const char* text);
  // differentValue writes nothing where records or tracks differ.
  void SetInt(plat::DWORD code, int value, int differentValue);

  // --- Flags ------------------------------------------------------------------------------------
  plat::BOOL IsDirty(int index) const;
  // Pages that write a record directly (pictures) mark it so that Commit saves it.
  void SetDirty(int index);
  plat::BOOL IsAnyDirty() const;
  plat::BOOL IsRatingChanged(int index) const;
  plat::BOOL IsModified() const { return modified_; }
  void SetModified(plat::BOOL modified) { modified_ = modified; }

  // --- Commit -----------------------------------------------------------------------------------
  // OnBeforeCommit; then, in one batch of the catalog (one hold of its lock: the set's database,
  // else the updater's), saves every dirty record (a hidden record is made visible first) and
  // applies the updater's pending sort names (when given), so that the records, the pictures they
  // hold and the names are stored all together or none of them. On success it sends the live
  // rating reports (at most kMaxRatingReportsPerCommit, for the first rating-changed records in
  // record order) through the registered host application, shows the names the dictionary
  // refused, calls OnAfterCommit and clears the dirty, rating and modified flags. On failure (a
  // record that could not be saved, a batch that could not begin, or one whose end did not reach
  // the file, as when a write of a record or of a name failed) nothing is stored, nothing is sent,
  // every flag and every edit is kept, the updater keeps its names and knows them lost, and the
  // answer is FALSE; the next try stores it all. (As for every lock of the catalog, a flush that
  // fails after its commit's last write leaves the outcome in doubt: the file may hold all of
  // the commit, never a part of it.) A record found deleted by another program stops
  // the saves there; the records saved before it are stored. Names the catalog could not store
  // although the batch held (a failure that wrote nothing) fail the commit after the records were
  // stored: the records' flags are cleared, the updater keeps the names for the next commit, and
  // the message says so (IDS_COMMIT_NAMES_FAILED).
  plat::BOOL Commit(CSettingsRecord* settings, CArtistAliasUpdater* updater);
  // The same in a batch of `database` (the sheet's catalog); without one, as Commit.
  plat::BOOL CommitInBatch(tarvik::ICatalogDatabase* database, CSettingsRecord* settings,
                           CArtistAliasUpdater* updater);
  // S_OK after a successful commit (or none yet); else the result that failed it.
  plat::HRESULT GetLastCommitError() const { return lastError_; }
  // The index of the record whose save failed, -1 when the failure was not one record's.
  int GetLastCommitRecord() const { return lastErrorRecord_; }
  // A sentence for the user about the last failure (string 7015; 7018 when only the names were
  // not stored; else 7016; the last two with GetErrorText of its cause: what the failed call's
  // error object named, else the result); empty after success.
  std::string GetLastCommitErrorText() const;

  // --- The deriving program's hooks ------------------------------------------------------------
  virtual void OnBeforeCommit() = 0;
  virtual void OnAfterCommit() = 0;
  virtual plat::BOOL CanGoNext() = 0;
  virtual plat::BOOL CanGoPrev() = 0;
  // Called by the sheet after it committed; a set that moves frees and re-inits itself on the
  // other disc and answers TRUE.
  virtual plat::BOOL GoNext() = 0;
  virtual plat::BOOL GoPrev() = 0;

 protected:
  plat::BOOL navigation_ = plat::FALSE;

 private:
  // Helpers of the rules (disc_edit_set.cpp).
  template <class Visit>
  void ForEachTrack(Visit&& visit) const;
  void MarkDirty(int index);
  // A record saved by a commit: its index, and the record that reached the catalog when that is
  // not the set's own (the catalog's record with the set's changes written into it).
  struct SavedRecord {
    int index = 0;
    plat::ComPtr<tarvik::ICatalogRecord> stored;
  };
  plat::HRESULT CheckStillStored(int index) const;
  plat::HRESULT SaveRecord(int index);
  plat::HRESULT SaveOne(int index, plat::ComPtr<tarvik::ICatalogRecord>* stored);
  // SaveOne inside the batch it holds.
  plat::HRESULT SaveOneLocked(int index, plat::ComPtr<tarvik::ICatalogRecord>* stored);
  bool SaveDirtyRecords(std::vector<SavedRecord>* saved);
  void KeepSaved(const std::vector<SavedRecord>& saved);
  void AdoptRecords();
  void BeginCommit();
  bool CommitAll(tarvik::ICatalogDatabase* database, CSettingsRecord* settings, CArtistAliasUpdater* updater);
  void NoteCommitFailure(plat::HRESULT hr, plat::HRESULT cause, int record);
  void MarkDirtyRecordsChanged();
  void SendRatingReports(CSettingsRecord* settings);
  void ClearFlags();
  void NoteStoredRecords();

  std::vector<std::unique_ptr<CRecordRef>> records_;
  std::vector<std::int32_t> dirty_;
  std::vector<std::int32_t> ratingChanged_;
  std::vector<bool> storedAtInit_;
  std::vector<TrackRef> selection_;
  plat::BOOL modified_ = plat::FALSE;
  std::string marker_;
  plat::ComPtr<tarvik::ICatalogDatabase> database_;
  plat::HRESULT lastError_ = plat::S_OK;
  plat::HRESULT lastCause_ = plat::S_OK;  // what lastError_'s error object named
  int lastErrorRecord_ = -1;
  bool namesOnlyFailed_ = false;  // the last commit stored its records but not the updater's names
};

}  // namespace vlmapi
