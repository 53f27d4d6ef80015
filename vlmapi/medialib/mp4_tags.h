#pragma once
// MP4 files (m4a, m4p, aac, mp4): the movie header's duration and the iTunes-style item list
// under moov/udta/meta/ilst. ReadM4aTags (media_file_info.h) reads them.
namespace vlmapi {

// A file with more atoms than this is taken for damage; the walk ends there.
inline constexpr int kMaxMp4Atoms = 100000;

}  // namespace vlmapi
