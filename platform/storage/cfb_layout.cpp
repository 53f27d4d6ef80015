/*
 * Translates compound file headers and directory entries between their little-endian bytes and the
 * Header and DirEntry structs, and holds the rules for element names. Each decoder has an encoder
 * that uses the same byte offsets, so a change to one side needs the same change on the other.
 * Decoding checks the fields it depends on and refuses bad input, while encoding writes what it is
 * given. No buffer length is passed, so callers must supply a full header or a full entry.
 */
#include "cfb_layout.h"

#include "plat/log.h"

namespace plat::cfb {

namespace {

// The code for a header that is not a compound file's, with the field in the storage diagnostics.
HRESULT BadHeader(const char* what) {
  qCDebug(lcStorage, "not a compound file header: %s", what);
  return STG_E_INVALIDHEADER;
}

}  // namespace

// Stops at the first field that fails, so after an error the struct may be partly filled.
HRESULT DecodeHeader(const BYTE* b, Header* h) {
  if (std::memcmp(b, kSignature.data(), kSignature.size()) != 0) return BadHeader("signature");
  h->minorVersion = LoadLe16(b + 24);
  h->majorVersion = LoadLe16(b + 26);
  if (LoadLe16(b + 28) != 0xFFFE) return BadHeader("byte order mark");
  h->sectorShift = LoadLe16(b + 30);
  h->miniSectorShift = LoadLe16(b + 32);
  // The two go together: version 3 with 512-byte sectors (shift 9) or version 4 with 4096-byte
  // sectors (shift 12). Version 3 with shift 12 is refused.
  if (!((h->majorVersion == 3 && h->sectorShift == 9) || (h->majorVersion == 4 && h->sectorShift == 12)))
    return BadHeader("version and sector size");
  if (h->miniSectorShift != kMiniSectorShift) return BadHeader("mini sector size");
  h->dirSectorCount = LoadLe32(b + 40);
  h->fatSectorCount = LoadLe32(b + 44);
  h->firstDirSector = LoadLe32(b + 48);
  h->transactionSignature = LoadLe32(b + 52);
  h->miniStreamCutoff = LoadLe32(b + 56);
  if (h->miniStreamCutoff != kMiniStreamCutoff) return BadHeader("mini stream cutoff");
  h->firstMiniFatSector = LoadLe32(b + 60);
  h->miniFatSectorCount = LoadLe32(b + 64);
  h->firstDifatSector = LoadLe32(b + 68);
  h->difatSectorCount = LoadLe32(b + 72);
  for (unsigned i = 0; i < kHeaderDifatCount; ++i) h->difat[i] = LoadLe32(b + 76 + 4 * i);
  return S_OK;
}

void EncodeHeader(const Header& h, BYTE* b) {
  // Clearing first makes the bytes no store below touches, such as 34 to 39, come out as zero.
  std::memset(b, 0, kHeaderBytes);
  std::memcpy(b, kSignature.data(), kSignature.size());
  StoreLe16(b + 24, h.minorVersion);
  StoreLe16(b + 26, h.majorVersion);
  StoreLe16(b + 28, 0xFFFE);
  StoreLe16(b + 30, h.sectorShift);
  StoreLe16(b + 32, h.miniSectorShift);
  // Version 3 files do not count their directory sectors and must carry zero here.
  StoreLe32(b + 40, h.majorVersion == 4 ? h.dirSectorCount : 0);
  StoreLe32(b + 44, h.fatSectorCount);
  StoreLe32(b + 48, h.firstDirSector);
  StoreLe32(b + 52, h.transactionSignature);
  StoreLe32(b + 56, h.miniStreamCutoff);
  StoreLe32(b + 60, h.firstMiniFatSector);
  StoreLe32(b + 64, h.miniFatSectorCount);
  StoreLe32(b + 68, h.firstDifatSector);
  StoreLe32(b + 72, h.difatSectorCount);
  for (unsigned i = 0; i < kHeaderDifatCount; ++i) StoreLe32(b + 76 + 4 * i, h.difat[i]);
}

// The first three GUID fields are little-endian numbers; the last eight bytes are copied in order.
static void GetGuid(const BYTE* p, GUID* g) {
  g->Data1 = LoadLe32(p);
  g->Data2 = LoadLe16(p + 4);
  g->Data3 = LoadLe16(p + 6);
  std::memcpy(g->Data4, p + 8, 8);
}

static void PutGuid(BYTE* p, const GUID& g) {
  StoreLe32(p, g.Data1);
  StoreLe16(p + 4, g.Data2);
  StoreLe16(p + 6, g.Data3);
  std::memcpy(p + 8, g.Data4, 8);
}

// For an empty entry this returns true with just the type set, so callers must check the type
// before using other fields.
bool DecodeDirEntry(const BYTE* b, bool version4, DirEntry* e) {
  const WORD nameBytes = LoadLe16(b + 64);
  e->type = b[66];
  if (e->type == kTypeEmpty) return true;
  if (nameBytes < 2 || nameBytes > 64 || (nameBytes & 1) != 0) return false;
  // The stored length is in bytes and includes the terminator: "Root" is stored as 10, giving 10 /
  // 2 - 1 = 4 units. The maximum of 64 gives 31.
  const unsigned units = nameBytes / 2 - 1;
  e->name.resize(units);
  for (unsigned i = 0; i < units; ++i) e->name[i] = char16_t(LoadLe16(b + 2 * i));
  e->color = b[67];
  e->left = LoadLe32(b + 68);
  e->right = LoadLe32(b + 72);
  e->child = LoadLe32(b + 76);
  GetGuid(b + 80, &e->clsid);
  e->stateBits = LoadLe32(b + 96);
  e->ctime = {LoadLe32(b + 100), LoadLe32(b + 104)};
  e->mtime = {LoadLe32(b + 108), LoadLe32(b + 112)};
  e->start = LoadLe32(b + 116);
  // Version 3 writers may leave garbage in the high half of the size.
  e->size = version4 ? LoadLe64(b + 120) : LoadLe32(b + 120);
  return true;
}

void EncodeDirEntry(const DirEntry& e, BYTE* b) {
  std::memset(b, 0, kDirEntryBytes);
  // The links are written ahead of the empty check, so an unused entry still carries the caller's
  // values.
  StoreLe32(b + 68, e.left);
  StoreLe32(b + 72, e.right);
  StoreLe32(b + 76, e.child);
  if (e.type == kTypeEmpty) return;
  // The name must have at most 31 units: those fill bytes 0 to 61, the cleared bytes 62 and 63 end
  // it, and the length field follows at 64.
  for (size_t i = 0; i < e.name.size(); ++i) StoreLe16(b + 2 * i, WORD(e.name[i]));
  StoreLe16(b + 64, WORD((e.name.size() + 1) * 2));
  b[66] = e.type;
  b[67] = e.color;
  PutGuid(b + 80, e.clsid);
  StoreLe32(b + 96, e.stateBits);
  StoreLe32(b + 100, e.ctime.dwLowDateTime);
  StoreLe32(b + 104, e.ctime.dwHighDateTime);
  StoreLe32(b + 108, e.mtime.dwLowDateTime);
  StoreLe32(b + 112, e.mtime.dwHighDateTime);
  StoreLe32(b + 116, e.start);
  StoreLe64(b + 120, e.size);
}

// Simple upper-casing of the scripts that names in practice use: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other units compare as they are.
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c < 0xE0) return c;
  // 0xF7 is the division sign and has no capital; 0xE9 becomes 0xC9.
  if (c <= 0xFE) return c == 0xF7 ? c : char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Here capitals are even and the small letter follows, so 0x101 becomes 0x100. In the ranges
    // below capitals are odd, so 0x13A becomes 0x139. 0x138, 0x149, 0x178 and 0x17F belong to
    // neither and stay as they are.
    const bool pairsEvenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (pairsEvenUpper) return (c & 1) ? char16_t(c - 1) : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : char16_t(c - 1);
    return c;
  }
  // Final sigma, 0x3C2, is left out because 32 below it there is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  // This row lies 80 below, not 32: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}


// Length is counted in UTF-16 units, so a character outside the basic plane counts as two.
bool IsValidElementName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) return false;
  return true;
}

}  // namespace plat::cfb
