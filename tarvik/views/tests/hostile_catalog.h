#pragma once
// A catalog whose every text that can reach a page tries to run script there: each one carries
// calls of top.pwn('<where>'), first as a script address (for the texts that become links: a
// path, a file name, a web address), then as markup that leaves an attribute or an element and
// as an event handler. A browser test defines top.pwn and lists every call it hears; `where` names
// the field, so a call tells which text got out. Pages made from this catalog must show all of it
// as text and link none of it as script.
//
// Written through the engine: one album of two tracks with every text field of the disc and of
// its tracks, its media path and file names, credits, joined artists, cover and cover file name;
// the album's artist and composer as artist records with biography, line-up, photo and web
// shortcuts; the catalog's custom field names and sync login in its settings record.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tk_database.h"
#include "plat/types.h"

namespace hostiletest {

inline constexpr plat::DWORD kHostileAlbum = 0x00000667;
inline constexpr plat::DWORD kHostileArtistRecord = 0x00012364;  // artist records end in 0x64
inline constexpr plat::DWORD kHostileComposerRecord = 0x00012464;

// The hostile text of one field: a script address, markup breaking out of double and single
// quoted attributes and of the element, each calling top.pwn('<where>').
std::string Attack(const std::string& where);

// The web addresses an artist record holds, each trying a way past the link rules: script and
// data addresses in several spellings, and web addresses that try to leave their attribute or
// the script string of the live page's host call. `where` of each is "shortcut<n>".
std::vector<std::string> HostileWebAddresses();

// Writes the catalog's hostile records. S_OK or the first failure.
plat::HRESULT AddHostileCatalog(tarvik::CTKDatabase* db);

}  // namespace hostiletest
