/*
 * Helpers that MP3 and ID3 tests build their input with and read it back through. Fixtures come
 * either from outside programs, run by RunTool and checked by exit code, or from byte vectors put
 * together in memory. The small builders nest: the frame and header functions join their fields
 * with Concat and encode sizes with Be32 or Syncsafe. Finished bytes go to ReadMpeg, directly or
 * by way of ReadMpegFile, and come back as one ReadOutcome.
 */
#include "mp3_test_support.h"

#include <fstream>
#include <iterator>

#include "plat/archive/memory_file.h"
#include "vlmtest/child_process.h"

namespace medialibtest {

bool RunTool(const std::vector<std::string>& argv, std::string* output) {
  vlmtest::ChildProcess child = vlmtest::ChildProcess::Spawn(argv);
  const int code = child.Wait(60000);
  // Copied before the exit code is judged, so a failing tool's messages still reach the caller;
  // WriteId3 prints them.
  if (output) *output = child.output();
  return code == 0;
}

std::filesystem::path TestSourceDir() { return MEDIALIB_TEST_SOURCE_DIR; }

bool WriteId3(const std::string& json) {
  std::string output;
  const bool ok = RunTool({"/usr/bin/python3", (TestSourceDir() / "write_id3.py").string(), json}, &output);
  if (!ok) fprintf(stderr, "write_id3.py failed: %s\n", output.c_str());
  return ok;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  // A file that can't be opened yields an empty vector, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ReadOutcome ReadMpeg(const std::vector<std::uint8_t>& bytes, plat::DWORD flags, bool skipMpeg, plat::UINT codePage) {
  ReadOutcome out;
  plat::MemoryFile file{std::span<const std::uint8_t>(bytes)};
  vlmapi::MpegReadOptions options;
  options.scanFlags = flags;
  options.codePage = codePage;
  options.jpegQuality = 90;
  options.skipMpeg = skipMpeg ? plat::TRUE : plat::FALSE;
  // Passed by pointer below, so it has to hold the full length before the call.
  out.audioSize = static_cast<plat::DWORD>(bytes.size());
  vlmapi::ReadMpegOrWaveFile(&file, &out.info, options, &out.audioSize, &out.cover);
  return out;
}

ReadOutcome ReadMpegFile(const std::filesystem::path& path, plat::DWORD flags) { return ReadMpeg(ReadBytes(path), flags); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

Bytes Syncsafe(std::uint32_t v) {
  // Seven bits per byte with the top bit clear: 417 = 3 * 128 + 33 becomes 00 00 03 21. Bits above
  // the 28th are dropped.
  return {std::uint8_t((v >> 21) & 0x7F), std::uint8_t((v >> 14) & 0x7F), std::uint8_t((v >> 7) & 0x7F), std::uint8_t(v & 0x7F)};
}

Bytes Frame34(const std::string& id, const Bytes& data, bool syncsafeSize, std::uint8_t formatFlags) {
  const auto size = static_cast<std::uint32_t>(data.size());
  // The size counts the data alone, not the ten header bytes.
  return Concat({Text(id), syncsafeSize ? Syncsafe(size) : Be32(size), Bytes{0, formatFlags}, data});
}

Bytes Frame22(const std::string& id, const Bytes& data) {
  const auto size = static_cast<std::uint32_t>(data.size());
  return Concat({Text(id), Bytes{std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)}, data});
}

Bytes Id3Header(int version, std::uint8_t flags, std::uint32_t bodySize) {
  return Concat({Text("ID3"), Bytes{std::uint8_t(version), 0, flags}, Syncsafe(bodySize)});
}

Bytes Unsynchronised(const Bytes& bytes) {
  Bytes out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    // Looks at the input, not at the zeros just added: FF E0 becomes FF 00 E0, while FF 41 stays
    // as it is.
    if (bytes[i] == 0xFF && (i + 1 == bytes.size() || bytes[i + 1] == 0 || bytes[i + 1] >= 0xE0)) out.push_back(0);
  }
  return out;
}

Bytes MpegHeader128() { return {0xFF, 0xFB, 0x90, 0x00}; }

Bytes MpegFrames(int count) {
  Bytes frame = MpegHeader128();
  // Keeps the four header bytes and fills the rest with 0x55, so no 0xFF in the body can pass for
  // another sync. The length is 144 * 128000 / 44100, rounded down.
  frame.resize(417, 0x55);
  Bytes out;
  for (int i = 0; i < count; ++i) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

}  // namespace medialibtest
