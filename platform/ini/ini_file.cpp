#include "plat/ini/ini_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

namespace plat::ini {

struct IniFile::Line {
  enum class Kind { kOther, kSection, kEntry };
  Kind kind = Kind::kOther;
  std::string raw;    // the line as read or as last written, without its line end
  std::string name;   // section name or key, trimmed
  std::string value;  // an entry's value, trimmed and unquoted
};

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Unquote(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

IniFile::IniFile() = default;
IniFile::~IniFile() = default;
IniFile::IniFile(const IniFile&) = default;
IniFile& IniFile::operator=(const IniFile&) = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

IniFile IniFile::Parse(std::string_view text) {
  IniFile file;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    file.byteOrderMark_ = true;
    text.remove_prefix(3);
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
      if (file.lineEnd_.empty()) file.lineEnd_ = "\r\n";
    } else if (!lastLine && file.lineEnd_.empty()) {
      file.lineEnd_ = "\n";
    }
    Line line;
    line.raw = std::string(raw);
    const std::string_view body = Trim(raw);
    if (!body.empty() && body.front() == '[') {
      const auto close = body.find(']');
      if (close != std::string_view::npos) {
        line.kind = Line::Kind::kSection;
        line.name = std::string(Trim(body.substr(1, close - 1)));
      }
    } else if (!body.empty() && body.front() != ';' && body.front() != '#') {
      const auto eq = body.find('=');
      if (eq != std::string_view::npos && eq > 0) {
        line.kind = Line::Kind::kEntry;
        line.name = std::string(Trim(body.substr(0, eq)));
        line.value = Unquote(body.substr(eq + 1));
      }
    }
    file.lines_.push_back(std::move(line));
    pos = end + 1;
  }
  if (file.lineEnd_.empty()) file.lineEnd_ = "\n";
  return file;
}

RegularFileResult IniFile::Load(const std::string& path) {
  std::string text;
  const RegularFileResult result = ReadRegularFile(path, kMaxIniFileSize, &text);
  *this = Parse(result == RegularFileResult::kOk ? std::string_view(text) : std::string_view());
  return result;
}

std::string IniFile::Text() const {
  std::string text = byteOrderMark_ ? "\xEF\xBB\xBF" : "";
  for (const Line& line : lines_) {
    text += line.raw;
    text += lineEnd_.empty() ? "\n" : lineEnd_;
  }
  return text;
}

namespace {

// A replacement under way: the temporary file beside the target, written but not yet flushed.
struct PendingReplace {
  int fd = -1;
  std::string temp;
  std::string target;
};

// Writes `text` into a temporary file beside `path` (a link's target when `path` is a link) with
// the mode of the file it replaces; the flush and the rename are the caller's. false (with *err)
// when that fails, leaving nothing behind.
bool BeginReplace(const std::string& path, const std::string& text, PendingReplace* out, int* err) {
  *err = 0;
  std::string target = path;
  struct stat st {};
  mode_t mode = 0644;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
      *err = errno;
      return false;
    }
    target = resolved;
  }
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *err = EINVAL;
      return false;
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    *err = errno;
    return false;
  }
  std::string temp = WorkingFilePath(target, ".XXXXXX");
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!ok) {
    *err = errno ? errno : EIO;
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  out->fd = fd;
  out->temp = std::move(temp);
  out->target = std::move(target);
  return true;
}

