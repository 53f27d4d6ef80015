/*
 * Reads a file's version record once, in the constructor, and answers later queries from that
 * copy. String queries need the language and code page pair taken from the record, so a record
 * without a translation counts as none. The numeric getters parse the product version string anew
 * on each call, not the file version.
 */
#include "vlmimg/version_info.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plat/module/module.h"
#include "plat/module/version_info.h"

namespace vlmimg {

// The platform's version functions are linked directly: they are part of the platform library
// every module loads, so there is nothing to bind at run time.
struct CVersionInfo::Impl {
  std::vector<plat::BYTE> block;  // empty when the file has no version record
  plat::DWORD translation = 0;    // language id in the high half, code page in the low half
};

CVersionInfo::CVersionInfo(const char* path) : impl_(std::make_unique<Impl>()) {
  const std::string file = path ? std::string(path) : plat::GetModuleFilePath(nullptr);
  plat::DWORD handle = 0;
  const plat::DWORD size = plat::GetFileVersionInfoSize(file.c_str(), &handle);
  if (size == 0) return;
  std::vector<plat::BYTE> block(size);
  if (!plat::GetFileVersionInfo(file.c_str(), handle, size, block.data())) return;
  void* value = nullptr;
  plat::UINT length = 0;
  if (!plat::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length) ||
      length < 4)
    return;
  const auto* pair = static_cast<const plat::WORD*>(value);
  // Only the first pair is used. Language 0x0409 with code page 0x04B0 gives 0x040904B0, which
  // QueryString prints as the eight digits 040904b0; the padding in %08x keeps the leading zero.
  impl_->translation = (static_cast<plat::DWORD>(pair[0]) << 16) | pair[1];
  // Stored last: every early return above leaves the block empty, which is the state
  // HasVersionRecord and QueryString test for.
  impl_->block = std::move(block);
}

CVersionInfo::~CVersionInfo() = default;

bool CVersionInfo::HasVersionRecord() const { return !impl_->block.empty(); }

std::string CVersionInfo::QueryString(const char* name) const {
  if (impl_->block.empty() || !name) return {};
  char query[256];
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%08x\\%s", impl_->translation, name);
  void* value = nullptr;
  plat::UINT length = 0;
  if (!plat::VerQueryValue(impl_->block.data(), query, &value, &length) || !value) return {};
  return std::string(static_cast<const char*>(value));
}

std::string CVersionInfo::GetFileVersion() const { return QueryString("FileVersion"); }
std::string CVersionInfo::GetProductName() const { return QueryString("ProductName"); }
std::string CVersionInfo::GetProductVersion() const { return QueryString("ProductVersion"); }
std::string CVersionInfo::GetLegalCopyright() const { return QueryString("LegalCopyright"); }

std::string CVersionInfo::GetCompactProductVersion() const {
  std::string out;
  for (char c : GetProductVersion()) {
    if (c == ' ') continue;
    out += c == ',' ? '.' : c;
  }
  return out;
}

// A field is set only when all fields before it parse with one separator throughout. "5,1,2" sets
// major 5, minor 1 and revision 2 but not the build; "5.1,2" stops after the minor number. Text
// without a leading number gives major 0.
VersionNumbers ParseVersionNumbers(const std::string& text) {
  VersionNumbers n;
  const char* s = text.c_str();
  n.major = static_cast<unsigned>(std::atoi(s));
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(s, "%d,%d", &a, &b) == 2 || std::sscanf(s, "%d.%d", &a, &b) == 2)
    n.minor = static_cast<unsigned>(b);
  if (std::sscanf(s, "%d,%d,%d", &a, &b, &c) == 3 || std::sscanf(s, "%d.%d.%d", &a, &b, &c) == 3)
    n.revision = c;
  if (std::sscanf(s, "%d,%d,%d,%d", &a, &b, &c, &d) == 4 ||
      std::sscanf(s, "%d.%d.%d.%d", &a, &b, &c, &d) == 4)
    n.build = static_cast<unsigned>(d);
  return n;
}

unsigned CVersionInfo::GetMajorVersion() const { return ParseVersionNumbers(GetProductVersion()).major; }
unsigned CVersionInfo::GetMinorVersion() const { return ParseVersionNumbers(GetProductVersion()).minor; }
int CVersionInfo::GetRevisionNumber() const { return ParseVersionNumbers(GetProductVersion()).revision; }
unsigned CVersionInfo::GetBuildNumber() const { return ParseVersionNumbers(GetProductVersion()).build; }

}  // namespace vlmimg
