#pragma once
// Reading and writing a catalog's settings and album records by name.
//
// CSettingsRecord stands over the settings record of an open database (record kind 1, id 0);
// CDiscRecord over one album record (kind 2) by its record id. Both open their record at the
// first typed operation, keep it open across any number of operations and commit it at Close;
// after Close they may be used again and reopen it. A commit that fails is answered to the caller,
// and what the accessor noted stays with it until a later commit stores it (see Commit). A record that cannot be opened (or, for an
// album, neither opened nor created) ends in CFatalDatabaseException, after one message box per
// process (RaiseDatabaseError).
//
// Names: a setting is addressed by section and key, joined as "section\key" and hashed whole
// with HashFieldName; a "named" value is hashed as given ("ReadyToImportMci", "PlayList"); a
// field is addressed by its code and index (0 = the record level, n = track n). Section-and-key
// and named operations always use index 0. A joined name longer than kMaxSettingNameLength is
// refused: the read answers the default, the write changes nothing; both log the reason on
// vlm.api.
//
// Texts cross as UTF-8 (the suite's "ANSI" text) and are stored as UTF-16 by the record.
//
// Reads never throw for a missing value: a missing field, a failed read or a value that does not
// convert gives the caller's default. The integer and text setters do not report their outcome;
// the byte and VARIANT setters return the record's HRESULT.
//
// An accessor belongs to the thread that created its database object and takes no lock.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/com_ptr.h"
#include "plat/com/error_info.h"
#include "plat/com/oleauto.h"
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"

namespace vlmapi {

// The code of a field name or of a joined setting name: h = h * 33 + c over the bytes taken as
// signed 8-bit values (0x80..0xFF count as c - 256), from 0, wrapping at 32 bits. The empty name
// gives 0; "Artist" gives 0x9FEFA437, the code of the engine's field tables.
constexpr plat::DWORD HashFieldName(std::string_view name) noexcept {
  std::uint32_t h = 0;
  for (char c : name) h = h * 33u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  return h;
}
// Null hashes as the empty name.
constexpr plat::DWORD HashFieldName(const char* name) noexcept {
  return name ? HashFieldName(std::string_view(name)) : 0;
}

// The longest joined "section\key" name (the joining buffer holds 1024 bytes with its terminator).
inline constexpr std::size_t kMaxSettingNameLength = 1023;

// Record kinds of the catalog.
inline constexpr int kSettingsRecordKind = 1;
inline constexpr int kAlbumRecordKind = 2;

// Thrown when a record that an accessor needs cannot be opened or created. Hosts catch it by
// reference (the player closes its main window); it carries no data beyond its what() text.
class VLMAPI_API CFatalDatabaseException : public std::runtime_error {
 public:
  CFatalDatabaseException();
  ~CFatalDatabaseException() override;
};

// The fatal error of an accessor: the first time in the process, a message box (string 5585
// with the database's path, or 5584 with the path and the record id when the id is not 0; string
// 5191 stands for the path when there is no database or it names none); every time, throws
// CFatalDatabaseException. The first-time flag is process-wide and never cleared.
[[noreturn]] VLMAPI_API void RaiseDatabaseError(tarvik::ICatalogDatabase* database, plat::DWORD recordId);
// Tests only: sets the first-time flag and returns what it was, so a test that met a fatal error
// hands the next test of its process the flag as it found it.
VLMAPI_API bool SetDatabaseErrorShownForTesting(bool shown);

class CRecordJournal;

// Another program (the catalog program, a sheet or a player in another process) may save the
// settings while an accessor holds them open, so a writable accessor notes every setting written
// into its record (the byte and VARIANT setters and writes through the record GetRecord hands
// out as well), and a save reads the settings again and writes only the settings whose value
// changed into them: another program's settings stand, a setting both changed takes the value
// written here. A save with nothing changed writes nothing. After the save the accessor goes on
// from the settings as they are stored then, so its reads see the other program's values too.
class VLMAPI_API CSettingsRecord {
 public:
  // Takes a reference on the database (which may be null: the first record access then fails
  // fatally); opens nothing. A read-only accessor still writes into the open record but never
  // saves it.
  CSettingsRecord(tarvik::ICatalogDatabase* database, plat::BOOL readOnly);
  // Close (with this class's commit step, also for a derived accessor), then the database
  // reference is released.
  virtual ~CSettingsRecord();
  CSettingsRecord(const CSettingsRecord&) = delete;
  CSettingsRecord& operator=(const CSettingsRecord&) = delete;

