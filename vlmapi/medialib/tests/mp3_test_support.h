#pragma once
// Shared pieces of the MP3/WAV and ID3 tests: running the outside tools that make the fixtures,
// reading a file or bytes the way the scan does, and building small tags by hand where no tool
// writes the layout under test (ID3v2.2, unsynchronisation, extended headers).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "medialib/media_file_info.h"

namespace medialibtest {

// Runs a program with its arguments (no shell); true when it exits with 0. Its output goes to *output.
bool RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);
// The test sources' folder (write_id3.py lives there).
std::filesystem::path TestSourceDir();
// Writes ID3 tags with python3-mutagen (see write_id3.py for the JSON form).
bool WriteId3(const std::string& json);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

struct ReadOutcome {
  vlmapi::MediaFileInfo info;
  plat::DWORD audioSize = 0;
  vlmapi::MediaCoverSlot cover;
};
inline constexpr plat::DWORD kTagFlags = vlmapi::SCAN_ID3V1 | vlmapi::SCAN_ID3V2;
// Reads bytes through a memory file as the scan reads a file: a fresh info, audio size = length.
ReadOutcome ReadMpeg(const std::vector<std::uint8_t>& bytes, plat::DWORD flags = kTagFlags, bool skipMpeg = false,
                     plat::UINT codePage = 0);
ReadOutcome ReadMpegFile(const std::filesystem::path& path, plat::DWORD flags = kTagFlags);

// ---- Hand-built pieces ----
using Bytes = std::vector<std::uint8_t>;
Bytes Text(const std::string& s);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Be32(std::uint32_t v);
Bytes Syncsafe(std::uint32_t v);
// A 2.3/2.4 frame with the size written plainly or syncsafe; a 2.2 frame (3-byte id and size).
Bytes Frame34(const std::string& id, const Bytes& data, bool syncsafeSize, std::uint8_t formatFlags = 0);
Bytes Frame22(const std::string& id, const Bytes& data);
// "ID3", version, revision 0, flags, syncsafe size of the body.
Bytes Id3Header(int version, std::uint8_t flags, std::uint32_t bodySize);
// Inserts 0x00 after every 0xFF that is followed by 0x00 or a byte of 0xE0 or more (or ends the bytes).
Bytes Unsynchronised(const Bytes& bytes);
// An MPEG 1 Layer III frame header of 128 kbit/s at 44.1 kHz, and whole frames of it (417 bytes).
Bytes MpegHeader128();
Bytes MpegFrames(int count);

}  // namespace medialibtest
