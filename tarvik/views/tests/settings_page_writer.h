#pragma once
// Writes custom page blobs into a catalog's settings record, as the disc sheet stores them: page n
// under the field "CustomFieldSet<n + 2>". Reading gives nothing, so a page set saved through it
// starts from its defaults. The first failed write is kept in `result`.
#include <cstring>
#include <string>

#include "engine/field_codes.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "tarvik/catalog.h"
#include "vlmimg/custom_page_set.h"

namespace tarviktest {

class SettingsPageWriter final : public vlmimg::ICustomPageStore {
 public:
  explicit SettingsPageWriter(tarvik::ICatalogRecord* settings) : settings_(settings) {}
  void ReadPage(int, int* size, void** data) override {
    *size = 0;
    *data = nullptr;
  }
  void WritePage(int page, int size, const void* data) override {
    plat::SAFEARRAY* array = plat::SafeArrayCreateVector(plat::VT_UI1, 0, static_cast<plat::ULONG>(size));
    void* bytes = nullptr;
    plat::SafeArrayAccessData(array, &bytes);
    std::memcpy(bytes, data, static_cast<std::size_t>(size));
    plat::SafeArrayUnaccessData(array);
    plat::Variant value;
    value.vt = plat::VT_ARRAY | plat::VT_UI1;
    value.parray = array;
    const plat::HRESULT hr =
        settings_->SetField(tarvik::HashFieldName("CustomFieldSet" + std::to_string(page + 2)), 0, &value);
    if (plat::FAILED(hr) && plat::SUCCEEDED(result)) result = hr;
  }
  plat::HRESULT result = plat::S_OK;

 private:
  tarvik::ICatalogRecord* settings_;
};

}  // namespace tarviktest
