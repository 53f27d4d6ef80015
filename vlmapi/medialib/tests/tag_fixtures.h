#pragma once
// Test files for the tag readers: real files written by outside tools (sox, oggenc, flac,
// metaflac, ffmpeg, python3-mutagen, ImageMagick) at test time, and small hand-made structures
// (Ogg pages with their checksums, MP4 atoms, an APE stream header) for the cases that no tool
// writes: damaged files, odd atom orders, sizes the tools never use.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plat/archive/memory_file.h"

namespace tagtest {

// Runs a program (searched in PATH); false, with a test failure that shows its output, when it
// does not exit with 0.
bool Run(const std::vector<std::string>& argv, std::string* output = nullptr);
// Runs a Python script on Debian's interpreter, which has mutagen, with the arguments in sys.argv[1:].
bool RunPython(const std::string& script, const std::vector<std::string>& args, std::string* output = nullptr);

// A sine tone of `seconds` as a 16-bit WAV file made by sox.
bool MakeTone(const std::filesystem::path& wav, double seconds, int rate = 44100, int channels = 1);
// A small solid PNG or JPEG made by ImageMagick.
bool MakePicture(const std::filesystem::path& picture, const std::string& size = "8x8");

std::string FileBytes(const std::filesystem::path& p);
std::unique_ptr<plat::MemoryFile> Memory(const std::string& bytes);

// ---- Hand-made structures ----

// One Ogg page around the given lacing values and body, with a correct checksum.
std::string OggPage(std::uint8_t type, std::uint32_t serial, std::uint32_t sequence, std::uint64_t granule,
                    const std::vector<std::uint8_t>& lacing, const std::string& body);
// Pages of one logical stream holding the packets in order, each page at most `maxSegments`
// lacing values long (small values make packets continue over pages).
std::string OggPackets(std::uint32_t serial, const std::vector<std::string>& packets, int maxSegments = 255);
// A Vorbis identification header and a comment header with the vendor and comments.
std::string VorbisIdentification();
std::string VorbisCommentHeader(const std::string& vendor, const std::vector<std::string>& comments);

// A big-endian 32-bit number and an MP4 atom {size, type, content}.
std::string Be32(std::uint32_t v);
std::string Atom(const std::string& type, const std::string& content);
// A "data" atom of type 1 (text) or 0 (numbers) after its 8 bytes of type and locale.
std::string DataAtom(std::uint32_t dataType, const std::string& payload);
// A movie header of version 0 with the time scale and duration.
std::string MovieHeader(std::uint32_t timeScale, std::uint32_t duration);
// A file "ftyp" + moov{mvhd, udta{meta{hdlr, ilst{items}}}}.
std::string Mp4File(const std::string& movieHeader, const std::string& items);

// A FLAC metadata block header {last flag, type, 24-bit length} and a stream information block
// content of 34 bytes.
std::string FlacBlockHeader(bool last, int type, std::uint32_t length);
std::string FlacStreamInfo(std::uint32_t sampleRate, std::uint64_t totalSamples);

// The stream header of an APE file (descriptor and header of version 3.99) for a stream of
// `totalBlocks` samples at `sampleRate`, followed by `frameBytes` bytes of frame data.
std::string ApeStreamHeader(std::uint32_t sampleRate, std::uint32_t totalBlocks, std::uint32_t frameBytes = 64);

}  // namespace tagtest
