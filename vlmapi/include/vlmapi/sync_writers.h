#pragma once
// The collection documents of a synchronisation: the albums the service lacks or holds in an older
// state, the ids it is to delete, the artists, and the covers to upload, written as a series of
// complete documents ("chunks") of bounded size.
//
// CFullSyncWriter compares the catalog with the service's album list; CChangesSyncWriter works from
// the catalog and the sync state alone. Both write their chunk and cover files into a private
// folder (mode 0700) that they make inside the caller's temporary folder; the files themselves are
// created 0600 under unique names beginning "vlm". The caller owns every listed file after the run
// (DeleteSyncFiles removes them and the folder).
//
// Nothing goes into the catalog while the documents are written. The online ids a run hands out
// stay pending until the caller has delivered every chunk and calls CommitOnlineIds; a failed
// delivery leaves the catalog exactly as it was, and the sync state (which the caller saves only
// after a delivery) with it, so the next run sends the same albums again.
//
// Chunk size: the host's profile, section "Zephra", "UploadChunkSize" in kilobytes (default 64,
// kept within 20..200, anything else counts as 64); "ForceCoverUpload" (default 0) sends stored
// covers even when a store's cover could be named instead.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/types.h"
#include "vlmapi/collection_serializer.h"
#include "vlmapi/export.h"
#include "vlmapi/service_requests.h"
#include "vlmapi/sync_state.h"
#include "vlmapi/xml_writer.h"

namespace vlmapi {

inline constexpr char kUploadChunkSizeValue[] = "UploadChunkSize";
inline constexpr char kForceCoverUploadValue[] = "ForceCoverUpload";
inline constexpr int kDefaultChunkKb = 64;
inline constexpr int kMinChunkKb = 20;
inline constexpr int kMaxChunkKb = 200;

// A cover file to upload and the online id of its album.
struct SyncCoverFile {
  std::string path;
  std::string onlineId;
};
using SyncCoverList = std::vector<SyncCoverFile>;

// The chunk size the profile value stands for.
VLMAPI_API int ChunkSizeFromProfile(plat::UINT kilobytes);

class VLMAPI_API CSyncXmlWriter : public CCollectionXmlWriter {
 public:
  // Opens the first chunk. A folder or file that cannot be created makes the run fail with that
  // error (RunResult) and write nothing; the files already listed stay listed.
  CSyncXmlWriter(const std::string& tempFolder, std::vector<std::string>* fileList, SyncCoverList* coverList,
                 plat::UINT codePage, tarvik::ICatalogDatabase* database);
  ~CSyncXmlWriter() override;

  const char* GetSectionName(int index) override;
  plat::BOOL WantLookupLists() override { return 1; }
  CSettingsRecord* GetSettings() override { return nullptr; }
  plat::BOOL IsChunkFull() override;
  void StartNewChunk() override;
  plat::BOOL ForceCoverUpload() override { return forceCoverUpload_; }
  plat::BOOL WantCoverImages() override { return 1; }
  plat::BOOL AddCover(const CRecordRef& record, const char* onlineId, const char* hash, std::string* outFile) override;
  plat::BOOL IsCoverCandidate(const CRecordRef&, const char*) override { return 1; }
  void WithdrawCover(const std::string& file) override;
  // Held until CommitOnlineIds (the ids the run gave, GivenIds).
  void StoreOnlineId(plat::DWORD, const std::string&) override {}

  virtual plat::BOOL NeedsCoverUpload(const CRecordRef& record, const char* onlineId, const char* hash) = 0;
  virtual plat::BOOL ArtistsChanged() = 0;

  // Writes the online ids of the last run into their albums, inside one batch. S_OK, or the first
  // failure (the other albums are still written). The pending list is emptied either way.
  plat::HRESULT CommitOnlineIds();
  const GivenOnlineIds& PendingOnlineIds() const { return GivenIds(); }

  int ChunkSizeKb() const { return chunkKb_; }
  // The private folder the files go into (empty when it could not be made).
  const std::string& FilesFolder() const { return folder_; }

 protected:
  plat::HRESULT ReadyToRun() override { return openError_; }
  // The last chunk is complete: it is closed, so the caller can send it while the writer lives on
  // until the commit. Bytes of it that could not be written fail the run.
  void OnRunEnd() override;

 private:
  // Closes the chunk: false (and the error number in *error) when the bytes still buffered could
  // not be written or the file not closed.
  bool CloseChunk(int* error = nullptr);
  std::string NewFile();
  // A new empty file (0600) in the private folder, open for writing: its descriptor.
  int NewOpenFile(std::string* path);

  std::string folder_;
  std::vector<std::string>* fileList_;
  SyncCoverList* coverList_;
  plat::BOOL forceCoverUpload_ = 0;
  int chunkKb_ = kDefaultChunkKb;
  std::unique_ptr<char[]> chunkBuffer_;  // the open chunk's stream buffer; outlives every chunk
  std::FILE* chunk_ = nullptr;
  std::unique_ptr<XmlFileOutput> output_;
  plat::HRESULT openError_ = plat::S_OK;
};

class VLMAPI_API CFullSyncWriter : public CSyncXmlWriter {
 public:
  // `serverList` (may be null) is the caller's and is sorted here by id; the run marks the albums
  // it finds in the catalog as seen.
  CFullSyncWriter(const std::string& tempFolder, std::vector<std::string>* fileList, SyncCoverList* coverList,
                  plat::UINT codePage, tarvik::ICatalogDatabase* database, ServerAlbumList* serverList);

  plat::BOOL WantLookupLists() override { return 0; }
  plat::BOOL SelectAlbum(int section, AlbumSyncItem* first, int count, plat::BOOL* coverOnly) override;
  // The service's albums the run did not find, each as a deletion; nothing at all when any album
  // record could not be read, since an unread album is not a deleted one.
  plat::BOOL WriteDeletedSection() override;
  plat::BOOL NeedsCoverUpload(const CRecordRef& record, const char* onlineId, const char* hash) override;
  plat::BOOL ArtistsChanged() override { return 1; }

 private:
  ServerAlbumEntry* Find(const char* onlineId);
  ServerAlbumList* list_;
};

class VLMAPI_API CChangesSyncWriter : public CSyncXmlWriter {
 public:
  // `state` is the caller's and must outlive the writer; the run adds dropped ids to its deleted
  // ids and removes the ids of albums it finds again.
  CChangesSyncWriter(const std::string& tempFolder, std::vector<std::string>* fileList, SyncCoverList* coverList,
                     plat::UINT codePage, tarvik::ICatalogDatabase* database, ServiceSyncState* state);

  plat::BOOL WantLookupLists() override { return 0; }
  plat::BOOL SelectAlbum(int section, AlbumSyncItem* first, int count, plat::BOOL* coverOnly) override;
  plat::BOOL WriteDeletedSection() override;
  int GetRecordFlags(const CRecordRef& record) override;
  plat::BOOL OnOnlineIdDropped(const char* id) override;
  plat::BOOL NeedsCoverUpload(const CRecordRef& record, const char* onlineId, const char* hash) override;
  plat::BOOL ArtistsChanged() override;

 private:
  bool StampIsToken(const CRecordRef& record, plat::DWORD code) const;
  ServiceSyncState* state_;
};

// Removes the listed chunk and cover files and then their folders when nothing else is left in
// them. Files already gone are no error.
VLMAPI_API void DeleteSyncFiles(const std::vector<std::string>& fileList, const SyncCoverList& coverList);

}  // namespace vlmapi
