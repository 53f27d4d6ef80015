#include "plat/module/version_info.h"

#include <cstring>
#include <vector>

#include "elf_section_reader.h"
#include "plat/bytes.h"
#include "plat/log.h"
#include "plat/module/last_error.h"
#include "version_block.h"

namespace plat {
namespace {

using detail::AlignUp4;
using detail::VersionNode;

const char kSectionName[] = ".vlmver";
constexpr size_t kMaxBlock = 0xFFFF;  // wLength is 16 bits wide
// Marks a buffer whose UTF-8 area GetFileVersionInfo filled.
constexpr DWORD kUtf8AreaMagic = 0x38465455;

// Behind the block (at its 4-byte aligned end S) lies the UTF-8 area: the text value at block offset
// o with n UTF-16 units gets the bytes from S + 2o, room for 4n >= 3n + 1 bytes, so no two values
// meet. The area starts with kUtf8AreaMagic (no value lies below offset 2 of the block).
size_t Utf8AreaStart(size_t blockSize) { return AlignUp4(blockSize); }
size_t BufferSize(size_t blockSize) { return Utf8AreaStart(blockSize) + 2 * blockSize + 4; }

DWORD ReadBlock(const char* path, std::vector<BYTE>& block, std::optional<VersionNode>& root) {
  if (!path || !*path) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
  DWORD error = detail::ReadElfSection(path, kSectionName, kMaxBlock + 3, block);
  if (error) return error;
  if (block.size() < 6) {
    qCDebug(lcPlatform, "version record of %s: %zu bytes, shorter than a block header", path, block.size());
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  size_t length = LoadLe16(block.data());
  if (length > block.size()) {
    qCDebug(lcPlatform, "version record of %s: block of %zu bytes in a section of %zu", path, length, block.size());
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  }
  block.resize(length);  // the section may be padded behind the block
  root = detail::ParseVersionBlock(block.data(), block.size());
  if (!root) qCDebug(lcPlatform, "version record of %s: not a well-formed VS_VERSION_INFO block", path);
  return root ? 0 : ERROR_RESOURCE_DATA_NOT_FOUND;
}

void WriteTexts(BYTE* buffer, size_t areaStart, const VersionNode& node) {
  if (node.type == 1) {
    std::string text = detail::TextValue(buffer, node);
    std::memcpy(buffer + areaStart + 2 * node.valueOffset, text.c_str(), text.size() + 1);
  }
  for (const auto& child : node.children) WriteTexts(buffer, areaStart, child);
}

}  // namespace

DWORD GetFileVersionInfoSize(const char* path, DWORD* handle) {
  if (handle) *handle = 0;
  std::vector<BYTE> block;
  std::optional<VersionNode> root;
  if (DWORD error = ReadBlock(path, block, root)) {
    SetLastError(error);
    return 0;
  }
  return static_cast<DWORD>(BufferSize(block.size()));
}

BOOL GetFileVersionInfo(const char* path, DWORD, DWORD size, void* data) {
  std::vector<BYTE> block;
  std::optional<VersionNode> root;
  if (DWORD error = ReadBlock(path, block, root)) {
    SetLastError(error);
    return FALSE;
  }
  if (!data || size < BufferSize(block.size())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* buffer = static_cast<BYTE*>(data);
  std::memset(buffer, 0, BufferSize(block.size()));
  std::memcpy(buffer, block.data(), block.size());
  size_t area = Utf8AreaStart(block.size());
  StoreLe32(buffer + area, kUtf8AreaMagic);
  WriteTexts(buffer, area, *root);
  return TRUE;
}

BOOL VerQueryValue(const void* block, const char* subBlock, void** buffer, UINT* length) {
  if (!block || !subBlock || !buffer) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return FALSE;
  }
  const auto* bytes = static_cast<const BYTE*>(block);
  size_t blockSize = LoadLe16(bytes);
  auto root = detail::ParseVersionBlock(bytes, blockSize);
  const VersionNode* node = root ? detail::FindVersionNode(*root, subBlock) : nullptr;
  if (!node) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (node->type != 1) {
    if (node->valueBytes == 0) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return FALSE;
    }
    *buffer = const_cast<BYTE*>(bytes + node->valueOffset);
    if (length) *length = static_cast<UINT>(node->valueBytes);
    return TRUE;
  }
  size_t area = Utf8AreaStart(blockSize);
  if (LoadLe32(bytes + area) != kUtf8AreaMagic) {  // not a buffer that GetFileVersionInfo filled
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  char* text = reinterpret_cast<char*>(const_cast<BYTE*>(bytes) + area + 2 * node->valueOffset);
  *buffer = text;
  if (length) *length = static_cast<UINT>(std::strlen(text) + 1);
  return TRUE;
}

}  // namespace plat
