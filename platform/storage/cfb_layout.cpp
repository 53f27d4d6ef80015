#include "cfb_layout.h"

namespace plat::cfb {

HRESULT DecodeHeader(const BYTE* b, Header* h) {
  if (std::memcmp(b, kSignature.data(), kSignature.size()) != 0) return STG_E_INVALIDHEADER;
  h->minorVersion = Get16(b + 24);
  h->majorVersion = Get16(b + 26);
  if (Get16(b + 28) != 0xFFFE) return STG_E_INVALIDHEADER;
  h->sectorShift = Get16(b + 30);
  h->miniSectorShift = Get16(b + 32);
  if (!((h->majorVersion == 3 && h->sectorShift == 9) || (h->majorVersion == 4 && h->sectorShift == 12)))
    return STG_E_INVALIDHEADER;
  if (h->miniSectorShift != kMiniSectorShift) return STG_E_INVALIDHEADER;
  h->dirSectorCount = Get32(b + 40);
  h->fatSectorCount = Get32(b + 44);
  h->firstDirSector = Get32(b + 48);
  h->transactionSignature = Get32(b + 52);
  h->miniStreamCutoff = Get32(b + 56);
  if (h->miniStreamCutoff != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
  h->firstMiniFatSector = Get32(b + 60);
  h->miniFatSectorCount = Get32(b + 64);
  h->firstDifatSector = Get32(b + 68);
  h->difatSectorCount = Get32(b + 72);
  for (unsigned i = 0; i < kHeaderDifatCount; ++i) h->difat[i] = Get32(b + 76 + 4 * i);
  return S_OK;
}

void EncodeHeader(const Header& h, BYTE* b) {
  std::memset(b, 0, kHeaderBytes);
  std::memcpy(b, kSignature.data(), kSignature.size());
  Put16(b + 24, h.minorVersion);
  Put16(b + 26, h.majorVersion);
  Put16(b + 28, 0xFFFE);
  Put16(b + 30, h.sectorShift);
  Put16(b + 32, h.miniSectorShift);
  Put32(b + 40, h.majorVersion == 4 ? h.dirSectorCount : 0);
  Put32(b + 44, h.fatSectorCount);
  Put32(b + 48, h.firstDirSector);
  Put32(b + 52, h.transactionSignature);
  Put32(b + 56, h.miniStreamCutoff);
  Put32(b + 60, h.firstMiniFatSector);
  Put32(b + 64, h.miniFatSectorCount);
  Put32(b + 68, h.firstDifatSector);
  Put32(b + 72, h.difatSectorCount);
  for (unsigned i = 0; i < kHeaderDifatCount; ++i) Put32(b + 76 + 4 * i, h.difat[i]);
}

static void GetGuid(const BYTE* p, GUID* g) {
  g->Data1 = Get32(p);
  g->Data2 = Get16(p + 4);
  g->Data3 = Get16(p + 6);
  std::memcpy(g->Data4, p + 8, 8);
}

static void PutGuid(BYTE* p, const GUID& g) {
  Put32(p, g.Data1);
  Put16(p + 4, g.Data2);
  Put16(p + 6, g.Data3);
  std::memcpy(p + 8, g.Data4, 8);
}

bool DecodeDirEntry(const BYTE* b, bool version4, DirEntry* e) {
  const WORD nameBytes = Get16(b + 64);
  e->type = b[66];
  if (e->type == kTypeEmpty) return true;
  if (nameBytes < 2 || nameBytes > 64 || (nameBytes & 1) != 0) return false;
  const unsigned units = nameBytes / 2 - 1;
  e->name.resize(units);
  for (unsigned i = 0; i < units; ++i) e->name[i] = char16_t(Get16(b + 2 * i));
  e->color = b[67];
  e->left = Get32(b + 68);
  e->right = Get32(b + 72);
  e->child = Get32(b + 76);
  GetGuid(b + 80, &e->clsid);
  e->stateBits = Get32(b + 96);
  e->ctime = {Get32(b + 100), Get32(b + 104)};
  e->mtime = {Get32(b + 108), Get32(b + 112)};
  e->start = Get32(b + 116);
  // Version 3 writers may leave garbage in the high half of the size.
  e->size = version4 ? Get64(b + 120) : Get32(b + 120);
  return true;
}

void EncodeDirEntry(const DirEntry& e, BYTE* b) {
  std::memset(b, 0, kDirEntryBytes);
  Put32(b + 68, e.left);
  Put32(b + 72, e.right);
  Put32(b + 76, e.child);
  if (e.type == kTypeEmpty) return;
  for (size_t i = 0; i < e.name.size(); ++i) Put16(b + 2 * i, WORD(e.name[i]));
  Put16(b + 64, WORD((e.name.size() + 1) * 2));
  b[66] = e.type;
  b[67] = e.color;
  PutGuid(b + 80, e.clsid);
  Put32(b + 96, e.stateBits);
  Put32(b + 100, e.ctime.dwLowDateTime);
  Put32(b + 104, e.ctime.dwHighDateTime);
  Put32(b + 108, e.mtime.dwLowDateTime);
  Put32(b + 112, e.mtime.dwHighDateTime);
  Put32(b + 116, e.start);
  Put64(b + 120, e.size);
}

// Simple upper-casing of the scripts that names in practice use: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other units compare as they are.
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    const bool pairsEvenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (pairsEvenUpper) return (c & 1) ? char16_t(c - 1) : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : char16_t(c - 1);
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperUnit(a[i]);
    const char16_t y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsValidElementName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) return false;
  return true;
}

}  // namespace plat::cfb
