#pragma once
// The collection document: every album and the artists they name, written from an open catalog in
// the collection service's vocabulary (root "Collection").
//
// CCollectionXmlWriter groups the album records of a multi-volume set into one album, makes sure
// every album has an online id (16 hex digits), writes the albums section by section and then the
// artists and, when asked, the lookup lists. Which albums go into which section, which deletions
// are listed, whether covers go out and where a document is split are decided by virtual hooks:
// the base class writes every album into one section "All"; the synchronisation writers
// (sync_writers.h) override them.
//
// Records that cannot be opened are skipped; the writer counts them (UnreadableRecords) so that a
// caller never treats "not seen" as "gone". The catalog is read inside one batch.
//
// A writer belongs to the thread of its database object.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/com_ptr.h"
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/field_codes.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/xml_writer.h"

namespace vlmapi {

// Album record fields the grouping reads.
inline constexpr plat::DWORD kAlbumTitleCode = 0x062B99E2;
inline constexpr plat::DWORD kAlbumArtistCode = 0x9FEFA437;
inline constexpr plat::DWORD kAlbumComposerCode = 0x3C26E848;
inline constexpr plat::DWORD kAlbumFormatCode = 0xAB621BC9;
inline constexpr plat::DWORD kSetSizeCode = 0x0F65FA47;
inline constexpr plat::DWORD kNumberInSetCode = 0x2E15AA53;
inline constexpr plat::DWORD kModifiedCode = 0x7EFE5974;
inline constexpr plat::DWORD kDateAddedCode = 0xC485DAE7;
inline constexpr plat::DWORD kTrackTimeCode = 0x002FDCEF;
inline constexpr plat::DWORD kCodePageIndexCode = 0x1F31A28A;

// An online id held in place: 16 hexadecimal digits (a longer text keeps its first 16), or none.
// A run keeps one per album, so it lives in the album's item instead of on the heap.
class OnlineIdText {
 public:
  OnlineIdText() = default;
  OnlineIdText& operator=(std::string_view id) {
    const std::size_t n = id.size() < kDigits ? id.size() : kDigits;
    std::memcpy(text_, id.data(), n);
    text_[n] = '\0';
    return *this;
  }
  bool empty() const { return text_[0] == '\0'; }
  const char* c_str() const { return text_; }
  std::string str() const { return text_; }
  void clear() { text_[0] = '\0'; }
  bool operator==(const OnlineIdText& other) const { return std::strcmp(text_, other.text_) == 0; }

 private:
  static constexpr std::size_t kDigits = 16;
  char text_[kDigits + 1] = {};
};

// One album record met by a run.
struct AlbumSyncItem {
  plat::DWORD setKey = 0;   // hash of artist|composer|title|format|set size
  int recordIndex = 0;      // position in the run's id list
  plat::DWORD recordId = 0;
  int volume = 1;           // number in set, 1..set size
  int setSize = 1;
  OnlineIdText onlineId;    // empty: none
  plat::DWORD modified = 0;
  plat::DWORD lastPlayed = 0;
  plat::DWORD ratingDate = 0;  // 0 while the album is unrated
  int flags = 0;               // kItemFlagHook | kItemFlagNewId
};
// Bit 0: what GetRecordFlags answered; bit 1: the album got its online id in this run.
inline constexpr int kItemFlagHook = 1;
inline constexpr int kItemFlagNewId = 2;

// The online ids a run gave to albums, in the order given, as a record id and the id. A first
// synchronisation gives one to every album and holds them until the caller's commit, so each is
// kept as its 16 digits' number beside the record id (twelve bytes; the few ids with lower-case
// digits keep where those are aside), and a filter of the ids' bits answers most questions of
// "given already?" without a search.
class VLMAPI_API GivenOnlineIds {
 public:
  // `id` is well formed (IsWellFormedOnlineId): 16 hexadecimal digits.
  void Add(plat::DWORD recordId, const OnlineIdText& id);
  // Sizes the filter for about `count` ids.
  void Reserve(std::size_t count);
  bool Contains(std::string_view id) const;
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  plat::DWORD RecordId(std::size_t i) const { return rows_[i].recordId; }
  OnlineIdText Id(std::size_t i) const;
  void clear();

 private:
  struct Row {
    plat::DWORD recordId;
    std::uint32_t high;
    std::uint32_t low;
  };
  std::uint16_t LowerCaseOf(std::size_t row) const;
  std::deque<Row> rows_;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> lowerCase_;  // row, one bit per lower-case digit
  std::vector<std::uint64_t> filter_;
};

// Called with the user value; answering 0 cancels the run.
using CollectionProgressCallback = int (*)(int userValue);

class VLMAPI_API CCollectionXmlWriter : public CXmlWriter {
 public:
  // Writes the declaration into `output` when there is one. The database gets a reference of the
  // writer's; `settings` (may be null) is the caller's and must outlive the writer.
  CCollectionXmlWriter(XmlOutput* output, plat::UINT codePage, tarvik::ICatalogDatabase* database,
                       CSettingsRecord* settings);
  ~CCollectionXmlWriter() override;

  // One run over the catalog. 0 when the callback cancelled (what was written stays written),
  // 1 otherwise; RunResult tells whether the run could list the catalog at all.
  int WriteCollectionXml(CollectionProgressCallback callback, int userValue);

