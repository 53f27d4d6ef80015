#pragma once
// A catalog database object that hands every call to an inner database object: the base of the
// tests' wrappers that watch, count or change a few calls on their way to a real catalog.
//
//   class BatchCounter final : public vlmtest::ForwardingDatabase<BatchCounter> {
//    public:
//     using ForwardingDatabase::ForwardingDatabase;
//     int begun = 0;
//     plat::HRESULT BeginBatch() override {
//       ++begun;
//       return ForwardingDatabase::BeginBatch();
//     }
//   };
//   auto db = BatchCounter::Make(realCatalog.Get());
//
// The wrapper holds a reference to the inner object. Without one (a fake that answers only the
// calls it overrides) every other call answers E_NOTIMPL.
//
// Header only: the test programs that use it link the platform and catalog libraries already,
// which the shared test support itself does not.
#include <utility>

#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"
#include "tarvik/catalog_database_interfaces.h"

namespace vlmtest {

template <class Derived>
class ForwardingDatabase : public plat::ComObject<Derived, tarvik::ICatalogDatabase> {
 public:
  explicit ForwardingDatabase(tarvik::ICatalogDatabase* inner = nullptr) : inner_(inner) {}
  explicit ForwardingDatabase(plat::ComPtr<tarvik::ICatalogDatabase> inner) : inner_(std::move(inner)) {}

  plat::HRESULT Create(const plat::WCHAR* path) override {
    return inner_ ? inner_->Create(path) : plat::E_NOTIMPL;
  }
  plat::HRESULT Open(const plat::WCHAR* path, plat::BOOL readOnly) override {
    return inner_ ? inner_->Open(path, readOnly) : plat::E_NOTIMPL;
  }
  plat::HRESULT Close() override { return inner_ ? inner_->Close() : plat::E_NOTIMPL; }
  plat::HRESULT GetRecord(int kind, plat::DWORD id, plat::DWORD reserved, tarvik::ICatalogRecord** record) override {
    return inner_ ? inner_->GetRecord(kind, id, reserved, record) : plat::E_NOTIMPL;
  }
  plat::HRESULT CreateRecord(int kind, plat::DWORD id, tarvik::ICatalogRecord** record) override {
    return inner_ ? inner_->CreateRecord(kind, id, record) : plat::E_NOTIMPL;
  }
  plat::HRESULT DeleteRecord(int kind, plat::DWORD id) override {
    return inner_ ? inner_->DeleteRecord(kind, id) : plat::E_NOTIMPL;
  }
  plat::HRESULT BeginBatch() override { return inner_ ? inner_->BeginBatch() : plat::E_NOTIMPL; }
  plat::HRESULT EndBatch() override { return inner_ ? inner_->EndBatch() : plat::E_NOTIMPL; }
  plat::HRESULT ListIds(int kind, plat::BOOL includeHidden, plat::DWORD capacity, plat::DWORD* ids,
                        plat::DWORD* count) override {
    return inner_ ? inner_->ListIds(kind, includeHidden, capacity, ids, count) : plat::E_NOTIMPL;
  }
  plat::HRESULT GetDistinctValues(int kind, plat::DWORD fieldCount, const plat::DWORD* flags, const plat::DWORD* codes,
                                  int reserved, int* counts, plat::VARIANT** values, plat::DWORD*** idLists,
                                  tarvik::IEnumAbortCallback* abort) override {
    return inner_ ? inner_->GetDistinctValues(kind, fieldCount, flags, codes, reserved, counts, values, idLists, abort)
                  : plat::E_NOTIMPL;
  }
  plat::HRESULT GetInfo(int infoKind, plat::DWORD bufferSize, void* buffer, plat::DWORD* length) override {
    return inner_ ? inner_->GetInfo(infoKind, bufferSize, buffer, length) : plat::E_NOTIMPL;
  }
  plat::HRESULT FindArtist(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags, plat::DWORD* artistId,
                           tarvik::ICatalogRecord** record) override {
    return inner_ ? inner_->FindArtist(code, name, flags, artistId, record) : plat::E_NOTIMPL;
  }
  plat::HRESULT GetArtistNames(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags, plat::DWORD* count,
                               tarvik::ArtistNameOut** names) override {
    return inner_ ? inner_->GetArtistNames(code, name, flags, count, names) : plat::E_NOTIMPL;
  }
  plat::HRESULT SetArtistNames(plat::DWORD code, plat::BOOL force, plat::DWORD artistId, plat::DWORD count,
                               const tarvik::ArtistNameIn* names, plat::LONG* results) override {
    return inner_ ? inner_->SetArtistNames(code, force, artistId, count, names, results) : plat::E_NOTIMPL;
  }
  plat::HRESULT RemoveArtistName(plat::DWORD code, const plat::WCHAR* name, plat::DWORD reserved) override {
    return inner_ ? inner_->RemoveArtistName(code, name, reserved) : plat::E_NOTIMPL;
  }
  plat::HRESULT GetIgnoredWords(int which, plat::DWORD* count, plat::BSTR** words) override {
    return inner_ ? inner_->GetIgnoredWords(which, count, words) : plat::E_NOTIMPL;
  }
  plat::HRESULT SetIgnoredWords(plat::DWORD count, const plat::WCHAR* const* words) override {
    return inner_ ? inner_->SetIgnoredWords(count, words) : plat::E_NOTIMPL;
  }
  plat::HRESULT CompareW(const plat::WCHAR* a, const plat::WCHAR* b, plat::DWORD flags, int* result) override {
    return inner_ ? inner_->CompareW(a, b, flags, result) : plat::E_NOTIMPL;
  }
  plat::HRESULT CompareA(const char* a, const char* b, plat::DWORD flags, int* result) override {
    return inner_ ? inner_->CompareA(a, b, flags, result) : plat::E_NOTIMPL;
  }
  plat::HRESULT GetSortInitial(const plat::VARIANT* value, plat::WCHAR* initial) override {
    return inner_ ? inner_->GetSortInitial(value, initial) : plat::E_NOTIMPL;
  }
  plat::HRESULT EnumArtistNames(plat::DWORD code, plat::DWORD mask, plat::DWORD* count, plat::BSTR** names) override {
    return inner_ ? inner_->EnumArtistNames(code, mask, count, names) : plat::E_NOTIMPL;
  }
  plat::HRESULT IsReadOnly(plat::BOOL* readOnly) override {
    return inner_ ? inner_->IsReadOnly(readOnly) : plat::E_NOTIMPL;
  }
  plat::HRESULT GetVolumeSet(plat::DWORD discId, plat::DWORD* count, plat::DWORD** ids) override {
    return inner_ ? inner_->GetVolumeSet(discId, count, ids) : plat::E_NOTIMPL;
  }

 protected:
  // The object the calls go to (null for a fake without one).
  tarvik::ICatalogDatabase* inner() const { return inner_.Get(); }

 private:
  plat::ComPtr<tarvik::ICatalogDatabase> inner_;
};

}  // namespace vlmtest
