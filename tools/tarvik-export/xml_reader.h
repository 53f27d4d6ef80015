#pragma once
// Reads the export host's XML back (format in xml_writer.h): the albums with their fields and
// tracks as texts, in file order. Used by the tests and by anyone who wants to check an export.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/types.h"

namespace vlmexport {

struct ExportedField {
  std::string name;
  std::string type;   // "text", "int", "bool" or "bytes"
  std::string value;  // as written (bytes stay base64)
  bool operator==(const ExportedField&) const = default;
};

struct ExportedTrack {
  int index = 0;
  std::vector<ExportedField> fields;
};

struct ExportedPicture {
  std::string name;
  std::uint64_t size = 0;
};

struct ExportedAlbum {
  plat::DWORD id = 0;
  std::vector<ExportedField> fields;
  std::vector<ExportedPicture> pictures;
  std::vector<ExportedTrack> tracks;
  // The value of a field, or null.
  const ExportedField* Find(const std::string& name) const;
};

struct ExportedCatalog {
  int version = 0;
  plat::DWORD declaredAlbums = 0;  // the root's "albums": the selection's size
  std::vector<ExportedAlbum> albums;
  std::vector<plat::DWORD> missing;  // the albums the export could not read
};

// False, with a reason in *error, for a file that cannot be read, is not well-formed or is not
// this format (root element, namespace or version).
bool ReadCatalogXml(const std::string& path, ExportedCatalog* catalog, std::string* error);

}  // namespace vlmexport