  // Commit, then the record is released unless the save failed; the next access opens it again.
  // A save that failed keeps the record and every change noted in it, so that the next Commit or
  // Close (the player's next idle pass, the sheet's next OK, the end of the program) stores them
  // once the cause is gone. Answers what Commit answered.
  plat::HRESULT Close();
  // Unless read-only: OnBeforeCommit, then what was changed is written into the record as the
  // catalog holds it now, the re-read and the write inside one batch of the catalog (one hold of
  // its lock), and the accessor goes on from the record as it is stored then. S_OK when it was
  // saved; S_FALSE when there was nothing to save (none open, read-only, nothing changed); else the
  // failure (a catalog that may not be written, a full disk...), and nothing of it was saved: every
  // change noted stays for the next commit. Inside a batch its caller holds open, the save reaches
  // the file only when that batch ends: use CCommitBatch there, which keeps the notes until then.
  // A failure leaves its cause as the thread's error object (plat::TakeErrorCause), as Close does.
  plat::HRESULT Commit();
  // Releases the open record without saving it, when another writer has saved a newer one; the
  // next access opens it again. Nothing happens when none is open.
  void Discard();

  // Where the accessor's writes stand now. A window that writes its values into an accessor others
  // go on using (the player's) takes a mark before it writes; when its commit fails, RollBackTo
  // takes its own writes back out again, so that a Cancel leaves nothing of them behind.
  struct WriteMark {
    bool open = false;
    std::uint64_t epoch = 0;
    std::shared_ptr<const void> notes;
  };
  WriteMark Mark() const;
  // Every write since `mark` is taken back out of the open record and of what the next commit
  // stores: the accessor reads and stores what it held at the mark, notes kept from earlier
  // failed commits included. Nothing is taken back once a commit stored the writes (or the record
  // was released) since the mark.
  void RollBackTo(const WriteMark& mark);

  // The database; with addRef TRUE the caller receives one more reference and releases it.
  tarvik::ICatalogDatabase* GetDatabase(plat::BOOL addRef) const;
  // The record, opened first (so it may throw CFatalDatabaseException); with addRef TRUE the
  // caller receives one more reference and releases it. For a writable accessor it is the noting
  // record in front of the catalog's, so that what the caller writes into it is saved as a change.
  tarvik::ICatalogRecord* GetRecord(plat::BOOL addRef);

  // By section and key.
  int GetSettingInt(const char* section, const char* key, int defaultValue);
  void SetSettingInt(const char* section, const char* key, int value);
  // A null default gives an empty text. Returns *out.
  std::string& GetSettingString(std::string* out, const char* section, const char* key, const char* defaultText);
  void SetSettingString(const char* section, const char* key, const char* text);
  // A length of 0 or less leaves the stored value alone and answers E_INVALIDARG.
  plat::HRESULT SetSettingBinary(const char* section, const char* key, int length, const void* bytes);
  // *length and *bytes receive the value of a byte field: *bytes is a malloc'd copy that the
  // caller frees with free(), or null when the value is empty, missing or not bytes (*length 0).
  // S_OK, or E_OUTOFMEMORY (with 0 and null) when the copy cannot be allocated.
  plat::HRESULT GetSettingBinary(const char* section, const char* key, plat::UINT* length, void** bytes);

  // By whole name.
  int GetNamedInt(const char* name, int defaultValue);
  void SetNamedInt(const char* name, int value);
  std::string& GetNamedString(std::string* out, const char* name, const char* defaultText);
  void SetNamedString(const char* name, const char* text);
  // As GetSettingBinary and SetSettingBinary.
  plat::HRESULT GetNamedBinary(const char* name, plat::UINT* length, void** bytes);
  plat::HRESULT SetNamedBinary(const char* name, int length, const void* bytes);

