#pragma once
// Ogg Vorbis files: the comment header of the first logical stream, and the playing time from the
// stream's sample rate and the granule position of its last page (tags or not). ReadOggTags
// (media_file_info.h) reads them.
#include <cstddef>

namespace vlmapi {

// The comment header must start within this many bytes of the file start.
inline constexpr std::size_t kOggHeaderSearchBytes = 4096;
// A comment packet spanning more pages than this is taken for damage.
inline constexpr int kMaxOggCommentPages = 100000;

}  // namespace vlmapi
