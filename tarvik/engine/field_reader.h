#pragma once
// Reading single fields of a record with defaults, the key that groups albums into multi-disc
// sets, the track test of a credit, and the release of the views' image cache at exit.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarvik/catalog_record_interfaces.h"
#include "vlmimg/credits.h"

namespace tarvik {

// Wraps a record pointer it does not own: it adds no reference; the caller releases the record.
// The views keep one reader per disc with its record id; the engine's own readers may leave it 0.
class CFieldReader {
 public:
  explicit CFieldReader(ICatalogRecord* record, std::uint32_t id = 0);
  // Reads through `text` alone (a record's fields read where they lie); Record() is null.
  static CFieldReader OverText(ICatalogRecordText* text, std::uint32_t id = 0) { return CFieldReader(text, id, 0); }

  // The field as a 32-bit integer; the default when it is absent or does not convert.
  int GetInt(std::uint32_t code, int index, int defaultValue) const;
  // The field as text; the default when it is absent or does not convert.
  std::string& GetText(std::string& out, std::uint32_t code, int index, const char* defaultText) const;
  // GetText with the default "", without a copy where the record hands its bytes out: valid until
  // the next read of the record; else the text is put in `scratch`.
  std::string_view GetTextView(std::string& scratch, std::uint32_t code, int index) const;

  ICatalogRecord* Record() const { return record_; }
  std::uint32_t Id() const { return id_; }

 private:
  CFieldReader(ICatalogRecordText* text, std::uint32_t id, int) : record_(nullptr), text_(text), id_(id) {}
  ICatalogRecord* record_;
  // The same object's UTF-8 and number reads when it has them (the engine's records do); no
  // reference of its own, like record_.
  ICatalogRecordText* text_ = nullptr;
  std::uint32_t id_;
};

// The hash of "Artist|Composer|Title|Format" (a missing Format replaced by "|" and the decimal
// TotalInSet); albums with equal keys belong to one multi-disc set.
std::uint32_t HashVolumeSetKey(const CFieldReader& reader);
// The text that HashVolumeSetKey hashes ("A|C|T||2" for a disc without Format in a set of two).
std::string VolumeSetKeyText(const CFieldReader& reader);

// TRUE when the 0-based track is in the credit's track set; for a credit without a track set,
// TRUE when `emptyCovers` is non-zero, else the credit's all-tracks mark.
plat::BOOL CreditCoversTrack(const vlmimg::CCredit& credit, int track, plat::BOOL emptyCovers);

// Frees the views' resource image cache; called once at library exit.
void FreeResourceImageCache();

}  // namespace tarvik
