#pragma once
// Small catalogs for the collection and report tests: records made from a table of field values
// through the engine itself, in the test's own folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/tk_database.h"
#include "plat/com/com_ptr.h"

namespace viewstest {

// A field value: text or number.
using FieldValue = std::variant<std::string, std::int32_t>;

struct FieldSet {
  std::uint32_t code;
  int index;  // 0 the disc, n track n
  FieldValue value;
};

struct AlbumSpec {
  std::uint32_t id;
  std::vector<FieldSet> fields;
};

// A new catalog at `file` holding the albums; the object stays open (and locked by nothing).
plat::ComPtr<tarvik::CTKDatabase> MakeCatalog(const std::filesystem::path& file, const std::vector<AlbumSpec>& albums);
// Saves one more album into an open catalog; the save's result.
plat::HRESULT SaveAlbum(tarvik::CTKDatabase* db, const AlbumSpec& album);

}  // namespace viewstest
