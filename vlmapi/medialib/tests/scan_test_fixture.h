#pragma once
// What the folder-scan tests and the scan benchmark share: a host that does what the scanner asks
// and counts the albums it creates and changes, options with the library's defaults (ID3v1, ID3v2,
// other tags, names from files and folders), and silent WAV files whose sizes the tests choose.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "medialib/media_scanner.h"
#include "medialib/record_updater.h"
#include "vlmimg/trace_log.h"

namespace medialibtest {

struct PlainScanHost : vlmapi::IMediaScanHost {
  tarvik::ICatalogDatabase* database = nullptr;
  vlmimg::CTraceLog log;
  long created = 0, changed = 0;
  bool skipNotesAndCovers = false;
  tarvik::ICatalogDatabase* GetDatabase() override { return database; }
  void OnFolderFinished() override {}
  void SetTrackText(vlmapi::CRecordUpdater* updater, plat::DWORD code, int track, const char* text) override {
    updater->SetText(code, track, text);
  }
  void OnAlbumCreated(plat::DWORD, tarvik::ICatalogRecord*) override { ++created; }
  void OnAlbumChanged(plat::DWORD) override { ++changed; }
  plat::BOOL SkipNotesAndCovers() override { return skipNotesAndCovers ? plat::TRUE : plat::FALSE; }
  void BeginRecordSearch() override {}
  void EnsureWmaReader() override {}
  void OnCoverStored(tarvik::ICatalogRecord*, const plat::BYTE*, plat::DWORD) override {}
  vlmimg::CTraceLog* GetTraceLog() override { return &log; }
  void ReportFolderError(const char*, plat::DWORD) override {}
  void OnNewAlbumRecord(vlmapi::CRecordUpdater*) override {}
  void OnArtistSortNames(const std::map<std::string, std::string>*) override {}
};

struct PlainScanOptions : vlmapi::IMediaScanOptions {
  std::string iniSection;  // the section of the folders' ini files this scan writes
  void GetIniSection(std::string* out) override { *out = iniSection; }
  plat::DWORD GetScanFlags() override { return vlmapi::kDefaultScanFlags; }
  int GetNamePattern() override { return 0; }
  plat::UINT GetCodePage() override { return 0; }
  int GetJpegQuality() override { return 85; }
  int GetMaxCoverSize() override { return 0; }
  plat::BOOL GetCropDoubleCovers() override { return plat::FALSE; }
  int GetReservedOption() override { return 0; }
  void GetCoverKeywords(std::vector<std::string>*, plat::BOOL*) override {}
};

// A PCM WAV file of `dataBytes` silent bytes (8 kHz, mono, 16 bits: 16000 bytes per second).
inline std::string SilentWave(std::uint32_t dataBytes) {
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string bytes = "RIFF" + le32(36 + dataBytes) + "WAVE";
  bytes += "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
  bytes += "data" + le32(dataBytes) + std::string(dataBytes, '\0');
  return bytes;
}

}  // namespace medialibtest