// Flushes the temporary file to the disk, closes it and renames it over its target; the target is
// unchanged when that fails (the temporary file is removed). 0 or an errno value.
int FinishReplace(PendingReplace& pending) {
  errno = 0;
  bool ok = ::fsync(pending.fd) == 0;
  int err = ok ? 0 : (errno ? errno : EIO);
  if (::close(pending.fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  pending.fd = -1;
  if (ok && ::rename(pending.temp.c_str(), pending.target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) ::unlink(pending.temp.c_str());
  return err;
}

}  // namespace

bool IniFile::Save(const std::string& path, int* error) const {
  int ignored = 0;
  int& err = error ? *error : ignored;
  PendingReplace pending;
  if (!BeginReplace(path, Text(), &pending, &err)) return false;
  err = FinishReplace(pending);
  return err == 0;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::kSection) {
      inSection = SameName(line.name, section);
    } else if (inSection && line.kind == Line::Kind::kEntry && SameName(line.name, key)) {
      return line.value;
    }
  }
  return std::nullopt;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string valueText(Trim(value));
  std::size_t insertAt = lines_.size();
  bool sectionFound = false;
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    if (line.kind == Line::Kind::kSection) {
      if (inSection) break;  // only the first section of that name is extended
      inSection = SameName(line.name, section);
      if (inSection) {
        sectionFound = true;
        insertAt = i + 1;
      }
    } else if (inSection && line.kind == Line::Kind::kEntry) {
      if (SameName(line.name, key)) {
        line.value = valueText;
        line.raw = line.name + "=" + valueText;
        return;
      }
      insertAt = i + 1;
    }
  }
  Line entry{Line::Kind::kEntry, std::string(key) + "=" + valueText, std::string(key), valueText};
  if (sectionFound) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    return;
  }
  lines_.push_back({Line::Kind::kSection, "[" + std::string(section) + "]", std::string(section), {}});
  lines_.push_back(std::move(entry));
}

bool IniFile::Remove(std::string_view section, std::string_view key) {
  bool inSection = false;
  bool removed = false;
  for (std::size_t i = 0; i < lines_.size();) {
    const Line& line = lines_[i];
    if (line.kind == Line::Kind::kSection) inSection = SameName(line.name, section);
    if (inSection && line.kind == Line::Kind::kEntry && SameName(line.name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      continue;
    }
    ++i;
  }
  return removed;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_)
    if (line.kind == Line::Kind::kSection) names.push_back(line.name);
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::kSection) inSection = SameName(line.name, section);
    else if (inSection && line.kind == Line::Kind::kEntry) keys.push_back(line.name);
  }
  return keys;
}

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::string_view defaultValue) {
  IniFile file;
  file.Load(path);
  return file.Get(section, key).value_or(std::string(defaultValue));
}

int GetProfileInt(const std::string& path, std::string_view section, std::string_view key, int defaultValue) {
  IniFile file;
  file.Load(path);
  const auto value = file.Get(section, key);
  if (!value) return defaultValue;
  const char* text = value->c_str();
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  // Wraps at 32 bits as the profile functions do; no digits give 0.
  unsigned int result = 0;
  for (;; ++text) {
    const char c = *text;
    unsigned int digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned int>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned int>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned int>(c - 'A' + 10);
    else break;
    result = result * static_cast<unsigned int>(base) + digit;
  }
  return static_cast<int>(negative ? 0u - result : result);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, int* error) {
  IniFile file;
  const RegularFileResult loaded = file.Load(path);
  if (loaded != RegularFileResult::kOk && loaded != RegularFileResult::kNotFound) {
    // Never replace a file that could not be read (too large, not regular): it would be lost.
    if (error) *error = loaded == RegularFileResult::kReadFailed ? EIO : EINVAL;
    return false;
  }
  file.Set(section, key, value);
  return file.Save(path, error);
}