  // By field code and index.
  int GetFieldInt(plat::DWORD code, int index, int defaultValue);
  void SetFieldInt(plat::DWORD code, int index, int value);
  std::string& GetFieldString(std::string* out, plat::DWORD code, int index, const char* defaultText);
  void SetFieldString(plat::DWORD code, int index, const char* text);
  // The caller keeps (and clears) its value.
  plat::HRESULT SetFieldVariant(plat::DWORD code, int index, const plat::VARIANT* value);

  // Makes sure that the record is open, or throws CFatalDatabaseException.
  virtual void OpenRecord();
  // Called by Close before Save; nothing here.
  virtual void OnBeforeCommit();
  // Marks an album record to be shown in lists at its next Close; nothing here.
  virtual void MakeVisible();

  plat::BOOL IsReadOnly() const { return readOnly_; }
  // Whether a record is open now (no opening).
  bool HasOpenRecord() const { return static_cast<bool>(record_); }
  // Whether the open record holds a change that no commit has stored yet (no opening).
  bool HasUnsavedChanges() const;
  // How many writes into the accessor's records (through GetRecord's record as well) gave a field
  // another value, since the accessor was made. An owner that keeps what a failed commit left
  // sees from it whether something new was noted since.
  std::uint64_t ChangesNoted() const { return *changesNoted_; }

 protected:
  friend class CCommitBatch;
  // One save's outcome, from its write to the step after its batch ended.
  struct SaveStep {
    // The record saved, which the accessor goes on from once it is stored; null when nothing was
    // read again.
    plat::ComPtr<tarvik::ICatalogRecord> stored;
    // The open record itself was saved: once stored, its notes are spent.
    bool spent = false;
  };
  // SaveOpenRecord inside a batch of its own, which nests into a batch the caller holds. Nothing
  // leaves it; a failure is logged and answered.
  plat::HRESULT SaveInBatch(SaveStep* step);
  // The save step of Commit, after OnBeforeCommit: the settings changed here are written into the
  // settings as the catalog holds them now (see the class comment). Notes nothing as saved yet.
  virtual plat::HRESULT SaveOpenRecord(SaveStep* step);
  // After the batch of the save ended: with `stored`, the accessor goes on from what it saved;
  // without, it keeps every note (and what else it knew before the save) for the next commit.
  virtual void FinishSave(const SaveStep& step, bool stored);
  // Puts the journal in front of the record just opened, unless read-only.
  void JournalOpenRecord();
  // The journal in front of the open record; null when none is open or it is not journaled.
  CRecordJournal* Journal() const;

  plat::ComPtr<tarvik::ICatalogDatabase> database_;
  plat::ComPtr<tarvik::ICatalogRecord> record_;
  plat::BOOL readOnly_;
  // Owned through record_, which it stands in front of while the record is open.
  CRecordJournal* journal_ = nullptr;
  // Counts the records released and the saves stored: a mark of another count is spent.
  std::uint64_t epoch_ = 0;
  // Shared with every journal the accessor puts in front of its record.
  std::shared_ptr<std::uint64_t> changesNoted_ = std::make_shared<std::uint64_t>(0);

 private:
  // The code of "section\key"; false (after logging) when the joined name is too long.
  static bool SettingCode(const char* section, const char* key, plat::DWORD* code);
};

// One album record by id. The record is created at its first access when the catalog does not
// have it; a record this accessor created is saved hidden at Close unless MakeVisible was called,
// and a record it found existing is saved visible at Close once MakeVisible was called.
//
// Another program may save the same album while the accessor holds it open, so a writable
// accessor notes every field written into its record, and a commit reads the album again and
// writes only the fields whose value changed into it: another program's fields stand, a field
// written here wins. After the commit the accessor goes on from the album as it was saved. An
// album deleted by another program since it was read is not brought back with what it held: the
// fields changed here go into a new blank record, hidden as a record made here is; with nothing
// changed, nothing is made. A record this accessor made that another program stored meanwhile
// counts as found: the fields changed here go into the other program's album, and its
// visibility changes only by MakeVisible.
//
// The visibility step runs only in Close and Commit: an accessor destroyed with its record still
// open saves its changes without the step, so owners that need the step call Close before
// destroying it.

class VLMAPI_API CDiscRecord : public CSettingsRecord {
 public:
  CDiscRecord(tarvik::ICatalogDatabase* database, plat::DWORD recordId, plat::BOOL readOnly);
  ~CDiscRecord() override;

