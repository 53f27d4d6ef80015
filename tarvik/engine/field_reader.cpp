/*
 * Reads record fields by a route picked at construction: the text interface when the record offers
 * it, else GetField into a Variant converted to the wanted type. A failed read yields a default,
 * so callers cannot tell an absent field from one holding that value. The set key is built from
 * these reads and then hashed. The record must outlive its reader.
 */
#include "field_reader.h"


#include "field_codes.h"
#include "views/resource_image_cache.h"
#include "plat/com/bstr.h"
#include "plat/com/variant.h"

namespace tarvik {

using namespace plat;

CFieldReader::CFieldReader(ICatalogRecord* record, std::uint32_t id) : record_(record), id_(id) {
  void* text = nullptr;
  if (record_ && SUCCEEDED(record_->QueryInterface(IID_ICatalogRecordText, &text)) && text) {
    text_ = static_cast<ICatalogRecordText*>(text);
    text_->Release();  // record_ keeps the object alive
  }
}

int CFieldReader::GetInt(std::uint32_t code, int index, int defaultValue) const {
  if (text_) {
    LONG number = 0;
    // Only S_OK counts here: another success code such as S_FALSE also gives the default.
    return text_->GetFieldInt(code, index, &number) == S_OK ? number : defaultValue;
  }
  Variant value;
  if (!record_ || FAILED(record_->GetField(code, index, &value))) return defaultValue;
  // A value that already is a number or a text needs no conversion (the common case).
  if (value.vt != VT_I4 && FAILED(value.ChangeType(VT_I4))) return defaultValue;
  return value.lVal;
}

std::string& CFieldReader::GetText(std::string& out, std::uint32_t code, int index, const char* defaultText) const {
  if (text_) {
    const char* bytes = nullptr;
    ULONG size = 0;
    if (text_->GetFieldUtf8(code, index, &bytes, &size) == S_OK) {
      // The size bounds the copy, so the bytes need no terminating zero.
      out.assign(bytes, size);
    } else {
      out = defaultText ? defaultText : "";
    }
    return out;
  }
  Variant value;
  if (record_ && SUCCEEDED(record_->GetField(code, index, &value)) &&
      (value.vt == VT_BSTR || SUCCEEDED(value.ChangeType(VT_BSTR)))) {
    out = BstrToUtf8(value.bstrVal);
  } else {
    out = defaultText ? defaultText : "";
  }
  return out;
}

std::string_view CFieldReader::GetTextView(std::string& scratch, std::uint32_t code, int index) const {
  if (text_) {
    const char* bytes = nullptr;
    ULONG size = 0;
    if (text_->GetFieldUtf8(code, index, &bytes, &size) == S_OK) return std::string_view(bytes, size);
    return {};
  }
  // The view now points into `scratch`, which must stay alive and unchanged while the view is
  // used.
  return GetText(scratch, code, index, "");
}

std::uint32_t HashVolumeSetKey(const CFieldReader& reader) { return HashFieldName(VolumeSetKeyText(reader)); }

std::string VolumeSetKeyText(const CFieldReader& reader) {
  std::string artist, composer, title, format;
  reader.GetText(artist, kFieldArtist, 0, "");
  reader.GetText(composer, kFieldComposer, 0, "");
  reader.GetText(title, kFieldTitle, 0, "");
  Variant stored;
  ICatalogRecord* record = reader.Record();
  if (record && SUCCEEDED(record->GetField(kFieldFormat, 0, &stored))) {
    reader.GetText(format, kFieldFormat, 0, "");
  } else {
    // The extra bar keeps a total apart from a Format of the same text: total 2 ends the key in
    // "||2", Format "2" in "|2".
    format = "|" + std::to_string(reader.GetInt(kFieldTotalInSet, 0, 0));
  }
  return artist + "|" + composer + "|" + title + "|" + format;
}

BOOL CreditCoversTrack(const vlmimg::CCredit& credit, int track, BOOL emptyCovers) {
  if (credit.tracks.empty()) return emptyCovers ? 1 : (credit.allTracks ? 1 : 0);
  // Widening to int keeps a negative track from matching: -1 is not equal to a stored 65535.
  for (WORD t : credit.tracks)
    if (static_cast<int>(t) == track) return 1;
  return 0;
}

void FreeResourceImageCache() { CResourceImageCache::Free(); }

}  // namespace tarvik