namespace {

constexpr std::size_t kFlushHelperThreads = 3;
constexpr std::size_t kFilesPerFlushHelper = 8;

using HeldProfiles = std::map<std::string, IniFile>;
using ProfileFailures = std::vector<std::pair<std::string, int>>;

// Replaces each file with its document; the ones that cannot be replaced go to `failed`.
void ReplaceProfiles(const HeldProfiles& files, ProfileFailures* failed) {
  std::vector<std::pair<std::string, PendingReplace>> started;
  started.reserve(files.size());
  for (const auto& [path, file] : files) {
    PendingReplace pending;
    int err = 0;
    if (BeginReplace(path, file.Text(), &pending, &err)) started.emplace_back(path, std::move(pending));
    else failed->emplace_back(path, err);
  }
  // Start the writing of every file, then wait for all of it, so that the disk is given the files
  // together and each fsync below finds its data written. This only changes the order in which
  // the disk is asked; each file is still flushed before its rename.
  for (auto& [path, pending] : started) ::sync_file_range(pending.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (auto& [path, pending] : started)
    ::sync_file_range(pending.fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  // The flushes wait for the disk one by one, each with its own metadata write and cache flush; a
  // few threads share that wait (the disk takes their writes together).
  std::vector<int> errors(started.size(), 0);
  std::atomic<std::size_t> next{0};
  auto finish = [&] {
    for (std::size_t i = next++; i < started.size(); i = next++) errors[i] = FinishReplace(started[i].second);
  };
  const std::size_t helpers = std::min<std::size_t>(kFlushHelperThreads, started.size() / kFilesPerFlushHelper);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(finish);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one does the rest
    }
  }
  finish();
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < started.size(); ++i)
    if (errors[i]) failed->emplace_back(started[i].first, errors[i]);
}

}  // namespace

struct ProfileWriteBatch::Impl {
  HeldProfiles held;
  ProfileFailures failed;
  // The files FlushInBackground handed to `background`, and what failed of them (read after the
  // thread is joined).
  std::thread background;
  HeldProfiles inFlight;
  ProfileFailures backgroundFailed;

  void WaitForBackground() {
    if (!background.joinable()) return;
    background.join();
    inFlight.clear();
    failed.insert(failed.end(), backgroundFailed.begin(), backgroundFailed.end());
    backgroundFailed.clear();
  }
  void ReplaceHeld() {
    WaitForBackground();
    ReplaceProfiles(held, &failed);
    held.clear();
  }
};

ProfileWriteBatch::ProfileWriteBatch() : impl_(std::make_unique<Impl>()) {}

ProfileWriteBatch::~ProfileWriteBatch() { impl_->ReplaceHeld(); }

bool ProfileWriteBatch::Write(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view value, int* error) {
  if (error) *error = 0;
  auto it = impl_->held.find(path);
  if (it == impl_->held.end()) {
    // The file must be read as the background flush leaves it.
    if (impl_->inFlight.count(path)) impl_->WaitForBackground();
    if (impl_->held.size() >= kMaxPendingFiles) FlushInBackground();
    IniFile file;
    const RegularFileResult loaded = file.Load(path);
    if (loaded != RegularFileResult::kOk && loaded != RegularFileResult::kNotFound) {
      // Never replace a file that could not be read: it would be lost.
      if (error) *error = loaded == RegularFileResult::kReadFailed ? EIO : EINVAL;
      return false;
    }
    it = impl_->held.emplace(path, std::move(file)).first;
  }
  it->second.Set(section, key, value);
  return true;
}

bool ProfileWriteBatch::Holds(const std::string& path) const {
  return impl_->held.count(path) != 0 || impl_->inFlight.count(path) != 0;
}

std::size_t ProfileWriteBatch::PendingFiles() const { return impl_->held.size() + impl_->inFlight.size(); }

void ProfileWriteBatch::FlushInBackground() {
  if (impl_->held.empty()) return;  // nothing new: a flush under way goes on
  impl_->WaitForBackground();
  impl_->inFlight = std::exchange(impl_->held, {});
  try {
    impl_->background = std::thread([impl = impl_.get()] { ReplaceProfiles(impl->inFlight, &impl->backgroundFailed); });
  } catch (const std::system_error&) {
    // No thread to be had: the files are replaced now.
    ReplaceProfiles(impl_->inFlight, &impl_->failed);
    impl_->inFlight.clear();
  }
}

std::vector<std::pair<std::string, int>> ProfileWriteBatch::Flush() {
  impl_->ReplaceHeld();
  return std::exchange(impl_->failed, {});
}

}  // namespace plat::ini
