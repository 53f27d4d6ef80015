/*
 * Writes a catalogue synchronisation as XML split into chunk files and collects the cover files
 * that go with it. CSyncXmlWriter makes a folder, opens a chunk in it and gives the base writer an
 * output to fill; the two derived writers decide which albums go in. CFullSyncWriter compares
 * albums with the server's list, CChangesSyncWriter goes by record flags, stamps and the
 * ServiceSyncState. In both, section 0 holds additions and section 1 updates, and the deleted
 * section must come after them because it depends on what the selections marked or removed.
 * DeleteSyncFiles clears the files and folders away.
 */
#include "vlmapi/sync_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "appservices/api_log.h"
#include "plat/com/hresult.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/service_host.h"

namespace vlmapi {
namespace {

constexpr char kFilePrefix[] = "vlm";
constexpr std::size_t kChunkBufferBytes = 64 * 1024;

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The sort and the search in CFullSyncWriter must share this byte order; with two different rules
// lower_bound would miss entries.
int CompareIds(const char* a, const char* b) { return std::strcmp(a, b); }

void WriteDeletedIds(CXmlWriter& writer, const std::vector<std::string>& ids) {
  CXmlElementScope deleted(writer, "Deleted", false);
  for (const std::string& id : ids) {
    XmlElement album("Album");
    album.AddAttribute("ID", id.c_str());
    writer.WriteEmptyElement(&album);
  }
}

}  // namespace

// A size out of range gives the default, not the nearest limit. The comparison is unsigned, so a
// negative number turned into a UINT is huge and gives the default too.
int ChunkSizeFromProfile(plat::UINT kilobytes) {
  return kilobytes < static_cast<plat::UINT>(kMinChunkKb) || kilobytes > static_cast<plat::UINT>(kMaxChunkKb)
             ? kDefaultChunkKb
             : static_cast<int>(kilobytes);
}

// ---- CSyncXmlWriter ----

CSyncXmlWriter::CSyncXmlWriter(const std::string& tempFolder, std::vector<std::string>* fileList,
                               SyncCoverList* coverList, plat::UINT codePage, tarvik::ICatalogDatabase* database)
    : CCollectionXmlWriter(nullptr, codePage, database, nullptr), fileList_(fileList), coverList_(coverList) {
  if (vlmimg::IHostApp* app = GetHostApp()) {
    plat::AppProfile& profile = app->Profile();
    forceCoverUpload_ = profile.GetProfileInt(kServiceSection, kForceCoverUploadValue, 0) ? 1 : 0;
    chunkKb_ = ChunkSizeFromProfile(profile.GetProfileInt(kServiceSection, kUploadChunkSizeValue, kDefaultChunkKb));
  }
  // A failure is kept in openError_ rather than thrown, so the writer is still constructed and the
  // error has to be read from there.
  try {
    // A folder of our own: nobody else can place, replace or read the files we name in it.
    std::string pattern = (std::filesystem::path(tempFolder.empty() ? "." : tempFolder) /
                           (std::string(kFilePrefix) + "XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name. folder_ is set only
    // after success, and NewOpenFile takes an empty folder_ as "no folder".
    if (!::mkdtemp(pattern.data())) ThrowErrno("sync folder in " + tempFolder);
    folder_ = pattern;
    StartNewChunk();
  } catch (...) {
    openError_ = ExceptionToHResult(std::current_exception());
    qCWarning(lcApi) << "first chunk not created in" << tempFolder.c_str() << Qt::hex << openError_;
  }
}

// Closing here, before the members are destroyed, keeps chunkBuffer_ alive while the stream still
// flushes from it. A write error at this point is only logged; OnRunEnd is where it reaches the
// run.
CSyncXmlWriter::~CSyncXmlWriter() { CloseChunk(); }

// Leaves an empty file behind, which reserves the unique name. The path is not put in fileList_,
// so the caller has to record it, as AddCover does in coverList_.
std::string CSyncXmlWriter::NewFile() {
  std::string path;
  ::close(NewOpenFile(&path));
  return path;
}

// mkstemp names, creates and opens the file in one step, so no other process can take the name in
// between. The caller owns the returned descriptor.
int CSyncXmlWriter::NewOpenFile(std::string* path) {
  if (folder_.empty()) throw std::system_error(ENOENT, std::generic_category(), "no sync folder");
  std::string pattern = folder_ + "/" + kFilePrefix + "XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) ThrowErrno("file in " + folder_);
  *path = std::move(pattern);
  return fd;
}

// Succeeds at once when no chunk is open, so it may be called repeatedly. After a failure the
// chunk is closed and forgotten all the same, and error receives an errno value.
bool CSyncXmlWriter::CloseChunk(int* error) {
  // The base writer lets go of the output before it is destroyed, and the output goes before the
  // stream it wraps.
  SetOutput(nullptr);
  output_.reset();
  if (!chunk_) return true;
  // Most of a chunk is still in the stream's buffer here: a failure to write it is a lost chunk.
  int failure = std::fflush(chunk_) != 0 ? (errno ? errno : EIO) : 0;
  // The stream is closed even after a failed flush, and the first failure is the one reported. EIO
  // replaces a zero errno, because zero here means success.
  if (std::fclose(chunk_) != 0 && failure == 0) failure = errno ? errno : EIO;
  chunk_ = nullptr;
  if (failure == 0) return true;
  qCWarning(lcApi) << "chunk not written whole:" << std::strerror(failure);
  if (error) *error = failure;
  return false;
}

// The last chunk has no StartNewChunk after it to report a write error, so its close is checked
// here and the failure is passed to FailRun.
void CSyncXmlWriter::OnRunEnd() {
  int error = 0;
  if (!CloseChunk(&error))
    FailRun(ExceptionToHResult(std::make_exception_ptr(std::system_error(error, std::generic_category(), "chunk"))));
}

void CSyncXmlWriter::StartNewChunk() {
  if (int error = 0; !CloseChunk(&error)) throw std::system_error(error, std::generic_category(), "chunk");
  std::string path;
  const int fd = NewOpenFile(&path);
  // Listed at once: a file the run made is the caller's to remove, even when writing it fails.
  if (fileList_) fileList_->push_back(path);
  // Written through the descriptor the file was made with: opening it again to truncate it would
  // cost an open, and make the file system write it out at its close as a replaced file.
  chunk_ = ::fdopen(fd, "w");
  if (!chunk_) {
    // close may overwrite errno, so the error of fdopen is saved and put back for ThrowErrno.
    const int error = errno;
    ::close(fd);
    errno = error;
    ThrowErrno("chunk " + path);
  }
  // A chunk goes to the disk in a few large writes instead of one per 4 KB. The buffer is the
  // writer's own: given none, the C library ignores the size and takes a block of the file system's
  // (4 KB). It serves every chunk in turn, each closed before the next is opened.
  if (!chunkBuffer_) chunkBuffer_ = std::make_unique<char[]>(kChunkBufferBytes);
  // setvbuf has to come before any other operation on the stream, hence before the declaration is
  // written.
  std::setvbuf(chunk_, chunkBuffer_.get(), _IOFBF, kChunkBufferBytes);
  output_ = std::make_unique<XmlFileOutput>(chunk_);
  SetOutput(output_.get());
  WriteDeclaration();
}

// The size is a threshold, not a ceiling: with chunkKb_ at 64 a chunk counts as full from 65536
// bytes on, and what was written past that stays in it.
plat::BOOL CSyncXmlWriter::IsChunkFull() {
  return output_ && output_->BytesWritten() >= static_cast<unsigned long long>(chunkKb_) * 1024 ? 1 : 0;
}

const char* CSyncXmlWriter::GetSectionName(int index) {
  switch (index) {
    case 0: return "Added";
    case 1: return "Updated";
    default: return nullptr;
  }
}

plat::BOOL CSyncXmlWriter::AddCover(const CRecordRef& record, const char* onlineId, const char* hash,
                                    std::string* outFile) {
  if (!coverList_ || !NeedsCoverUpload(record, onlineId, hash)) return 0;
  *outFile = NewFile();
  coverList_->push_back({*outFile, onlineId ? onlineId : ""});
  return 1;
}

void CSyncXmlWriter::WithdrawCover(const std::string& file) {
  if (coverList_) {
    std::erase_if(*coverList_, [&](const SyncCoverFile& cover) { return cover.path == file; });
  }
  CCollectionXmlWriter::WithdrawCover(file);
}

plat::HRESULT CSyncXmlWriter::CommitOnlineIds() {
  tarvik::ICatalogDatabase* database = Database();
  if (!database) return plat::E_POINTER;
  const plat::HRESULT batch = database->BeginBatch();
  plat::HRESULT result = plat::SUCCEEDED(batch) ? plat::S_OK : batch;
  const GivenOnlineIds& pending = GivenIds();
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const plat::DWORD recordId = pending.RecordId(i);
    const OnlineIdText onlineId = pending.Id(i);
    CRecordRef record = OpenAlbumRecord(database, recordId);
    // E_FAIL stands when the album cannot be opened, so a missing record is reported like a failed
    // save. The loop goes on, and result keeps the first failure.
    plat::HRESULT hr = plat::E_FAIL;
    if (record.record) {
      record.SetText(kOnlineIdCode, 0, onlineId.c_str());
      hr = record.record->Save();
    }
    if (plat::FAILED(hr)) {
      qCWarning(lcApi) << "online id" << onlineId.c_str() << "not stored in album" << Qt::hex << recordId << hr;
      if (plat::SUCCEEDED(result)) result = hr;
    }
  }
  // Has to follow the loop, which reads the pending ids. Ids that could not be stored are
  // forgotten too.
  ForgetGivenIds();
  if (plat::SUCCEEDED(batch)) {
    const plat::HRESULT end = database->EndBatch();
    if (plat::SUCCEEDED(result) && plat::FAILED(end)) result = end;
  }
  return result;
}

// ---- CFullSyncWriter ----

CFullSyncWriter::CFullSyncWriter(const std::string& tempFolder, std::vector<std::string>* fileList,
                                 SyncCoverList* coverList, plat::UINT codePage, tarvik::ICatalogDatabase* database,
                                 ServerAlbumList* serverList)
    : CSyncXmlWriter(tempFolder, fileList, coverList, codePage, database), list_(serverList) {
  // Sorts the caller's own list in place, because Find searches it by halves. Entries with equal
  // ids keep their order, and Find returns the first of them.
  if (list_) {
    std::stable_sort(list_->begin(), list_->end(), [](const ServerAlbumEntry& a, const ServerAlbumEntry& b) {
      return CompareIds(a.id, b.id) < 0;
    });
  }
}

// The result points into the caller's list, so the seen marks set by SelectAlbum are the ones
// WriteDeletedSection reads.
ServerAlbumEntry* CFullSyncWriter::Find(const char* onlineId) {
  if (!list_ || list_->empty()) return nullptr;
  auto it = std::lower_bound(list_->begin(), list_->end(), onlineId, [](const ServerAlbumEntry& e, const char* id) {
    return CompareIds(e.id, id) < 0;
  });
  return it != list_->end() && CompareIds(it->id, onlineId) == 0 ? &*it : nullptr;
}

plat::BOOL CFullSyncWriter::SelectAlbum(int section, AlbumSyncItem* first, int count, plat::BOOL* coverOnly) {
  ServerAlbumEntry* entry = Find(first->onlineId.c_str());
  if (section == 0) {
    if (!entry) return 1;
    entry->seen = 1;
    return 0;
  }
  if (section != 1 || !entry) return 0;
  entry->seen = 1;
  plat::DWORD modified = 0;
  plat::DWORD played = 0;
  plat::DWORD rated = 0;
  // The latest date among the items stands for the album: items modified at 5, 9 and 7 compare as
  // 9 with the server's single value.
  for (int i = 0; i < count; ++i) {
    modified = std::max(modified, first[i].modified);
    played = std::max(played, first[i].lastPlayed);
    rated = std::max(rated, first[i].ratingDate);
  }
  // Any difference counts, also a server date later than the local one.
  if (modified != entry->modified || played != entry->played || rated != entry->rated) return 1;
  if (entry->coverHash[0] == '\0' && coverOnly) *coverOnly = 1;
  return 0;
}

plat::BOOL CFullSyncWriter::WriteDeletedSection() {
  if (!list_) return 0;
  std::vector<std::string> unseen;
  for (const ServerAlbumEntry& entry : *list_) {
    if (!entry.seen) unseen.push_back(entry.id);
  }
  if (unseen.empty()) return 0;
  // An album whose record could not be read was never marked as seen and would look deleted, so
  // one unreadable record holds back the whole section.
  if (UnreadableRecords() > 0) {
    qCWarning(lcApi) << UnreadableRecords() << "album records unreadable:" << unseen.size()
                     << "albums of the service kept rather than deleted";
    return 0;
  }
  WriteDeletedIds(*this, unseen);
  return 1;
}

// Without a hash there is nothing to upload; an album the server does not list gets its cover
// sent, and a listed one only when the hashes differ.
plat::BOOL CFullSyncWriter::NeedsCoverUpload(const CRecordRef&, const char* onlineId, const char* hash) {
  if (!hash) return 0;
  const ServerAlbumEntry* entry = Find(onlineId ? onlineId : "");
  if (!entry) return 1;
  return std::strcmp(hash, entry->coverHash) != 0 ? 1 : 0;
}

// ---- CChangesSyncWriter ----

CChangesSyncWriter::CChangesSyncWriter(const std::string& tempFolder, std::vector<std::string>* fileList,
                                       SyncCoverList* coverList, plat::UINT codePage,
                                       tarvik::ICatalogDatabase* database, ServiceSyncState* state)
    : CSyncXmlWriter(tempFolder, fileList, coverList, codePage, database), state_(state) {}

bool CChangesSyncWriter::StampIsToken(const CRecordRef& record, plat::DWORD code) const {
  if (!state_) return false;
  std::string stamp;
  record.GetText(&stamp, code, 0, "");
  // An empty stamp never matches, so records without a stamp are not taken for marked ones while
  // the token is empty.
  return !stamp.empty() && stamp == state_->token;
}

int CChangesSyncWriter::GetRecordFlags(const CRecordRef& record) { return StampIsToken(record, kSyncStampCode) ? 1 : 0; }

plat::BOOL CChangesSyncWriter::SelectAlbum(int section, AlbumSyncItem* first, int count, plat::BOOL*) {
  if (section == 0) return (first->flags & kItemFlagNewId) ? 1 : 0;
  if (section != 1) return 0;
  // Called for its side effect before the new-id test can return: an album met in the catalogue
  // must leave the deleted list, or WriteDeletedSection would report it as deleted.
  const plat::BOOL removed = state_ ? state_->RemoveDeleted(first->onlineId.c_str()) : 0;
  if (first->flags & kItemFlagNewId) return 0;
  if (removed) return 1;
  for (int i = 0; i < count; ++i) {
    if (first[i].flags & kItemFlagHook) return 1;
  }
  return 0;
}

plat::BOOL CChangesSyncWriter::WriteDeletedSection() {
  if (!state_ || state_->deleted.empty()) return 0;
  WriteDeletedIds(*this, state_->deleted);
  return 1;
}

plat::BOOL CChangesSyncWriter::OnOnlineIdDropped(const char* id) {
  if (!state_ || !id) return 0;
  const std::string text(id);
  state_->AddDeleted(&text);
  return 1;
}

plat::BOOL CChangesSyncWriter::NeedsCoverUpload(const CRecordRef& record, const char*, const char*) {
  if (CoverCheck() == 0) return 1;
  return StampIsToken(record, kCoverSyncStampCode) ? 1 : 0;
}

plat::BOOL CChangesSyncWriter::ArtistsChanged() {
  if (!state_ || state_->dictionaryChanged) return 1;
  plat::DWORD time = 0;
  plat::DWORD length = 0;
  tarvik::ICatalogDatabase* database = Database();
  if (!database || plat::FAILED(database->GetInfo(tarvik::kInfoArtistDictionaryTime, sizeof time, &time, &length)))
    return 1;
  // The same shift as in StoreDictionaryTime; without it a database time of 0 would differ from
  // the stored 1 at every run.
  if (time == 0) time = 1;
  return state_->dictionaryTime == 0 || state_->dictionaryTime != time ? 1 : 0;
}

// ---- Files ----

void DeleteSyncFiles(const std::vector<std::string>& fileList, const SyncCoverList& coverList) {
  // Parent folders are gathered once each and removed last, since a folder must be empty to go.
  // Errors are ignored, so a file already gone does not stop the rest.
  std::set<std::filesystem::path> folders;
  std::error_code ignored;
  auto remove = [&](const std::string& path) {
    if (path.empty()) return;
    std::filesystem::remove(path, ignored);
    folders.insert(std::filesystem::path(path).parent_path());
  };
  for (const std::string& path : fileList) remove(path);
  for (const SyncCoverFile& cover : coverList) remove(cover.path);
  // rmdir refuses a folder that still holds something: only our emptied folders go.
  for (const auto& folder : folders) ::rmdir(folder.c_str());
}

}  // namespace vlmapi
