// Compound-file reader: open the bytes, walk every storage, read every stream, then change the
// file and commit, which must also cope with whatever the reader accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/storage/storage.h"

using namespace plat;

namespace {

// Fixed bounds keep the walk finite whatever the directory claims: 256 elements per storage,
// storages nested 16 deep, and 64 reads of 4096 bytes, or 256 KiB, per stream. Elements that fail
// to open are passed over.
void Walk(IStorage* stg, int depth) {
  IEnumSTATSTG* en = nullptr;
  if (FAILED(stg->EnumElements(0, nullptr, 0, &en))) return;
  STATSTG st;
  ULONG got = 0;
  int count = 0;
  while (en->Next(1, &st, &got) == S_OK && count++ < 256) {
    const std::u16string name = st.pwcsName;
    // The caller owns the enumerated name, so it is copied and freed at once, before the branches.
    std::free(st.pwcsName);
    if (st.type == STGTY_STREAM) {
      IStream* s = nullptr;
      if (SUCCEEDED(stg->OpenStream(name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &s))) {
        char buf[4096];
        ULONG n = 0;
        for (int i = 0; i < 64 && SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n > 0; ++i) {
        }
        // Overwrites the second byte, then cuts the stream to half its enumerated size, 5 bytes
        // becoming 2. In an empty stream the write lands past the end first.
        s->Seek(1, STREAM_SEEK_SET, nullptr);
        s->Write("x", 1, &n);
        s->SetSize(st.cbSize / 2);
        s->Release();
      }
    } else if (depth < 16) {
      IStorage* sub = nullptr;
      if (SUCCEEDED(stg->OpenStorage(name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub))) {
        Walk(sub, depth + 1);
        sub->Release();
      }
    }
  }
  en->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ILockBytes* lb = nullptr;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &lb))) return 0;
  ULONG put = 0;
  lb->WriteAt(0, data, ULONG(size), &put);
  IStorage* root = nullptr;
  if (SUCCEEDED(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root))) {
    Walk(root, 0);
    IStream* s = nullptr;
    // STGM_CREATE replaces an element already called "fuzz", so input that contains one still gets
    // the new stream.
    if (SUCCEEDED(root->CreateStream(u"fuzz", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &s))) {
      s->Write("0123456789", 10, &put);
      s->Release();
    }
    // Commits before the release, because the second open reads the result from the same lock
    // bytes.
    root->Commit(STGC_DEFAULT);
    root->Release();
    // What the commit wrote must open again.
    if (SUCCEEDED(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root))) {
      Walk(root, 0);
      root->Release();
    } else {
      std::abort();
    }
  }
  lb->Release();
  return 0;
}
