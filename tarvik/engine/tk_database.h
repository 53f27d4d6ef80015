#pragma once
// CTKDatabase: the one object through which a client reaches one catalog file.
//
// COM clients see `ICatalogDatabase` and `ICatalogDiscs`; the catalog views and the album list
// inside Tarvik call the class methods below on an object of their own (one per thread). Slots 3
// to 13 of `ICatalogDatabase` and both `ICatalogDiscs` operations refuse calls from any thread
// but the creating one; the class methods and the other slots do not check.
//
// The catalog file is open only inside LockStorage/UnlockStorage (nested; held through a
// StorageLock inside the engine, BeginBatch/EndBatch expose the pair to clients), under the
// process- and user-wide mutex "Tarvik_lock_mutex". Changes made inside one outermost lock are
// committed together when it ends.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/record_bucket.h"
#include "engine/record_host.h"
#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"
#include "plat/storage/storage.h"
#include "tarvik/catalog_database_interfaces.h"

namespace tarvik {

class CArtistDictionary;
class CCatalogRecord;
class CRecordFieldsView;
class CTKDatabase;
class CFieldIndex;
class IgnoredWordSet;
struct IndexContext;
class CThumbnailCache;
class CRecentList;

// One entry of the root stream's change log, newest first.
struct ChangeLogEntry {
  std::uint32_t id = 0;        // 0xFFFFFFFF: an artist-dictionary save
  std::uint32_t sequence = 0;  // the change sequence this change produced
  std::uint32_t deleted = 0;   // 1 deleted, 0 saved
  std::uint32_t reserved = 0;
};

inline constexpr std::uint32_t kRootMagic = 0x19199975;
inline constexpr std::uint32_t kRootVersion = 0x00010000;
inline constexpr std::size_t kMaxChangeLog = 32;
inline constexpr char kCatalogMutexName[] = "Tarvik_lock_mutex";

// Called for every record that is not hidden; the record lives only for the call.
using EnumRecordsCallback = void (*)(CCatalogRecord* record, std::uint32_t id, void* user);

// A record as WalkRecordsInSlices hands it on: its id and its fields looked at in its bytes, the
// record object made from those bytes only when asked for. Valid during the call only.
class CWalkedRecord {
 public:
  std::uint32_t Id() const { return id_; }
  // The fields in place; null when only the record object can read these bytes.
  CRecordFieldsView* Fields() { return viewed_ ? view_ : nullptr; }
  // The record object, made on the first call; damaged bytes raise the archive's errors, and the
  // walk counts the record as damaged.
  CCatalogRecord* Record();

