#pragma once
// The media scanner: turns one folder of audio files into one album record of the catalog.
//
// Calling order: construct; ListFolderFiles; optionally sort or trim the list; ScanFolder (which
// calls back FindAlbumRecord, OnFilesScanned and the host). The same scanner may scan further
// folders, one at a time, on the caller's thread. ScanFolders does the same for a list of folders
// and groups their saves (see there).
//
// Folders are given without a trailing "/"; files are opened as folder + "/" + short name. The
// folder text and every other text handed in is copied; nothing is kept by pointer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"
#include "plat/com/hresult.h"
#include "plat/ini/ini_file.h"
#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

// The per-folder profile file and its default section.
inline constexpr char kFolderIniName[] = "velmorin.ini";
inline constexpr char kFolderIniDefaultSection[] = "ScanOptions";
// Used when the host application's "Settings\MediaFileExtensions" is empty.
inline constexpr char kDefaultMediaExtensions[] = "mp3;wma;wav;ogg;m4a;shn;flac;ape;aac;mp4;m4p";

// Album record fields the scan reads and writes.
namespace album_fields {
inline constexpr plat::DWORD kPath = 0x2C22CF9E;
inline constexpr plat::DWORD kLabel = 0x05962560;
inline constexpr plat::DWORD kDateAdded = 0xC485DAE7;
inline constexpr plat::DWORD kFormat = 0xAB621BC9;
inline constexpr plat::DWORD kArtist = 0x9FEFA437;
inline constexpr plat::DWORD kVarious = 0x36E74233;
inline constexpr plat::DWORD kComposer = 0x3C26E848;
inline constexpr plat::DWORD kHasComposer = 0x1F2520ED;
inline constexpr plat::DWORD kTitle = 0x062B99E2;
inline constexpr plat::DWORD kReleaseDate = 0xFF0EE431;
inline constexpr plat::DWORD kGenre = 0xAD003362;
inline constexpr plat::DWORD kGenre2 = 0xAD003363;
inline constexpr plat::DWORD kDiscCount = 0x0F65FA47;
inline constexpr plat::DWORD kDiscNumber = 0x2E15AA53;
inline constexpr plat::DWORD kSubtitle = 0xB6C16D92;
inline constexpr plat::DWORD kComment = 0x734D36D2;
inline constexpr plat::DWORD kReviewSource = 0x924D8A0D;
inline constexpr plat::DWORD kTrackCount = 0x7B2C5C9E;
inline constexpr plat::DWORD kFolderStamp = 0x251E61A5;
inline constexpr plat::DWORD kScanFlags = 0x5A6363D1;
inline constexpr plat::DWORD kNamePattern = 0x5B4DF679;
inline constexpr plat::DWORD kCoverChanged = 0xFF901841;
inline constexpr plat::DWORD kCoverLogin = 0x569331FD;
inline constexpr plat::DWORD kCoverField3 = 0x672FDB05;
inline constexpr plat::DWORD kCoverField4 = 0x4E3F518E;
inline constexpr plat::DWORD kCoverField5 = 0x5C426E8A;
inline constexpr plat::DWORD kCoverFileName = 0x96367577;
// Track fields (index = track number from 1).
inline constexpr plat::DWORD kTrackTitle = 0x06303755;
inline constexpr plat::DWORD kTrackArtist = 0x9FEFA437;
inline constexpr plat::DWORD kTrackComposer = 0x3C26E848;
inline constexpr plat::DWORD kTrackComment = 0x734D36D2;
inline constexpr plat::DWORD kTrackReviewSource = 0x924D8A0D;
inline constexpr plat::DWORD kTrackLyrics = 0x05A39303;
inline constexpr plat::DWORD kTrackBpm = 0xCE01C40B;
inline constexpr plat::DWORD kTrackTime = 0x002FDCEF;
inline constexpr plat::DWORD kTrackBitRate = 0x726FFD03;
inline constexpr plat::DWORD kTrackSize = 0x2FE341BB;
inline constexpr plat::DWORD kTrackFileName = 0x34A9E5F2;
}  // namespace album_fields

// The three running sums of the file-based album id, fed with each file's audio size in the
// order of the folder listing.
class VLMAPI_API CAlbumIdSums {
 public:
  void Add(plat::DWORD audioSize);
  // ((digit sum mod 255) << 24) | (size sum << 8) | (101 + min(files, 99)).
  plat::DWORD AlbumId() const;
  int FileCount() const { return files_; }

 private:
  plat::DWORD offset_ = 777;
  plat::DWORD sizeSum_ = 0;
  plat::DWORD digitSum_ = 0;
  int files_ = 0;
};

