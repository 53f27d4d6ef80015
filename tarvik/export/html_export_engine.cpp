#include "export/html_export_engine.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>

#include <QLocale>

#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "plat/com/vlm_codes.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "views/artist_context.h"
#include "views/collection_page.h"
#include "views/disc_collection.h"
#include "views/page_pictures.h"
#include "views/picture_renderer.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/shell_open.h"
#include "plat/win32_errors.h"

using namespace plat;

namespace tarvik {

namespace {

constexpr int kRecordKindDisc = 2;
constexpr int kShowNormal = 1;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

std::string Hex8(DWORD id) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
  return text;
}

// The text after the last separator; the link builder names the style sheet's link the same way.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An extension that would put a page outside the folder or break the links that name it.
bool UsableExtension(const std::string& extension) {
  if (extension == "." || extension == "..") return false;
  for (const char c : extension) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '%') return false;
  }
  return true;
}

// Ends the run with a code (and whatever error text was set before).
[[noreturn]] void Fail(HRESULT code, const char* what) { throw vlmimg::COleException(code, what); }

// The records of one page, released when it goes.
class OpenedRecords {
 public:
  ~OpenedRecords() {
    for (DiscEntry& entry : entries_)
      if (entry.record) entry.record->Release();
  }
  void Open(ICatalogDatabase* source, DWORD id) {
    ICatalogRecord* record = nullptr;
    const HRESULT hr = source->GetRecord(kRecordKindDisc, id, 1, &record);
    if (FAILED(hr) || !record) Fail(FAILED(hr) ? hr : E_FAIL, "a record of the page cannot be read");
    entries_.push_back({record, id});
  }
  const DiscEntry* data() const { return entries_.data(); }
  int size() const { return static_cast<int>(entries_.size()); }

 private:
  std::vector<DiscEntry> entries_;
};

// The system's reason why `size` bytes cannot be written into `folder`: a probe file made and
// removed there. ERROR_GEN_FAILURE when the probe gets through.
LONG WriteFailureIn(const std::string& folder, std::size_t size) {
  std::string probe = folder + "/.probe.XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) return vlmimg::Win32ErrorFromErrno(errno);
  std::vector<char> zeros(std::max<std::size_t>(size, 1));
  LONG error = ERROR_GEN_FAILURE;
  std::size_t written = 0;
  while (written < zeros.size()) {
    const ssize_t n = write(fd, zeros.data() + written, zeros.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? vlmimg::Win32ErrorFromErrno(errno) : ERROR_DISK_FULL;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (written == zeros.size() && fsync(fd) != 0) error = vlmimg::Win32ErrorFromErrno(errno);
  close(fd);
  unlink(probe.c_str());
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// A page of ASCII bytes reads the same in every set that keeps ASCII as it is (all but the UTF-16
// and UTF-32 forms), so it needs no conversion.
bool IsAsciiPageInAsciiSet(const std::vector<std::uint8_t>& bytes, const std::string& charset) {
  const std::string set = AsciiLowered(charset);
  if (set.rfind("utf-16", 0) == 0 || set.rfind("utf-32", 0) == 0 || set.rfind("ucs", 0) == 0) return false;
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) { return c < 0x80; });
}

// The style values as text for the run key: every node's type, name, value and text, in tree order.
void AddStyleModel(SiteKeyHash& hash, const vlmimg::StyleNode* node) {
  for (; node; node = node->next) {
    hash.AddNumber(static_cast<std::uint64_t>(node->type));
    hash.Add(node->name ? node->name : "");
    hash.AddNumber(node->value);
    hash.Add(node->text ? node->text : "");
    hash.AddNumber(node->children ? 1 : 0);
    AddStyleModel(hash, node->children);
    hash.AddNumber(0xFFFF);  // end of a level
  }
}

// The file a function of this program was loaded from (the library or the program itself).
std::string ModuleFileOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

// The address of the online service the pages link to; an export with another one is another
// site.
std::string ServiceHostSetting() {
  HKEY key = nullptr;
  std::string host;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Pindrel\\Zephra", KEY_READ, &key) == 0) {
    char buffer[256];
    DWORD type = 0, size = sizeof buffer - 1;
    if (RegQueryValueEx(key, "SyncHostName", &type, reinterpret_cast<BYTE*>(buffer), &size) == 0) {
      buffer[std::min<std::size_t>(size, sizeof buffer - 1)] = '\0';
      host = std::to_string(type) + ":" + buffer;
    }
    RegCloseKey(key);
  }
  return host;
}

// The bytes of a regular file; anything else (a folder, a device) is refused.
std::vector<char> ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw vlmimg::CFileException(vlmimg::Win32ErrorFromErrno(errno), "cannot read " + path);
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    throw vlmimg::CFileException(ERROR_ACCESS_DENIED, "not a file: " + path);
  }
  std::vector<char> bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw vlmimg::CFileException(vlmimg::Win32ErrorFromErrno(error), "cannot read " + path);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool ProgressThrottle::Accept(int done, int total) {
  if (total <= 0 || done < 0 || done > total) return false;
  if (lastTotal_ != 0) {
    const std::int64_t now = std::int64_t(done) * 1000 / total;
    const std::int64_t before = std::int64_t(lastDone_) * 1000 / lastTotal_;
    if (now <= before) return false;
  }
  lastDone_ = done;
  lastTotal_ = total;
  return true;
}