 private:
  friend class CTKDatabase;
  CTKDatabase* db_ = nullptr;
  std::uint32_t id_ = 0;
  std::uint32_t flags_ = 0;
  std::span<const std::uint8_t> bytes_;
  CRecordFieldsView* view_ = nullptr;
  bool viewed_ = false;
  bool loaded_ = false;
  plat::ComPtr<CCatalogRecord>* record_ = nullptr;  // the walk's record object, reused while unshared
};
using WalkRecordsCallback = void (*)(CWalkedRecord& record, void* user);

class CTKDatabase final : public plat::ComObject<CTKDatabase, ICatalogDatabase, ICatalogDiscs>,
                          public IRecordHost {
 public:
  // The object belongs to the calling thread; `module` (optional) stays locked while it lives.
  explicit CTKDatabase(plat::ServerModule* module = nullptr);

  // Both IUnknown and IRecordHost reach the one reference count.
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // ---- ICatalogDatabase ----
  HRESULT Create(const plat::WCHAR* path) override;
  HRESULT Open(const plat::WCHAR* path, plat::BOOL readOnly) override;
  HRESULT Close() override;
  HRESULT GetRecord(int kind, plat::DWORD id, plat::DWORD reserved, ICatalogRecord** record) override;
  HRESULT CreateRecord(int kind, plat::DWORD id, ICatalogRecord** record) override;
  HRESULT DeleteRecord(int kind, plat::DWORD id) override;
  HRESULT BeginBatch() override;
  HRESULT EndBatch() override;
  HRESULT ListIds(int kind, plat::BOOL includeHidden, plat::DWORD capacity, plat::DWORD* ids,
                  plat::DWORD* count) override;
  HRESULT GetDistinctValues(int kind, plat::DWORD fieldCount, const plat::DWORD* flags, const plat::DWORD* codes,
                            int reserved, int* counts, plat::VARIANT** values, plat::DWORD*** idLists,
                            IEnumAbortCallback* abort) override;
  HRESULT GetInfo(int infoKind, plat::DWORD bufferSize, void* buffer, plat::DWORD* length) override;
  HRESULT FindArtist(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags, plat::DWORD* artistId,
                     ICatalogRecord** record) override;
  HRESULT GetArtistNames(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags, plat::DWORD* count,
                         ArtistNameOut** names) override;
  HRESULT SetArtistNames(plat::DWORD code, plat::BOOL force, plat::DWORD artistId, plat::DWORD count,
                         const ArtistNameIn* names, plat::LONG* results) override;
  HRESULT RemoveArtistName(plat::DWORD code, const plat::WCHAR* name, plat::DWORD reserved) override;
  HRESULT GetIgnoredWords(int which, plat::DWORD* count, plat::BSTR** words) override;
  HRESULT SetIgnoredWords(plat::DWORD count, const plat::WCHAR* const* words) override;
  HRESULT CompareW(const plat::WCHAR* a, const plat::WCHAR* b, plat::DWORD flags, int* result) override;
  HRESULT CompareA(const char* a, const char* b, plat::DWORD flags, int* result) override;
  HRESULT GetSortInitial(const plat::VARIANT* value, plat::WCHAR* initial) override;
  HRESULT EnumArtistNames(plat::DWORD code, plat::DWORD mask, plat::DWORD* count, plat::BSTR** names) override;
  HRESULT IsReadOnly(plat::BOOL* readOnly) override;
  HRESULT GetVolumeSet(plat::DWORD discId, plat::DWORD* count, plat::DWORD** ids) override;

  // ---- ICatalogDiscs ----
  HRESULT ListDiscIds(plat::DWORD* ids, plat::DWORD* count) override;
  HRESULT GetDiscValues(plat::DWORD discId, ICatalogRecordValues** values) override;

  // ---- IRecordHost (what records ask of their database) ----
  HRESULT SaveRecord(int kind, std::uint32_t id, CCatalogRecord* record) override;
  HRESULT SetPicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t flags,
                     const std::uint8_t* bytes, std::uint32_t size) override;
  HRESULT GetPicture(int kind, std::uint32_t id, const std::string& name, std::uint8_t** bytes,
                     std::uint32_t* size, std::uint32_t flags) override;
  HRESULT DeletePicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t flags) override;
  const char* GetSyncLogin() override;
  // The dictionary's sort name of `name`, or its article sort form when the dictionary does not
  // know it (or there is none); false when neither gives one.
  bool LookupArtistSortName(const std::string& name, bool bringUpToDate, std::string* sortName) override;

  // ---- The catalog file (class methods) ----
  HRESULT Create(const std::string& path);
  HRESULT Open(const std::string& path, bool readOnly, bool keepOpen);
  HRESULT Close(bool saveRecent);
  HRESULT LockStorage(const std::string& path, bool readOnly, bool allowReadOnlyFallback);
  // Drops one level; the last writes the root stream when the sequence moved, commits and closes
  // the file. The answer tells whether that final write and commit succeeded.
  HRESULT UnlockStorage();
  // Notes a write of the lock held now that failed (and answers hr): none of the lock's changes
  // reach the file, so the catalog keeps its state from before the lock, and the outermost unlock
  // answers the failure.
  // A write that a lock reading only refused changed nothing: it is not noted.
  HRESULT WriteFailed(HRESULT hr);
  // The same for a write whose caller answers its own code `site` for the storage code `cause`:
  // the thread's error object (plat/com/error_info.h) names the cause beside the code, here and
  // when the outermost unlock answers the failure again.
  HRESULT WriteFailed(HRESULT site, HRESULT cause);
  // What a write of the lock held now answered: a success is committed by the outermost unlock,
  // a failure fails the lock (WriteFailed). Answers hr.
  HRESULT NoteWrite(HRESULT hr);
  // The outermost unlock's step when a write of its lock failed (see WriteFailed): neither the file
  // nor this object's memory keeps anything of the lock.
  void AbandonLock();
  void LogChange(std::uint32_t id, bool deleted);
  HRESULT GetSettingsRecord(ICatalogRecord** record);
  void ResetSyncLogin();

  // ---- Records ----
  HRESULT LoadRecord(std::uint32_t id, ICatalogRecord** record);
  // For long-lived readers (a list's loader, a page worker): reads the records of `ids` in order,
  // taking the catalog lock for one slice of time at a time and dropping it in between, so that
  // other processes never wait longer than a slice. Nothing else needs holding between calls: an
  // unchanged file is reopened from the tables kept at its last opening, and the object keeps its
  // bucket directories, record places and record ids for as long as the file is unchanged.
  // `visit` gets each id with its record (null when it did not load) and the load's result, and
  // answers false to stop (then S_FALSE). Inside an outer lock (a batch) nothing is dropped.
  using RecordVisitor = std::function<bool(std::uint32_t id, ICatalogRecord* record, HRESULT result)>;
  HRESULT ReadRecords(std::span<const std::uint32_t> ids, const RecordVisitor& visit, int sliceMs = 50);
  HRESULT NewRecord(std::uint32_t id, ICatalogRecord** record);
  HRESULT DeleteRecord(std::uint32_t id);
  HRESULT ListIds(int kind, bool includeHidden, std::uint32_t capacity, std::uint32_t* ids, std::uint32_t* total);
  // Every id in one walk, however many there are (the capacity form walks again when its list was
  // too short).
  HRESULT ListIds(int kind, bool includeHidden, std::vector<std::uint32_t>* ids);
  HRESULT EnumRecords(EnumRecordsCallback callback, void* user);
  // EnumRecords for long-lived readers: the catalog lock is held for one slice of time at a time
  // and let go in between (as ReadRecords does), so other processes wait at most a slice. Each
  // bucket is read whole under the lock. A record saved or deleted by another process while the
  // lock was let go may be missed or handed on twice; the caller reads what it misses alone.
  // Inside an outer lock nothing is let go.
  HRESULT EnumRecordsInSlices(EnumRecordsCallback callback, void* user, int sliceMs = 50);
  // The same walk for readers of a few fields of every record: each record's fields are looked at
  // in its bytes, and the record object is made only for the records the caller asks it of.
  HRESULT WalkRecordsInSlices(WalkRecordsCallback callback, void* user, int sliceMs = 50);
  // A seam for tests of readers that let writers in, for the sliced reads of the calling thread
  // only (ReadRecords, EnumRecordsInSlices, WalkRecordsInSlices): while `endSlice` is set it alone
  // says where a slice ends, asked with the lock held wherever a slice may end (the clock is not
  // looked at); `between` runs once a slice has let go of the lock, nothing of the catalog held,
  // before the next slice takes it. Empty hooks: slices keep to their time.
  struct SliceHooks {
    std::function<bool()> endSlice;
    std::function<void()> between;
  };
  static void SetSliceHooksForTesting(SliceHooks hooks);

  // ---- Artist dictionary ----
  // Brings the loaded dictionary up to date with the catalog: loads it, reloads it when another
  // object saved a newer one, rebuilds it from the records when the stream is missing. A damaged
  // stream leaves the object without a dictionary.
  void EnsureArtistDictionary();
  // The loaded dictionary, or null.
  CArtistDictionary* ArtistDictionary() const;
  // A random artist id (low byte 100) that names no existing record.
  std::uint32_t NewArtistId();
  // Raises the root header's dictionary generation when the storage is next unlocked.
  void MarkArtistDictionaryChanged();

  // ---- Thumbnail caches (owned; at most one per size) ----
  CThumbnailCache* AcquireThumbnailCache(int size);
  void ReleaseThumbnailCache(CThumbnailCache* cache);
  void InvalidateThumbnails(std::uint32_t id);
  void PurgeThumbnailCaches();

  // ---- Covers folder ----
  void DeriveCoversFolder();
  const std::string& CoversFolder() const;
  // The file of a picture stored in the covers folder.
  std::string CoverFilePath(std::uint32_t id, const std::string& name) const;

  // ---- Recently viewed records (one list per catalog path in the process) ----
  CRecentList* GetRecentList();
  HRESULT LoadRecent();
  HRESULT SaveRecent();
  void TouchRecent(std::uint32_t id);
  int GetRecentIds(std::uint32_t* ids, int capacity);
  void RemoveRecent(std::uint32_t id);

  // ---- Volume sets ----
  // The ids of the album's multi-disc set in disc order (CoTaskMem); every record put into
  // `records` (optional) carries one reference for the caller.
  HRESULT GetVolumeSet(std::uint32_t discId, std::uint32_t* count, std::uint32_t** ids,
                       std::map<std::uint32_t, ICatalogRecord*>* records);

  // ---- State, for the engine's other parts and for tests ----
  const std::string& Path() const;
  bool IsOpen() const;
  // Whether the catalog can be written now: false when it was opened for reading only, or when the
  // lock held now (or else the last one) found the file refusing writes.
  bool ReadOnlyFlag() const;
  // Opened for reading only: no lock tries writing. A file that refused writing is tried again at
  // every outermost lock.
  bool OpenedReadOnly() const;
  // Whether a write must be refused before its lock is taken: opened for reading only, or inside
  // a lock that fell back to reading.
  bool WritesRefused() const;
  int LockLevel() const;
  std::uint32_t ChangeSequence() const;
  std::uint32_t DictionaryGeneration() const;
  const std::vector<ChangeLogEntry>& ChangeLog() const;
  // The open compound file and its `cd_data` storage; null unless locked.
  plat::IStorage* RootStorage() const;
  plat::IStorage* DataStorage() const;

  struct Impl;

 protected:
  ~CTKDatabase() override;

 private:
  bool OnCreatingThread() const;
  // Drops every level of the storage lock at once (a batch a client forgot).
  void DropStorageLock();
  // Makes the catalog mutex unless the object holds it already; false when that failed.
  bool OpenCatalogMutex();
  HRESULT ReadRootHeader();
  // Ends the pictures' part of the outermost lock, whose result so far is `lockResult`: when it
  // succeeded the cover files the lock wrote take their names and those it removed go; when it
  // failed, what it wrote is deleted and every cover file stays as it was. Thumbnails of every
  // record whose pictures the lock changed are dropped either way. Answers the lock's result, or
  // the failure of putting a file in place or removing one (kPictureFileFailed, its cause in the
  // thread's error object).
  HRESULT SettleCoverFiles(HRESULT lockResult);
  // A cover file for the current lock (see SettleCoverFiles): written beside its name now, put in
  // place when the lock commits. kPictureKeptInRecord when the covers folder cannot exist.
  HRESULT StageCoverFile(std::uint32_t id, const std::string& name, const std::uint8_t* bytes, std::uint32_t size);
  // A cover file the current lock removes when it commits. A folder that refuses the change fails
  // the lock now, as it fails a file written (kPictureFileFailed with its cause).
  HRESULT StageCoverRemoval(std::uint32_t id, const std::string& name);
  // The cover file as this object sees it: inside a lock, with what the lock wrote or removed.
  bool ReadOwnCoverFile(std::uint32_t id, const std::string& name, std::uint8_t** bytes, std::uint32_t* size,
                        bool* folderMissing = nullptr);
  HRESULT WriteRootStream();
  void ReleaseFile();
  HRESULT CommitIfNeeded();
  HRESULT ReadBucket(std::uint32_t id, bool forWrite, plat::IStream** stream, std::vector<std::uint8_t>* bytes);
  // A record read through the places kept for its bucket: S_FALSE when they do not tell.
  HRESULT LoadPlacedRecord(plat::IStream* stream, std::uint32_t id, ICatalogRecord** out);
  void RememberPlaces(std::uint32_t id, std::span<const std::uint8_t> bytes, std::uint64_t streamSize,
                      std::vector<std::pair<std::size_t, std::size_t>> places);
  HRESULT SaveBucketRecord(std::uint32_t id, CCatalogRecord* record);
  // Inside an outer lock: the save goes into the pending bucket, written when the lock ends.
  HRESULT SaveBucketRecordDeferred(std::uint32_t id, CCatalogRecord* record);
  // Writes every pending bucket to its stream; the first failure is answered after trying all.
  HRESULT FlushPendingBuckets();
  HRESULT SaveSettingsRecord(CCatalogRecord* record);
  HRESULT RemoveFromBucket(std::uint32_t id);
  // Calls `visit` for every directory entry of every bucket, with the record's bytes when
  // `readRecords` is set. A bucket that cannot be read is passed over and its code kept in
  // *damage, so that one damaged bucket hides no other one. `afterElement` (optional) is called
  // after each element of `cd_data` in enumeration order, bucket or not; when it answers false
  // the walk ends there, reads no further bucket and returns S_FALSE.
  using BucketVisitor = std::function<void(const RecordDirEntry&, std::span<const std::uint8_t>, bool intact)>;
  HRESULT WalkBuckets(bool readRecords, const BucketVisitor& visit, HRESULT* damage,
                      const std::function<bool()>& afterElement = nullptr);
  // The sliced walk of EnumRecordsInSlices: `visit` gets every record that is not hidden and whose
  // slot is intact; what it raises counts the record as damaged.
  using SlotVisitor = std::function<void(const RecordDirEntry&, std::span<const std::uint8_t>)>;
  HRESULT WalkSlotsInSlices(const SlotVisitor& visit, int sliceMs);
  // The calling thread's slice hooks (see SetSliceHooksForTesting).
  static const SliceHooks& ThreadSliceHooks();
  HRESULT CopyInfoText(const std::string& text, plat::DWORD bufferSize, void* buffer, plat::DWORD* length);
  HRESULT AlbumKindNames(plat::DWORD bufferSize, void* buffer, plat::DWORD* length);
  HRESULT ArtistDictionaryTime(plat::DWORD bufferSize, void* buffer, plat::DWORD* length);
  void CollectSetCandidates(const std::vector<std::string>& artists, std::vector<std::uint32_t>* ids);

 public:
  // ---- Field indexes (field_index_query.cpp); all but the drop run under the storage lock ----
  // The ignored words the indexes are ordered by (one set per build).
  std::shared_ptr<const IgnoredWordSet> IndexWords();
  // True when the stored index is usable; *out (optional) receives it, checked in full.
  bool OpenFieldIndex(std::uint32_t code, std::uint32_t flags, std::unique_ptr<CFieldIndex>* out);
  // Rebuilds the indexes in one pass over the records and writes them to `targets` (optional,
  // per index) or to their streams; `built` (optional) receives them. S_FALSE for no index.
  HRESULT BuildFieldIndexes(const std::uint32_t* codes, std::size_t count, const std::uint32_t* flags,
                            plat::IStream* const* targets, IEnumAbortCallback* abort,
                            std::vector<std::unique_ptr<CFieldIndex>>* built);
  // Destroys every "index-" stream (they are ordered by a word list that changed).
  HRESULT DropFieldIndexStreams();
  HRESULT EnsureTempIndexStorage();
  // The code of the last damaged bucket a rebuild passed over, S_OK when none.
  HRESULT LastIndexBuildDamage() const;
  // How many incremental updates differed from a rebuild (checked with VerifyIncrIndex on).
  int IncrementalIndexMismatches() const;
  // How many queries brought a stored index up to date from the change log.
  int IncrementalIndexUpdates() const;
  // How many bucket streams the walks over the records have read so far.
  std::uint64_t BucketsRead() const;
  // How many stored index streams this object has read and checked so far.
  std::uint64_t IndexStreamsRead() const;
  // The distinct-value query without the creating-thread check of its interface slot, for the
  // engine's own callers (volume sets, the artist dictionary) that may run on any thread. The
  // arguments and answers are those of GetDistinctValues with kind 2; kQueryRunning while a query of
  // this object runs.
  HRESULT QueryDistinctValues(plat::DWORD fieldCount, const plat::DWORD* flags, const plat::DWORD* codes, int* counts,
                              plat::VARIANT** values, plat::DWORD*** idLists, IEnumAbortCallback* abort);

 private:
  // FindArtist's work under its lock: the id (and, when wanted, the record) of a name.
  HRESULT FindArtistLocked(const plat::WCHAR* name, plat::DWORD flags, bool wantRecord, std::uint32_t* artistId,
                           plat::ComPtr<ICatalogRecord>* record);
  // Saves the loaded dictionary after a change; when that fails, the object keeps none.
  HRESULT SaveArtistDictionary();
  std::shared_ptr<const IgnoredWordSet> CollationWords();
  IndexContext MakeIndexContext();
  plat::IStorage* IndexStorage();
  HRESULT OpenIndexStream(std::uint32_t code, std::uint32_t flags, plat::IStream** stream);
  bool IndexIdsExist(const CFieldIndex& index);
  // A recent answer for (code, flags) that is still good for the catalog as it is now, or null.
  std::shared_ptr<const CFieldIndex> KeptAnswer(std::uint32_t code, std::uint32_t flags);
  // A copy of the answer kept for `sequence`, when it is still good apart from its sequence.
  std::unique_ptr<CFieldIndex> KeptAnswerAt(std::uint32_t code, std::uint32_t flags, std::uint32_t sequence);
  void KeepAnswer(std::uint32_t code, std::uint32_t flags, std::shared_ptr<const CFieldIndex> index);
  // The answer of a kept or stored index: this object's kept one, the one another object of the
  // process made for the same state of the same file, or the stored stream read and checked
  // (then offered to the other objects). Null when only a rebuild can answer.
  std::shared_ptr<const CFieldIndex> AnswerWithoutRebuild(std::uint32_t code, std::uint32_t flags);
  bool CanShareAnswers() const;
  // Record bytes and bucket places another object of the process read at the state of the file
  // this object sees, and this object's reads offered to the others (see record_store.cpp).
  bool TakeSharedRecord(std::uint32_t id, std::vector<std::uint8_t>* bytes, std::uint32_t* flags);
  void OfferRecord(std::uint32_t id, std::uint32_t flags, std::span<const std::uint8_t> bytes);
  bool TakeSharedPlaces(std::uint32_t key);
  void OfferPlaces(std::uint32_t key);
  std::shared_ptr<const CFieldIndex> SharedAnswer(std::uint32_t code, std::uint32_t flags);
  void PublishAnswer(std::uint32_t code, std::uint32_t flags, const std::shared_ptr<const CFieldIndex>& index);
  bool AdvanceKnownIds();
  // The record ids of the file as this object last left it, offered to the other objects of the
  // process; AdoptKnownIds takes them when the file is still in that state.
  void PublishKnownIds();
  bool AdoptKnownIds();
  // Takes this object's set back from the process before it changes, so that it need not be copied.
  void WithdrawKnownIds();
  bool FindLoggedChanges(std::uint32_t storedSequence, std::size_t* last);
  void ApplyLoggedChanges(std::uint32_t code, std::uint32_t flags, std::size_t last, CFieldIndex* index);
  bool MatchesRebuild(std::uint32_t code, std::uint32_t flags, const CFieldIndex& updated);
  HRESULT WriteIndexStream(std::uint32_t code, std::uint32_t flags, const CFieldIndex& index);
  plat::ComPtr<CCatalogRecord> LoadRecordFromBytes(std::uint32_t id, std::span<const std::uint8_t> bytes);
  HRESULT RunDistinctQuery(plat::DWORD n, const plat::DWORD* flags, const plat::DWORD* codes, int* counts,
                           plat::VARIANT** values, plat::DWORD*** idLists, IEnumAbortCallback* abort);
  HRESULT RebuildForQuery(std::vector<std::uint32_t>* codes, std::vector<std::uint32_t>* flags,
                          const std::vector<std::size_t>& requestOf, void* requests, IEnumAbortCallback* abort);
  // The index of (code, flags) as a distinct-value query would answer it now, without copying it
  // out; null while another query of this object runs or when it cannot be built.
  std::shared_ptr<const CFieldIndex> CurrentFieldIndex(std::uint32_t code, std::uint32_t flags);
  // When a lock that changed records commits: the indexes every list asks for first (Artist,
  // date added) are written for the new change sequence, so that the next query needs no walk
  // over the records. Runs with the lock still held and the saved buckets written.
  void KeepListIndexesCurrent();
  bool BringIndexForward(std::uint32_t code);

  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvik
