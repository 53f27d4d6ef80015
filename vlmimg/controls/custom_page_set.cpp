// The custom page set and its page blobs.
#include "vlmimg/custom_page_set.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"

namespace vlmimg {
namespace {

constexpr std::int32_t kBlobVersion256 = 256;
// Both versions can be read: 257 adds the hide mask and the caption after the fields. SavePage
// writes 257.
constexpr std::int32_t kBlobVersion257 = 257;

// LoadPage owns the buffer that ReadPage hands out and releases it with free, so a store must
// allocate it with malloc.
struct FreeBlob {
  void operator()(void* p) const { std::free(p); }
};

// The group (0 to 3) of a custom field index and its 1-based number in the group; false outside.
bool FieldGroup(int index, int* group, int* number) {
  // Group g runs from kFirst[g] up to, but not including, kFirst[g + 1]. Index 22 lies in 20 ..
  // 24, so it is group 2, number 3.
  static constexpr int kFirst[] = {0, 10, 20, 25, 30};
  for (int g = 0; g < 4; ++g) {
    if (index >= kFirst[g] && index < kFirst[g + 1]) {
      *group = g;
      *number = index - kFirst[g] + 1;
      return true;
    }
  }
  return false;
}

// A single "&" goes, "&&" becomes "&".
std::string StripMnemonics(const std::string& label) {
  // "A && &B" becomes "A & B"; a lone "&" at the very end is dropped too.
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '&') {
      out += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

// A blob as a page; false when it is damaged in any way.
bool ReadBlob(const void* data, int size, CustomPageDef* page) {
  plat::MemoryFile file(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), std::size_t(size)));
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  try {
    const std::int32_t version = ar.ReadI32();
    if (version != kBlobVersion256 && version != kBlobVersion257) return false;
    const std::int32_t count = ar.ReadI32();
    // Checked before the loop, because the count read from the blob decides how far the arrays of
    // def are filled.
    if (count < 0 || count > kCustomFieldCount) return false;
    // The fields go into a local page that is moved out at the very end, so a blob that fails
    // half-way leaves *page untouched.
    CustomPageDef def;
    def.count = count;
    for (int i = 0; i < count; ++i) {
      def.fieldIndexes[i] = ar.ReadI32();
      def.fieldValues[i] = ar.ReadI32();
      def.labels[i] = ar.ReadString();
      // The sheets address their 30 controls by this index.
      if (def.fieldIndexes[i] < 0 || def.fieldIndexes[i] >= kCustomFieldCount) return false;
    }
    if (version == kBlobVersion257) {
      def.hideMask = ar.ReadI32();
      def.caption = ar.ReadString();
    }
    // A page ends with its caption: bytes after it mean the blob is not what it says it is.
    if (file.Seek(0, plat::SeekOrigin::kCurrent) != file.Length()) return false;
    *page = std::move(def);
    return true;
  } catch (const plat::ArchiveError&) {
    return false;
  }
}

}  // namespace

ICustomPageStore::~ICustomPageStore() = default;

// The order of the ids is the group number FieldGroup answers, which GetDefaultCaption uses as the
// index.
CCustomPageSet::CCustomPageSet(UINT textCaption, UINT checkCaption, UINT memoCaption, UINT dateCaption)
    : captionIds_{textCaption, checkCaption, memoCaption, dateCaption} {}

void CCustomPageSet::ResetPage(int page) {
  pages_[page] = CustomPageDef{};
  // The first page starts with mask 0 and the others with 3. The page number is not checked here;
  // Load passes only valid ones.
  pages_[page].hideMask = page == 0 ? 0 : 3;
}

void CCustomPageSet::LoadPage(ICustomPageStore* store, int page) {
  int size = 0;
  void* data = nullptr;
  // Size and pointer are preset, so a store that fills in nothing leads to the default page.
  store->ReadPage(page, &size, &data);
  std::unique_ptr<void, FreeBlob> blob(data);
  // The pointer and size are tested first, since ReadBlob turns the size into an unsigned length.
  // Whatever fails, the page ends up reset rather than half loaded.
  if (!blob || size <= 0 || !ReadBlob(blob.get(), size, &pages_[page])) ResetPage(page);
}

void CCustomPageSet::Load(ICustomPageStore* store) {
  for (int page = 0; page < kCustomPageCount; ++page) {
    if (store)
      LoadPage(store, page);
    else
      ResetPage(page);
  }
}

void CCustomPageSet::SavePage(ICustomPageStore* store, int page) const {
  const CustomPageDef& def = pages_[page];
  std::vector<std::uint8_t> bytes;
  try {
    plat::MemoryFile file;
    plat::Archive ar(file, plat::Archive::Mode::kStore);
    // SetPage stores a page without checking its count, so it is clamped before it drives the
    // loop: -1 writes no fields.
    const int count = def.count < 0 ? 0 : (def.count > kCustomFieldCount ? kCustomFieldCount : def.count);
    ar.WriteI32(kBlobVersion257);
    ar.WriteI32(count);
    for (int i = 0; i < count; ++i) {
      // The order must match ReadBlob: index, value and label for each field, then the hide mask
      // and the caption.
      ar.WriteI32(def.fieldIndexes[i]);
      ar.WriteI32(def.fieldValues[i]);
      ar.WriteString(def.labels[i]);
    }
    ar.WriteI32(def.hideMask);
    ar.WriteString(def.caption);
    bytes = file.Detach();
  } catch (const std::exception&) {
    // When writing fails the store gets an empty page instead of a partial one; LoadPage turns an
    // empty page into the default.
    store->WritePage(page, 0, nullptr);
    return;
  }
  store->WritePage(page, int(bytes.size()), bytes.data());
}

void CCustomPageSet::Save(ICustomPageStore* store) const {
  if (!store) return;
  for (int page = 0; page < kCustomPageCount; ++page) SavePage(store, page);
}

void CCustomPageSet::SetPage(int page, const CustomPageDef& def) {
  if (page < 0 || page >= kCustomPageCount) return;
  pages_[page] = def;
}

const CustomPageDef& CCustomPageSet::GetPage(int page) const {
  // An invalid page number goes to the nearest page, so the reference is valid for any argument;
  // SetPage ignores such a number instead.
  return pages_[page < 0 ? 0 : (page >= kCustomPageCount ? kCustomPageCount - 1 : page)];
}

// If several pages hold the same field, the first page and its lowest position win. The answered
// pointer refers into this set, so it lives as long as the set and shows later changes. Both
// outputs may be null and stay untouched on FALSE.
BOOL CCustomPageSet::FindField(int fieldIndex, const CustomPageDef** page, int* position) const {
  for (const CustomPageDef& def : pages_) {
    const int count = def.count < 0 ? 0 : (def.count > kCustomFieldCount ? kCustomFieldCount : def.count);
    for (int i = 0; i < count; ++i) {
      if (def.fieldIndexes[i] != fieldIndex) continue;
      if (page) *page = &def;
      if (position) *position = i;
      return plat::TRUE;
    }
  }
  return plat::FALSE;
}

void CCustomPageSet::GetFieldName(int fieldIndex, std::string& out, BOOL menuForm) const {
  const CustomPageDef* page = nullptr;
  int position = 0;
  // An empty label counts as no label, so the field gets its numbered default name.
  if (FindField(fieldIndex, &page, &position) && !page->labels[position].empty()) {
    out = menuForm ? page->labels[position] : StripMnemonics(page->labels[position]);
    return;
  }
  GetDefaultCaption(fieldIndex, out, plat::FALSE);
}

void CCustomPageSet::GetDefaultCaption(int fieldIndex, std::string& out, BOOL menuForm) const {
  int group = 0, number = 0;
  if (!FieldGroup(fieldIndex, &group, &number)) {
    out.clear();
    return;
  }
  // Index 10 is group 1, number 1: the check caption followed by " 1", or by " &1" in menu form.
  // Number 10 gets " 1&0" there, because a mnemonic is a single character.
  out = plat::LoadString(captionIds_[group]);
  if (!menuForm)
    out += plat::Format(" %d", number);
  else if (number < 10)
    out += plat::Format(" &%d", number);
  else
    out += " 1&0";
}

}  // namespace vlmimg
