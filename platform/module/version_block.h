#pragma once
// The version block's tree of nodes: each node is {wLength, wValueLength, wType, key in UTF-16,
// padding to 32 bits, value, padding, children}, offsets counted from the start of the block.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace plat::detail {

struct VersionNode {
  size_t offset = 0;
  size_t length = 0;  // wLength: the node with its children
  WORD type = 0;      // 1 text, 0 binary
  std::u16string key;
  size_t valueOffset = 0;
  size_t valueBytes = 0;  // for text: the units up to and including the NUL, times two
  std::vector<VersionNode> children;
};

// The root node (key "VS_VERSION_INFO" with a fixed file info of the right signature, or none);
// nullopt for a damaged block: a length that overruns its parent, a key without its NUL, nesting
// deeper than any version block has.
std::optional<VersionNode> ParseVersionBlock(const BYTE* data, size_t size);

// The node a query path names ("\\", "\\StringFileInfo\\040904b0\\ProductName"); keys compare
// without regard to ASCII case.
const VersionNode* FindVersionNode(const VersionNode& root, std::string_view path);

// The UTF-8 form of a text value (invalid UTF-16 becomes U+FFFD).
std::string TextValue(const BYTE* block, const VersionNode& node);

inline constexpr size_t AlignUp4(size_t n) { return (n + 3) & ~size_t{3}; }

}  // namespace plat::detail
