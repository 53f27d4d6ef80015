#pragma once
// One catalog record in memory (the settings record, an album, artist or alias record), reached by
// clients through ICatalogRecord and ICatalogRecordValues. It computes fields from others (album
// kind, year, media label, genre from category, values aggregated over the tracks, credit views)
// and stamps the modification date and the sync login when it changes.
//
// A record holds one reference to its database (IRecordHost) for its whole life; it is used by
// one thread at a time.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_codes.h"
#include "field_store.h"
#include "plat/archive/archive.h"
#include "plat/com/com_object.h"
#include "plat/com/com_ptr.h"
#include "record_direct_read.h"
#include "record_host.h"
#include "tarvik/catalog_record_interfaces.h"

namespace tarvik {

// Answered only by record objects of this library, so CopyFrom can tell its own records from
// foreign implementations of ICatalogRecord.
inline constexpr plat::IID kCatalogRecordObjectIid = plat::MakeGuid("{6B0E2C4A-3F1D-4E8B-9A57-2D61C0F4B813}");

// Record kinds.
inline constexpr int kRecordKindSettings = 1;
inline constexpr int kRecordKindRecord = 2;

// GetFieldValue flags.
inline constexpr std::uint32_t kReadDictionaryAsLoaded = 1;  // no bringing the artist dictionary up to date
inline constexpr std::uint32_t kReadStoredValue = 2;         // index 0 as stored, not aggregated over tracks
inline constexpr std::uint32_t kReadNoCreditView = 4;        // single-person codes as stored
inline constexpr std::uint32_t kReadNoCreditMerge = 8;       // credit lists as stored
inline constexpr std::uint32_t kReadNoSortFallback = 0x10;   // no record-level sort name for a track

// Track counts outside 1 to this count as no tracks.
inline constexpr int kMaxTrackCount = 1024;
// Indexes of SetField lie below this; GetField and DeleteField accept it too.
inline constexpr LONG kMaxFieldIndex = 0x7FFF;


// Language-library strings the record shows.
inline constexpr unsigned kStringTracksDiffer = 5360;
inline constexpr unsigned kStringKindSingle = 5550;
inline constexpr unsigned kStringKindCompilation = 5551;
inline constexpr unsigned kStringKindSoundtrack = 5552;
inline constexpr unsigned kStringKindBootleg = 5553;
inline constexpr unsigned kStringKindStudio = 5554;
inline constexpr unsigned kStringKindLive = 5555;

class CCatalogRecord final
    : public plat::ComObject<CCatalogRecord, ICatalogRecord, ICatalogRecordValues, ICatalogRecordText> {
 public:
  // A new record object with no fields, flags 0, not modified, holding a reference to `db`. The
  // returned pointer owns the object's only reference.
  static plat::ComPtr<CCatalogRecord> Create(int kind, std::uint32_t id, IRecordHost* db);

  CCatalogRecord(int kind, std::uint32_t id, IRecordHost* db);

  // Stores or loads per the archive's mode; loading frees the old values first. Damage raises
  // plat::ArchiveError / ArchiveEofError.
  void Serialize(plat::Archive& ar);
  // The stored form of the fields, as Serialize writes it, in a buffer of exactly its size.
  std::vector<std::uint8_t> StoredBytes() const;
  // Loads the fields from a record's serialized bytes, with the checks of Serialize.
  void LoadBytes(std::span<const std::uint8_t> bytes);
  // For walks over many records: this object becomes the record `id` loaded from `bytes` when
  // nobody else holds it (answers false and changes nothing otherwise). Damage raises as LoadBytes.
  bool ReloadIfUnshared(std::uint32_t id, std::span<const std::uint8_t> bytes);
  static void Skip(plat::Archive& ar);

  std::uint32_t Id() const { return id_; }
  int Kind() const { return kind_; }
  std::uint32_t Flags() const { return flags_; }
  void SetFlags(std::uint32_t flags) { flags_ = flags; }
  bool IsModified() const { return modified_; }
  // A new record is marked so that its first Save stores it even without fields.
  void MarkModified() { modified_ = true; }
  // After a successful save: clears the modified and stamped flags.
  void OnSaved();
  const CFieldStore& Fields() const { return fields_; }

  ICatalogRecord* Record() { return this; }
  ICatalogRecordValues* Values() { return this; }

  // `code` is the plain field code; `index` 0 the record level, 1..n a track or person.
  HRESULT GetFieldValue(std::uint32_t code, int index, plat::VARIANT* out, std::uint32_t flags);
  // `extendedCode` already carries the index. VT_I4, VT_BSTR or VT_ARRAY|VT_UI1.
  HRESULT SetFieldValue(std::uint32_t extendedCode, const plat::VARIANT& value);
  // The same for callers that hold the value already as the record keeps it (texts in UTF-8),
  // without the trip through a VARIANT.
  HRESULT SetFieldValue(std::uint32_t extendedCode, FieldValue value);

  // The stored TrackCount when it is 1 to 1024, else 0.
  int TrackCount() const;
  std::uint32_t TrackSizeSum() const;

  // ICatalogRecord
  HRESULT SetField(DWORD code, LONG index, const plat::VARIANT* value) override;
  HRESULT GetField(DWORD code, LONG index, plat::VARIANT* out) override;
  HRESULT DeleteField(DWORD code, LONG index) override;
  HRESULT ListCodes(ULONG capacity, ULONG* count, DWORD* codes) override;
  HRESULT SetPicture(const WCHAR* name, DWORD flags, const BYTE* bytes, ULONG size) override;
  HRESULT GetPicture(const WCHAR* name, DWORD flags, ULONG* size, BYTE** bytes) override;
  HRESULT DeletePicture(const WCHAR* name, DWORD flags) override;
  HRESULT Save() override;
  HRESULT GetHeader(RecordHeader* header) override;
  HRESULT SetHeader(const RecordHeader* header) override;
  HRESULT CopyFrom(ICatalogRecord* source, DWORD flags) override;

  // ICatalogRecordValues
  HRESULT GetTrackCount(int* count) override;
  HRESULT GetValue(ULONG number, LONG trackIndex, plat::VARIANT* out) override;

  // ICatalogRecordText
  HRESULT GetFieldUtf8(DWORD code, LONG index, const char** text, ULONG* size) override;
  HRESULT GetFieldInt(DWORD code, LONG index, LONG* value) override;
  HRESULT SetFieldUtf8(DWORD code, LONG index, const char* text, ULONG size) override;
  HRESULT SetFieldInt(DWORD code, LONG index, LONG value) override;

 protected:
  void* FindInterface(plat::REFIID iid) override;

 private:
  ~CCatalogRecord() override;

  // Reading (catalog_record_values.cpp).
  // A read that GetFieldValue(code, index, flags 0) answers from stored entries without a VARIANT:
  // stored values, a track's value taken from the record or the recording place, the values the
  // tracks share and the numbers the record works out. kLongWay for every other read.
  using DirectValue = tarvik::DirectValue;
  DirectValue ReadDirect(std::uint32_t code, int index);
  // `number` in decimal, kept in textScratch_.
  std::string_view DecimalText(std::int32_t number);
  HRESULT ReadAggregate(std::uint32_t code, plat::VARIANT* out, bool* handled);
  HRESULT ReadComputed(std::uint32_t code, plat::VARIANT* out, bool* handled);
  HRESULT ReadStored(std::uint32_t code, int index, plat::VARIANT* out, std::uint32_t flags, bool* found);
  HRESULT ReadFallback(std::uint32_t code, int index, plat::VARIANT* out, std::uint32_t flags);
  HRESULT ReadYear(plat::VARIANT* out);
  HRESULT ReadMediaLabel(plat::VARIANT* out);
  HRESULT ReadAlbumKind(plat::VARIANT* out);
  HRESULT ReadDateAddedText(plat::VARIANT* out);
  HRESULT ReadGenreFromCategory(plat::VARIANT* out);
  void ApplySortName(plat::VARIANT* out, std::uint32_t flags);
  int TrackFlagAggregate(std::uint32_t code) const;
  // The genre the stored category implies, or null.
  const char* ImpliedGenre() const;

  // Credits (catalog_record_credits.cpp).
  HRESULT ReadCreditView(std::uint32_t code, int index, plat::VARIANT* out);
  // The credit list merged with the per-person texts; false when no per-person text was found.
  bool MergeCredits(std::uint32_t listCode, const FieldBytes* stored, FieldBytes* merged) const;
  void DropPersonFields(std::uint32_t listCode);

  // Writing.
  bool StampDue(std::uint32_t code, bool counts, bool isNew, const FieldValue& value) const;
  HRESULT CheckSettable(DWORD code, LONG index) const;
  // SetField's checks and write for a value that needs no VARIANT (the caller guards).
  HRESULT SetFieldDirect(DWORD code, LONG index, FieldValue value);

  IRecordHost* db_;
  int kind_;
  std::uint32_t id_;
  std::uint32_t flags_ = 0;
  bool modified_ = false;
  bool stamped_ = false;
  CFieldStore fields_;
  std::string textScratch_;  // GetFieldUtf8's answer when it is not a stored text
};

}  // namespace tarvik
