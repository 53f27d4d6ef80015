// Reads archive strings and integers from arbitrary bytes: every outcome is a value or an
// ArchiveError, and every string read back is written again and must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"

namespace {

void CheckRoundTrip(const std::string& text) {
  plat::MemoryFile file;
  {
    plat::Archive out(file, plat::Archive::Mode::kStore);
    out.WriteString(text);
  }
  file.Seek(0, plat::SeekOrigin::kBegin);
  plat::Archive in(file, plat::Archive::Mode::kLoad);
  if (in.ReadString() != text || file.Remaining() != 0) std::abort();
}

void ReadOne(plat::Archive& ar, std::uint8_t op) {
  switch (op % 6) {
    case 0: CheckRoundTrip(ar.ReadString()); break;
    case 1: ar.ReadU16(); break;
    case 2: ar.ReadU32(); break;
    case 3: ar.ReadI64(); break;
    case 4: ar.ReadDouble(); break;
    default: ar.ReadBytes(ar.ReadU8()); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the sequence of reads; the rest is the archive.
  const std::uint8_t plan = data[0];
  plat::MemoryFile file(std::span(data + 1, size - 1));
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  try {
    for (int i = 0; i < 64; ++i) ReadOne(ar, static_cast<std::uint8_t>(plan >> (i % 8)) + i);
  } catch (const plat::ArchiveError&) {
  }
  return 0;
}