// A folder of the media library and the time (seconds since 1970, 0 for none) its owner keeps.
struct MediaFolderEntry {
  std::string path;
  std::int64_t time = 0;
};
struct CMediaFolderList {
  std::vector<MediaFolderEntry> entries;
  bool modified = false;
};
// Section "medialib": "f<i>" paths up to the first empty one, "l<i>" times (default 0).
VLMAPI_API void LoadMediaFolderList(CMediaFolderList* list, CSettingsRecord* settings);
// Writes every entry and an empty "f<count>" as the end mark; keys beyond it stay as they were.
VLMAPI_API void SaveMediaFolderList(CMediaFolderList* list, CSettingsRecord* settings);

// The regular files (links followed) of a folder whose names do not begin with "." and end in
// "." + one of the extensions (ignoring case): by extension in list order, by name ignoring case
// within one extension, each name once. *stamp (optional) sums their modification stamps.
// False (with *error an errno value) when the folder cannot be read.
bool ListFilesByExtension(const std::string& folder, const std::vector<std::string>& extensions,
                          std::vector<std::string>* names, plat::DWORD* stamp, int* error);

// How long a scan of many folders holds the catalog's batch before it commits and lets other
// programs in: long enough that a commit is shared by many folders, short enough that another
// program's save waits about as long as one of the engine's read slices.
inline constexpr int kScanSaveGroupMs = 100;

// What ScanFolders did.
struct MediaFolderRunResult {
  std::size_t scanned = 0;            // folders listed and scanned, also those skipped or empty
  bool cancelled = false;             // the progress callback ended the run
  plat::HRESULT saved = plat::S_OK;   // the first failed record save or commit (the run ended there)
};

// Told after each folder of a run: folders done, folders in all. Answering false cancels the run.
using MediaFolderProgress = std::function<bool(std::size_t done, std::size_t total)>;

class VLMAPI_API CMediaScanner {
 public:
  // The host is not owned and must outlive the scanner.
  explicit CMediaScanner(IMediaScanHost* host);
  virtual ~CMediaScanner();
  CMediaScanner(const CMediaScanner&) = delete;
  CMediaScanner& operator=(const CMediaScanner&) = delete;

  // Appends the media files of the folder to `files`, each file once, in a stated order: by
  // extension in the order of the extension list, and within one extension by name ignoring
  // case. *stamp sums the low 32 bits of the modification times (as 100 ns units since 1601) of
  // the media files and of the folder's txt, jpg, jpeg, png and bmp files. Only regular files
  // (links followed) whose names do not begin with "." are listed. TRUE when `files` is not
  // empty afterwards.
  plat::BOOL ListFolderFiles(const char* folder, std::vector<MediaFileEntry>* files, plat::DWORD* stamp,
                             plat::BOOL reportErrors);

  // Reads the folder's files and creates or updates its album record (or, when FindAlbumRecord
  // finds none, hands the ordered files to OnFilesScanned). `record`, when given, is the record
  // to update. FALSE when the list is empty or the folder excluded; TRUE otherwise, also when the
  // folder was skipped.
  plat::BOOL ScanFolder(IMediaScanOptions* options, const char* folder, std::vector<MediaFileEntry>* files,
                        plat::DWORD stamp, const CRecordRef* record);
  // The result of the record save of the last ScanFolder: S_OK when it saved nothing.
  plat::HRESULT LastSaveResult() const { return lastSave_; }

  // Lists and scans each folder in order (listing errors go to the host), as one scan of many
  // folders. Outside a batch every save would commit the catalog on its own, so the run holds the
  // catalog's batch over the folders of about `sliceMs` of work, commits, and lets a waiting
  // program in before the next group; inside a caller's batch the groups nest in it and the
  // caller's EndBatch commits. The last group is committed before `progress` reports the last
  // folder, and also when the run is cancelled or a save or commit fails, which ends the run: what
  // was saved before stays. The folders' ini files are written group by group after each commit,
  // all of them before the run reports its last folder or ends. Host callbacks of a run run inside the batch: they reach the catalog
  // through the host's database object, never another one on this thread.
  MediaFolderRunResult ScanFolders(IMediaScanOptions* options, const std::vector<std::string>& folders,
                                   const MediaFolderProgress& progress = {}, int sliceMs = kScanSaveGroupMs);

  // The album record to fill: the given one (a copy of the reference), the candidate (the record
  // the folder's ini file names) when it is this folder's or the folder it was made from is no
  // longer there (the folder was renamed or moved), else the first id from *albumId on (in steps
  // of 256) that is free (created) or this folder's. Null when the record can be neither found nor created. *albumId goes out as
  // the id used; *existed tells whether an existing record was found.
  virtual std::unique_ptr<CRecordRef> FindAlbumRecord(const CRecordRef* given, plat::DWORD* albumId,
                                                      const CRecordRef* candidate, plat::BOOL* existed);
  // Called instead of any record work when FindAlbumRecord found none; nothing here.
  virtual void OnFilesScanned();
  // TRUE skips the "Exclude" and "ID" tests of the folder's ini file.
  virtual plat::BOOL IgnoreFolderIni();