  plat::DWORD GetId() const { return recordId_; }
  // Whether the open record was created by this accessor (decided again at each opening).
  plat::BOOL WasCreatedHere() const { return createdHere_; }

  void OpenRecord() override;
  void OnBeforeCommit() override;
  // Sets the mark for good: it is never cleared.
  void MakeVisible() override;

 protected:
  plat::HRESULT SaveOpenRecord(SaveStep* step) override;
  void FinishSave(const SaveStep& step, bool stored) override;

 private:
  // The changes carried into the album as the catalog holds it (see the class comment).
  plat::HRESULT SaveChanges(bool visibilityStep, SaveStep* step);
  void ApplyVisibility(tarvik::ICatalogRecord* record);

  plat::DWORD recordId_;
  plat::BOOL createdHere_ = plat::FALSE;
  plat::BOOL keepVisible_ = plat::FALSE;
  // A record made here that a commit of this accessor has stored since it was opened.
  bool storedHere_ = false;
  // What the two were when the save under way began: a save that is not stored puts them back.
  plat::BOOL createdBefore_ = plat::FALSE;
  bool storedBefore_ = false;
  // Off only for the destructor's save, which has no visibility step.
  bool visibilityStep_ = true;
};

// Several accessors of one catalog committed inside one batch of it (BeginBatch at construction,
// EndBatch at Finish or destruction): one write of the catalog's header and one hold of its lock
// for them all. Since the batch's writes reach the file only at its end, an accessor goes on from
// what it saved only when the end succeeded; when it failed, every accessor committed here keeps
// what it noted, as after a failed Commit. The accessors must outlive Finish.
class VLMAPI_API CCommitBatch {
 public:
  explicit CCommitBatch(tarvik::ICatalogDatabase* database);
  ~CCommitBatch();
  CCommitBatch(const CCommitBatch&) = delete;
  CCommitBatch& operator=(const CCommitBatch&) = delete;

  // The accessor's commit step inside the batch: S_FALSE when it has nothing open or is
  // read-only; else the save's own result (a batch that did not begin fails every commit).
  plat::HRESULT Commit(CSettingsRecord* accessor);
  // Ends the batch once and settles every accessor committed in it. S_OK when every commit and the
  // batch's end succeeded; else the first failure, whose cause is the thread's error object.
  plat::HRESULT Finish();

 private:
  struct Entry {
    CSettingsRecord* accessor;
    CSettingsRecord::SaveStep step;
    plat::HRESULT hr;
  };
  tarvik::ICatalogDatabase* database_;
  plat::HRESULT begun_ = plat::S_OK;
  plat::HRESULT result_ = plat::S_OK;
  plat::ComPtr<plat::IErrorInfo> resultCause_;  // the error object of result_'s failure
  bool finished_ = false;
  std::vector<Entry> entries_;
};

// A reference to one record that is already open, for single-field reads and writes that fall
// back to the caller's default. No lazy opening and no exceptions: an empty reference reads the
// defaults and writes nothing.
struct VLMAPI_API CRecordRef {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  plat::DWORD id = 0;

  // As CSettingsRecord::GetFieldString. Returns *out.
  std::string& GetText(std::string* out, plat::DWORD code, int index, const char* defaultText) const;
  // As CSettingsRecord::GetFieldInt.
  int GetInt(plat::DWORD code, int index, int defaultValue) const;
  // As CSettingsRecord::SetFieldInt.
  void SetInt(plat::DWORD code, int index, int value) const;
  // As CSettingsRecord::SetFieldString.
  void SetText(plat::DWORD code, int index, const char* text) const;
};

}  // namespace vlmapi
