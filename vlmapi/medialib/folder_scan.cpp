// CMediaScanner::ScanFolder: one media folder into one album record.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <string_view>

#include "medialib/media_scanner.h"
#include "medialib/record_updater.h"
#include "plat/archive/archive_error.h"
#include "plat/ini/ini_file.h"
#include "plat/ini/regular_file.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/text.h"
#include "plat/text/charset.h"
#include "vlmapi/service_host.h"
#include "vlmimg/date_format.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/png_codec.h"
#include "vlmimg/resample.h"
#include "vlmimg/trace_log.h"

namespace vlmapi {
namespace {

namespace af = album_fields;

// Texts of the language library for values the folder does not give.
constexpr plat::UINT kVariousArtistsText = 5383;
constexpr plat::UINT kUnknownArtistText = 5622;
constexpr plat::UINT kUnknownAlbumText = 5661;

// Caps on files read whole from a media folder: anything larger is no notes file or cover.
constexpr std::size_t kMaxNotesFileSize = 1u << 20;
constexpr std::size_t kMaxCoverFileSize = 32u << 20;
// A search adds names until the list holds this many.
constexpr std::size_t kMaxSideFiles = 100;
// GetPicture: the covers-folder file first, then the record.
constexpr plat::DWORD kPictureFilePreferred = 2;

// A null or disabled log makes this do nothing, so callers trace without testing the log
// themselves.
void Trace(vlmimg::CTraceLog* log, const std::string& text) {
  if (log && log->enabled) log->Write(text.c_str(), plat::TRUE);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = plat::AsciiUpper(c);
  return out;
}

// The whole value must match, with ASCII case ignored: "title" matches "Title", while "Title Song"
// does not.
bool IsOneOfNoCase(const std::string& value, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names)
    if (plat::EqualsAsciiNoCase(value, name)) return true;
  return false;
}

// The extension of a name: the text after its last "."; a leading dot is no extension.
std::string ExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// "/music/cd1" gives "/music", and "/music" gives "/", because a slash at position 0 is kept as
// the root. A text without a slash gives an empty result. The folder must come without a trailing
// slash, as only the text after the last slash is cut off.
std::string ParentFolder(const std::string& folder) {
  const auto slash = folder.rfind('/');
  if (slash == std::string::npos) return {};
  return folder.substr(0, slash == 0 ? 1 : slash);
}

// Regular, non-hidden files of a folder with one of the extensions, at most kMaxSideFiles names.
std::vector<std::string> ListSideFiles(const std::string& folder, std::vector<std::string> extensions) {
  std::vector<std::string> names;
  ListFilesByExtension(folder, extensions, &names, nullptr, nullptr);
  if (names.size() > kMaxSideFiles) names.resize(kMaxSideFiles);
  return names;
}

// Notes from a text file: all lines joined with CR LF, leading empty lines dropped; a UTF-16
// file gives nothing.
std::string ReadNotesFile(const std::string& path) {
  std::string bytes;
  // Any result but kOk counts as having no notes, the same as a missing file.
  if (plat::ReadRegularFile(path, kMaxNotesFileSize, &bytes) != plat::RegularFileResult::kOk) return {};
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // Splits at LF and drops one CR before it, so "a\r\nb\n" gives "a" and "b". A last line without
  // LF ends at the file's end, and a final LF adds no empty line. Empty lines between texts are
  // kept.
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  if (first == lines.size()) return {};
  const std::string& head = lines[first];
  // These two byte pairs are the UTF-16 byte order marks. They have to be looked for in the raw
  // bytes, so the conversion to UTF-8 comes last.
  if (head.size() >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'))) return {};
  std::string notes;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) notes += "\r\n";
    notes += lines[i];
  }
  return plat::LegacyToUtf8(notes);
}

// The common value of one field over the files: the first non-empty value, unless a later
// non-empty value differs.
template <typename Field>
std::string CommonValue(const std::vector<MediaFileInfo>& files, Field field, bool* conflict = nullptr) {
  // {"", "A", "A"} gives "A"; {"A", "B"} gives an empty text and sets the conflict flag. An empty
  // result alone does not tell "no values" from "values differ". The flag is only ever set here,
  // so the caller must start it at false. The comparison is case-sensitive.
  std::string candidate;
  for (const MediaFileInfo& file : files) {
    const std::string& value = file.*field;
    if (value.empty()) continue;
    if (candidate.empty()) {
      candidate = value;
    } else if (value != candidate) {
      if (conflict) *conflict = true;
      return {};
    }
  }
  return candidate;
}

bool IsPackedYear(unsigned year) {
  return year >= static_cast<unsigned>(vlmimg::kFirstPackedYear) && year <= static_cast<unsigned>(vlmimg::kLastPackedYear);
}

