#pragma once
// Playlist files for outside players: M3U with extended information, PLS version 2, WinampXML.
#include <string>
#include <vector>

#include "plat/com/hresult.h"
#include "vlmimg/export.h"

namespace vlmimg {

struct PlaylistEntry {
  std::string title;
  std::string artist;
  std::string path;
  int length = 0;  // seconds
};
// In playing order.
using CPlaylistArray = std::vector<PlaylistEntry>;

inline constexpr int kPlaylistM3u = 0;
inline constexpr int kPlaylistPls = 1;
inline constexpr int kPlaylistWinampXml = 2;

// Replaces the file at `outputPath`. S_OK; E_FAIL when the file cannot be created or written
// (what was written stays); E_NOTIMPL for an unknown format (no file is created); E_INVALIDARG
// for a null list.
VLMIMG_API plat::HRESULT WritePlaylist(const char* outputPath, int format, const CPlaylistArray* entries);

}  // namespace vlmimg
