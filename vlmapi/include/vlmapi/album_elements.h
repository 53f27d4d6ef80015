#pragma once
// The "Album" element of the collection document: its attributes, children, volumes, tracks and
// artwork, and the cover picture prepared for upload.
//
// Values keep the service's formats: flags as "1" (left out when 0), times and record ids as
// "%08X", frame counts with a "Time" beside them, packed dates with their "Encoded" value, prices
// in cents as "%u.%02u". Texts are written in the code page of the record they come from.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmapi/collection_serializer.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Covers larger than this on either side are fitted into it before they are hashed and sent.
inline constexpr int kCoverSide = 160;
inline constexpr int kCoverJpegQuality = 90;

// "%08X".
VLMAPI_API std::string FormatHex32(plat::DWORD value);
// <name>text</name>, left out for an empty text unless `always`; <name Encoded="%08X">date</name>
// for a packed date, left out for 0. Shared by the album and the artist elements.
void TextElement(CXmlWriter& writer, const char* name, const std::string& text, bool always = false);
void DateElement(CXmlWriter& writer, const char* name, plat::DWORD packed);
// A length in 1/75-second frames: "m:ss" below an hour, "h:mm:ss" from an hour on; with
// minutesOnly (track times) always "m:ss", minutes counting past 59.
VLMAPI_API std::string FormatFrameTime(plat::DWORD frames, bool minutesOnly);
// Cents as "%u.%02u".
VLMAPI_API std::string FormatPrice(plat::DWORD cents);

// A cover ready to send: the JPEG bytes, their MD5 as 32 lower-case hex digits, and the size.
struct PreparedCover {
  std::vector<plat::BYTE> jpeg;
  std::string hash;
  int width = 0;
  int height = 0;
  bool reencoded = false;  // false: the stored bytes go out as they are
};
// The fitted size of a picture: unchanged when both sides are within `side`, else the longer side
// becomes `side` and the other follows in proportion (integer arithmetic, at least 1).
VLMAPI_API void FitCoverSize(int width, int height, int side, int* outWidth, int* outHeight);
// Decodes the stored JPEG; a picture within 160 x 160 keeps its bytes, a larger one is fitted,
// sharpened (unsharp mask 30, 0.5, 3) and encoded at quality 90. False for bytes that do not
// decode or a picture that cannot be encoded again.
VLMAPI_API bool PrepareCover(const plat::BYTE* bytes, std::size_t length, PreparedCover* out);

// The album root of the volumes' paths (field 0x2C22CF9E): the first path without its trailing
// separator, cut to the common leading folder of each further path. *complete is false when a
// later volume has no path or shares no folder with the root; the root found so far is kept.
// Both '\' (the catalog's own paths) and '/' separate folders.
VLMAPI_API std::string AlbumRootOf(const std::vector<std::string>& paths, bool* complete);

// Writes the "Album" element of one selected group: `volumes` are the opened records in the
// group's order (at least one). The caller has switched the XML code page to the first volume's.
VLMAPI_API void WriteAlbumElement(CCollectionXmlWriter& writer, std::span<const CRecordRef> volumes,
                                  const std::string& onlineId);
// The "Artwork" element of the first volume; with `suppressed` only the cover is prepared and
// handed to the writer's AddCover, and nothing is written into the document.
VLMAPI_API void WriteArtworkStep(CCollectionXmlWriter& writer, const CRecordRef& firstVolume,
                                 const std::string& onlineId, bool suppressed);

}  // namespace vlmapi