// Packed release date of a date text ("2030", "2030-05-17"), 0 when it does not parse or its year
// lies outside what a packed date holds.
plat::DWORD ReleaseDateOf(const std::string& date) {
  unsigned year = 0, month = 0, day = 0;
  // All three numbers must be read and lie in range for a full date. Otherwise the leading number
  // alone is tried as a year: "2030-05" and "2030-13-01" both end as the year 2030 without month
  // or day.
  if (std::sscanf(date.c_str(), "%u-%u-%u", &year, &month, &day) == 3 && IsPackedYear(year) && month >= 1 &&
      month <= 12 && day >= 1 && day <= 31)
    return vlmimg::PackDate(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
  unsigned leading = 0;
  if (std::sscanf(date.c_str(), "%u", &leading) == 1 && IsPackedYear(leading))
    return vlmimg::PackDate(0, vlmimg::kMonthCodeNone, static_cast<int>(leading));
  return 0;
}

// The cover as JPEG bytes following the options (size limit, crop); empty when it is dropped.
std::vector<std::uint8_t> PrepareCover(const MediaCoverSlot& cover, IMediaScanOptions* options) {
  const int maxSize = options->GetMaxCoverSize();
  const int quality = options->GetJpegQuality();
  // Null bits or a failed encode give an empty vector, so a picture that could not be decoded
  // needs no test of its own before it comes here: it ends as a dropped cover.
  auto encode = [quality](const vlmimg::BYTE* bits, const vlmimg::BITMAPINFO* header) {
    vlmimg::MallocBytes jpeg;
    std::size_t length = 0;
    std::vector<std::uint8_t> out;
    if (bits && vlmimg::EncodeDibToJpegMemory(bits, header, &jpeg, &length, quality) && jpeg)
      out.assign(jpeg.get(), jpeg.get() + length);
    return out;
  };
  const auto* bytes = cover.bytes.data();
  const std::size_t size = cover.bytes.size();
  // No size limit: a JPEG passes through byte for byte once its header yields a size, and the
  // other two kinds are encoded because the result must be JPEG.
  if (maxSize <= 0) {
    if (cover.kind == kCoverKindPng) {
      vlmimg::BITMAPINFO header{};
      const vlmimg::DibBits bits = vlmimg::DecodePngMemory(bytes, size, &header);
      return encode(bits.get(), &header);
    }
    if (cover.kind == kCoverKindBmpPath) {
      // A BMP cover is encoded as PNG covers are, never dropped for being no JPEG.
      vlmimg::BITMAPINFO header{};
      // For this kind the slot's bytes are the characters of the file's path, not picture data;
      // ScanFolder fills them that way.
      const std::string path(cover.bytes.begin(), cover.bytes.end());
      const vlmimg::MallocBytes bits = vlmimg::LoadBmpFileAsDib(path, &header);
      return encode(bits.get(), &header);
    }
    int width = 0, height = 0;
    if (!vlmimg::GetJpegSize(bytes, size, &width, &height)) return {};
    return cover.bytes;
  }
  if (cover.kind == kCoverKindJpeg) {
    // A JPEG within the limit is kept as it is: its header tells, no decode needed.
    int width = 0, height = 0;
    if (!vlmimg::GetJpegSize(bytes, size, &width, &height)) return {};
    if (width <= maxSize && height <= maxSize) return cover.bytes;
  }
  vlmimg::BITMAPINFO header{};
  vlmimg::DibBits decoded;
  vlmimg::MallocBytes bmp;
  // Only borrows the pixels from decoded or bmp, whichever the kind fills. Both owners are
  // declared out here so that the pixels live until the last encode. A kind that matches no branch
  // leaves it null and the cover is dropped.
  const vlmimg::BYTE* bits = nullptr;
  if (cover.kind == kCoverKindPng) {
    decoded = vlmimg::DecodePngMemory(bytes, size, &header);
    bits = decoded.get();
  } else if (cover.kind == kCoverKindBmpPath) {
    bmp = vlmimg::LoadBmpFileAsDib(std::string(cover.bytes.begin(), cover.bytes.end()), &header);
    bits = bmp.get();
  } else if (cover.kind == kCoverKindJpeg) {
    decoded = vlmimg::DecodeJpeg(bytes, size, &header);
    bits = decoded.get();
  }
  if (!bits) return {};
  int width = header.bmiHeader.biWidth;
  // A DIB stored top-down has a negative height, so the size tests need the absolute value.
  const int height = std::abs(header.bmiHeader.biHeight);
  // A JPEG within the limit went back as it is above.
  if (width <= maxSize && height <= maxSize) return encode(bits, &header);
  int cropLeft = 0;
  // A picture about twice as wide as high is taken as two covers side by side, and the right half
  // is kept. At 1000x500 half is 500, which lies between 450 and 550, so cropLeft becomes 500 and
  // width 500. At 800x500 half is 400, below 450, and nothing is cropped.
  if (options->GetCropDoubleCovers()) {
    const int half = width / 2;
    if (half >= height * 9 / 10 && height * 11 / 10 >= half) {
      cropLeft = width - half;
      width = half;
    }
  }
  // The longer side gets the limit and the other follows in proportion: 800x600 with a limit of
  // 500 becomes 500x375. The lower bound of 1 keeps a very thin picture from being rounded down to
  // a side of 0.
  int newWidth = maxSize, newHeight = maxSize;
  if (width >= height) newHeight = std::max(1, height * maxSize / width);
  else newWidth = std::max(1, width * maxSize / height);
  vlmimg::BITMAPINFO fitted{};
  const vlmimg::DibBits scaled = vlmimg::FitDibToCanvasCropped(bits, &header, newWidth, newHeight, 0, 0, 0, cropLeft,
                                                               0, &fitted);
  return encode(scaled.get(), &fitted);
}

}  // namespace

