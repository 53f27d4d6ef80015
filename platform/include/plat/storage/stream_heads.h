#pragma once
// Reading the first bytes of many streams of a compound file at once.
#include <functional>
#include <string_view>

#include "plat/export.h"
#include "plat/storage/storage.h"

namespace plat {

// The first bytes of every stream of one storage of a compound file, read at once: for a caller
// that looks at what a storage of many small streams holds (a catalog keeps thousands of record
// streams in one), where an open and a read of each stream would cost a name lookup, a stream
// object and a system call apiece. The file is read in order, many heads to a read.
// `want` is asked of each stream (in EnumElements order) how many of its first bytes it needs (0:
// none, the stream is not handed over); `visit` then gets each wanted stream once, in the order
// the file holds them (not the listing's): hr is the read's code (no bytes when it failed), bytes
// the first min(wanted, size) bytes, valid during the call. `visit` answers how many bytes of the
// stream it needs in all: more than it was handed makes the call read that many and hand the
// stream over again. Neither may call the storage's objects. E_NOINTERFACE for a storage that is
// not a compound file's element.
// `first` and `last`, when not empty, bound the names looked at, both included, in the storage's
// order of names (shorter names first, then the upper-cased units compared): a caller that reads
// a storage's streams a run at a time is not asked about the others.
struct StreamHead {
  std::u16string_view name;
  ULONGLONG size = 0;
  HRESULT hr = S_OK;
  const BYTE* bytes = nullptr;
  ULONG cb = 0;
};
PLAT_API HRESULT StgReadStreamHeads(IStorage* storage,
                                    const std::function<ULONG(std::u16string_view name, ULONGLONG size)>& want,
                                    const std::function<ULONG(const StreamHead&)>& visit,
                                    std::u16string_view first = {}, std::u16string_view last = {});

}  // namespace plat