bool IsReadableTemplateFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

vlmimg::StyleModelPtr LoadExportStyleModel(const std::string& templatePath, const std::string& settingsSection) {
  if (templatePath.empty()) return nullptr;
  vlmimg::CTemplateFile file(templatePath, vlmimg::CTemplateFile::kWebMode);
  char* body = nullptr;
  int length = 0, linesBefore = 0;
  std::string pathUsed;
  vlmimg::StyleNode* model = nullptr;
  BOOL pageFile = FALSE;
  if (!file.LoadPage("start", &body, &length, &linesBefore, &pathUsed, &model, &pageFile)) return nullptr;
  std::free(body);
  vlmimg::StyleModelPtr result(model);
  // A plain page file has no header: the view options of the catalog pages stand in.
  if (pageFile) result.reset(CreateViewStyleDefaults());
  if (result && !settingsSection.empty()) {
    HKEY key = nullptr;
    const std::string subKey = "Software\\Halvorne\\Tarvik\\" + settingsSection;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, subKey.c_str(), KEY_READ, &key) == ERROR_SUCCESS)
      vlmimg::LoadStyleModel(result.get(), key, TRUE);
  }
  return result;
}

std::string FormatTemplateError(const vlmimg::CTemplateFile& file, const std::string& path) {
  const std::string line = std::to_string(file.GetErrorLine());
  const std::string column = std::to_string(file.GetErrorColumn());
  switch (file.GetErrorKind()) {
    case vlmimg::CTemplateFile::kVariableSyntax:
      return FormatPlaceholders(LoadString(kStrTemplateSyntaxError), path, line, column);
    case vlmimg::CTemplateFile::kUndefinedVariable:
      return FormatPlaceholders(LoadString(kStrTemplateUndefinedVariable), file.GetErrorText(), path, line, column);
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------------

// The page files, written on a thread of their own while the next pages are rendered. Pages are
// written in the order they were posted; after a page that cannot be written, none is (the run
// then fails with that page's error, as if it had stopped there). Finish writes what is queued.
class CHtmlExportEngine::PageFileWriter {
 public:
  PageFileWriter() : thread_([this] { Loop(); }) {}
  ~PageFileWriter() { Finish(); }
  PageFileWriter(const PageFileWriter&) = delete;
  PageFileWriter& operator=(const PageFileWriter&) = delete;

  // Queues a finished page with the set its meta line declares (empty for none), waiting while
  // the queue is full; raises the failure of a page posted before.
  void Post(std::unique_ptr<CPageOutputFile> page, std::string charset) {
    {
      std::unique_lock lock(mutex_);
      spaceFreed_.wait(lock, [&] { return queue_.size() < kQueuedPages || failure_; });
      if (!failure_) {
        queue_.push_back({std::move(page), std::move(charset)});
        // The writer is woken for a handful of pages at a time, not a system call per page.
        if (queue_.size() >= kWakeBatch) pageQueued_.notify_one();
        return;
      }
    }
    ThrowIfFailed();
  }
  // Waits until every queued page is written (or left after a failure) and ends the thread.
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
      pageQueued_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }
  void ThrowIfFailed() {
    std::exception_ptr failure;
    {
      std::lock_guard lock(mutex_);
      failure = failure_;
    }
    if (failure) std::rethrow_exception(failure);
  }
  bool Failed() {
    std::lock_guard lock(mutex_);
    return failure_ != nullptr;
  }

 private:
  // Pages rendered ahead of the disk: enough to ride out a slow write, little memory.
  static constexpr std::size_t kQueuedPages = 64;
  static constexpr std::size_t kWakeBatch = 8;

  // The bytes the file holds: a title element is plain text, and the contexts write UTF-8 while
  // the file holds the set the page's meta line declares.
  static std::unique_ptr<CPageOutputFile> FinishedPage(std::unique_ptr<CPageOutputFile> output,
                                                       const std::string& charset) {
    const auto& bytes = output->Bytes();
    std::string joined;
    const bool titlesJoined =
        JoinTitleLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &joined);
    if (charset.empty() || IsAsciiPageInAsciiSet(bytes, charset)) {
      if (!titlesJoined) return output;
      auto joinedOutput = std::make_unique<CPageOutputFile>(output->TargetPath());
      joinedOutput->Write(joined.data(), joined.size());
      return joinedOutput;
    }
    const std::string encoded = EncodePageForCharset(
        titlesJoined ? std::string_view(joined)
                     : std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        charset);
    auto encodedOutput = std::make_unique<CPageOutputFile>(output->TargetPath());
    encodedOutput->Write(encoded.data(), encoded.size());
    return encodedOutput;
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Once woken, the writer empties the queue before it sleeps again.
      if (queue_.empty()) {
        pageQueued_.wait(lock, [&] { return queue_.size() >= kWakeBatch || finishing_; });
        if (queue_.empty()) return;
      }
      PendingPage page = std::move(queue_.front());
      queue_.pop_front();
      const bool skip = failure_ != nullptr;
      lock.unlock();
      spaceFreed_.notify_one();
      std::exception_ptr failure;
      if (!skip) {
        try {
          std::unique_ptr<CPageOutputFile> file = FinishedPage(std::move(page.output), page.charset);
          // A first export finds nothing at the page's name: one open makes the file. Anything
          // there (an older page, a link, a folder) takes the longer way.
          if (!file->CommitIfNew()) {
            RemoveLinkAt(file->TargetPath());
            file->Commit();
          }
        } catch (...) {
          failure = std::current_exception();
        }
      }
      page.output.reset();
      lock.lock();
      if (failure) {
        failure_ = failure;
        queue_.clear();
        spaceFreed_.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable pageQueued_;
  std::condition_variable spaceFreed_;
  struct PendingPage {
    std::unique_ptr<CPageOutputFile> output;
    std::string charset;
  };
  std::deque<PendingPage> queue_;
  std::exception_ptr failure_;
  bool finishing_ = false;
  std::thread thread_;  // last: starts when the rest is made
};

namespace {

// The cover files of one record's picture, made on a worker thread.
struct CoverRecordTask {
  struct File {
    CoverImageJob job;
    bool fullSize = false;
    std::string path;
  };
  std::uint8_t* bytes = nullptr;  // the stored picture (CoTaskMem)
  std::uint32_t size = 0;
  DWORD recordId = 0;
  bool photo = false;
  std::vector<File> files;
  ~CoverRecordTask() { CoTaskMemFree(bytes); }
};

// Up to three threads, fewer on a smaller machine, that decode, resample, encode and write the
// covers while the catalog thread reads the next pictures. A file that cannot be written stops
// the work that has not begun; Finish waits for the rest. A picture that cannot be decoded is
// noted (Undecodable) and the rest of its files left alone.
class CoverWorkers {
 public:
  CoverWorkers() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned count = std::clamp(cores - 1, 1u, 3u);
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Loop(); });
  }
  ~CoverWorkers() { Finish(); }
  CoverWorkers(const CoverWorkers&) = delete;
  CoverWorkers& operator=(const CoverWorkers&) = delete;

  // Queues a record's files, waiting while the queue is full; false when a file failed before
  // (the task is then dropped).
  bool Post(std::unique_ptr<CoverRecordTask> task) {
    std::unique_lock lock(mutex_);
    spaceFreed_.wait(lock, [&] { return queue_.size() < 2 * threads_.size() || failed_; });
    if (failed_) return false;
    queue_.push_back(std::move(task));
    taskQueued_.notify_one();
    return true;
  }
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
      taskQueued_.notify_all();
    }
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }
  // After Finish: whether a file failed, and the size of its picture.
  bool Failed(std::uint32_t* pictureSize) {
    std::lock_guard lock(mutex_);
    *pictureSize = failedPictureSize_;
    return failed_;
  }
  // After Finish: the forms of pictures whose files could not be made, their pixels being no picture.
  std::vector<CExportLinkBuilder::PictureForm> Undecodable() {
    std::lock_guard lock(mutex_);
    return undecodable_;
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      taskQueued_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;
      std::unique_ptr<CoverRecordTask> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      spaceFreed_.notify_one();
      bool failed = false;
      std::optional<CExportLinkBuilder::PictureForm> undecodable;
      {
        CoverPicture picture(task->bytes, task->size);
        for (const CoverRecordTask::File& file : task->files) {
          const CoverFileResult result = picture.WriteFile(file.job, file.fullSize, file.path);
          // Only a picture that was read and could not be written is a failure of the export.
          failed = result == CoverFileResult::kFailed;
          if (result == CoverFileResult::kUndecodable)
            undecodable = CExportLinkBuilder::FormOf(task->recordId, task->photo, task->bytes, task->size);
          if (result != CoverFileResult::kWritten) break;
        }
      }
      const std::uint32_t size = task->size;
      task.reset();
      lock.lock();
      if (undecodable) undecodable_.push_back(*undecodable);
      if (failed && !failed_) {
        failed_ = true;
        failedPictureSize_ = size;
        queue_.clear();
        spaceFreed_.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable taskQueued_;
  std::condition_variable spaceFreed_;
  std::deque<std::unique_ptr<CoverRecordTask>> queue_;
  bool finishing_ = false;
  bool failed_ = false;
  std::uint32_t failedPictureSize_ = 0;
  std::vector<CExportLinkBuilder::PictureForm> undecodable_;
  std::vector<std::thread> threads_;
};

}  // namespace

