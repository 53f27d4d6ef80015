#pragma once
// StorageLock: the one way the engine holds the catalog lock of a database object. It takes one
// level of the lock when made and drops it when it goes; Finish() drops it early and answers what
// the unlock answered (for the outermost level: the root stream's write and the commit).
#include <string>

#include "engine/tk_database.h"

namespace tarvik {

class StorageLock {
 public:
  StorageLock(CTKDatabase& db, const std::string& path, bool readOnly, bool allowReadOnlyFallback)
      : db_(&db), result_(db.LockStorage(path, readOnly, allowReadOnlyFallback)) {
    if (plat::FAILED(result_)) db_ = nullptr;
  }
  // The object's own catalog, as it is open; writing falls back to reading only where refused
  // (for this lock only: the next one tries writing again).
  static StorageLock ForRead(CTKDatabase& db) { return StorageLock(db, db.Path(), db.OpenedReadOnly(), true); }
  static StorageLock ForWrite(CTKDatabase& db) { return StorageLock(db, db.Path(), false, true); }

  // A level still held is dropped here; whatever the unlock answers is lost, so a caller that
  // reports the commit calls Finish().
  ~StorageLock() { (void)Finish(); }
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;

  // What taking the lock answered.
  plat::HRESULT Result() const { return result_; }
  bool Held() const { return db_ != nullptr; }

  // Drops the level now and answers the unlock's result; S_OK when nothing is held.
  plat::HRESULT Finish() {
    CTKDatabase* db = db_;
    db_ = nullptr;
    return db ? db->UnlockStorage() : plat::S_OK;
  }
  // Drops the level after `work` was done under it: the work's failure first, else the unlock's
  // (for the outermost level, its commit), else the work's own answer.
  plat::HRESULT Finish(plat::HRESULT work) {
    const plat::HRESULT unlocked = Finish();
    return plat::FAILED(work) ? work : plat::FAILED(unlocked) ? unlocked : work;
  }
  // Leaves the level held past this scope, for the caller that hands the open file on.
  void Keep() { db_ = nullptr; }

 private:
  CTKDatabase* db_;
  plat::HRESULT result_;
};

}  // namespace tarvik
