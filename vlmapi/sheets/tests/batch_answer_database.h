#pragma once
// A database object that hands every call to a real catalog's database object, except that the
// test may make BeginBatch or EndBatch answer a failure after the real call: the way to see what a
// commit does when a batch is refused or its end does not reach the file.
#include "tarvik/catalog.h"
#include "vlmtest/forwarding_database.h"

namespace editsettest {

class BatchAnswerDatabase final : public vlmtest::ForwardingDatabase<BatchAnswerDatabase> {
 public:
  using ForwardingDatabase::ForwardingDatabase;

  plat::HRESULT beginAnswer = plat::S_OK;  // a failure here is answered after the real BeginBatch
  plat::HRESULT endAnswer = plat::S_OK;    // a failure here is answered after the real EndBatch
  int begun = 0;
  int ended = 0;

  plat::HRESULT BeginBatch() override {
    ++begun;
    const plat::HRESULT hr = inner()->BeginBatch();
    if (plat::FAILED(beginAnswer) && plat::SUCCEEDED(hr)) {
      inner()->EndBatch();
      return beginAnswer;
    }
    return hr;
  }
  plat::HRESULT EndBatch() override {
    ++ended;
    const plat::HRESULT hr = inner()->EndBatch();
    return plat::FAILED(endAnswer) ? endAnswer : hr;
  }
};

}  // namespace editsettest
