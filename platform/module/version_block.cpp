/*
 * Turns the raw bytes of a version block into a tree of nodes, finds a node by path and converts
 * its text to UTF-8. ParseNode reads a node's header, then runs ParseKey, ParseValue and
 * ParseChildren in that order, since each starts where the one before stopped; ParseChildren calls
 * ParseNode again for the nested nodes. A false from one step gives up the whole parse. Nodes keep
 * offsets, not copies of their values, so TextValue needs the same bytes the tree was parsed from.
 */
#include "version_block.h"

#include "plat/bytes.h"
#include "plat/module/version_info.h"

namespace plat::detail {
namespace {

constexpr int kMaxDepth = 8;

bool ParseNode(const BYTE* data, size_t offset, size_t limit, int depth, VersionNode& node);

// Collects units until the NUL and sets `after` just behind it. For a root at 0 with a 15-unit
// key, the NUL ends at 6 + 32 = 38, and ParseNode aligns the value to 40.
bool ParseKey(const BYTE* data, VersionNode& node, size_t end, size_t& after) {
  for (size_t p = node.offset + 6; p + 2 <= end; p += 2) {
    WORD unit = LoadLe16(data + p);
    if (unit == 0) {
      after = p + 2;
      return true;
    }
    node.key.push_back(static_cast<char16_t>(unit));
  }
  return false;
}

// Text values are read up to their NUL, whatever unit the writer counted wValueLength in.
bool ParseValue(const BYTE* data, VersionNode& node, WORD declared, size_t end) {
  // Aligning the key's end can step past a node that stops right after its key: length 38 gives
  // 40. That is fine only when no value is declared.
  if (node.valueOffset > end) {
    if (declared != 0) return false;
    node.valueOffset = end;
    return true;
  }
  if (node.type != 1) {
    node.valueBytes = declared;
    return node.valueOffset + declared <= end;
  }
  // Doubling is right if the writer counted units; if it counted bytes, the limit is too far out,
  // but the node's end and the NUL still stop the scan.
  size_t limit = std::min(end, node.valueOffset + size_t{declared} * 2);
  size_t p = node.valueOffset;
  while (p + 2 <= limit && LoadLe16(data + p) != 0) p += 2;
  if (p + 2 <= limit) p += 2;  // the NUL belongs to the value
  node.valueBytes = p - node.valueOffset;
  return true;
}

bool ParseChildren(const BYTE* data, VersionNode& node, size_t end, int depth) {
  size_t p = AlignUp4(node.valueOffset + node.valueBytes);
  if (node.type == 1 && node.valueBytes > 0) p = end;  // a string has no children
  // Fewer than 6 bytes left cannot hold a header and are ignored as padding. ParseNode refuses
  // lengths below 6, so every round moves p forward.
  while (p + 6 <= end) {
    VersionNode child;
    if (!ParseNode(data, p, end, depth + 1, child)) return false;
    p = AlignUp4(child.offset + child.length);
    node.children.push_back(std::move(child));
  }
  return true;
}

bool ParseNode(const BYTE* data, size_t offset, size_t limit, int depth, VersionNode& node) {
  if (depth > kMaxDepth || offset + 6 > limit) return false;
  node.offset = offset;
  node.length = LoadLe16(data + offset);
  WORD declared = LoadLe16(data + offset + 2);
  node.type = LoadLe16(data + offset + 4);
  if (node.length < 6 || offset + node.length > limit) return false;
  size_t end = offset + node.length;
  size_t afterKey = 0;
  if (!ParseKey(data, node, end, afterKey)) return false;
  node.valueOffset = AlignUp4(afterKey);
  if (!ParseValue(data, node, declared, end)) return false;
  return ParseChildren(data, node, end, depth);
}

bool EqualsNoCase(const std::u16string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i], b = static_cast<unsigned char>(name[i]);
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Expects a code point that is no surrogate, which TextValue sees to. U+00A9 becomes C2 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::optional<VersionNode> ParseVersionBlock(const BYTE* data, size_t size) {
  VersionNode root;
  if (!data || !ParseNode(data, 0, size, 0, root)) return std::nullopt;
  if (root.key != u"VS_VERSION_INFO" || root.type != 0) return std::nullopt;
  if (root.valueBytes != 0) {
    if (root.valueBytes != sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
    const BYTE* v = data + root.valueOffset;
    if (LoadLe32(v) != VS_FFI_SIGNATURE) return std::nullopt;
  }
  return root;
}

const VersionNode* FindVersionNode(const VersionNode& root, std::string_view path) {
  const VersionNode* node = &root;
  while (!path.empty()) {
    size_t sep = path.find('\\');
    std::string_view part = path.substr(0, sep);
    path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
    // Empty parts are skipped, so a lone backslash or an empty path yields the root itself. The
    // returned pointer lies inside `root`'s tree and lives no longer than it.
    if (part.empty()) continue;
    const VersionNode* next = nullptr;
    for (const auto& child : node->children)
      if (EqualsNoCase(child.key, part)) {
        next = &child;
        break;
      }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

std::string TextValue(const BYTE* block, const VersionNode& node) {
  std::string out;
  const BYTE* p = block + node.valueOffset;
  size_t units = node.valueBytes / 2;
  for (size_t i = 0; i < units; ++i) {
    char32_t c = LoadLe16(p + 2 * i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      char32_t low = LoadLe16(p + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. Without a low half, only the high
        // one is replaced and the next unit is read on its own.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace plat::detail
