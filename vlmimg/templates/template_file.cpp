// Loading one page of a template: the file, its section for the mode, and the style-model header.
#include "vlmimg/template_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "host/img_log.h"
#include "plat/text/ascii.h"
#include "plat/text/compare.h"
#include "vlmimg/dib.h"

namespace vlmimg {
namespace {

// Page lengths travel as int; larger template files are refused rather than cut.
constexpr std::size_t kMaxTemplateFile = std::size_t(256) << 20;

using MallocText = std::unique_ptr<char, FreeDeleter>;

// Up to `limit` bytes of a file, in a malloc block with a NUL after them; null when the file
// cannot be read. An empty file gives a block of size 0.
MallocText ReadFileBytes(const char* path, std::size_t limit, std::size_t* size, bool wholeFileOnly) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (wholeFileOnly && std::size_t(st.st_size) > limit)) {
    ::close(fd);
    return nullptr;
  }
  const std::size_t want = std::min<std::size_t>(std::size_t(st.st_size), limit);
  MallocText block(static_cast<char*>(std::malloc(want + 1)));
  std::size_t got = 0;
  while (block && got < want) {
    const ssize_t n = ::read(fd, block.get() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  if (!block || (wholeFileOnly && got != want)) return nullptr;
  block.get()[got] = '\0';
  *size = got;
  return block;
}

// "::" at the start of the text or right after CR LF.
bool IsSectionStart(const char* text, std::size_t pos, std::size_t length) {
  if (pos + 2 > length || text[pos] != ':' || text[pos + 1] != ':') return false;
  return pos == 0 || (pos >= 2 && text[pos - 2] == '\r' && text[pos - 1] == '\n');
}

// Section lines are searched for on every page a template serves: going from line feed to line
// feed skips the text between them at memory speed.
std::size_t NextSectionStart(const char* text, std::size_t from, std::size_t length) {
  if (from == 0 && IsSectionStart(text, 0, length)) return 0;
  // A section starting at p >= from has its line feed at p - 1 >= from - 1.
  std::size_t lf = from >= 1 ? from - 1 : 0;
  while (lf < length) {
    const void* hit = std::memchr(text + lf, '\n', length - lf);
    if (!hit) return length;
    lf = std::size_t(static_cast<const char*>(hit) - text);
    if (lf + 1 >= from && IsSectionStart(text, lf + 1, length)) return lf + 1;
    ++lf;
  }
  return length;
}

struct Section {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The body of the first non-empty section whose line, after "::", reads `suffix` (page name and
// mode, compared without regard to case). False when there is none.
bool FindSection(const char* text, std::size_t length, const std::string& line, Section* out) {
  for (std::size_t p = NextSectionStart(text, 0, length); p < length; p = NextSectionStart(text, p + 2, length)) {
    if (!plat::StartsWithAsciiNoCase(std::string_view(text + p + 2, length - p - 2), line)) continue;
    const std::size_t begin = p + 2 + line.size();
    const std::size_t next = NextSectionStart(text, begin, length);
    const std::size_t end = next == length ? length : (next == begin ? begin : next - 2);
    if (end > begin) {
      *out = Section{begin, end};
      return true;
    }
  }
  return false;
}

// The first section line for `line` (page and mode, without its line end) that counts only when a
// bare LF is taken as a line end: the offset of that LF, before the "::" or at the line's end.
// npos when no such line exists.
std::size_t FindBareLineFeedSection(const char* text, std::size_t length, const std::string& line) {
  for (std::size_t p = 0; p + 2 <= length; ++p) {
    if (text[p] != ':' || text[p + 1] != ':' || (p > 0 && text[p - 1] != '\n')) continue;
    if (!plat::StartsWithAsciiNoCase(std::string_view(text + p + 2, length - p - 2), line)) continue;
    const std::size_t end = p + 2 + line.size();
    const bool crlfEnd = end + 1 < length && text[end] == '\r' && text[end + 1] == '\n';
    if (!crlfEnd && (end >= length || text[end] != '\n')) continue;
    if (p > 0 && (p < 2 || text[p - 2] != '\r')) return p - 1;
    if (!crlfEnd) return end;
  }
  return std::string::npos;
}

// A template package as read from its file, kept while the file stays the same: pages are served
// from the same few packages over and over, and reading and searching a package of some hundred
// kilobytes for every page costs more than the page itself.
class CachedPackage {
 public:
  struct Found {
    bool found = false;
    Section section;
    int linesBefore = 0;
  };

  CachedPackage(std::string bytes, bool settled) : bytes_(std::move(bytes)), settled_(settled) {}
  const std::string& Bytes() const { return bytes_; }
  // Whether the file had not changed for a while when it was read: only then does an unchanged
  // identity prove unchanged bytes (a file's times tick in steps of milliseconds, so two writes
  // of the same size within one step look alike).
  bool Settled() const { return settled_; }

  // FindSection over the package, each line searched for once.
  Found Find(const std::string& line) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto known = found_.find(line);
    if (known != found_.end()) return known->second;
    Found f;
    f.found = FindSection(bytes_.data(), bytes_.size(), line, &f.section);
    if (f.found) f.linesBefore = int(std::count(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(f.section.begin), '\n'));
    found_.emplace(line, f);
    return f;
  }

 private:
  const std::string bytes_;
  const bool settled_;
  mutable std::mutex lock_;
  mutable std::unordered_map<std::string, Found> found_;
};

// What tells one version of a file from another.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The package at `path`, read again when its file changed; null when it cannot be read whole.
std::shared_ptr<const CachedPackage> ReadPackage(const char* path) {
  constexpr std::size_t kKept = 8;
  static std::mutex lock;
  static std::list<std::pair<std::string, std::pair<FileIdentity, std::shared_ptr<const CachedPackage>>>> kept;
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->first != path) continue;
      if (it->second.first == IdentityOf(st) && it->second.second->Settled()) return it->second.second;
      kept.erase(it);
      break;
    }
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat opened {};
  std::string bytes;
  bool whole = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && std::size_t(opened.st_size) <= kMaxTemplateFile;
  if (whole) {
    bytes.resize(std::size_t(opened.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += std::size_t(n);
    }
    whole = got == bytes.size();
  }
  ::close(fd);
  if (!whole) return nullptr;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const bool settled = opened.st_mtim.tv_sec + 2 < now.tv_sec && opened.st_ctim.tv_sec + 2 < now.tv_sec;
  auto package = std::make_shared<const CachedPackage>(std::move(bytes), settled);
  std::lock_guard<std::mutex> hold(lock);
  kept.emplace_front(path, std::make_pair(IdentityOf(opened), package));
  if (kept.size() > kKept) kept.pop_back();
  return package;
}

}  // namespace

void CTemplateFile::ClearHeaderFacts() {
  newerModel_ = styleSheet_ = plat::FALSE;
  modelName_.clear();
  largeModelName_.clear();
  hugeModelName_.clear();
}

BOOL CTemplateFile::LoadPage(const char* page, char** body, int* length, int* linesBefore, std::string* pathUsed,
                             StyleNode** model, BOOL* pageFile) {
  ClearHeaderFacts();
  errorKind_ = kNoError;
  errorText_.clear();
  if (model) *model = nullptr;
  if (!page || !linesBefore || !pathUsed) return plat::FALSE;
  *linesBefore = 0;
  pathUsed->clear();

  const std::filesystem::path path(path_);
  const std::string ext = plat::AsciiLowered(path.extension().string());
  std::filesystem::path file = path;
  const bool html = ext == ".htm" || ext == ".html";
  if (html) {
    if (mode_ != kWebMode) {
      qCDebug(lcImg) << "template" << path_.c_str() << "refused: an HTML page outside the web mode";
      return plat::FALSE;
    }
    if (!plat::EqualsNoCase(page, "start")) {
      // A page name reaches here from links; it must not lead out of the template's folder.
      if (std::strpbrk(page, "/\\") || !*page) {
        qCDebug(lcImg) << "template" << path_.c_str() << "refused: page name" << page;
        return plat::FALSE;
      }
      file = path.parent_path() / (path.stem().string() + "_" + page + path.extension().string());
    }
  } else if (ext != ".tkx") {
    qCDebug(lcImg) << "template" << path_.c_str() << "refused: neither a package nor an HTML page";
    return plat::FALSE;
  }

  if (html) {
    std::size_t size = 0;
    MallocText text = ReadFileBytes(file.c_str(), kMaxTemplateFile, &size, true);
    if (!text || size == 0) {
      qCDebug(lcImg) << "template" << file.c_str() << "refused: missing, empty, unreadable or too large";
      return plat::FALSE;
    }
    if (pageFile) *pageFile = plat::TRUE;
    if (length) *length = int(size);
    if (body) *body = text.release();
    *pathUsed = file.string();
    return plat::TRUE;
  }

  const std::shared_ptr<const CachedPackage> package = ReadPackage(file.c_str());
  if (!package || package->Bytes().empty()) {
    qCDebug(lcImg) << "template" << file.c_str() << "refused: missing, empty, unreadable or too large";
    return plat::FALSE;
  }
  const char* text = package->Bytes().data();
  const std::size_t size = package->Bytes().size();

  const std::string modeLine = std::string(page) + (mode_ == kWebMode ? "/web" : "/ui");
  CachedPackage::Found found = package->Find(modeLine + "\r\n");
  if (!found.found) found = package->Find(std::string(page) + "\r\n");
  if (!found.found) {
    // Packages saved by editors that write LF alone look intact and load nothing; say where.
    std::size_t bare = FindBareLineFeedSection(text, size, modeLine);
    if (bare == std::string::npos) bare = FindBareLineFeedSection(text, size, page);
    if (bare != std::string::npos) SetError(kBareLineFeed, {}, text, bare, 0);
    qCDebug(lcImg) << "template" << file.c_str() << "has no section" << modeLine.c_str()
                   << (bare != std::string::npos ? "(one ends its line with LF alone)" : "");
    return plat::FALSE;
  }
  const Section section = found.section;

  const std::size_t headerEnd = NextSectionStart(text, 0, size);
  StyleModelPtr root;
  if (headerEnd > 0) {
    StyleModelHeader header;
    StyleParseError parseError;
    if (!ParseStyleModelHeader(text, headerEnd, &header, &parseError)) {
      qCDebug(lcImg) << "template" << file.c_str() << "refused: style model header, line" << parseError.line
                     << "column" << parseError.column << parseError.message.c_str();
      return plat::FALSE;
    }
    root.reset(header.root);
    newerModel_ = header.version > 1 ? plat::TRUE : plat::FALSE;
    styleSheet_ = header.styleSheet;
    modelName_ = header.modelName;
    largeModelName_ = header.largeModelName;
    hugeModelName_ = header.hugeModelName;
  }

  *linesBefore = found.linesBefore;
  const std::size_t bodyLength = section.end - section.begin;
  if (body) {
    char* copy = static_cast<char*>(std::malloc(bodyLength + 1));
    if (!copy) return plat::FALSE;
    std::memcpy(copy, text + section.begin, bodyLength);
    copy[bodyLength] = '\0';
    *body = copy;
  }
  if (length) *length = int(bodyLength);
  if (model) *model = root.release();
  if (pageFile) *pageFile = plat::FALSE;
  *pathUsed = file.string();
  return plat::TRUE;
}

std::shared_ptr<const void> CTemplateFile::CurrentPackage() const {
  const std::filesystem::path path(path_);
  if (plat::AsciiLowered(path.extension().string()) != ".tkx") return nullptr;
  std::shared_ptr<const CachedPackage> package = ReadPackage(path.c_str());
  if (!package || !package->Settled()) return nullptr;
  return package;
}

std::string FindKeyValue(const char* text, const char* key) {
  if (!text || !key || !*key) return {};
  const char* p = std::strstr(text, key);
  if (!p) return {};
  p += std::strlen(key);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (blank(*p)) ++p;
  if (*p != '=') return {};
  ++p;
  while (blank(*p)) ++p;
  const char* start = p;
  while (plat::IsAsciiAlnum(*p) || *p == '_') ++p;
  return std::string(start, p);
}

std::string ReadTemplateModelName(const char* path) {
  if (!path || !*path) return {};
  std::size_t size = 0;
  MallocText head = ReadFileBytes(path, 1023, &size, false);
  return head ? FindKeyValue(head.get(), "TKX_CSS_MODEL") : std::string();
}

}  // namespace vlmimg
