// Record buckets from outside bytes: the directory, record boundaries with their repair after
// damage, and every intact record loaded into a record object.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "engine/catalog_record.h"
#include "engine/record_bucket.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"

namespace {

// Records need a database only to save or to read pictures, which the fuzzer never asks for.
class NullHost final : public tarvik::IRecordHost {
 public:
  plat::ULONG AddRef() override { return 1; }
  plat::ULONG Release() override { return 1; }
  plat::HRESULT SaveRecord(int, std::uint32_t, tarvik::CCatalogRecord*) override { return plat::E_FAIL; }
  plat::HRESULT SetPicture(int, std::uint32_t, const std::string&, std::uint32_t, const std::uint8_t*,
                           std::uint32_t) override {
    return plat::E_FAIL;
  }
  plat::HRESULT GetPicture(int, std::uint32_t, const std::string&, std::uint8_t**, std::uint32_t*,
                           std::uint32_t) override {
    return plat::E_FAIL;
  }
  plat::HRESULT DeletePicture(int, std::uint32_t, const std::string&, std::uint32_t) override { return plat::E_FAIL; }
  const char* GetSyncLogin() override { return nullptr; }
  bool LookupArtistSortName(const std::string&, bool, std::string*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullHost host;
  const std::span<const std::uint8_t> bytes(data, size);
  tarvik::CRecordBucket bucket;
  if (bucket.Parse(bytes) != tarvik::CRecordBucket::Status::kOk) return 0;
  for (const auto& slot : bucket.Slots()) {
    if (slot.offset + slot.size > size) __builtin_trap();
    if (!slot.intact) continue;
    try {
      auto record = tarvik::CCatalogRecord::Create(2, slot.entry.id, &host);
      plat::MemoryFile file(bucket.RecordBytes(slot));
      plat::Archive ar(file, plat::Archive::Mode::kLoad);
      record->Serialize(ar);
      // A measured record is exactly what the record reader consumes.
      if (file.Position() != slot.size) __builtin_trap();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
