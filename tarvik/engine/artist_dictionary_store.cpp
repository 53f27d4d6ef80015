// The artist dictionary in its catalog: loading and saving the "dict_artist" stream, and
// rebuilding it from the catalog's records when the stream is missing.
#include <ctime>

#include "engine/artist_dictionary.h"
#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/field_reader.h"
#include "engine/storage_io.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/text/text.h"

namespace tarvik {

using namespace plat;

namespace {

const std::u16string kStreamName = kArtistDictionaryStreamName;

// Every id of kind 2, hidden records included; the list grows until it holds them all.
HRESULT ListAllIds(CTKDatabase* db, std::vector<std::uint32_t>* ids) {
  std::uint32_t total = 0;
  ids->assign(65536, 0);
  for (;;) {
    const auto capacity = static_cast<std::uint32_t>(ids->size());
    const HRESULT hr = db->ListIds(2, true, capacity, ids->data(), &total);
    if (FAILED(hr)) return hr;
    if (total <= capacity) break;
    ids->assign(total, 0);  // records were added between the two calls: ask again
  }
  ids->resize(total);
  return S_OK;
}

// The text of one distinct value: a text, a number in decimal, "?" for anything else.
std::string DistinctValueText(const VARIANT& v) {
  if (v.vt == VT_BSTR) return v.bstrVal ? Utf16ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "";
  if (v.vt == VT_I4) return std::to_string(v.lVal);
  if (v.vt == VT_EMPTY) return "";
  return "?";
}

bool RecordExists(CTKDatabase* db, std::uint32_t id) {
  ComPtr<ICatalogRecord> record;
  return SUCCEEDED(db->LoadRecord(id, record.ReleaseAndGetAddressOf()));
}

}  // namespace

HRESULT CArtistDictionary::Load() {
  if (!db_ || !db_->RootStorage()) return E_UNEXPECTED;
  ComPtr<IStream> stream;
  HRESULT hr = db_->RootStorage()->OpenStream(W(kStreamName), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                              stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  std::vector<std::uint8_t> bytes;
  hr = ReadToEnd(stream.Get(), &bytes);
  if (FAILED(hr)) return hr;
  ArtistDictionaryImage image;
  hr = ParseArtistDictionary(bytes, &image);
  if (FAILED(hr)) return hr;
  rows_ = std::move(image.rows);
  lastSave_ = image.lastSave;
  generation_ = db_->DictionaryGeneration();
  return S_OK;
}

HRESULT CArtistDictionary::Save() {
  if (!db_ || !db_->RootStorage()) return E_UNEXPECTED;
  IStorage* root = db_->RootStorage();
  lastSave_ = static_cast<std::uint32_t>(std::time(nullptr));
  ComPtr<IStream> stream;
  HRESULT hr = root->CreateStream(W(kStreamName), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                  stream.ReleaseAndGetAddressOf());
  // A failed write fails the lock: the file keeps the dictionary it had.
  if (FAILED(hr)) return db_->WriteFailed(hr);
  hr = WriteAll(stream.Get(), SerializeArtistDictionary({rows_, lastSave_}));
  if (FAILED(hr)) {
    // Nothing in this lock may read a half-written dictionary.
    stream.Reset();
    root->DestroyElement(W(kStreamName));
    return db_->WriteFailed(hr);
  }
  // The two entries make every field index rebuild; the new generation makes every loaded copy
  // of the dictionary reload.
  db_->LogChange(0xFFFFFFFF, false);
  db_->MarkArtistDictionaryChanged();
  db_->LogChange(0xFFFFFFFF, false);
  return S_OK;
}

// Inserts a record's name: its article sort form sorts and the name shows, or the name does both.
void CArtistDictionary::AddRecordName(const std::string& name, std::uint32_t id) {
  std::string sortForm;
  if (MakeArticleSortFormA(name, &sortForm)) {
    Insert(Utf8ToUtf16(name), id, kArtistDisplayName);
    Insert(Utf8ToUtf16(sortForm), id, kArtistSortName);
  } else {
    Insert(Utf8ToUtf16(name), id, kArtistSortName | kArtistDisplayName);
  }
}

HRESULT CArtistDictionary::Rebuild() {
  if (!db_) return kArtistRebuildWithoutDatabase;
  std::vector<std::uint32_t> ids;
  HRESULT hr = ListAllIds(db_, &ids);
  if (FAILED(hr)) return hr;
  std::vector<std::uint32_t> handled;

  // First pass: the artist names the albums use, where an artist record of the derived id exists.
  const DWORD code = kFieldArtist, flags = 1;
  int count = 0;
  VARIANT* values = nullptr;
  DWORD** idLists = nullptr;
  // The query without its thread check: a rebuild runs on whatever thread needs the dictionary.
  if (SUCCEEDED(db_->QueryDistinctValues(1, &flags, &code, &count, &values, &idLists, nullptr))) {
    for (int i = 0; i < count; ++i) {
      if (idLists && idLists[i]) CoTaskMemFree(idLists[i]);
      const std::string text = DistinctValueText(values[i]);
      VariantClear(&values[i]);
      if (text.empty()) continue;
      const std::uint32_t id = ArtistIdFromName(text);
      if (!RecordExists(db_, id)) continue;
      AddRecordName(text, id);
      handled.push_back(id);
    }
    CoTaskMemFree(idLists);
    CoTaskMemFree(values);
  }
  std::sort(handled.begin(), handled.end());

  // Second pass: artist records the first pass did not reach.
  for (std::uint32_t id : ids) {
    if ((id & 0xFF) != 100 || std::binary_search(handled.begin(), handled.end(), id)) continue;
    ComPtr<ICatalogRecord> record;
    if (FAILED(db_->LoadRecord(id, record.ReleaseAndGetAddressOf()))) continue;
    std::string name;
    CFieldReader(record.Get()).GetText(name, kFieldArtist, 0, "");
    record.Reset();
    if (name.empty()) continue;
    const std::string upper = UpperCaseAnsi(name);
    const bool taken = id == ArtistIdFromName(upper, true) || name == upper || id != ArtistIdFromName(name, true);
    if (taken) AddRecordName(name, id);
  }
  generation_ = db_->DictionaryGeneration();
  return S_OK;
}

}  // namespace tarvik