struct CHtmlExportEngine::Section {
  std::unique_ptr<char, FreeDeleter> body;
  int length = 0;
  std::string pathUsed;
  BOOL elementSyntax = FALSE;
};

CHtmlExportEngine::CHtmlExportEngine(ICatalogDatabase* source, std::vector<DWORD> ids,
                                     const HtmlExportSettings& settings, IHtmlExportHost* host)
    : source_(source), ids_(std::move(ids)), settings_(settings), host_(host) {}

CHtmlExportEngine::~CHtmlExportEngine() = default;

HRESULT CHtmlExportEngine::Run(std::string* errorText) {
  hasErrorText_ = false;
  errorText_.clear();
  pagesRendered_ = 0;
  siteKept_ = false;
  unreadable_.clear();
  picturePages_.clear();
  albumsTaken_ = tracksTaken_ = groupsTaken_ = artistsTaken_ = coverJobsTaken_ = 0;
  clockReadings_.clear();
  writtenFiles_.clear();
  readFiles_.clear();
  HRESULT result = S_OK;
  try {
    try {
      RunExport();
    } catch (...) {
      // The pages rendered before the run stopped are written, as they were before the next page
      // was rendered; a page among them that could not be written failed the run first.
      if (pageWriter_) {
        pageWriter_->Finish();
        if (pageWriter_->Failed()) {
          hasErrorText_ = false;
          errorText_.clear();
          FinishPageWrites();
        }
        pageWriter_.reset();
      }
      throw;
    }
  } catch (const vlmimg::CFileException& error) {
    if (!hasErrorText_) {
      errorText_ = FormatPlaceholders(LoadString(kStrFileNotWritten), error.what());
      hasErrorText_ = true;
    }
    result = E_FAIL;
    if (error.OsError() > 0) result = HRESULT_FROM_WIN32(static_cast<std::uint32_t>(error.OsError()));
  } catch (...) {
    const int code = vlmimg::ExceptionToErrorCode(std::current_exception());
    // A file error's Win32 number must not read as success.
    result = code > 0 ? HRESULT_FROM_WIN32(static_cast<std::uint32_t>(code)) : static_cast<HRESULT>(code);
    if (result == S_OK) result = E_FAIL;
  }
  links_ = nullptr;
  collection_ = nullptr;
  picturePages_.clear();
  if (result == S_OK && !unreadable_.empty()) {
    result = kExportIncomplete;
    errorText_ = UnreadableAlbumsReport(unreadable_);
    hasErrorText_ = true;
    // The last status line a host shows: the export is done, but not whole.
    if (host_) host_->SetStatusText(UnreadableAlbumsSummary(unreadable_));
  }
  if (hasErrorText_ && errorText) *errorText = errorText_;
  return result;
}

