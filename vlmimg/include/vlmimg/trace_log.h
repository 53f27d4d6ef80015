#pragma once
// An optional trace log for the media-folder scan: time-stamped lines appended to a file in the
// application data folder (GetAppDataFolder). The owner sets `enabled` and writes only while it is
// set. A log that cannot be opened drops the line silently and tries again at the next write.
#include <cstdio>
#include <string>

#include "plat/types.h"
#include "vlmimg/export.h"

namespace vlmimg {

class VLMIMG_API CTraceLog {
 public:
  // `fileName` is a plain file name; one with a folder part or ".." is never opened.
  explicit CTraceLog(const char* fileName = nullptr);
  ~CTraceLog();
  CTraceLog(const CTraceLog&) = delete;
  CTraceLog& operator=(const CTraceLog&) = delete;

  void SetFileName(const char* fileName);
  const std::string& FileName() const { return fileName_; }
  // The local time ("%X %x "), the text and, when asked, a line end.
  void Write(const char* text, plat::BOOL lineEnd);

  plat::BOOL enabled = plat::FALSE;

 private:
  bool Open();

  std::string fileName_;
  std::FILE* file_ = nullptr;
};

}  // namespace vlmimg
