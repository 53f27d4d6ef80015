#pragma once
// The bytes of a hive file. The file is JSON:
//   {"format": "velmorin-registry-hive", "version": 1,
//    "root": {"values": [...], "keys": [{"name": "Software", "values": [...], "keys": [...]}]}}
// A value is {"name": n, "type": t, <data>} where t is the registry type number and <data> is
//   "sz": text       for REG_SZ whose text is valid UTF-8,
//   "dword": number  for REG_DWORD of exactly four bytes,
//   "hex": "0a1b.."  (lower-case byte pairs) for everything else, so every type and byte survives.
// A name that is not valid UTF-8 is kept as "name_hex" instead of "name". "values" and "keys"
// may be left out when empty; members the reader does not know are ignored.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "reg_tree.h"

namespace plat::reg {

class HiveFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws HiveFormatError naming what is wrong.
std::unique_ptr<RegNode> DecodeHive(std::string_view bytes);
std::string EncodeHive(const RegNode& root);

}  // namespace plat::reg