void CHtmlExportEngine::NoteUnreadableAlbums(CDiscCollection& collection) {
  collection.Build();
  for (const CDiscCollection::UnreadableDisc& disc : collection.UnreadableDiscs()) {
    if (ClassifyAlbumReadFailure(disc.reason) == AlbumReadFailure::kFail) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(disc.reason));
      errorText_ = FormatPlaceholders(LoadString(kStrAlbumReadFailed), DescribeUnreadableAlbum({disc.id, disc.reason, {}}),
                                      std::string(code));
      hasErrorText_ = true;
      Fail(disc.reason, "an album of the selection cannot be read");
    }
    unreadable_.push_back({disc.id, disc.reason, {}});
  }
  AddIndexedArtists(source_, &unreadable_);
}

std::unique_ptr<CHtmlExportEngine::Section> CHtmlExportEngine::LoadSection(const char* name) {
  auto section = std::make_unique<Section>();
  char* body = nullptr;
  int linesBefore = 0;
  vlmimg::StyleNode* ownModel = nullptr;
  BOOL pageFile = FALSE;
  if (!template_.LoadPage(name, &body, &section->length, &linesBefore, &section->pathUsed, &ownModel, &pageFile)) {
    errorText_ = FormatPlaceholders(LoadString(kStrTemplateSectionMissing), std::string(name) + "/web",
                                    settings_.templatePath);
    hasErrorText_ = true;
    Fail(VLM_E_TEMPLATE_SECTION_MISSING, "template section missing");
  }
  // The section's own model goes: every section is expanded with the run's model.
  vlmimg::FreeStyleModel(ownModel);
  section->body.reset(body);
  readFiles_.push_back({section->pathUsed, SiteFileState::Of(section->pathUsed)});
  section->elementSyntax = template_.HasNewerModel();
  char* expanded = section->body.release();
  const BOOL ok = template_.ExpandVariables(&expanded, &section->length, model_, linesBefore);
  section->body.reset(expanded);
  if (!ok) {
    const std::string text = FormatTemplateError(template_, settings_.templatePath);
    if (!text.empty()) {
      errorText_ = text;
      hasErrorText_ = true;
    }
    Fail(VLM_E_TEMPLATE, "template variables cannot be expanded");
  }
  return section;
}

void CHtmlExportEngine::RemoveLinkAt(const std::string& path) {
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return;
  if (unlink(path.c_str()) != 0)
    throw vlmimg::CFileException(vlmimg::Win32ErrorFromErrno(errno), "cannot replace the link " + path);
}

void CHtmlExportEngine::CommitPage(CCatalogTemplatePage& page, std::unique_ptr<CPageOutputFile> output) {
  ++pagesRendered_;
  writtenFiles_.push_back(output->TargetPath());
  pageWriter_->Post(std::move(output), page.DeclaredCharset());
}

void CHtmlExportEngine::FinishPageWrites() {
  if (!pageWriter_) return;
  std::unique_ptr<PageFileWriter> writer = std::move(pageWriter_);
  writer->Finish();
  writer->ThrowIfFailed();
}

namespace {

// A page context's failure: its text becomes the error text, its code the result.
[[noreturn]] void FailPage(const vlmimg::CTemplateProcessor& page, std::string* errorText, bool* hasErrorText) {
  *errorText = page.GetErrorMessage();
  *hasErrorText = true;
  const HRESULT code = page.GetErrorCode();
  Fail(FAILED(code) ? code : E_FAIL, "a page cannot be rendered");
}

}  // namespace

