// Named column layouts come back from the host as one blob that any program may have written:
// the reader over arbitrary bytes, with the invariants that must hold for every input (a blob
// that does not load leaves no layout behind; what loads is written again byte for byte and reads
// back the same; reading a loaded layout back into columns and sort keys stays in the table).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "albumlist/column_layout.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarvik::ColumnLayoutList list;
  if (!list.Load(data, size)) {
    Check(list.Count() == 0);
    return 0;
  }
  const auto stored = list.Store();
  Check(stored.has_value());
  tarvik::ColumnLayoutList again;
  Check(again.Load(stored->data(), stored->size()));
  Check(again.Count() == list.Count());
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const tarvik::ColumnLayout& layout = list.At(i);
    Check(again.At(i).IsSameLayout(layout) && again.At(i).name == layout.name);
    for (const tarvik::ShownColumn& c : tarvik::LayoutColumns(layout, 640))
      Check(c.column >= 0 && c.column < tarvik::kListColumnCount);
    const std::vector<int> keys = tarvik::LayoutSortKeys(layout);
    Check(keys.size() <= static_cast<std::size_t>(tarvik::kListColumnCount));
    for (int key : keys) Check((key < 0 ? ~key : key) < tarvik::kListColumnCount);
  }
  return 0;
}
