#pragma once
// The shared vocabulary of the media library: one listed file (MediaFileEntry), one scanned file
// (MediaFileInfo), the scan flags, the three interfaces through which the scanner talks to its
// surroundings, and the entry points of the file readers and of the name inference that the
// folder scan calls.
//
// Texts are std::string in the scan's code page (the suite's "ANSI" text is UTF-8). Numbers of
// MediaFileInfo are 32-bit signed, as the album record stores them.
//
// Readers read from a plat::ByteStream that is open for reading and positioned at 0. A stream
// raises plat::ArchiveError when the medium fails; the scan catches it around each reader and
// keeps what the reader had filled by then.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plat/archive/byte_stream.h"
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"

namespace vlmimg {
class CTraceLog;
}

namespace vlmapi {

class CRecordUpdater;

// ---- Scan flags (IMediaScanOptions::GetScanFlags; settings "medialib" "flags") ----
inline constexpr plat::DWORD SCAN_ID3V1 = 0x00000001;         // ID3v1 tag at the end of a file
inline constexpr plat::DWORD SCAN_UNDERSCORES = 0x00000004;   // "_" reads as " " in names
inline constexpr plat::DWORD SCAN_FILE_NAMES = 0x00000008;    // titles and album values from names
inline constexpr plat::DWORD SCAN_ID3V2 = 0x00000010;         // ID3v2 frames
inline constexpr plat::DWORD SCAN_COVERS = 0x00000020;        // an image file of the folder as cover
inline constexpr plat::DWORD SCAN_NOTES = 0x00000040;         // a text file of the folder as notes
inline constexpr plat::DWORD SCAN_OTHER_TAGS = 0x00000080;    // Ogg, FLAC and MP4 tags
inline constexpr plat::DWORD SCAN_NO_DISC_SETS = 0x00000100;  // no multi-disc folder detection
inline constexpr plat::DWORD SCAN_UPDATE_TEXTS = 0x40000000;  // import notes/covers always; texts on a named record
inline constexpr plat::DWORD SCAN_FORCE = 0x80000000;         // no skip test; rewrite album texts
// The library's default and the attached-folder page's value: ID3v1, file names, ID3v2, other tags.
inline constexpr plat::DWORD kDefaultScanFlags = SCAN_ID3V1 | SCAN_FILE_NAMES | SCAN_ID3V2 | SCAN_OTHER_TAGS;
static_assert(kDefaultScanFlags == 153);
// The album record keeps only these bits of the flags.
inline constexpr plat::DWORD kStoredScanFlagsMask = 0x0FFFFFFF;

// Tag kinds of MediaFileInfo::tagKind.
inline constexpr int kTagKindNone = 0;
inline constexpr int kTagKindId3v1 = 0x100;
inline constexpr int kTagKindId3v11 = 0x110;  // ID3v1.1, with the track byte
inline constexpr int kTagKindId3v2 = 0x200;

// One file of a folder listing. Files are opened as folder + "/" + shortName.
struct VLMAPI_API MediaFileEntry {
  std::string shortName;  // the alternate name when the file system has one, else the long name
  std::string longName;   // the full file name
  int order = -1;         // -1 when listed; the owner may set it from IMediaScanOwner::SetFileOrder
};

// One scanned file.
struct VLMAPI_API MediaFileInfo {
  int index = 0;  // position of the file in the MediaFileEntry list
  std::string title;
  std::string artist;
  std::string artistSort;
  std::string album;
  std::string date;  // tag text, e.g. a year
  std::string comment;
  std::string lyrics;
  std::string composer;
  std::string conductor;
  std::string lyricist;
  std::string recordingDates;
  std::string performer;
  std::string label;
  std::string fileName;  // the long name
  std::string genre;
  std::string genre2;
  int tagKind = kTagKindNone;
  int track = -1;     // -1 when absent
  int disc = -1;      // -1 when absent
  int bpm = 0;        // 0 when absent
  int fileSize = 0;   // bytes
  std::string nameTitle;  // the long name without its extension; only with SCAN_FILE_NAMES
  int bitRate = 0;    // kbit/s; 0 when absent; negative for VBR (-1 no average, else -average)
  int length = 0;     // 1/75 second
  std::string format; // "MP3", "WMA", "OGG", "FLAC", "APE"; else the extension in upper case
};

// The scan's cover slot: an embedded picture a reader found, or the folder's cover file.
inline constexpr int kCoverKindNone = 0;
inline constexpr int kCoverKindJpeg = 1;     // bytes are a JPEG
inline constexpr int kCoverKindPng = 2;      // bytes are a PNG
inline constexpr int kCoverKindBmpPath = 3;  // bytes are the UTF-8 path of a BMP file
struct MediaCoverSlot {
  std::vector<std::uint8_t> bytes;
  int kind = kCoverKindNone;
  int pictureType = -1;  // picture type of an embedded picture; -1 when empty
};

// ---- Interfaces ----

// What the scanner asks of its surroundings. Called on the scanner's thread, in this slot order.
class VLMAPI_API IMediaScanHost {
 public:
  virtual ~IMediaScanHost();
  // The open catalog; no reference is added for the caller.
  virtual tarvik::ICatalogDatabase* GetDatabase() = 0;
  // After the album record was saved and the ini file written.
  virtual void OnFolderFinished() = 0;
  // Writes a per-track text field (track comment, its review source, lyrics).
  virtual void SetTrackText(CRecordUpdater* updater, plat::DWORD fieldCode, int track, const char* text) = 0;
  // A new album record was filled and saved.
  virtual void OnAlbumCreated(plat::DWORD recordId, tarvik::ICatalogRecord* record) = 0;
  // An existing album record was changed and saved (also after every scan of a named record).
  virtual void OnAlbumChanged(plat::DWORD recordId) = 0;
  // TRUE skips notes and cover files unless SCAN_UPDATE_TEXTS is set.
  virtual plat::BOOL SkipNotesAndCovers() = 0;
  // Once before FindAlbumRecord probes record ids.
  virtual void BeginRecordSearch() = 0;
  // Before each WMA file is read; the outcome is not looked at.
  virtual void EnsureWmaReader() = 0;
  // The scan set the cover fields; the host stores the JPEG bytes as the record's "cover" picture.
  virtual void OnCoverStored(tarvik::ICatalogRecord* record, const plat::BYTE* jpeg, plat::DWORD size) = 0;
  // Never null; the scan writes only while its enabled flag is set.
  virtual vlmimg::CTraceLog* GetTraceLog() = 0;
  // A listing found no file and a search failed with an error other than "not found".
  virtual void ReportFolderError(const char* folder, plat::DWORD error) = 0;
  // A record was just created for this folder and its "dateadded" field set.
  virtual void OnNewAlbumRecord(CRecordUpdater* updater) = 0;
  // Artist name -> artist sort name pairs from the tags (only when there is at least one).
  virtual void OnArtistSortNames(const std::map<std::string, std::string>* sortNames) = 0;
};

// The choices of one scan.
class VLMAPI_API IMediaScanOptions {
 public:
  virtual ~IMediaScanOptions();
  // Section of the folder's ini file; empty means "ScanOptions".
  virtual void GetIniSection(std::string* out) = 0;
  virtual plat::DWORD GetScanFlags() = 0;
  // 0 (automatic) to 7.
  virtual int GetNamePattern() = 0;
  // Code page into which tag text is converted.
  virtual plat::UINT GetCodePage() = 0;
  // Quality of covers that have to be (re)encoded as JPEG.
  virtual int GetJpegQuality() = 0;
  // Largest cover width and height; 0 or less keeps the image size.
  virtual int GetMaxCoverSize() = 0;
  // A cover about twice as wide as high is cropped to its right half when it is resized.
  virtual plat::BOOL GetCropDoubleCovers() = 0;
  // Never called by the scanner; implementations return 0.
  virtual int GetReservedOption() = 0;
  // Lower-case words looked for in cover file names, best first; *keywordsOnly (FALSE on entry)
  // set to TRUE means that no cover is taken when no name matches.
  virtual void GetCoverKeywords(std::vector<std::string>* keywords, plat::BOOL* keywordsOnly) = 0;
};

// The owner of a scanner that never writes a record (CFolderMediaScanner).
class VLMAPI_API IMediaScanOwner {
 public:
  virtual ~IMediaScanOwner();
  virtual tarvik::ICatalogDatabase* GetDatabase() = 0;
  // The scanned files in track order, each with its index in the MediaFileEntry list.
  virtual void SetFileOrder(const MediaFileInfo* files, int count) = 0;
};

// ---- Opening media files ----

// Opens a file for reading the way the scan does: a regular file only (FIFOs, devices and
// folders are refused without blocking), shared with every other reader and writer. Null with
// *error set to an errno value when it cannot be opened. The stream refuses writes.
VLMAPI_API std::unique_ptr<plat::ByteStream> OpenMediaFileForReading(const std::string& path, int* error = nullptr);

// ---- Readers (the scan picks one by the file's extension) ----

// MP3 and WAV reading: every file without a reader of its own goes here.
struct MpegReadOptions {
  plat::DWORD scanFlags = 0;   // SCAN_ID3V1 and SCAN_ID3V2 are looked at
  plat::UINT codePage = 0;
  int jpegQuality = 90;
  plat::BOOL skipMpeg = plat::FALSE;  // TRUE for a FLAC file with an ID3v2 tag in front
};
// Fills `info` from an ID3v2 tag at the start, an ID3v1 tag at the end, a RIFF WAVE header and
// the first MPEG frame. *audioSize comes in as the file length and goes out less what the reader
// skipped (the data chunk size for WAV). An embedded picture may fill `cover`.
void ReadMpegOrWaveFile(plat::ByteStream* file, MediaFileInfo* info, const MpegReadOptions& options,
                        plat::DWORD* audioSize, MediaCoverSlot* cover);
// The ID3v1 genre name of 0-147 ("Blues" ... "Synthpop"); null for any other number.
const char* GetGenreName(int genre);

plat::BOOL ReadApeTags(plat::ByteStream* file, MediaFileInfo* info, plat::UINT codePage);
plat::BOOL ReadM4aTags(plat::ByteStream* file, MediaFileInfo* info, plat::UINT codePage, plat::BOOL readTags);
plat::BOOL ReadOggTags(plat::ByteStream* file, MediaFileInfo* info, plat::BOOL readTags, plat::UINT codePage);
// One comment "name=value" (UTF-8).
void ApplyVorbisComment(const char* comment, MediaFileInfo* info, plat::UINT codePage);
// 0 when read, 2 when the file is no FLAC file or failed without an ID3v2 tag in front; 1 when an
// ID3v2 tag stands in front (the scan then runs the MP3/WAV reader from offset 0 with skipMpeg).
int ReadFlacTags(plat::ByteStream* file, MediaFileInfo* info, plat::BOOL readTags, plat::UINT codePage,
                 MediaCoverSlot* cover, int jpegQuality);
// Makes the WMA reader available; FALSE when it cannot be.
VLMAPI_API plat::BOOL LoadWmaEditor();
plat::BOOL ReadWmaTags(const char* path, MediaFileInfo* info, plat::UINT codePage);

// ---- Name inference and track order ----

// What the folder names tell (folder reading runs only with SCAN_FILE_NAMES).
struct FolderNames {
  std::string artist;
  std::string album;
  std::string year;
  std::string discSubtitle;  // the disc folder's own name when the folder is one disc of a set
  int discCount = 1;
  int discNumber = 1;
};
// Reads folder artist, album, year and the disc set from the folder path ("/" separated) by the
// name pattern (0-7); SCAN_NO_DISC_SETS and SCAN_UNDERSCORES of `scanFlags` apply.
void ReadFolderNames(const std::string& folder, int namePattern, plat::DWORD scanFlags, FolderNames* out);
// Decides between a tag value (*target) and a name value (candidate).
void MergeName(std::string* target, const std::string& candidate, plat::BOOL discFlag, int discNumber);
// Puts the files into track order in place and strips number prefixes from titles and name titles.
void OrderMediaTracks(plat::BOOL allTracksNumbered, MediaFileInfo* files, int count);

}  // namespace vlmapi