void CHtmlExportEngine::RunExport() {
  progress_.Reset();
  // The same for every page of the run: asked once.
  ownerName_ = host_ ? host_->OwnerName() : std::string();
  if (settings_.templatePath.empty()) {
    errorText_ = LoadString(kStrNoTemplateChosen);
    hasErrorText_ = true;
    Fail(E_UNEXPECTED, "no template chosen");
  }
  if (!IsReadableTemplateFile(settings_.templatePath)) {
    errorText_ = FormatPlaceholders(LoadString(kStrTemplateNotReadable), settings_.templatePath);
    hasErrorText_ = true;
    Fail(HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND)), "the template cannot be read");
  }
  template_ = vlmimg::CTemplateFile(settings_.templatePath, vlmimg::CTemplateFile::kWebMode);
  model_ = settings_.styleModel;
  std::unique_ptr<Section> start = LoadSection("start");

  if (settings_.outputFolder.empty()) {
    errorText_ = LoadString(kStrNoOutputFolder);
    hasErrorText_ = true;
    Fail(E_UNEXPECTED, "no output folder");
  }
  extension_ = settings_.extension.empty() ? std::string("html") : settings_.extension;
  if (!UsableExtension(extension_)) {
    errorText_ = FormatPlaceholders(LoadString(kStrBadPageExtension), extension_);
    hasErrorText_ = true;
    Fail(E_INVALIDARG, "unusable page extension");
  }
  folder_ = settings_.outputFolder;
  if (folder_.back() != '/') folder_ += '/';
  const std::string startPath = folder_ + "index." + extension_;
  ReportFileProgress(startPath);

  auto* database = dynamic_cast<CTKDatabase*>(source_);
  if (!database) {
    errorText_ = LoadString(kStrSourceNotCatalog);
    hasErrorText_ = true;
    Fail(E_NOINTERFACE, "the source is not a catalog of this library");
  }
  CDiscCollection collection(database, ids_.data(), static_cast<DWORD>(ids_.size()));
  const std::string mediaBase = settings_.relativePath ? settings_.mediaFolder : std::string();
  CExportLinkBuilder links(folder_, this, &collection);
  links.SetMediaBase(mediaBase);
  links.SetInlineStyle(false, std::string());
  links.SetTemplate(model_, &template_);
  links_ = &links;
  options_ = PageExportOptions{settings_.siteTitle, settings_.customHead, model_, mediaBase, &clockReadings_};

  // A site exported before from the same inputs into this folder, and left as it was, is what this
  // run would write: nothing to render.
  const std::string memoPath = CSiteExportMemo::PathFor(folder_);
  const std::string key = RunKey(*database);
  const std::vector<CSiteExportMemo::File> inputsBefore = RunInputs(*database);
  const CatalogMark catalogBefore = MarkCatalog(*database);
  {
    CSiteExportMemo memo;
    if (memo.Load(memoPath) && memo.folder == folder_ && memo.key == key && memo.FilesAndClockUnchanged()) {
      siteKept_ = true;
      links_ = nullptr;
      if (settings_.openInBrowser) vlmimg::OpenUrl(startPath.c_str(), kShowNormal);
      return;
    }
    // From here on the folder changes: a run that stops half-way must leave no memo behind.
    CSiteExportMemo::Remove(memoPath);
  }

  // From here on pages are written on the writer's thread; a run that stops waits for the pages
  // it rendered (Run), as it would have written each before the next.
  pageWriter_ = std::make_unique<PageFileWriter>();
  collection_ = &collection;
  BuildPage(*start, {PageKind::kStart, 0, -1});
  start.reset();
  BuildPendingPages();
  FinishPageWrites();
  // The albums that could not be read are on no page; which ones they are is the run's to say.
  NoteUnreadableAlbums(collection);
  // The pages judged each picture by its headers; its pixels are decoded once, to make its files.
  // A form that cannot be made into files gives way to the other, and a picture neither of whose
  // forms can be made is no picture: the pages that showed it are built again, and what they link
  // then is made in turn.
  for (;;) {
    const std::vector<std::uint64_t> failed = WritePictures();
    if (failed.empty()) break;
    pageWriter_ = std::make_unique<PageFileWriter>();
    RebuildPagesShowing(failed);
    BuildPendingPages();
    FinishPageWrites();
  }
  WriteStarPictures();
  if (links.StyleSheetLinked()) CopyStyleSheet();
  links_ = nullptr;
  // A memo would let the next run keep this site and say nothing of what it lacks.
  if (unreadable_.empty()) SaveMemo(memoPath, key, inputsBefore, catalogBefore, *database);

  if (settings_.openInBrowser) vlmimg::OpenUrl(startPath.c_str(), kShowNormal);
}

