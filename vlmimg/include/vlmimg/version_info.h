#pragma once
// Reads the version record of a module file (the running program by default) and answers its
// product name, versions and legal notice. A file without a version record answers empty strings
// and zeros.
#include <memory>
#include <string>

#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

class VLMIMG_API CVersionInfo {
 public:
  // Null: the program file of the process (not the library that asks).
  explicit CVersionInfo(const char* path = nullptr);
  virtual ~CVersionInfo();
  CVersionInfo(const CVersionInfo&) = delete;
  CVersionInfo& operator=(const CVersionInfo&) = delete;

  bool HasVersionRecord() const;
  std::string GetFileVersion() const;
  std::string GetProductName() const;
  std::string GetProductVersion() const;
  std::string GetLegalCopyright() const;
  // The product version without blanks and with commas as points: "2, 5, 0, 118" -> "2.5.0.118".
  std::string GetCompactProductVersion() const;
  // The numbers of the product version, written with commas or points; 0 where one is missing.
  unsigned GetMajorVersion() const;
  unsigned GetMinorVersion() const;
  int GetRevisionNumber() const;
  unsigned GetBuildNumber() const;

  // Any string of the record's first translation ("CompanyName"...); "" when there is none.
  std::string QueryString(const char* name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The four numbers of a version text as the getters read them ({major, minor, revision, build}).
struct VersionNumbers {
  unsigned major = 0;
  unsigned minor = 0;
  int revision = 0;
  unsigned build = 0;
};
VLMIMG_API VersionNumbers ParseVersionNumbers(const std::string& text);

}  // namespace vlmimg