// Runs in stages: skip tests on the ini file, reading the tags, settling the album's values, then
// writing the record. FALSE means there was nothing to scan or the folder is excluded. TRUE covers
// a skipped folder as well as a finished one, even if the save failed: lastSave_ carries that
// result. With a given record the ini file's skip tests do not apply.
plat::BOOL CMediaScanner::ScanFolder(IMediaScanOptions* options, const char* folderText, std::vector<MediaFileEntry>* entries,
                                     plat::DWORD stamp, const CRecordRef* given) {
  // Reset ahead of the early returns, because ScanFolders reads lastSave_ after each folder and
  // would otherwise stop on the failure of an earlier scan.
  lastSave_ = plat::S_OK;
  if (!options || !entries || entries->empty()) return plat::FALSE;
  const std::string folder = folderText ? folderText : "";
  vlmimg::CTraceLog* log = host_->GetTraceLog();
  tarvik::ICatalogDatabase* database = host_->GetDatabase();
  std::string section;
  options->GetIniSection(&section);
  if (section.empty()) section = kFolderIniDefaultSection;
  const plat::DWORD flags = options->GetScanFlags();
  const int pattern = options->GetNamePattern();
  const plat::UINT codePage = options->GetCodePage();
  const int count = static_cast<int>(entries->size());
  Trace(log, "Processing folder with " + std::to_string(count) + " files");
  // Serves twice: it is compared with the path stored in the folder's record, and it is written as
  // that path at the end.
  location_ = LocationForScan(folder);
  // The files and the location belong to this scan only, whichever way it ends.
  struct ScanState {
    CMediaScanner* scanner;
    ~ScanState() { scanner->EndScan(); }
  } scanState{this};

  // ---- skip tests of the folder's ini file ----
  const std::string iniPath = folder + "/" + kFolderIniName;
  std::unique_ptr<CRecordRef> candidate;
  if (given) {
    if ((given->id & 0xFF) < 102) return plat::TRUE;  // an audio-CD record: not a file-based album
  } else if (!IgnoreFolderIni()) {
    // A folder met again in the same run reads the ini file its first scan wrote.
    if (iniWrites_ && iniWrites_->Holds(iniPath)) FlushFolderIniWrites();
    plat::ini::IniFile ini;
    ini.Load(iniPath);
    auto intValue = [&ini](const std::string& iniSection) {
      const auto text = ini.Get(iniSection, "Exclude");
      return text ? std::atoi(text->c_str()) : 0;
    };
    // Excluding the folder in the default section holds for a scan with any section name; the
    // scan's own section can exclude it too. A missing key or a text that is no number counts as
    // 0.
    if (intValue(kFolderIniDefaultSection) != 0 || intValue(section) != 0) {
      Trace(log, "Folder excluded");
      return plat::FALSE;
    }
    unsigned long storedId = 0;
    const std::string idText = ini.Get(section, "ID").value_or("");
    // Reads back the eight hex digits written at the end of an earlier scan. A missing or
    // unreadable ID leaves no candidate, and the folder is scanned like a new one.
    if (std::sscanf(idText.c_str(), "%08lx", &storedId) == 1) {
      const auto id = static_cast<plat::DWORD>(storedId);
      // The same bound as for a given record above. This test comes before the one for SCAN_FORCE,
      // so a forced scan leaves such a folder alone as well.
      if ((id & 0xFF) <= 101) {
        Trace(log, "Folder skipped due to attached record");
        return plat::TRUE;
      }
      // A forced scan skips nothing, but still starts from the folder's own record: searching
      // from the computed id alone would give a folder whose files changed a second record.
      if (database) {
        plat::ComPtr<tarvik::ICatalogRecord> opened;
        if (plat::SUCCEEDED(database->GetRecord(kAlbumRecordKind, id, 0, opened.ReleaseAndGetAddressOf())) && opened) {
          auto ref = std::make_unique<CRecordRef>();
          ref->record = std::move(opened);
          ref->id = id;
          std::string storedPath;
          ref->GetText(&storedPath, af::kPath, 0, "");
          // The ini file travels with a copied folder: only the folder the record was made
          // from may be skipped on its account.
          const bool sameFolder = storedPath.empty() || storedPath == location_;
          // Only the masked flags are stored in the record, so both sides are masked. Otherwise a
          // flag outside the mask would make an unchanged folder look changed on each scan.
          const auto low28 = [](plat::DWORD v) { return v & kStoredScanFlagsMask; };
          // Flags and name pattern count as much as the folder's stamp: the same files read under
          // other settings can give other titles and album values, so a change in any of the three
          // leads to a new scan.
          if (!(flags & SCAN_FORCE) && sameFolder && static_cast<plat::DWORD>(ref->GetInt(af::kFolderStamp, 0, 0)) == stamp &&
              low28(static_cast<plat::DWORD>(ref->GetInt(af::kScanFlags, 0, -1))) == low28(flags) &&
              ref->GetInt(af::kNamePattern, 0, -1) == pattern) {
            Trace(log, "Folder skipped due to existing record");
            return plat::TRUE;
          }
          // A record that fails the skip test is still handed to FindAlbumRecord as the candidate,
          // including one whose stored path is another folder's.
          candidate = std::move(ref);
        }
      }
    }
  }

  // ---- read every file ----
  std::vector<MediaFileInfo> files(static_cast<std::size_t>(count));
  // One slot for the whole folder, shared by the readers that take a cover. A cover file chosen
  // later replaces what they put here.
  MediaCoverSlot cover;
  CAlbumIdSums sums;
  bool allNumbered = true;
  for (int i = 0; i < count; ++i) {
    const MediaFileEntry& entry = (*entries)[static_cast<std::size_t>(i)];
    MediaFileInfo& info = files[static_cast<std::size_t>(i)];
    info.index = i;
    info.fileName = entry.longName;
    // Stays 0 for a file that cannot be opened. Such a file still keeps its entry and adds 0 to
    // the album's id sums.
    plat::DWORD audioSize = 0;
    const std::string path = folder + "/" + entry.shortName;
    const std::string extension = ExtensionOf(entry.longName.empty() ? path : entry.longName);
    if (auto file = OpenMediaFileForReading(path)) {
      const std::uint64_t length = file->Length();
      // The record's size field is an int, so a file of 3 GiB is stored as 2147483647.
      info.fileSize = static_cast<int>(std::min<std::uint64_t>(length, 0x7FFFFFFF));
      audioSize = static_cast<plat::DWORD>(length);
      const plat::BOOL otherTags = (flags & SCAN_OTHER_TAGS) ? plat::TRUE : plat::FALSE;
      MpegReadOptions mpeg{flags, codePage, options->GetJpegQuality(), plat::FALSE};
      // A reader that meets a failing medium keeps what it had filled; the scan goes on.
      try {
        if (plat::EqualsAsciiNoCase(extension, "wma")) {
          // The WMA reader takes the path rather than this handle, so the file is closed first.
          // Its length has already been read, and the branches below that use the handle are not
          // reached.
          file.reset();
          host_->EnsureWmaReader();
          ReadWmaTags(path.c_str(), &info, codePage);
        } else if (plat::EqualsAsciiNoCase(extension, "ogg")) {
          ReadOggTags(file.get(), &info, otherTags, codePage);
        } else if (plat::EqualsAsciiNoCase(extension, "flac")) {
          // 1 is kFlacReadId3: an ID3v2 tag stands in front. The FLAC reader has moved the file
          // position, so the file must be rewound before the MPEG reader gets it.
          if (ReadFlacTags(file.get(), &info, otherTags, codePage, &cover, options->GetJpegQuality()) == 1) {
            file->Seek(0, plat::SeekOrigin::kBegin);
            mpeg.skipMpeg = plat::TRUE;
            ReadMpegOrWaveFile(file.get(), &info, mpeg, &audioSize, &cover);
          }
        } else if (plat::EqualsAsciiNoCase(extension, "ape")) {
          ReadApeTags(file.get(), &info, codePage);
        } else if (IsOneOfNoCase(extension, {"m4a", "m4p", "aac", "mp4"})) {
          ReadM4aTags(file.get(), &info, codePage, otherTags);
        } else {
          ReadMpegOrWaveFile(file.get(), &info, mpeg, &audioSize, &cover);
        }
      } catch (const std::exception& e) {
        Trace(log, std::string("Reading failed: ") + e.what());
      }
      // Placeholder names are cleared so that they take no part in the common album values. One
      // file tagged "Unknown Artist" among files by a single artist would otherwise turn the album
      // into a various-artists one.
      if (IsOneOfNoCase(info.album, {"Unknown Album", "New Album", "Unknown Title", "New Title", "Title"})) info.album.clear();
      if (IsOneOfNoCase(info.artist, {"Unknown Artist", "New Artist", "Artist"})) info.artist.clear();
    }
    if (flags & SCAN_FILE_NAMES) {
      const auto dot = entry.longName.rfind('.');
      info.nameTitle = dot == std::string::npos ? entry.longName : entry.longName.substr(0, dot);
    }
    if (info.format.empty()) info.format = Upper(extension);
    sums.Add(audioSize);
    if (info.track < 0) allNumbered = false;
  }

  // ---- album identity and track order ----
  plat::DWORD albumId = sums.AlbumId();
  // Must come before the titles are filled and the tracks numbered: from here on the place in
  // files decides both. A single file without a track number makes allNumbered false for the whole
  // folder.
  OrderTracks(allNumbered ? plat::TRUE : plat::FALSE, files.data(), count);
  for (MediaFileInfo& info : files) {
    // Only names taken from files lose their underscores, and they do so before the merge; a title
    // from a tag keeps its own.
    if (flags & SCAN_UNDERSCORES) std::replace(info.nameTitle.begin(), info.nameTitle.end(), '_', ' ');
    MergeName(&info.title, info.nameTitle, plat::FALSE, 0);
  }

  // ---- album values ----
  bool various = false;
  // Two different non-empty artists set various and leave the album artist empty.
  std::string albumArtist = CommonValue(files, &MediaFileInfo::artist, &various);
  const std::string albumComposer = CommonValue(files, &MediaFileInfo::composer);
  std::string albumTitle = CommonValue(files, &MediaFileInfo::album);
  std::string albumDate = CommonValue(files, &MediaFileInfo::date);

  // A list in order of first appearance, so that ties have a fixed outcome: only a higher count
  // replaces the best one. With Rock 3, Pop 2 and Jazz 2, in that order, genre is Rock and genre2
  // is Pop. A file can cast two votes, one for each of its genres.
  std::vector<std::pair<std::string, int>> genreVotes;
  for (const MediaFileInfo& info : files) {
    for (const std::string* genre : {&info.genre, &info.genre2}) {
      if (genre->empty()) continue;
      auto it = std::find_if(genreVotes.begin(), genreVotes.end(), [&](const auto& v) { return v.first == *genre; });
      if (it == genreVotes.end()) genreVotes.emplace_back(*genre, 1);
      else ++it->second;
    }
  }
  std::string genre, genre2;
  int best = 0;
  for (const auto& [name, votes] : genreVotes)
    if (votes > best) best = votes, genre = name;
  best = 0;
  for (const auto& [name, votes] : genreVotes)
    if (name != genre && votes > best) best = votes, genre2 = name;

  FolderNames names;
  if (flags & SCAN_FILE_NAMES) {
    ReadFolderNames(folder, pattern, flags, &names);
    if (flags & SCAN_UNDERSCORES) {
      std::replace(names.artist.begin(), names.artist.end(), '_', ' ');
      std::replace(names.album.begin(), names.album.end(), '_', ' ');
    }
  }
  // Decides more than the disc fields: for a disc of a set, notes and covers may also come from
  // the parent folder, where they can serve all the discs.
  const bool discSet = names.discCount >= 2;
  // SCAN_UPDATE_TEXTS overrides a host that wants notes and covers skipped.
  const bool readSideFiles = !host_->SkipNotesAndCovers() || (flags & SCAN_UPDATE_TEXTS);

  std::string notes;
  if ((flags & SCAN_NOTES) && readSideFiles) {
    std::string notesFolder = folder;
    std::vector<std::string> found = ListSideFiles(folder, {"txt"});
    if (found.empty() && discSet) {
      notesFolder = ParentFolder(folder);
      found = ListSideFiles(notesFolder, {"txt"});
    }
    if (!found.empty()) notes = ReadNotesFile(notesFolder + "/" + found.front());
  }

  std::string coverFileName;
  if ((flags & SCAN_COVERS) && readSideFiles) {
    std::string coverFolder = folder;
    bool fromParent = false;
    std::vector<std::string> found = ListSideFiles(folder, {"jpg", "jpeg", "png", "bmp"});
    if (found.empty() && discSet) {
      coverFolder = ParentFolder(folder);
      found = ListSideFiles(coverFolder, {"jpg", "jpeg", "png", "bmp"});
      fromParent = true;
    }
    std::vector<std::string> keywords;
    plat::BOOL keywordsOnly = plat::FALSE;
    options->GetCoverKeywords(&keywords, &keywordsOnly);
    const std::string* chosen = nullptr;
    // The order of the keywords outranks the order of the files: with keywords "front", "cover"
    // and files "cover.jpg", "front.jpg", the choice is "front.jpg". The name is lowered and the
    // keyword is not, so keywords must come in lower case. An empty keyword would match any name
    // and is passed over.
    for (const std::string& keyword : keywords) {
      for (const std::string& name : found) {
        if (!keyword.empty() && plat::AsciiLowered(name).find(keyword) != std::string::npos) {
          chosen = &name;
          break;
        }
      }
      if (chosen) break;
    }
    if (!chosen && !found.empty() && !keywordsOnly) chosen = &found.front();
    if (chosen) {
      // The stored name is relative to the scanned folder, so a cover from the parent folder needs
      // the "../".
      coverFileName = fromParent ? "../" + *chosen : *chosen;
      const std::string path = coverFolder + "/" + *chosen;
      const std::string extension = ExtensionOf(*chosen);
      MediaCoverSlot fileCover;
      if (plat::EqualsAsciiNoCase(extension, "bmp")) {
        // A BMP is only checked for being there; its path goes into the slot and PrepareCover
        // loads the picture.
        if (plat::IsRegularFile(path)) {
          fileCover.bytes.assign(path.begin(), path.end());
          fileCover.kind = kCoverKindBmpPath;
        }
      } else if (plat::ReadRegularFile(path, kMaxCoverFileSize, &fileCover.bytes) == plat::RegularFileResult::kOk &&
                 !fileCover.bytes.empty()) {
        fileCover.kind = plat::EqualsAsciiNoCase(extension, "png") ? kCoverKindPng : kCoverKindJpeg;
      }
      if (fileCover.kind != kCoverKindNone) {
        cover = std::move(fileCover);
      } else {
        // An unreadable cover file leaves an embedded JPEG only when it needs no resizing.
        int width = 0, height = 0;
        const bool keep = cover.kind == kCoverKindJpeg && options->GetMaxCoverSize() <= 0 &&
                          vlmimg::GetJpegSize(cover.bytes.data(), cover.bytes.size(), &width, &height);
        if (!keep) cover = MediaCoverSlot{};
        coverFileName.clear();
      }
    }
  }

  // Runs after the tracks are ordered, so the number is the file's final place: the third file
  // without a title becomes "Track 03".
  for (int i = 0; i < count; ++i) {
    MediaFileInfo& info = files[static_cast<std::size_t>(i)];
    if (info.title.empty()) {
      char title[32];
      std::snprintf(title, sizeof title, "Track %02d", i + 1);
      info.title = title;
    }
  }
  // The folder's artist is merged in only while the tags do not disagree. A name such as "Various
  // Artists", from either source, marks the album just as differing artists do.
  if (!various) {
    MergeName(&albumArtist, names.artist, plat::FALSE, 0);
    if (IsOneOfNoCase(albumArtist, {"Various Artists", "Various"})) various = true;
  }
  // A comment shared by all files becomes the album's notes and is taken from the tracks, so it is
  // not stored twice. One file with another comment, or with none, leaves them all on their
  // tracks. Notes from a text file take precedence.
  if (notes.empty() && !files.empty()) {
    const std::string& first = files.front().comment;
    const bool same = std::all_of(files.begin(), files.end(), [&](const MediaFileInfo& f) { return f.comment == first; });
    if (same && !first.empty()) {
      notes = first;
      for (MediaFileInfo& info : files) info.comment.clear();
    }
  }
  if (various) albumArtist = plat::LoadString(kVariousArtistsText);
  else if (albumArtist.empty()) albumArtist = plat::LoadString(kUnknownArtistText);
  MergeName(&albumTitle, names.album, discSet ? plat::TRUE : plat::FALSE, names.discNumber);
  if (albumTitle.empty()) albumTitle = plat::LoadString(kUnknownAlbumText);
  if (albumDate.empty()) albumDate = names.year;

  // ---- the record ----
  files_ = files.data();
  fileCount_ = count;
  plat::BOOL existed = plat::FALSE;
  // Without a record the ordered files are only reported through OnFilesScanned; no record is
  // saved and no ID goes into the ini file. CFolderMediaScanner works this way throughout.
  std::unique_ptr<CRecordRef> record = FindAlbumRecord(given, &albumId, candidate.get(), &existed);
  if (!record || !record->record) {
    OnFilesScanned();
  } else {
    CRecordUpdater updater(record.get());
    // A plain rescan of an existing album leaves its titles, artists and other texts as they are,
    // while lengths, bit rates, sizes and file names are refreshed. A given record gets new texts
    // only with SCAN_UPDATE_TEXTS, and SCAN_FORCE does not count there.
    const bool writeTexts = given ? (flags & SCAN_UPDATE_TEXTS) != 0 : (!existed || (flags & SCAN_FORCE) != 0);
    if (!location_.empty()) updater.SetText(af::kPath, 0, location_.c_str());
    // Read before the track count can be rewritten below, as the matching needs the count from the
    // earlier scan.
    const int storedTracks = record->GetInt(af::kTrackCount, 0, 0);
    std::string format = files.front().format;
    for (const MediaFileInfo& info : files)
      if (info.format != format) format.clear();
    const std::string label = CommonValue(files, &MediaFileInfo::label);
    if (!label.empty()) updater.SetText(af::kLabel, 0, label.c_str());
    const bool created = !existed && !given;
    if (created) {
      // Unsigned 32-bit seconds; a clock past what the field can hold leaves it without a date.
      if (const std::optional<std::uint32_t> now = vlmimg::SecondsFieldOfTime(std::time(nullptr)))
        updater.SetInt(af::kDateAdded, 0, static_cast<int>(*now));
      // The host gets the new record before the scan's own texts go in, so where both set the same
      // field the scan's value stands.
      host_->OnNewAlbumRecord(&updater);
    }
    if (writeTexts) {
      updater.SetText(af::kFormat, 0, format.empty() ? "MP3" : format.c_str());
      updater.SetText(af::kArtist, 0, albumArtist.c_str());
      updater.SetInt(af::kVarious, 0, various ? 1 : 0);
      if (!albumComposer.empty()) {
        updater.SetText(af::kComposer, 0, albumComposer.c_str());
        updater.SetInt(af::kHasComposer, 0, 1);
      }
      updater.SetText(af::kTitle, 0, albumTitle.c_str());
      if (!albumDate.empty()) {
        if (const plat::DWORD packed = ReleaseDateOf(albumDate)) updater.SetInt(af::kReleaseDate, 0, static_cast<int>(packed));
      }
      if (!genre.empty()) {
        updater.SetText(af::kGenre, 0, genre.c_str());
        updater.SetText(af::kGenre2, 0, genre2.c_str());
      }
      updater.SetInt(af::kDiscCount, 0, discSet ? names.discCount : 1);
      updater.SetInt(af::kDiscNumber, 0, discSet ? names.discNumber : 1);
      if (discSet && !names.discSubtitle.empty()) updater.SetText(af::kSubtitle, 0, names.discSubtitle.c_str());
      if (!notes.empty()) {
        updater.SetText(af::kComment, 0, notes.c_str());
        updater.SetText(af::kReviewSource, 0, "");
      }
    }

    // Track assignment: keep the stored numbering while every stored track names its file.
    std::vector<int> trackOf(static_cast<std::size_t>(count), 0);
    // In trackOf, 0 means that a file has no track yet, which also keeps one file from being
    // matched to two tracks. A stored track without a file name ends the matching, and the files
    // are numbered 1 to count in their order, replacing any matches made so far.
    bool renumber = storedTracks <= 0;
    for (int t = 1; !renumber && t <= storedTracks; ++t) {
      std::string stored;
      record->GetText(&stored, af::kTrackFileName, t, "");
      if (stored.empty()) {
        renumber = true;
        break;
      }
      int match = -1;
      for (int k = 0; k < count && match < 0; ++k)
        if (trackOf[static_cast<std::size_t>(k)] == 0 && plat::EqualsAsciiNoCase(files[static_cast<std::size_t>(k)].fileName, stored)) match = k;
      // No file has the stored name, so it may have been renamed: a file still free with the same
      // size takes the track. A stored size of 0 matches nothing.
      if (match < 0) {
        const int size = record->GetInt(af::kTrackSize, t, 0);
        for (int k = 0; size != 0 && k < count && match < 0; ++k)
          if (trackOf[static_cast<std::size_t>(k)] == 0 && files[static_cast<std::size_t>(k)].fileSize == size) match = k;
      }
      // A stored track whose file is gone gets no match, and its fields are left untouched.
      if (match >= 0) trackOf[static_cast<std::size_t>(match)] = t;
    }
    if (renumber) {
      for (int k = 0; k < count; ++k) trackOf[static_cast<std::size_t>(k)] = k + 1;
      updater.SetInt(af::kTrackCount, 0, count);
    }

    std::map<std::string, std::string> sortNames;
    for (int k = 0; k < count; ++k) {
      const int n = trackOf[static_cast<std::size_t>(k)];
      // A file that matched no stored track is left out: with stored tracks for a and b and a
      // folder holding a, b and a new c, only tracks 1 and 2 are updated.
      if (n == 0) continue;
      const MediaFileInfo& info = files[static_cast<std::size_t>(k)];
      if (writeTexts) {
        updater.SetText(af::kTrackTitle, n, info.title.c_str());
        // Empty stands for "same as the album". In a various-artists album the album artist is the
        // library's text, so the tracks keep their own artists.
        updater.SetText(af::kTrackArtist, n, info.artist == albumArtist ? "" : info.artist.c_str());
        updater.SetText(af::kTrackComposer, n, info.composer == albumComposer ? "" : info.composer.c_str());
        host_->SetTrackText(&updater, af::kTrackComment, n, info.comment.c_str());
        host_->SetTrackText(&updater, af::kTrackReviewSource, n, "");
        host_->SetTrackText(&updater, af::kTrackLyrics, n, info.lyrics.c_str());
        if (info.bpm > 0) updater.SetInt(af::kTrackBpm, n, info.bpm);
      }
      updater.SetInt(af::kTrackTime, n, info.length);
      updater.SetInt(af::kTrackBitRate, n, info.bitRate);
      updater.SetInt(af::kTrackSize, n, info.fileSize);
      updater.SetText(af::kTrackFileName, n, info.fileName.c_str());
      // Collected only where the sort name really differs. The map is keyed by artist, so the last
      // file of an artist decides.
      if (!info.artist.empty() && !info.artistSort.empty() && !plat::EqualsAsciiNoCase(info.artist, info.artistSort))
        sortNames[info.artist] = info.artistSort;
    }
    // These three values are what the skip test of the next scan compares, so they are written
    // even when the texts are not.
    updater.SetInt(af::kFolderStamp, 0, static_cast<int>(stamp));
    updater.SetInt(af::kScanFlags, 0, static_cast<int>(flags & kStoredScanFlagsMask));
    updater.SetInt(af::kNamePattern, 0, pattern);

    bool newCover = false;
    std::vector<std::uint8_t> jpeg;
    if (writeTexts && cover.kind != kCoverKindNone && !cover.bytes.empty()) jpeg = PrepareCover(cover, options);
    if (!jpeg.empty()) {
      plat::ULONG storedSize = 0;
      plat::BYTE* storedBytes = nullptr;
      // The prepared bytes are compared with the stored picture, so scanning again with the same
      // cover neither resets the cover fields nor counts as a change. A picture that cannot be
      // read counts as different.
      const bool same = plat::SUCCEEDED(record->record->GetPicture(u"cover", kPictureFilePreferred, &storedSize, &storedBytes)) && storedBytes &&
                        storedSize == jpeg.size() && std::equal(jpeg.begin(), jpeg.end(), storedBytes);
      // The picture's buffer belongs to the caller and must be freed, but only after the
      // comparison above has read it.
      if (storedBytes) plat::CoTaskMemFree(storedBytes);
      if (!same) {
        newCover = true;
        record->SetInt(af::kCoverChanged, 0, 1);
        updater.SetInt(af::kCoverChanged, 0, 0);
        std::string login;
        if (database) GetDatabaseSyncLogin(&login, database);
        updater.SetText(af::kCoverLogin, 0, login.c_str());
        updater.SetInt(af::kCoverField3, 0, 0);
        updater.SetInt(af::kCoverField4, 0, 0);
        updater.SetText(af::kCoverField5, 0, "");
        updater.SetText(af::kCoverFileName, 0, coverFileName.c_str());
        // Set by hand because the new picture is itself a reason to save, whether or not one of
        // the fields above got a new value.
        updater.changed = plat::TRUE;
        host_->OnCoverStored(record->record.Get(), jpeg.data(), static_cast<plat::DWORD>(jpeg.size()));
      }
    }
    plat::HRESULT saved = plat::S_OK;
    // Nothing changed means no save, and the folder then counts as saved with S_OK.
    if (updater.changed) saved = record->record->Save();
    // A failed save is the caller's to report (LastSaveResult, ScanFolders); the log tells which.
    lastSave_ = saved;
    if (plat::FAILED(saved)) {
      char line[64];
      std::snprintf(line, sizeof line, "The album record could not be saved (%08x)", static_cast<unsigned>(saved));
      Trace(log, line);
    }

    char idText[16];
    // Eight digits with leading zeros, the form the skip test reads back. In a ScanFolders run the
    // write goes into the run's ini batch, which is flushed after the group's records are
    // committed.
    std::snprintf(idText, sizeof idText, "%08x", static_cast<unsigned>(record->id));
    WriteFolderIniId(iniPath, section, idText);
    host_->OnFolderFinished();
    // At most one of these calls is made. A given record is reported as changed even if no field
    // differed, while an existing album found by the scan is reported only when something did.
    if (given) host_->OnAlbumChanged(record->id);
    else if (created) host_->OnAlbumCreated(record->id, record->record.Get());
    else if (updater.changed || newCover) host_->OnAlbumChanged(record->id);
    if (!sortNames.empty()) host_->OnArtistSortNames(&sortNames);
    NoteAlbumWritten(*record, plat::SUCCEEDED(saved));
  }
  Trace(log, "Folder finished");
  return plat::TRUE;
}

}  // namespace vlmapi
