#pragma once
// The picture renderers of the "tarvik:" scheme: album covers and artist photos, the report's pie
// chart and the small named images (rating stars) of the pages.
//
// Cover files that a record names are read only when they are regular files inside the album's
// folder or its parent folder, no larger than kMaxLinkedPictureBytes, and are sent only when their
// bytes are a JPEG, PNG or BMP picture that the decoders accept (with that picture's MIME type,
// whatever the file's name says); a name that climbs out with "..", a link that leads outside, a
// device and any file that is no picture are refused, and the stored picture is sent instead.
// Rendered named images are kept for the life of the library (resource_image_cache.h).
#include <string>
#include <string_view>

#include "plat/archive/memory_file.h"
#include "plat/com/hresult.h"
#include "plat/types.h"
#include "engine/field_codes.h"

namespace tarvik {

class CTKDatabase;

// The cover file name of a disc (text, relative to the folder of its media files, kFieldPath, or
// beginning with "..\" for that folder's parent).
inline constexpr plat::DWORD kFieldCoverSourceFile = 0x96367577;
// The largest linked cover file that is sent (bytes).
inline constexpr std::uint64_t kMaxLinkedPictureBytes = 64ull << 20;
// Requested edges above this ask for the large stored picture.
inline constexpr int kSmallPictureEdge = 170;
inline constexpr char kCoverPictureName[] = "cover";
inline constexpr char kBandPhotoPictureName[] = "bandpic0";

// The linked cover file of a record: the folder + "/" + the name, or, for a name beginning with
// "..\", the folder's parent + the rest of the name. Empty when the record links none (no folder,
// a folder beginning with "%", no name) or when the name is refused (see above). Both "\" and "/"
// separate folders in the stored texts.
std::string LinkedCoverPath(const std::string& mediaFolder, const std::string& coverName);

// Reads a linked picture file whole when it passes the rules above: a regular file whose real
// path lies inside `allowedRoot`, at most kMaxLinkedPictureBytes. False otherwise.
bool ReadLinkedPicture(const std::string& path, const std::string& allowedRoot, std::string* bytes);

// "image/jpeg", "image/png" or "image/bmp" when the bytes are a picture of that kind that its
// decoder accepts: a JPEG decoded at its smallest scale, a PNG or BMP by its headers with every
// check its decoder makes before the first pixel (size limits included); empty for anything else.
std::string DecodablePictureType(std::string_view bytes);

plat::HRESULT RenderPicture(CTKDatabase* database, plat::MemoryFile* response, plat::DWORD recordId,
                            plat::BOOL fullSize, plat::DWORD width, plat::DWORD height, const char* pictureName,
                            std::string* mimeType);
// 0x811100B2 when there is no chart or it cannot be written.
plat::HRESULT RenderReportChartPng(CTKDatabase* database, const std::string& databasePath, plat::DWORD reportField,
                                   plat::MemoryFile* response);
// The background of a star picture: `colorText` "#RRGGBB" (any case; up to six hex digits) as
// 0x00BBGGRR, anything else white.
std::uint32_t StarBackgroundColor(const char* colorText);
// `colorText` "#RRGGBB" (any case) or anything else for white.
plat::HRESULT RenderResourceImage(plat::MemoryFile* response, const char* name, const char* colorText,
                                  plat::BOOL jpeg, std::string* mimeType);
// One 15-pixel band of the star strip (PNG resource 125) over `color` (0x00BBGGRR), as PNG or
// JPEG. False for a name not in the table or a missing resource.
plat::BOOL RenderStarImage(const char* name, std::uint32_t color, std::string* bytes, plat::BOOL jpeg);

inline constexpr plat::HRESULT kReportChartFailed = plat::MakeHResult(0x811100B2);

}  // namespace tarvik
