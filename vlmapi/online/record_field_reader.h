#pragma once
// A record's values as CRecordRef::GetInt and GetText answer them, read through the engine's
// direct reader when the record has one (no VARIANT, no UTF-16 between), asked for it once.
#include <string>

#include "plat/com/com_ptr.h"
#include "plat/types.h"
#include "tarvik/catalog_record_interfaces.h"
#include "vlmapi/collection_serializer.h"

namespace vlmapi {

class RecordFieldReader {
 public:
  explicit RecordFieldReader(const CRecordRef& record) : record_(record) {
    void* direct = nullptr;
    if (record.record && plat::SUCCEEDED(record.record->QueryInterface(tarvik::IID_ICatalogRecordText, &direct)) &&
        direct)
      reader_.Attach(static_cast<tarvik::ICatalogRecordText*>(direct));
  }
  const CRecordRef& Record() const { return record_; }

  int Int(plat::DWORD code, int index = 0, int defaultValue = 0) const {
    if (!reader_) return record_.GetInt(code, index, defaultValue);
    plat::LONG value = 0;
    return reader_->GetFieldInt(code, index, &value) == plat::S_OK ? static_cast<int>(value) : defaultValue;
  }
  // The text when the record has one, else empty.
  std::string Text(plat::DWORD code, int index = 0) const {
    std::string text;
    AppendText(&text, code, index);
    return text;
  }
  void AppendText(std::string* out, plat::DWORD code, int index = 0) const {
    if (!reader_) {
      std::string text;
      record_.GetText(&text, code, index, "");
      out->append(text);
      return;
    }
    const char* bytes = nullptr;
    plat::ULONG size = 0;
    if (reader_->GetFieldUtf8(code, index, &bytes, &size) == plat::S_OK) out->append(bytes, size);
  }

 private:
  const CRecordRef& record_;
  plat::ComPtr<tarvik::ICatalogRecordText> reader_;
};

}  // namespace vlmapi
