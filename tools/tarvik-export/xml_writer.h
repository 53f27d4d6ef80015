#pragma once
// The export host's XML writer: a selection of catalog albums as one XML file, and the pieces it is
// made of (text escaping, the safe replacement of the target file).
//
// The format, version 1 (UTF-8, LF line ends):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <catalog xmlns="urn:velmorin:catalog-export" version="1" albums="N">
//     <album id="1234">                      the record id in decimal
//       <field name="title" type="text">...</field>
//       <field name="trackcount" type="int">3</field>
//       <field name="..." type="bytes">BASE64</field>     binary values (credit lists and the like)
//       <picture name="cover" size="5120"/>   pictures are referenced by name and byte size, not embedded
//       <track index="1">
//         <field name="tracktitle" type="text">...</field>
//       </track>
//     </album>
//     <missing id="5678"/>                  an album of the selection that could not be read
//   </catalog>
//
// The catalog's "albums" counts the selection: its album elements and, after them, one missing
// element for every album whose record could not be read (damaged, or not in the catalog), so
// that the file itself says what it lacks.
//
// Field names are the keys of the engine's disc and track field tables, in table order; a field
// without a value is left out. Types: "text", "int", "bool" ("0"/"1") and "bytes". Dates are
// "int" fields holding the packed date as an unsigned number (year - 1900 in its top byte, so
// dates order as their numbers do); every other "int" is a signed 32-bit number. Every text is
// escaped; characters that XML 1.0 does not allow (control characters other than tab, LF and CR,
// U+FFFE, U+FFFF) and bytes that are not UTF-8 are each replaced by U+FFFD; CR is written as
// "&#13;" so that it survives the parser's line-end normalisation.
//
// The file is written to a new temporary file beside the target (O_EXCL, mode 0600) and renamed
// over the target only when complete; a failed or cancelled export removes the temporary file
// and leaves the target as it was. A symbolic link at the target name is replaced by the new file
// (the file it pointed at is not touched); a folder at the target name is refused.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <vector>

#include "export/unreadable_albums.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"

namespace vlmexport {

inline constexpr char kXmlNamespace[] = "urn:velmorin:catalog-export";
inline constexpr int kXmlFormatVersion = 1;

// Appends `text` (UTF-8, or anything) to `out` escaped for element content or, with
// `attribute`, for a double-quoted attribute value.
void AppendXmlEscaped(std::string& out, std::string_view text, bool attribute);

struct XmlExportCallbacks {
  // After each album (done of total). May be empty.
  std::function<void(plat::DWORD done, plat::DWORD total)> progress;
  // Polled before each album; true stops the export (E_ABORT). May be empty.
  std::function<bool()> cancelled;
};

struct XmlExportResult {
  plat::HRESULT result = plat::S_OK;
  // A sentence for the user when the result is a failure; the report of the albums left out when
  // it is tarvik::kExportIncomplete.
  std::string error;
  std::uint64_t bytes = 0;
  plat::DWORD albums = 0;
  std::vector<tarvik::UnreadableAlbum> unreadable;  // in selection order
};

// Writes the albums `ids` of `db` to `path`. An album whose record is damaged or not in the
// catalog is left out and named (tarvik::kExportIncomplete, a success: the file is written).
// Failures: E_INVALIDARG (no database, empty path), the target problems as HRESULT_FROM_WIN32
// (ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL, ERROR_DIRECTORY for a folder at the
// target), E_ABORT when cancelled, or the database's own failure for any other failed read (no
// lock, no memory).
XmlExportResult WriteCatalogXml(tarvik::ICatalogDatabase* db, std::span<const plat::DWORD> ids,
                                const std::string& path, const XmlExportCallbacks& callbacks = {});

// A file that appears under its final name only when Commit succeeds. Writes are buffered.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // discards an uncommitted file
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  plat::HRESULT Open(const std::string& path);
  plat::HRESULT Write(std::string_view bytes);
  // Flushes, syncs, gives the file its final mode and renames it over the target.
  plat::HRESULT Commit();
  void Discard();
  const std::string& Error() const { return error_; }
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  plat::HRESULT Fail(int error, const char* what);
  plat::HRESULT Flush();
  int fd_ = -1;
  std::string target_;
  std::string temporary_;
  std::string buffer_;
  unsigned finalMode_ = 0644;
  std::string error_;
};

}  // namespace vlmexport
