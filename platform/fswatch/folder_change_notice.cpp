// Folder change notices over inotify.
#include "plat/fswatch/folder_change_notice.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plat {
namespace {

// Returns 0 for a filter with none of these flags, which Open reports as EINVAL.
uint32_t InotifyMask(DWORD filter) {
  uint32_t mask = 0;
  if (filter & (kChangeFileName | kChangeDirName)) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (filter & (kChangeAttributes | kChangeSecurity)) mask |= IN_ATTRIB;
  // A rewrite shows once it is complete: a reader never sees the file half written.
  if (filter & (kChangeSize | kChangeLastWrite)) mask |= IN_CLOSE_WRITE;
  return mask;
}

}  // namespace

FolderChangeNotice::~FolderChangeNotice() { Close(); }

// -1 marks no watch, so the moved-from object has nothing left to close.
FolderChangeNotice::FolderChangeNotice(FolderChangeNotice&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderChangeNotice& FolderChangeNotice::operator=(FolderChangeNotice&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int FolderChangeNotice::Open(const std::string& folder, DWORD filter) {
  // Drops the earlier watch even when the new one then fails.
  Close();
  const uint32_t mask = InotifyMask(filter);
  if (mask == 0) return EINVAL;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return errno;
  // The two SELF events are added whatever the filter, so the loss of the folder itself signals
  // too.
  if (::inotify_add_watch(fd, folder.c_str(), mask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    // Saved first, as close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

void FolderChangeNotice::Close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool FolderChangeNotice::TakeSignal() {
  if (fd_ < 0) return false;
  bool signalled = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    // The events are drained without being looked at, so a burst gives one signal. The buffer has
    // room for the largest single event, 16 bytes plus a 256-byte name; read fails when an event
    // does not fit.
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      signalled = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // EAGAIN: nothing more pending
  }
  return signalled;
}

}  // namespace plat
