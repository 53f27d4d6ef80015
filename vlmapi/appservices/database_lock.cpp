/*
 * Guards the catalog with a named mutex, and passes a window's id between processes through a
 * small named file mapping. The lock is taken in the constructor and given back by Finish, or by
 * the destructor if Finish has not run. Publish writes the low 32 bits of the window id, and
 * ReadPublishedWindowId reads them back under the same name while the mapping exists.
 */
#include "vlmapi/database_lock.h"

#include <QWidget>

#include "appservices/api_log.h"
#include "plat/bytes.h"
#include "plat/module/last_error.h"
#include "plat/sync/file_mapping.h"
#include "plat/sync/named_mutex.h"

namespace vlmapi {

CDatabaseLock::CDatabaseLock(int /*unused*/) : mutex_(plat::CreateMutex(kCatalogLockName, plat::FALSE)) {
  if (!mutex_) {
    qCWarning(lcApi) << "catalog lock: the mutex cannot be made, error" << plat::GetLastError();
    return;
  }
  const plat::DWORD wait = plat::WaitForSingleObject(mutex_.Get(), plat::INFINITE);
  // An abandoned mutex still passes to the waiter, so both answers count as held and need a
  // release; abandoned_ keeps them apart for the caller.
  held_ = wait == plat::WAIT_OBJECT_0 || wait == plat::WAIT_ABANDONED;
  abandoned_ = wait == plat::WAIT_ABANDONED;
  if (!held_) qCWarning(lcApi) << "catalog lock: waiting answered" << wait;
  if (abandoned_) qCWarning(lcApi) << "catalog lock: the previous holder died holding it";
}

CDatabaseLock::~CDatabaseLock() { (void)Finish(); }

plat::BOOL CDatabaseLock::Finish() {
  if (!held_) return plat::TRUE;
  // Clearing held_ first makes a second Finish, or the destructor after it, do nothing and answer
  // TRUE.
  held_ = false;
  const plat::BOOL released = plat::ReleaseMutex(mutex_.Get());
  mutex_.Reset();
  return released;
}

CSharedWindowMapping::~CSharedWindowMapping() { (void)Close(); }

plat::BOOL CSharedWindowMapping::Publish(QWidget* window, const char* name) {
  mapping_.Reset(plat::CreateFileMapping(name, kWindowMappingSize));
  if (!mapping_) {
    qCWarning(lcApi) << "window mapping" << name << "cannot be made, error" << plat::GetLastError();
    return plat::FALSE;
  }
  void* view = plat::MapViewOfFile(mapping_.Get(), plat::FILE_MAP_WRITE, 4);
  if (!view) return plat::FALSE;
  plat::StoreLe32(static_cast<std::uint8_t*>(view), WindowIdForMapping(window));
  return plat::UnmapViewOfFile(view);
}

plat::BOOL CSharedWindowMapping::Close() {
  if (!mapping_) return plat::FALSE;
  // Release takes the handle out of mapping_, so it is closed once and the result of closing can
  // be returned.
  return plat::CloseHandle(mapping_.Release());
}

plat::DWORD WindowIdForMapping(QWidget* window) {
  if (!window) return 0;
  return static_cast<plat::DWORD>(window->winId() & 0xFFFFFFFFu);
}

bool ReadPublishedWindowId(const char* name, plat::DWORD* id) {
  plat::UniqueHandle mapping(plat::OpenFileMapping(name));
  if (!mapping) return false;
  const void* view = plat::MapViewOfFile(mapping.Get(), plat::FILE_MAP_READ, 4);
  if (!view) return false;
  // With a null id the call only tells whether the mapping can be opened and viewed.
  if (id) *id = plat::LoadLe32(static_cast<const std::uint8_t*>(view));
  plat::UnmapViewOfFile(view);
  return true;
}

}  // namespace vlmapi