void CHtmlExportEngine::BuildPendingPages() {
  CExportLinkBuilder& links = *links_;
  for (;;) {
    // Each kind of job has its own cursor in the builder; these mirror them.
    const bool albumsPending = albumsTaken_ < links.AlbumJobs().size();
    if (!albumsPending && tracksTaken_ >= links.TrackJobs().size() && groupsTaken_ >= links.GroupJobs().size() &&
        artistsTaken_ >= links.ArtistJobs().size())
      break;

    if (albumsPending) {
      std::unique_ptr<Section> section = LoadSection("album");
      AlbumPageJob job;
      while (links.NextAlbumJob(&job)) {
        const auto index = static_cast<std::uint32_t>(albumsTaken_++);
        // The group the album is shown in: one whose page was built before it.
        const bool grouped = job.groupIndex >= 0 && static_cast<std::size_t>(job.groupIndex) < groupsTaken_;
        BuildPage(*section, {PageKind::kAlbum, index, grouped ? job.groupIndex : -1});
      }
    }

    if (tracksTaken_ < links.TrackJobs().size()) {
      std::unique_ptr<Section> section = LoadSection("track");
      TrackPageJob job;
      // An album links its tracks one after the other: their pages share the disc's record.
      std::unique_ptr<OpenedRecords> records;
      DWORD recordsId = 0;
      while (links.NextTrackJob(&job)) {
        const auto index = static_cast<std::uint32_t>(tracksTaken_++);
        if (!records || recordsId != job.discId) {
          records.reset();
          records = std::make_unique<OpenedRecords>();
          records->Open(source_, job.discId);
          recordsId = job.discId;
        }
        BuildTrackPage(*section, index, records->data());
      }
    }

    if (groupsTaken_ < links.GroupJobs().size()) {
      std::unique_ptr<Section> section = LoadSection("group");
      GroupPageJob job;
      while (links.NextGroupJob(&job)) BuildPage(*section, {PageKind::kGroup, static_cast<std::uint32_t>(groupsTaken_++), -1});
    }

    if (artistsTaken_ < links.ArtistJobs().size()) {
      std::unique_ptr<Section> section = LoadSection("artist");
      ArtistPageJob job;
      while (links.NextArtistJob(&job))
        BuildPage(*section, {PageKind::kArtist, static_cast<std::uint32_t>(artistsTaken_++), -1});
    }
  }
}

void CHtmlExportEngine::BuildPage(const Section& section, const PageRef& ref) {
  CExportLinkBuilder& links = *links_;
  switch (ref.kind) {
    case PageKind::kStart: {
      CCollectionPage page(section.body.get(), section.length, &links, section.elementSyntax, collection_, &options_);
      RunPage(page, section, folder_ + "index." + extension_, [&] { return page.Run(); }, ref);
      return;
    }
    case PageKind::kAlbum: {
      // Copies: pages add jobs and move the builder's lists.
      const std::vector<DWORD> ids = links.AlbumJobs()[ref.index].discIds;
      if (ids.empty()) return;
      OpenedRecords records;
      for (const DWORD id : ids) records.Open(source_, id);
      std::optional<GroupEntry> group;
      if (ref.group >= 0) group = links.GroupJobs()[static_cast<std::size_t>(ref.group)].group.Clone();
      CCollectionPage page(section.body.get(), section.length, &links, section.elementSyntax, collection_, &options_);
      RunPage(page, section, folder_ + Hex8(ids.front()) + "." + extension_,
              [&] { return page.RunAlbumPage(records.data(), records.size(), group ? &*group : nullptr); }, ref);
      return;
    }
    case PageKind::kTrack: {
      OpenedRecords records;
      records.Open(source_, links.TrackJobs()[ref.index].discId);
      BuildTrackPage(section, ref.index, records.data());
      return;
    }
    case PageKind::kGroup: {
      const std::string stem = links.GroupJobs()[ref.index].stem;
      const GroupEntry group = links.GroupJobs()[ref.index].group.Clone();
      CCollectionPage page(section.body.get(), section.length, &links, section.elementSyntax, collection_, &options_);
      RunPage(page, section, folder_ + stem + "." + extension_, [&] { return page.RunGroupPage(group); }, ref);
      return;
    }
    case PageKind::kArtist: {
      const ArtistPageJob job = links.ArtistJobs()[ref.index];
      CArtistContext page(section.body.get(), section.length, &links, section.elementSyntax, &options_);
      page.SetArtist(source_, job.name.c_str(), nullptr, job.composer);
      RunPage(page, section, folder_ + job.stem + "." + extension_, [&] { return page.Run(); }, ref);
      return;
    }
  }
}

void CHtmlExportEngine::BuildTrackPage(const Section& section, std::uint32_t index, const DiscEntry* disc) {
  const TrackPageJob job = links_->TrackJobs()[index];
  CCollectionPage page(section.body.get(), section.length, links_, section.elementSyntax, collection_, &options_);
  RunPage(page, section, folder_ + Hex8(job.discId) + "_" + std::to_string(job.trackIndex) + "." + extension_,
          [&] { return page.RunTrackPage(disc, 1, job.trackIndex); }, {PageKind::kTrack, index, -1});
}

void CHtmlExportEngine::RunPage(CCatalogTemplatePage& page, const Section& section, const std::string& path,
                                const std::function<BOOL()>& run, const PageRef& ref) {
  ReportFileProgress(path);
  auto output = std::make_unique<CPageOutputFile>(path);
  page.SetOutput(output.get());
  page.SetName(section.pathUsed);
  if (!run()) FailPage(page, &errorText_, &hasErrorText_);
  // Which pages showed (or asked about) each picture: they are built again if it cannot be made.
  for (const std::uint64_t picture : links_->TakePicturesAsked()) {
    std::vector<PageRef>& pages = picturePages_[picture];
    if (pages.empty() || pages.back() != ref) pages.push_back(ref);
  }
  CommitPage(page, std::move(output));
  CheckCancel();
}

