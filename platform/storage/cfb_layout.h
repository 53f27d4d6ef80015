#pragma once
// The compound-file byte layout: header, directory entries, special sector numbers, and the
// directory's name order. Little-endian throughout (plat/bytes.h).
#include <array>
#include <cstring>
#include <string>

#include "plat/bytes.h"
#include "plat/storage/storage_types.h"

namespace plat::cfb {

inline constexpr DWORD kMaxRegSect = 0xFFFFFFFA;
inline constexpr DWORD kDifSect = 0xFFFFFFFC;
inline constexpr DWORD kFatSect = 0xFFFFFFFD;
inline constexpr DWORD kEndOfChain = 0xFFFFFFFE;
inline constexpr DWORD kFreeSect = 0xFFFFFFFF;
inline constexpr DWORD kNoStream = 0xFFFFFFFF;

inline constexpr unsigned kHeaderBytes = 512;
inline constexpr unsigned kDirEntryBytes = 128;
inline constexpr unsigned kHeaderDifatCount = 109;
inline constexpr unsigned kMiniSectorShift = 6;
inline constexpr unsigned kMiniSectorSize = 64;
inline constexpr ULONGLONG kMiniStreamCutoff = 4096;
inline constexpr unsigned kMaxNameUnits = 31;  // without the terminating null

inline constexpr std::array<BYTE, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

inline constexpr BYTE kTypeEmpty = 0;
inline constexpr BYTE kTypeStorage = 1;
inline constexpr BYTE kTypeStream = 2;
inline constexpr BYTE kTypeRoot = 5;
inline constexpr BYTE kRed = 0;
inline constexpr BYTE kBlack = 1;

struct Header {
  WORD minorVersion = 0x003E;
  WORD majorVersion = 3;
  WORD sectorShift = 9;
  WORD miniSectorShift = kMiniSectorShift;
  DWORD dirSectorCount = 0;  // version 4 only
  DWORD fatSectorCount = 0;
  DWORD firstDirSector = kEndOfChain;
  DWORD transactionSignature = 0;
  DWORD miniStreamCutoff = DWORD(kMiniStreamCutoff);
  DWORD firstMiniFatSector = kEndOfChain;
  DWORD miniFatSectorCount = 0;
  DWORD firstDifatSector = kEndOfChain;
  DWORD difatSectorCount = 0;
  std::array<DWORD, kHeaderDifatCount> difat{};
};

// Parses the first 512 bytes; S_OK, or STG_E_INVALIDHEADER when a fixed field is not what the
// format allows (signature, byte order, version with its sector shift, mini shift, cutoff).
HRESULT DecodeHeader(const BYTE* bytes, Header* out);
void EncodeHeader(const Header& h, BYTE* bytes);

struct DirEntry {
  std::u16string name;
  BYTE type = kTypeEmpty;
  BYTE color = kBlack;
  DWORD left = kNoStream;
  DWORD right = kNoStream;
  DWORD child = kNoStream;
  CLSID clsid{};
  DWORD stateBits = 0;
  FILETIME ctime{};
  FILETIME mtime{};
  DWORD start = kEndOfChain;
  ULONGLONG size = 0;
};

// Decodes one 128-byte entry. Returns false when the name length field is impossible.
bool DecodeDirEntry(const BYTE* bytes, bool version4, DirEntry* out);
void EncodeDirEntry(const DirEntry& e, BYTE* bytes);

// The directory's order: shorter names first, then the upper-cased UTF-16 units compared.
char16_t UpperUnit(char16_t c);
// Inline: the name maps of every storage compare through it.
inline int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;  // most names share most of their units
    // ASCII folds here; the call is for the other scripts.
    const char16_t x = a[i] < 0x80 ? (a[i] >= u'a' && a[i] <= u'z' ? char16_t(a[i] - 32) : a[i]) : UpperUnit(a[i]);
    const char16_t y = b[i] < 0x80 ? (b[i] >= u'a' && b[i] <= u'z' ? char16_t(b[i] - 32) : b[i]) : UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
struct NameLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return CompareNames(a, b) < 0;
  }
};
// A name an element may be given: 1 to 31 units, none of them '/', '\\', ':' or '!'.
bool IsValidElementName(std::u16string_view name);

}  // namespace plat::cfb
