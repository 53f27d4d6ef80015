#pragma once
// Writes an album record through the catalog's interfaces for the fixtures of the page, export and
// album-list tests: fields, tracks and pictures in a chain, then one Save that reports the first
// failure of the chain.
#include <string>
#include <vector>

#include "engine/field_codes.h"
#include "plat/com/com_ptr.h"
#include "plat/com/variant.h"
#include "tarvik/catalog_database_interfaces.h"

namespace cattest {

struct Track {
  const char* title;
  plat::LONG seconds;
};

class RecordWriter {
 public:
  // The record `id` as stored, or a new one.
  RecordWriter(tarvik::ICatalogDatabase* db, plat::DWORD id) : id_(id) {
    hr_ = db->GetRecord(2, id, 0, record_.ReleaseAndGetAddressOf());
    if (plat::FAILED(hr_) || !record_) hr_ = db->CreateRecord(2, id, record_.ReleaseAndGetAddressOf());
  }

  RecordWriter& Text(plat::DWORD code, const std::string& text, plat::LONG index = 0) {
    if (plat::SUCCEEDED(hr_)) {
      plat::Variant value(text);
      hr_ = record_->SetField(code, index, &value);
    }
    return *this;
  }
  // Leaves the field alone for an empty text.
  RecordWriter& TextIfAny(plat::DWORD code, const std::string& text, plat::LONG index = 0) {
    return text.empty() ? *this : Text(code, text, index);
  }
  RecordWriter& Number(plat::DWORD code, plat::LONG number, plat::LONG index = 0) {
    if (plat::SUCCEEDED(hr_)) {
      plat::Variant value(number);
      hr_ = record_->SetField(code, index, &value);
    }
    return *this;
  }
  // The year lives in the packed release date's top byte.
  RecordWriter& Year(plat::LONG year) {
    return Number(tarvik::kFieldReleaseDate, static_cast<plat::LONG>(static_cast<plat::DWORD>(year - 1900) << 24));
  }
  RecordWriter& Tracks(const std::vector<Track>& tracks) {
    Number(tarvik::kFieldTrackCount, static_cast<plat::LONG>(tracks.size()));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      Text(tarvik::kFieldTrackTitle, tracks[i].title, static_cast<plat::LONG>(i + 1));
      Number(tarvik::kFieldTrackTime, tracks[i].seconds * 75, static_cast<plat::LONG>(i + 1));  // CD frames
    }
    return *this;
  }
  RecordWriter& Picture(const char16_t* name, plat::DWORD flags, const std::string& bytes) {
    if (plat::SUCCEEDED(hr_)) {
      hr_ = record_->SetPicture(name, flags, reinterpret_cast<const plat::BYTE*>(bytes.data()),
                                static_cast<plat::ULONG>(bytes.size()));
    }
    return *this;
  }
  plat::HRESULT Save() {
    if (plat::FAILED(hr_)) return hr_;
    const tarvik::RecordHeader header{id_, 0, 0};
    if (plat::FAILED(hr_ = record_->SetHeader(&header))) return hr_;
    return record_->Save();
  }

 private:
  plat::DWORD id_;
  plat::HRESULT hr_;
  plat::ComPtr<tarvik::ICatalogRecord> record_;
};

}  // namespace cattest
