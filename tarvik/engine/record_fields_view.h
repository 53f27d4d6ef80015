#pragma once
// A record's fields looked at in its serialized bytes (a record inside a bucket read by a walk),
// without making the record object: each field's code and its number or UTF-8 text in place. The
// reads a list makes of a few fields of every record take the direct way of the record object
// (record_direct_read.h) over this view; whatever that way cannot answer is the record's to answer.
//
// The bytes must outlive the view's answers. Parse reuses the view's storage, so a walk keeps one.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"
#include "record_direct_read.h"

namespace tarvik {

class CRecordFieldsView {
 public:
  struct Entry {
    std::uint32_t code = 0;
    std::uint16_t type = 0;  // kFieldTypeNumber, kFieldTypeText or kFieldTypeBlob
    std::int32_t number = 0;
    std::string_view text;  // a text's bytes; a blob's bytes too, which Text() does not hand out

    const std::int32_t* Number() const;
    const std::string_view* Text() const;
  };

  // False when the record must be read by the record object itself: bytes it would refuse
  // (it raises the archive's errors on them) or a text stored in the UTF-16 form, which the record
  // holds converted. Fields of other types are dropped as the record drops them, and a code given
  // twice answers its last value.
  bool Parse(std::span<const std::uint8_t> bytes);

  // The entry of an extended code, or null.
  const Entry* Find(std::uint32_t code) const;
  std::size_t Size() const { return entries_.size(); }

  // The direct way of GetFieldUtf8 and GetFieldInt (flags 0) over the parsed fields: S_OK or a
  // failure as the record answers them, or kLongWay in *longWay when only the record can answer.
  // A text handed out stays valid until the next call or Parse.
  plat::HRESULT GetFieldUtf8(std::uint32_t code, int index, std::string_view* text, bool* longWay);
  plat::HRESULT GetFieldInt(std::uint32_t code, int index, std::int32_t* value, bool* longWay);
  // The same for a code whose codesets::Traits the caller holds.
  plat::HRESULT GetFieldUtf8(std::uint32_t code, std::uint32_t traits, int index, std::string_view* text,
                             bool* longWay);
  plat::HRESULT GetFieldInt(std::uint32_t code, std::uint32_t traits, int index, std::int32_t* value, bool* longWay);

 private:
  std::size_t Slot(std::uint32_t code) const;
  std::vector<Entry> entries_;
  // Open addressing over entries_: slot → position + 1, 0 for an empty slot.
  std::vector<std::uint32_t> index_;
  std::string scratch_;
};

}  // namespace tarvik
