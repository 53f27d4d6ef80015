#pragma once
// How a page or picture request that cannot go on ends: a ViewFailure carries the code it ends
// with, and ViewCodeOfCurrentException turns whatever a render threw into that code.
#include "plat/com/hresult.h"
#include "vlmimg/template_processor.h"

namespace tarvik {

class ViewFailure {
 public:
  explicit ViewFailure(plat::HRESULT code) : code_(code) {}
  plat::HRESULT Code() const { return code_; }

 private:
  plat::HRESULT code_;
};

// Call only inside a catch block: the code of the exception being handled.
inline plat::HRESULT ViewCodeOfCurrentException() {
  try {
    throw;
  } catch (const ViewFailure& failure) {
    return failure.Code();
  } catch (const vlmimg::CTemplateRunError& error) {
    return error.Code();
  } catch (const std::bad_alloc&) {
    return plat::E_OUTOFMEMORY;
  } catch (...) {
    return plat::E_UNEXPECTED;
  }
}

}  // namespace tarvik
