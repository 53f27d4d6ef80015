#pragma once
#include <string>
#include <vector>

#include "ref_counted.h"

namespace plat::stg {

// Enumerates a snapshot of one storage's elements, in the directory's name order.
class ElementEnum : public RefCounted<IEnumSTATSTG> {
 public:
  struct Item {
    std::u16string name;
    STATSTG stat;  // without a name
  };
  explicit ElementEnum(std::vector<Item> items) : items_(std::move(items)) {}

  HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumSTATSTG** ppenum) override;

 private:
  std::vector<Item> items_;
  size_t next_ = 0;
};

}  // namespace plat::stg
