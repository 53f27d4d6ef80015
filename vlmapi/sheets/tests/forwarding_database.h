/*
 * Lets a test steer and count the batch calls of the code under test while its reads and writes
 * still land in a real database. BeginBatch and EndBatch consult the two answer fields on every
 * call and raise the two counters; the other methods pass their arguments and result through
 * unchanged. An answer field has to be set before the call it should affect, and it stays in force
 * until the test changes it.
 */
#pragma once
// A database object that hands every call to a real catalog's database object, except that the
// test may make BeginBatch or EndBatch answer a failure after the real call: the way to see what a
// commit does when a batch is refused or its end does not reach the file.
#include "plat/com/com_object.h"
#include "tarvik/catalog.h"

namespace editsettest {

class ForwardingDatabase final : public plat::ComObject<ForwardingDatabase, tarvik::ICatalogDatabase> {
 public:
  // The pointer must not be null, because the forwarding methods use it without a check.
  explicit ForwardingDatabase(tarvik::ICatalogDatabase* inner) : inner_(inner) {}

  // Tested with FAILED, so any success code here, not just S_OK, leaves the real result in place.
  plat::HRESULT beginAnswer = plat::S_OK;  // a failure here is answered after the real BeginBatch
  plat::HRESULT endAnswer = plat::S_OK;    // a failure here is answered after the real EndBatch
  // Counts attempts, refused ones included, since it goes up before the real call.
  int begun = 0;
  // Counts only calls made through this object. After a refused begin with no EndBatch from the
  // caller, begun is 1 and ended is 0.
  int ended = 0;

  plat::HRESULT BeginBatch() override {
    ++begun;
    const plat::HRESULT hr = inner_->BeginBatch();
    // The real batch did open, so it has to be closed again before the caller hears of a failure;
    // a caller that was refused has no reason to end anything. If the real call failed by itself,
    // nothing is open and its own code is returned instead of beginAnswer.
    if (plat::FAILED(beginAnswer) && plat::SUCCEEDED(hr)) {
      // Goes straight to the real object, so ended does not count it and endAnswer plays no part.
      inner_->EndBatch();
      return beginAnswer;
    }
    return hr;
  }
  plat::HRESULT EndBatch() override {
    ++ended;
    const plat::HRESULT hr = inner_->EndBatch();
    // The real batch has already ended by now, and endAnswer replaces its result even when that
    // was a failure too.
    return plat::FAILED(endAnswer) ? endAnswer : hr;
  }

  plat::HRESULT Create(const plat::WCHAR* path) override { return inner_->Create(path); }
  plat::HRESULT Open(const plat::WCHAR* path, plat::BOOL readOnly) override { return inner_->Open(path, readOnly); }
  plat::HRESULT Close() override { return inner_->Close(); }
  // The record handed out is the real database's own, so calls made on it do not pass through this
  // object.
  plat::HRESULT GetRecord(int kind, plat::DWORD id, plat::DWORD reserved, tarvik::ICatalogRecord** record) override {
    return inner_->GetRecord(kind, id, reserved, record);
  }
  plat::HRESULT CreateRecord(int kind, plat::DWORD id, tarvik::ICatalogRecord** record) override {
    return inner_->CreateRecord(kind, id, record);
  }
  plat::HRESULT DeleteRecord(int kind, plat::DWORD id) override { return inner_->DeleteRecord(kind, id); }
  plat::HRESULT ListIds(int kind, plat::BOOL includeHidden, plat::DWORD capacity, plat::DWORD* ids,
                        plat::DWORD* count) override {
    return inner_->ListIds(kind, includeHidden, capacity, ids, count);
  }
  plat::HRESULT GetDistinctValues(int kind, plat::DWORD fieldCount, const plat::DWORD* flags, const plat::DWORD* codes,
                                  int reserved, int* counts, plat::VARIANT** values, plat::DWORD*** idLists,
                                  tarvik::IEnumAbortCallback* abort) override {
    return inner_->GetDistinctValues(kind, fieldCount, flags, codes, reserved, counts, values, idLists, abort);
  }
  plat::HRESULT GetInfo(int infoKind, plat::DWORD bufferSize, void* buffer, plat::DWORD* length) override {
    return inner_->GetInfo(infoKind, bufferSize, buffer, length);
  }
  plat::HRESULT FindArtist(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags, plat::DWORD* artistId,
                           tarvik::ICatalogRecord** record) override {
    return inner_->FindArtist(code, name, flags, artistId, record);
  }
  plat::HRESULT GetArtistNames(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags, plat::DWORD* count,
                               tarvik::ArtistNameOut** names) override {
    return inner_->GetArtistNames(code, name, flags, count, names);
  }
  plat::HRESULT SetArtistNames(plat::DWORD code, plat::BOOL force, plat::DWORD artistId, plat::DWORD count,
                               const tarvik::ArtistNameIn* names, plat::LONG* results) override {
    return inner_->SetArtistNames(code, force, artistId, count, names, results);
  }
  plat::HRESULT RemoveArtistName(plat::DWORD code, const plat::WCHAR* name, plat::DWORD reserved) override {
    return inner_->RemoveArtistName(code, name, reserved);
  }
  plat::HRESULT GetIgnoredWords(int which, plat::DWORD* count, plat::BSTR** words) override {
    return inner_->GetIgnoredWords(which, count, words);
  }
  plat::HRESULT SetIgnoredWords(plat::DWORD count, const plat::WCHAR* const* words) override {
    return inner_->SetIgnoredWords(count, words);
  }
  plat::HRESULT CompareW(const plat::WCHAR* a, const plat::WCHAR* b, plat::DWORD flags, int* result) override {
    return inner_->CompareW(a, b, flags, result);
  }
  plat::HRESULT CompareA(const char* a, const char* b, plat::DWORD flags, int* result) override {
    return inner_->CompareA(a, b, flags, result);
  }
  plat::HRESULT GetSortInitial(const plat::VARIANT* value, plat::WCHAR* initial) override {
    return inner_->GetSortInitial(value, initial);
  }
  plat::HRESULT EnumArtistNames(plat::DWORD code, plat::DWORD mask, plat::DWORD* count, plat::BSTR** names) override {
    return inner_->EnumArtistNames(code, mask, count, names);
  }
  // Reports the state of the real database, so a failing beginAnswer does not make the catalog
  // look read-only.
  plat::HRESULT IsReadOnly(plat::BOOL* readOnly) override { return inner_->IsReadOnly(readOnly); }
  plat::HRESULT GetVolumeSet(plat::DWORD discId, plat::DWORD* count, plat::DWORD** ids) override {
    return inner_->GetVolumeSet(discId, count, ids);
  }

 private:
  plat::ComPtr<tarvik::ICatalogDatabase> inner_;
};

}  // namespace editsettest
