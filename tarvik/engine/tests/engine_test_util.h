#pragma once
// Helpers of the engine's tests: an outside view of catalog files (python3-olefile), catalogs
// made through the engine, and little-endian byte builders for hand-written fixtures.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog_dump.h"
#include "engine/tk_database.h"
#include "plat/com/com_ptr.h"

namespace enginetest {

// A new catalog at `file`, made through the engine, with the object still open.
plat::ComPtr<tarvik::CTKDatabase> NewCatalog(const std::filesystem::path& file);
plat::ComPtr<tarvik::CTKDatabase> OpenCatalog(const std::filesystem::path& file, bool readOnly = false);

// Saves an album with a title (and optionally the given header flags); returns the save's result.
plat::HRESULT SaveAlbum(tarvik::CTKDatabase* db, std::uint32_t id, const std::string& title, std::uint32_t flags = 0);
// The title of a stored album, or "<hr>" with the failure code in hex.
std::string LoadTitle(tarvik::CTKDatabase* db, std::uint32_t id);
// A record's picture as GetPicture answers it (kind 2), or "<hr>" with the failure code in hex.
std::string PictureBytes(tarvik::CTKDatabase* db, std::uint32_t id, const std::string& name, std::uint32_t flags);

// Replaces one stream of a catalog file with the given bytes (a damaged or older fixture).
void ReplaceStream(const std::filesystem::path& file, const std::u16string& storage, const std::u16string& stream,
                   const std::string& bytes);

}  // namespace enginetest
