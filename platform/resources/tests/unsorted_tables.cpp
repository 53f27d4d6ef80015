// A resource module whose string rows are out of order: lookups by binary search would miss rows,
// so the chain must refuse it.
#include "plat/resources/resource_table.h"

namespace {
const VlmStringResource kStrings[] = {{5u, 4u, "five"}, {3u, 5u, "three"}};
const VlmResourceTable kTable = {VLM_RESOURCE_LAYOUT, "xx", 2u, kStrings, 0u, nullptr, 0u, nullptr};
}  // namespace

VLM_RESOURCE_EXPORT const VlmResourceTable* VlmGetResources() { return &kTable; }
