#pragma once
// Ogg Vorbis tags: the comment header of the first logical stream. ReadOggTags
// (media_file_info.h) reads it.
#include <cstddef>

namespace vlmapi {

// The comment header must start within this many bytes of the file start.
inline constexpr std::size_t kOggHeaderSearchBytes = 4096;
// A comment packet spanning more pages than this is taken for damage.
inline constexpr int kMaxOggCommentPages = 100000;

}  // namespace vlmapi