  // ---- Hooks, with what this class does ----
  // "All" for 0, null after.
  virtual const char* GetSectionName(int index);
  // TRUE: every album goes into every section. *coverOnly is left alone.
  virtual plat::BOOL SelectAlbum(int section, AlbumSyncItem* first, int count, plat::BOOL* coverOnly);
  virtual plat::BOOL WantLookupLists();
  virtual CSettingsRecord* GetSettings();
  // Writes the "Deleted" section, when the writer has one; TRUE when something was written.
  virtual plat::BOOL WriteDeletedSection();
  virtual int GetRecordFlags(const CRecordRef& record);
  // A group's volume lost its own id to the first volume's; TRUE when the writer noted it.
  virtual plat::BOOL OnOnlineIdDropped(const char* id);
  virtual plat::BOOL IsChunkFull();
  virtual void StartNewChunk();
  virtual plat::BOOL ForceCoverUpload();
  virtual plat::BOOL WantCoverImages();
  // TRUE when the cover's JPEG bytes are to be written into *outFile.
  virtual plat::BOOL AddCover(const CRecordRef& record, const char* onlineId, const char* hash,
                              std::string* outFile);
  virtual plat::BOOL IsCoverCandidate(const CRecordRef& record, const char* onlineId);
  // The cover file that AddCover named could not be written: it leaves the upload list and goes.
  // The album is then written without its cover's hash, so the service never expects it.
  virtual void WithdrawCover(const std::string& file);
  // Puts an online id into an album record. Here at once (field and Save); writers whose document
  // has yet to reach the service hold the write until it has (GivenIds keeps every id a run gave).
  virtual void StoreOnlineId(plat::DWORD recordId, const std::string& onlineId);

  // ---- After a run ----
  // S_OK, or the failure that kept the run from writing albums: the listing's, or E_FAIL when no
  // new online id could be made (the random source failed); ids already given stay given.
  plat::HRESULT RunResult() const { return runResult_; }
  plat::BOOL SomethingWritten() const { return somethingWritten_; }
  int AlbumsSeen() const { return albumsSeen_; }
  int AlbumsWritten() const { return albumsWritten_; }
  // Album records listed by the catalog that could not be opened in either pass.
  int UnreadableRecords() const { return unreadable_; }
  int CoverCheck() const { return coverCheck_; }
  // The ids the last run gave (each also handed to StoreOnlineId), in the order given.
  const GivenOnlineIds& GivenIds() const { return given_; }
  void SetCoverCheck(int value) { coverCheck_ = value; }

  // ---- For the album writer ----
  tarvik::ICatalogDatabase* Database() const { return database_.Get(); }
  // A name (in the current XML code page) for the Artists section.
  void AddArtistName(const std::string& name);
  const std::set<std::string>& ArtistNames() const { return artistNames_; }
  std::map<plat::DWORD, std::string>& HoistedValues() { return hoisted_; }
  std::string& AlbumRoot() { return albumRoot_; }
  // The code page a record's texts are read in: its character-set row, else the writer's own.
  plat::UINT RecordCodePage(const CRecordRef& record) const;

 protected:
  // A failure that keeps the run from starting (S_OK here); the run then writes nothing.
  virtual plat::HRESULT ReadyToRun();
  // The run is over (also after a cancel or a failure); writers with files close them here.
  virtual void OnRunEnd() {}
  void SetSomethingWritten() { somethingWritten_ = 1; }
  // A failure found once the run was over (a document's last bytes not written): RunResult
  // answers it unless the run had failed already.
  void FailRun(plat::HRESULT result) {
    if (plat::SUCCEEDED(runResult_)) runResult_ = result;
  }
  void CountUnreadable() { ++unreadable_; }
  void ForgetGivenIds() { given_.clear(); }

 private:
  // What a run holds between its readings of the catalog (collection_serializer.cpp).
  struct RunState;
  struct GroupCursor;
  int Run(CollectionProgressCallback callback, int userValue);
  bool ReadSortRows(CollectionProgressCallback callback, int userValue);
  void FormGroups();
  void AssignOnlineIds();
  OnlineIdText GroupOnlineId(std::size_t begin, std::size_t end, GroupCursor& cursor, bool* newId) const;
  std::vector<CRecordRef> OpenGroup(std::size_t begin, std::size_t end, const OnlineIdText& onlineId, bool newId,
                                    std::vector<AlbumSyncItem>* items);
  void OpenCollection();
  void CloseCollection();
  void CollectNamesOfUnselected(const std::vector<CRecordRef>& volumes);
  void WriteArtists();
  void WriteLookupLists();

  plat::ComPtr<tarvik::ICatalogDatabase> database_;
  CSettingsRecord* settings_;
  std::set<std::string> artistNames_;
  std::map<plat::DWORD, std::string> hoisted_;
  std::string albumRoot_;
  std::unique_ptr<RunState> run_;
  GivenOnlineIds given_;
  // The open scopes of the collection document, innermost last, so a chunk change can close them.
  std::unique_ptr<XmlElement> collectionElement_;
  std::unique_ptr<CXmlElementScope> collectionScope_;
  std::unique_ptr<CXmlElementScope> albumsScope_;
  std::unique_ptr<CXmlElementScope> sectionScope_;
  plat::BOOL somethingWritten_ = 0;
  int coverCheck_ = -1;
  int sectionIndex_ = 0;
  int albumsSeen_ = 0;
  int albumsWritten_ = 0;
  int unreadable_ = 0;
  plat::HRESULT runResult_ = plat::S_OK;
};

// Opens album record `id` of the writer's catalog; an empty reference when it cannot be opened.
VLMAPI_API CRecordRef OpenAlbumRecord(tarvik::ICatalogDatabase* database, plat::DWORD id);

}  // namespace vlmapi
