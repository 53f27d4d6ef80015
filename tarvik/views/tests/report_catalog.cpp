#include "report_catalog.h"

#include <gtest/gtest.h>

#include "plat/com/variant.h"

namespace viewstest {

plat::HRESULT SaveAlbum(tarvik::CTKDatabase* db, const AlbumSpec& album) {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  plat::HRESULT hr = db->NewRecord(album.id, record.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  for (const FieldSet& f : album.fields) {
    plat::Variant v = std::holds_alternative<std::string>(f.value) ? plat::Variant(std::get<std::string>(f.value))
                                                                   : plat::Variant(plat::LONG(std::get<std::int32_t>(f.value)));
    if (plat::FAILED(hr = record->SetField(f.code, f.index, &v))) return hr;
  }
  const tarvik::RecordHeader header{album.id, 0, 0};
  if (plat::FAILED(hr = record->SetHeader(&header))) return hr;
  return record->Save();
}

plat::ComPtr<tarvik::CTKDatabase> MakeCatalog(const std::filesystem::path& file, const std::vector<AlbumSpec>& albums) {
  auto db = tarvik::CTKDatabase::Make();
  EXPECT_EQ(db->Create(file.string()), plat::S_OK);
  for (const AlbumSpec& a : albums) EXPECT_EQ(SaveAlbum(db.Get(), a), plat::S_OK) << std::hex << a.id;
  return db;
}

}  // namespace viewstest
