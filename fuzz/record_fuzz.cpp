// Reads arbitrary bytes as a serialized catalog record, a credit blob and a line-up blob. A record
// either loads or raises an archive error; Skip must stop exactly where Load stops; a loaded record
// written again must load to the same bytes; every field is read through the record's computed
// paths. The blob readers answer a list or FALSE with an empty list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "plat/archive/archive.h"
#include "plat/archive/archive_error.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "vlmimg/credits.h"
#include "vlmimg/lineup.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class NullHost final : public tarvik::IRecordHost {
 public:
  plat::ULONG AddRef() override { return 1; }
  plat::ULONG Release() override { return 1; }
  plat::HRESULT SaveRecord(int, std::uint32_t, tarvik::CCatalogRecord*) override { return plat::S_OK; }
  plat::HRESULT SetPicture(int, std::uint32_t, const std::string&, std::uint32_t, const std::uint8_t*, std::uint32_t) override {
    return plat::E_FAIL;
  }
  plat::HRESULT GetPicture(int, std::uint32_t, const std::string&, std::uint8_t**, std::uint32_t*, std::uint32_t) override {
    return plat::E_FAIL;
  }
  plat::HRESULT DeletePicture(int, std::uint32_t, const std::string&, std::uint32_t) override { return plat::E_FAIL; }
  const char* GetSyncLogin() override { return "fuzz"; }
  bool LookupArtistSortName(const std::string&, bool, std::string*) override { return false; }
};

Bytes Store(tarvik::CCatalogRecord& record) {
  plat::MemoryFile file;
  plat::Archive ar(file, plat::Archive::Mode::kStore);
  record.Serialize(ar);
  return Bytes(file.Bytes().begin(), file.Bytes().end());
}

void FuzzRecord(const std::uint8_t* data, std::size_t size) {
  static NullHost host;
  auto record = tarvik::CCatalogRecord::Create(tarvik::kRecordKindRecord, 1, &host);
  std::uint64_t loadedTo = 0, skippedTo = 0;
  bool loaded = false, skipped = false;
  try {
    plat::MemoryFile file{std::span<const std::uint8_t>(data, size)};
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    record->Serialize(ar);
    loadedTo = file.Position();
    loaded = true;
  } catch (const plat::ArchiveError&) {
  }
  try {
    plat::MemoryFile file{std::span<const std::uint8_t>(data, size)};
    plat::Archive ar(file, plat::Archive::Mode::kLoad);
    tarvik::CCatalogRecord::Skip(ar);
    skippedTo = file.Position();
    skipped = true;
  } catch (const plat::ArchiveError&) {
  }
  if (loaded != skipped || loadedTo != skippedTo) std::abort();
  if (!loaded) return;

  const Bytes once = Store(*record);
  auto again = tarvik::CCatalogRecord::Create(tarvik::kRecordKindRecord, 1, &host);
  plat::MemoryFile file{std::span<const std::uint8_t>(once)};
  plat::Archive ar(file, plat::Archive::Mode::kLoad);
  again->Serialize(ar);
  if (Store(*again) != once) std::abort();

  // The computed paths walk the tracks for every read; a few dozen fields show them all.
  if (record->Fields().Size() > 64) return;
  std::vector<std::uint32_t> codes;
  for (const tarvik::FieldEntry& entry : record->Fields().Entries()) codes.push_back(entry.code);
  for (std::uint32_t number = 1; number <= tarvik::kPublicFieldCount; ++number) {
    for (int index : {0, 1, 2}) {
      plat::Variant out;
      record->Values()->GetValue(number, index, &out);
    }
  }
  for (std::uint32_t code : codes) {
    plat::Variant out;
    record->GetFieldValue(code, 0, &out, 0);
  }
}

void FuzzBlobs(const std::uint8_t* data, std::size_t size) {
  vlmimg::CCreditArray credits(1);
  credits[0].name = "seed";
  if (!vlmimg::BlobToCredits(data, static_cast<int>(size), &credits) && !credits.empty()) std::abort();
  for (const vlmimg::CCredit& credit : credits)
    if (!credit.HasName()) std::abort();

  plat::Variant blob{std::span<const plat::BYTE>(data, size)};
  vlmimg::CLineupArray rows(1);
  if (!vlmimg::VariantToLineup(&blob, &rows) && !rows.empty()) std::abort();
  for (const vlmimg::LineupEntry& row : rows)
    if (row.name.empty()) std::abort();
  vlmimg::VariantToLineup(&blob, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzRecord(data, size);
  FuzzBlobs(data, size);
  return 0;
}
