#include "kept_files.h"

#include <atomic>
#include <list>
#include <mutex>

namespace plat::stg {

namespace {

// A few files at a time: a process works on one catalog or two.
constexpr std::size_t kKeptFiles = 8;

struct KeptFile {
  FileIdentity identity;
  bool writable = false;  // a read-only state keeps no allocator table and cannot serve a writer
  std::unique_ptr<CompoundFile> file;
};

struct KeptFiles {
  std::mutex mutex;
  std::list<KeptFile> files;  // the most recently parked first
};

KeptFiles& Kept() {
  static KeptFiles* kept = new KeptFiles;  // outlives every static object that may close a file
  return *kept;
}

std::atomic<unsigned long long> g_reuses{0};

// The parked state of this file, when there is one that fits the opening.
std::unique_ptr<CompoundFile> TakeKept(const FileIdentity& now, bool writable) {
  KeptFiles& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  for (auto it = kept.files.begin(); it != kept.files.end(); ++it) {
    if (it->identity.device != now.device || it->identity.inode != now.inode) continue;
    std::unique_ptr<CompoundFile> file;
    if (it->identity == now && (it->writable || !writable)) file = std::move(it->file);
    kept.files.erase(it);  // a stale state of this file is of no further use
    return file;
  }
  return nullptr;
}

// The deleter of a file opened through LoadKept: its state is parked when it still matches the
// file, else it simply goes.
void Park(CompoundFile* raw) noexcept {
  std::unique_ptr<CompoundFile> file(raw);
  try {
    KeptFile entry;
    entry.writable = file->writable();
    FileLockBytes* bytes = file->fileBytes();
    if (!bytes || !file->Settle() || !bytes->Identity(&entry.identity)) return;
    file->Detach();
    entry.file = std::move(file);
    KeptFiles& kept = Kept();
    std::list<KeptFile> gone;  // freed outside the lock
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (auto it = kept.files.begin(); it != kept.files.end();) {
      auto next = std::next(it);
      if (it->identity.device == entry.identity.device && it->identity.inode == entry.identity.inode)
        gone.splice(gone.end(), kept.files, it);
      it = next;
    }
    kept.files.push_front(std::move(entry));
    while (kept.files.size() > kKeptFiles) gone.splice(gone.end(), kept.files, std::prev(kept.files.end()));
  } catch (...) {
    // Out of memory while parking: the state simply goes.
  }
}

}  // namespace

HRESULT LoadKept(FileLockBytes* bytes, bool writable, std::shared_ptr<CompoundFile>* out) {
  std::unique_ptr<CompoundFile> file;
  FileIdentity now;
  if (bytes->Identity(&now)) file = TakeKept(now, writable);
  if (file) {
    file->Reattach(bytes, writable);
    ++g_reuses;
  } else {
    const HRESULT hr = CompoundFile::Load(bytes, writable, false, &file);
    if (FAILED(hr)) return hr;
  }
  *out = std::shared_ptr<CompoundFile>(file.release(), Park);
  return S_OK;
}

unsigned long long KeptFileReuses() { return g_reuses.load(); }

}  // namespace plat::stg