void CHtmlExportEngine::RebuildPagesShowing(const std::vector<std::uint64_t>& pictures) {
  std::set<PageRef> pages;
  for (const std::uint64_t picture : pictures)
    if (const auto found = picturePages_.find(picture); found != picturePages_.end())
      pages.insert(found->second.begin(), found->second.end());
  static constexpr const char* kSectionNames[] = {"start", "album", "track", "group", "artist"};
  std::unique_ptr<Section> sections[std::size(kSectionNames)];
  for (const PageRef& ref : pages) {
    const auto kind = static_cast<std::size_t>(ref.kind);
    if (!sections[kind]) sections[kind] = LoadSection(kSectionNames[kind]);
    BuildPage(*sections[kind], ref);
  }
}

std::vector<std::uint64_t> CHtmlExportEngine::WritePictures() {
  CExportLinkBuilder& links = *links_;
  if (links.CoverJobs().size() == coverJobsTaken_) return {};
  auto* database = dynamic_cast<CTKDatabase*>(source_);
  // The builder makes the covers folder where a link to somewhere else may stand.
  RemoveLinkAt(folder_ + links.CoversFolderName());
  links.SortCoverJobs();
  // The catalog is read here, one picture after the other; the workers make the files.
  CoverWorkers workers;
  std::unique_ptr<CoverRecordTask> task;
  bool gotPicture = false;
  bool first = true;
  DWORD recordId = 0;
  CoverImageJob job;
  while (links.NextCoverJob(&job)) {
    ++coverJobsTaken_;
    if (first || job.recordId != recordId) {
      first = false;
      if (task && !task->files.empty() && !workers.Post(std::move(task))) break;
      task = std::make_unique<CoverRecordTask>();
      CheckCancel();
      recordId = job.recordId;
      task->recordId = recordId;
      task->photo = !job.stem.empty();
      const char* name = task->photo ? "bandpic0" : "cover";
      // Looked at before it is read: a file changed after this shows as changed next time.
      const std::string coverFile = database->CoverFilePath(recordId, name);
      readFiles_.push_back({coverFile, SiteFileState::Of(coverFile)});
      // The form the pages looked at when they linked its files (CExportLinkBuilder::ShowsPicture).
      RecordPicture picture(
          [&](DWORD flags, BYTE** bytes, ULONG* size) {
            return database->GetPicture(kRecordKindDisc, recordId, name, bytes, size, flags);
          },
          true, links.PictureJudge(recordId, task->photo));
      task->size = static_cast<std::uint32_t>(picture.size());
      task->bytes = picture.Release();
      gotPicture = task->bytes && task->size > 0;
    }
    if (!gotPicture) continue;
    const std::string path = links.CoverFilePath(job);
    WritingFile(path);
    task->files.push_back({job, links.IsFullSize(job), path});
  }
  if (task && !task->files.empty()) workers.Post(std::move(task));
  workers.Finish();
  std::uint32_t failedSize = 0;
  if (workers.Failed(&failedSize)) {
    const std::string folder = folder_ + links.CoversFolderName();
    throw vlmimg::CFileException(WriteFailureIn(folder, failedSize), "cannot write a picture into " + folder);
  }
  // What the pages took for pictures by their headers and is none: the pages see it no more.
  links.TakePicturesAsked();
  std::vector<std::uint64_t> undecodable;
  for (const CExportLinkBuilder::PictureForm& form : workers.Undecodable()) {
    links.NoteUnwritable(form);
    undecodable.push_back(form.record);
  }
  return undecodable;
}

void CHtmlExportEngine::WriteStarPictures() {
  CExportLinkBuilder& links = *links_;
  if (links.StarJobs().empty()) return;
  RemoveLinkAt(folder_ + links.CoversFolderName());
  for (const StarImageJob& job : links.StarJobs()) {
    const std::string path = links.StarFilePath(job);
    WritingFile(path);
    std::string bytes;
    if (!RenderStarImage(job.image.c_str(), job.color, &bytes, FALSE))
      throw vlmimg::CFileException(ERROR_FILE_NOT_FOUND, "the star picture " + job.image + " cannot be made");
    CPageOutputFile output(path);
    output.Write(bytes.data(), bytes.size());
    output.Commit();
  }
}

void CHtmlExportEngine::CopyStyleSheet() {
  const std::string& source = settings_.styleSheetPath;
  if (source.empty()) return;
  const std::string name = FileNameOf(source);
  try {
    if (name.empty() || name == "." || name == "..")
      throw vlmimg::CFileException(ERROR_BAD_PATHNAME, "the style sheet has no file name: " + source);
    const std::vector<char> bytes = ReadWholeFile(source);
    const std::string target = folder_ + name;
    ReportFileProgress(target);
    CPageOutputFile output(target);
    output.Write(bytes.data(), bytes.size());
    RemoveLinkAt(target);
    output.Commit();
    writtenFiles_.push_back(target);
  } catch (const vlmimg::CFileException& error) {
    errorText_ = FormatPlaceholders(LoadString(kStrStyleSheetNotCopied), source, error.what());
    hasErrorText_ = true;
    throw;
  }
}