  // Whether a record belongs to the folder under scan: its stored location must be this folder's
  // (when it has one), and its track 1 file name must be the long name of one of the files.
  plat::BOOL IsOwnRecord(const CRecordRef* record) const;
  // The same for a record's stored location and track 1 file name.
  bool OwnsAlbum(const std::string& storedPath, const std::string& firstTrack) const;
  // Whether a record's stored location names a folder that is gone, so that the folder under scan,
  // whose ini file names the record, was renamed or moved from there. A location on a removable
  // medium ("%label%path") cannot be looked at while the medium may be away: it is never gone.
  plat::BOOL IsRecordOfMovedFolder(const CRecordRef* record) const;

  static void OrderTracks(plat::BOOL allTracksNumbered, MediaFileInfo* files, int count);

  // The extensions in use (loaded on the first listing).
  const std::vector<std::string>& Extensions() const { return extensions_; }
  // Splits a setting at white space and punctuation; empty text gives the default list.
  static std::vector<std::string> SplitExtensions(const std::string& setting);
  // The location stored for a folder: the folder, or "%label%/path in the mount" on a removable
  // or optical drive with a label.
  static std::string FolderLocation(const std::string& folder);

 protected:
  IMediaScanHost* host_;
  // The files of the scan under way (from the record search to the end of ScanFolder).
  const MediaFileInfo* files_ = nullptr;
  int fileCount_ = 0;

 private:
  struct AlbumSearchMemo;

  void LoadExtensions();
  // FolderLocation, with what a run learnt of the devices its folders lie on.
  std::string LocationForScan(const std::string& folder);
  // Forgets the files and the location of the scan that ends.
  void EndScan();
  // The record search's memo of the database, emptied when the catalog file changed since the
  // scanner last looked (or another database is asked); null when the catalog's file is unknown.
  AlbumSearchMemo* SearchMemoFor(tarvik::ICatalogDatabase* database);
  // The scan wrote (saved) or failed to write the record it found: the memo learns its new
  // location and first track, and takes the catalog file as it is now for the one it knows.
  void NoteAlbumWritten(const CRecordRef& record, bool saved);
  // A group of saves was committed (or failed to): the memo takes the file as this scanner left
  // it, or forgets what it learnt of records that may not have reached the file.
  void NoteGroupCommitted(bool committed);
  // Writes the folder's record id into its ini file: at once for a single folder's scan; during a
  // run into the run's batch of ini writes, replaced on disk after its group of saves commits.
  void WriteFolderIniId(const std::string& iniPath, const std::string& section, const char* idText);
  // Replaces the ini files the run's batch holds; the ones that cannot be written go to the log.
  void FlushFolderIniWrites();

  std::vector<std::string> extensions_;
  std::string location_;  // of the scan under way
  std::unique_ptr<AlbumSearchMemo> searchMemo_;
  plat::HRESULT lastSave_ = plat::S_OK;
  // During ScanFolders: the devices (st_dev) found to be neither removable nor optical.
  bool inRun_ = false;
  std::vector<std::uint64_t> fixedDevices_;
  // During ScanFolders: the folders' ini files not yet replaced on disk.
  std::unique_ptr<plat::ini::ProfileWriteBatch> iniWrites_;
};

// The attached-folder scanner: its own host, never a record; the ordered files go to its owner.
class VLMAPI_API CFolderMediaScanner : public CMediaScanner, public IMediaScanHost {
 public:
  explicit CFolderMediaScanner(IMediaScanOwner* owner);
  ~CFolderMediaScanner() override;

  std::unique_ptr<CRecordRef> FindAlbumRecord(const CRecordRef* given, plat::DWORD* albumId,
                                              const CRecordRef* candidate, plat::BOOL* existed) override;
  void OnFilesScanned() override;
  plat::BOOL IgnoreFolderIni() override;

  tarvik::ICatalogDatabase* GetDatabase() override;
  void OnFolderFinished() override {}
  void SetTrackText(CRecordUpdater*, plat::DWORD, int, const char*) override {}
  void OnAlbumCreated(plat::DWORD, tarvik::ICatalogRecord*) override {}
  void OnAlbumChanged(plat::DWORD) override {}
  plat::BOOL SkipNotesAndCovers() override { return plat::FALSE; }
  void BeginRecordSearch() override {}
  void EnsureWmaReader() override;
  void OnCoverStored(tarvik::ICatalogRecord*, const plat::BYTE*, plat::DWORD) override {}
  vlmimg::CTraceLog* GetTraceLog() override;
  void ReportFolderError(const char*, plat::DWORD) override {}
  void OnNewAlbumRecord(CRecordUpdater*) override {}
  void OnArtistSortNames(const std::map<std::string, std::string>*) override {}

 private:
  std::unique_ptr<vlmimg::CTraceLog> traceLog_;
  IMediaScanOwner* owner_;
  bool wmaReaderTried_ = false;
};

}  // namespace vlmapi
