#pragma once
// Vorbis comments ("NAME=value", UTF-8), as Ogg Vorbis and FLAC files carry them.
// ApplyVorbisComment (media_file_info.h) maps one comment onto a MediaFileInfo.
#include <cstdint>

namespace vlmapi {

// A comment of an Ogg comment header this long or longer is taken for damage.
inline constexpr std::uint32_t kMaxOggCommentLength = 0x2000000;  // 32 MiB
// The same for a comment of a FLAC comment block.
inline constexpr std::uint32_t kMaxFlacCommentLength = 0x100000;  // 1 MiB

}  // namespace vlmapi