void CHtmlExportEngine::ReportFileProgress(const std::string& path) {
  if (!host_) return;
  host_->SetStatusText(FormatPlaceholders(LoadString(kStrWritingFile), FileNameOf(path)));
  if (!links_) return;
  int done = 0, total = 0;
  links_->GetProgressCounts(&done, &total);
  if (progress_.Accept(done, total)) host_->SetProgress(static_cast<DWORD>(done), static_cast<DWORD>(total));
}

void CHtmlExportEngine::CheckCancel() {
  if (host_ && host_->QueryCancel()) Fail(E_ABORT, "the export was cancelled");
}

std::string CHtmlExportEngine::PageExtension() { return extension_; }

std::string CHtmlExportEngine::StyleSheetPath() { return settings_.styleSheetPath; }

std::string CHtmlExportEngine::HostOwnerName() { return ownerName_; }

void CHtmlExportEngine::WritingFile(const std::string& path) {
  writtenFiles_.push_back(path);
  RemoveLinkAt(path);
  ReportFileProgress(path);
}

}  // namespace tarvik

namespace tarvik {

std::string CHtmlExportEngine::RunKey(CTKDatabase& database) {
  SiteKeyHash hash;
  hash.Add("html site 1");
  for (const std::string* text : std::initializer_list<const std::string*>{&settings_.templatePath, &settings_.settingsSection, &settings_.presetName,
                                  &settings_.styleSheetPath, &folder_, &settings_.mediaFolder, &extension_,
                                  &settings_.siteTitle, &settings_.customHead})
    hash.Add(*text);
  hash.AddNumber(settings_.relativePath ? 1 : 0);
  AddStyleModel(hash, model_);
  hash.Add(HostOwnerName());
  hash.Add(database.Path());
  hash.AddNumber(ids_.size());
  for (const DWORD id : ids_) hash.AddNumber(id);
  hash.Add(ServiceHostSetting());
  // The pages' fixed texts, dates and numbers follow the language and the locale.
  for (const HMODULE module : GetResourceChain()) hash.Add(GetResourceLanguage(module));
  hash.Add(QLocale().name().toStdString());
  return hash.Hex();
}

std::vector<CSiteExportMemo::File> CHtmlExportEngine::RunInputs(CTKDatabase& database) const {
  std::vector<std::string> paths = {settings_.templatePath};
  if (!settings_.styleSheetPath.empty()) paths.push_back(settings_.styleSheetPath);
  if (!database.CoversFolder().empty()) paths.push_back(database.CoversFolder());
  // Another build of the program may write other pages from the same inputs.
  static const int anchor = 0;
  for (const std::string& module :
       {ModuleFileOf(reinterpret_cast<const void*>(&FormatTemplateError)), ModuleFileOf(&anchor),
        ModuleFileOf(reinterpret_cast<const void*>(&vlmimg::FreeStyleModel))})
    if (!module.empty()) paths.push_back(module);
  std::vector<CSiteExportMemo::File> files;
  for (std::string& path : paths) {
    const SiteFileState state = SiteFileState::Of(path);
    files.push_back({std::move(path), state});
  }
  return files;
}

CHtmlExportEngine::CatalogMark CHtmlExportEngine::MarkCatalog(CTKDatabase& database) {
  CatalogMark mark;
  // Under the lock nobody else writes: the change counters and the file belong together.
  StorageLock lock = StorageLock::ForRead(database);
  if (!lock.Held()) return mark;
  mark.sequence = database.ChangeSequence();
  mark.dictionaryGeneration = database.DictionaryGeneration();
  mark.file = SiteFileState::Of(database.Path());
  mark.valid = mark.file.exists;
  return mark;
}

void CHtmlExportEngine::SaveMemo(const std::string& memoPath, const std::string& key,
                                 const std::vector<CSiteExportMemo::File>& inputsBefore,
                                 const CatalogMark& catalogBefore, CTKDatabase& database) {
  if (memoPath.empty()) return;
  // The run itself may store the indexes it built into the catalog; records saved or artists
  // renamed by someone else meanwhile may have been read either way.
  const CatalogMark catalogAfter = MarkCatalog(database);
  if (!catalogBefore.valid || !catalogAfter.valid || catalogAfter.sequence != catalogBefore.sequence ||
      catalogAfter.dictionaryGeneration != catalogBefore.dictionaryGeneration)
    return;
  // An input that changed while the pages were written may have been read either way.
  if (RunInputs(database) != inputsBefore) return;
  for (const CSiteExportMemo::File& file : readFiles_)
    if (SiteFileState::Of(file.path) != file.state) return;
  CSiteExportMemo memo;
  memo.folder = folder_;
  memo.key = key;
  memo.clock = clockReadings_;
  memo.inputs = inputsBefore;
  memo.inputs.push_back({database.Path(), catalogAfter.file});
  std::unordered_set<std::string> seen;
  for (const CSiteExportMemo::File& file : readFiles_)
    if (seen.insert(file.path).second) memo.inputs.push_back(file);
  seen.clear();
  for (const std::string& path : writtenFiles_) {
    if (path.size() <= folder_.size() || path.compare(0, folder_.size(), folder_) != 0) return;
    if (!seen.insert(path).second) continue;
    memo.outputs.push_back({path.substr(folder_.size()), SiteFileState::Of(path)});
  }
  memo.Save(memoPath);
}

}  // namespace tarvik
