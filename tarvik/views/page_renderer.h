#pragma once
// The page renderers of the "tarvik:" scheme: each loads one section of the current theme's page
// template, expands its style variables, builds the page context that answers the section's tags
// and runs the template engine into the response. A run that fails inside the engine (a tag the
// context does not answer, a bad argument) leaves the error page of its code as the response (the
// short text the request worker's error page has; the engine's message, which names the template's
// path, and its excerpt of the template's source go only to the library's log) and still answers
// S_OK; every other failure is returned (bad arguments E_INVALIDARG, a missing
// section 0x81110013, a variable that does not expand 0x81110011, a record that does not open the
// database's code) and the request worker answers it with its error page.
//
// The database is the request's own object, open on the catalog file; the renderers touch only
// what they create, that database and the process-wide state of the contexts.
#include <string>

#include "plat/archive/memory_file.h"
#include "plat/types.h"
#include "views/catalog_request.h"

namespace tarvik {

class CTKDatabase;

// The template sections of the page kinds.
inline constexpr char kSectionStart[] = "start";
inline constexpr char kSectionAlbum[] = "album";
inline constexpr char kSectionAlbumQuickView[] = "album_q";
inline constexpr char kSectionTrack[] = "track";
inline constexpr char kSectionTrackQuickView[] = "track_q";
inline constexpr char kSectionQuery[] = "query";
inline constexpr char kSectionArtist[] = "artist";
inline constexpr char kSectionReport[] = "report";
inline constexpr char kSectionStyleSheet[] = "css";

plat::HRESULT RenderStartPage(CTKDatabase* database, const std::string& databasePath, plat::MemoryFile* response);
plat::HRESULT RenderAlbumPage(plat::BOOL quickView, CTKDatabase* database, const std::string& databasePath,
                              plat::MemoryFile* response, const plat::DWORD* discIds, int idCount, plat::BOOL setFlag);
// trackIndex is 0-based.
plat::HRESULT RenderTrackPage(plat::BOOL quickView, CTKDatabase* database, const std::string& databasePath,
                              plat::MemoryFile* response, plat::DWORD discId, int trackIndex);
plat::HRESULT RenderQueryPage(CTKDatabase* database, const std::string& databasePath, const CatalogRequest* request,
                              plat::MemoryFile* response);
plat::HRESULT RenderArtistPage(CTKDatabase* database, const std::string& databasePath, const CatalogRequest* request,
                               plat::BOOL composer, plat::MemoryFile* response);
plat::HRESULT RenderReportPage(CTKDatabase* database, const std::string& databasePath, plat::DWORD reportField,
                               plat::MemoryFile* response);
// The theme's style sheet: the file the profile names ("Themes", "CSS") in the templates folder,
// else the template's "css" section; an empty response when neither is there. Always S_OK.
plat::HRESULT RenderStyleSheet(plat::MemoryFile* response);

}  // namespace tarvik
