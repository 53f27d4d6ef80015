/*
 * Appends time-stamped text to one file in the application data folder. The file is opened on
 * demand by the first write that manages it, then stays open until the name changes or the object
 * is destroyed. While it cannot be opened, writes are dropped without an error.
 */
#include "vlmimg/trace_log.h"

#include <ctime>

#include "vlmimg/data_folders.h"

namespace vlmimg {
namespace {
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
}  // namespace

CTraceLog::CTraceLog(const char* fileName) : fileName_(fileName ? fileName : "") {}

CTraceLog::~CTraceLog() {
  if (file_) std::fclose(file_);
}

void CTraceLog::SetFileName(const char* fileName) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  fileName_ = fileName ? fileName : "";
}

bool CTraceLog::Open() {
  if (file_) return true;
  // The name is joined to the folder as it stands, so a slash could lead to another directory.
  if (!IsPlainFileName(fileName_)) return false;
  const std::string folder = GetAppDataFolder(true);
  if (folder.empty()) return false;
  // Appending: earlier runs' lines stay, and every write lands at the end.
  file_ = std::fopen((folder + fileName_).c_str(), "a+");
  return file_ != nullptr;
}

void CTraceLog::Write(const char* text, plat::BOOL lineEnd) {
  if (!Open()) return;
  char stamp[128];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (std::strftime(stamp, sizeof stamp, "%X %x ", &local) == 0) stamp[0] = '\0';
  std::fputs(stamp, file_);
  if (text) std::fputs(text, file_);
  if (lineEnd) std::fputc('\n', file_);
  // Flushing after each write keeps the text in the file if the process later crashes.
  std::fflush(file_);
}

}  // namespace vlmimg
