// Reads arbitrary bytes as a field index stream (header and body): a stream the reader accepts
// is in value order with ascending, non-empty id lists, and saving it and reading it back gives
// the same index and the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/field_codes.h"
#include "engine/field_index.h"
#include "plat/archive/memory_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::uint8_t> Save(const tarvik::CFieldIndex& index) {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  index.Save(ar);
  auto bytes = file.Bytes();
  return {bytes.begin(), bytes.end()};
}

bool Load(std::span<const std::uint8_t> bytes, std::uint32_t code, std::uint32_t flags, tarvik::CFieldIndex* index) {
  plat::MemoryFile file(bytes);
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  return index->Load(ar, code, flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the flags and whether the code is one whose integers are groups.
  const std::uint32_t flags = data[0] & 3u;
  const std::uint32_t code = (data[0] & 4u) ? tarvik::kFieldDateAddedText : tarvik::kFieldArtist;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);

  plat::MemoryFile file(rest);
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  tarvik::IndexStreamHeader header;
  if (!tarvik::ReadIndexHeader(ar, &header)) return 0;
  Check(header.magic == tarvik::kIndexMagic);

  const auto words = tarvik::IgnoredWordSet::BuiltIn();
  tarvik::CFieldIndex index(words, true);
  if (!index.Load(ar, code, flags)) {
    Check(index.Count() == 0);
    return 0;
  }
  const auto& entries = index.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Check(!entries[i].ids.empty());
    for (std::size_t k = 1; k < entries[i].ids.size(); ++k) Check(entries[i].ids[k - 1] < entries[i].ids[k]);
    if (i > 0) {
      const bool groupAhead = entries[i - 1].group < entries[i].group;
      Check(groupAhead || (entries[i - 1].group == entries[i].group &&
                           tarvik::CompareIndexValues(entries[i - 1].value, entries[i].value, words.get()) < 0));
    }
  }
  const std::vector<std::uint8_t> saved = Save(index);
  tarvik::CFieldIndex again(words, true);
  Check(Load(saved, code, flags, &again));
  Check(again.IsEqual(index));
  Check(Save(again) == saved);
  return 0;
}
