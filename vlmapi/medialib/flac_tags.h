#pragma once
// FLAC files: the stream information block and the metadata blocks after it. ReadFlacTags
// (media_file_info.h) reads them.
namespace vlmapi {

// Results of ReadFlacTags.
inline constexpr int kFlacRead = 0;            // done with the file
inline constexpr int kFlacReadId3 = 1;         // an ID3v2 tag stands in front: read it as an MP3 tag
inline constexpr int kFlacNotRead = 2;         // no FLAC file, or it failed without an ID3v2 tag

// Block types that matter here.
inline constexpr int kFlacStreamInfo = 0;
inline constexpr int kFlacVorbisComment = 4;
inline constexpr int kFlacPicture = 6;
inline constexpr int kFlacInvalidBlock = 127;

}  // namespace vlmapi
