/*
 * Wraps the engine's calls for tests: making or opening a catalog, then saving and reading albums
 * and pictures through it. The two readers turn a failure into text, so a test can compare results
 * as plain strings, while saving hands back its HRESULT. Replacing a stream goes through
 * structured storage directly, without the engine.
 */
#include "engine_test_util.h"

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "vlmtest/temp_env.h"

namespace enginetest {

using namespace plat;
using tarvik::CTKDatabase;

// EXPECT is used because ASSERT needs a function returning void; after a failed Create the test is
// marked failed, yet the caller still gets the object.
ComPtr<CTKDatabase> NewCatalog(const std::filesystem::path& file) {
  auto db = CTKDatabase::Make();
  EXPECT_EQ(db->Create(file.string()), S_OK);
  return db;
}

ComPtr<CTKDatabase> OpenCatalog(const std::filesystem::path& file, bool readOnly) {
  auto db = CTKDatabase::Make();
  EXPECT_EQ(db->Open(file.string(), readOnly, false), S_OK);
  return db;
}

// Returns at the first failing step, so Save is reached only with both title and header set.
HRESULT SaveAlbum(CTKDatabase* db, std::uint32_t id, const std::string& title, std::uint32_t flags) {
  ComPtr<tarvik::ICatalogRecord> record;
  HRESULT hr = db->NewRecord(id, record.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  Variant text(title);
  hr = record->SetField(tarvik::kFieldTitle, 0, &text);
  if (FAILED(hr)) return hr;
  const tarvik::RecordHeader header{id, flags, 0};
  hr = record->SetHeader(&header);
  if (FAILED(hr)) return hr;
  return record->Save();
}

std::string LoadTitle(CTKDatabase* db, std::uint32_t id) {
  ComPtr<tarvik::ICatalogRecord> record;
  const HRESULT hr = db->LoadRecord(id, record.ReleaseAndGetAddressOf());
  // Room for the ten characters of a code such as "<80004005>" and the terminator.
  char code[16];
  std::snprintf(code, sizeof code, "<%08X>", static_cast<unsigned>(hr));
  if (FAILED(hr)) return code;
  Variant title;
  if (FAILED(record->GetField(tarvik::kFieldTitle, 0, &title))) return "<no title>";
  return title.ToUtf8();
}

std::string PictureBytes(CTKDatabase* db, std::uint32_t id, const std::string& name, std::uint32_t flags) {
  std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  const HRESULT hr = db->GetPicture(2, id, name, &bytes, &size, flags);
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "<%08X>", static_cast<unsigned>(hr));
    return code;
  }
  std::string out(reinterpret_cast<char*>(bytes), size);
  // The caller owns the buffer GetPicture hands out, so it is freed here, once its bytes are
  // copied.
  CoTaskMemFree(bytes);
  return out;
}

void ReplaceStream(const std::filesystem::path& file, const std::u16string& storage, const std::u16string& stream,
                   const std::string& bytes) {
  constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  ComPtr<IStorage> root;
  ASSERT_EQ(StgOpenStorage(file.string(), kWrite, root.ReleaseAndGetAddressOf()), S_OK);
  // With an empty storage name the stream is created directly in the root.
  ComPtr<IStorage> parent = root;
  if (!storage.empty()) {
    ASSERT_EQ(root->OpenStorage(storage.c_str(), nullptr, kWrite, nullptr, 0, parent.ReleaseAndGetAddressOf()), S_OK);
  }
  ComPtr<IStream> s;
  // STGM_CREATE replaces an existing stream of that name, so no old bytes remain after shorter new
  // ones.
  ASSERT_EQ(parent->CreateStream(stream.c_str(), STGM_CREATE | kWrite, 0, 0, s.ReleaseAndGetAddressOf()), S_OK);
  ULONG written = 0;
  ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  s.Reset();
  parent.Reset();
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

}  // namespace enginetest
