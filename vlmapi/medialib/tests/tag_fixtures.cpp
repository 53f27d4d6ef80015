/*
 * Builds the input of the tag reader tests in two ways. One starts an outside program through Run,
 * which turns a failed exit into a test failure, and FileBytes then loads what the program wrote.
 * The other joins byte strings from small builders: OggPackets cuts packets into pages for
 * OggPage, Mp4File nests Atom strings, and the FLAC and APE builders give headers that callers
 * combine with their own content. The builders share no state and do not check their arguments, so
 * a test can pass a false length or damage the result afterwards.
 */
#include "tag_fixtures.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "plat/bytes.h"
#include "vlmtest/child_process.h"

namespace tagtest {

bool Run(const std::vector<std::string>& argv, std::string* output) {
  vlmtest::ChildProcess child = vlmtest::ChildProcess::Spawn(argv);
  const int code = child.Wait(60000);
  if (output) *output = child.output();
  // ADD_FAILURE marks the test as failed but does not leave it, so a caller that needs the written
  // file must check the returned bool.
  if (code != 0) ADD_FAILURE() << argv[0] << " exited with " << code << ":\n" << child.output();
  return code == 0;
}

bool RunPython(const std::string& script, const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, output);
}

bool MakeTone(const std::filesystem::path& wav, double seconds, int rate, int channels) {
  return Run({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", wav.string(),
              "synth", std::to_string(seconds), "sine", "440"});
}

bool MakePicture(const std::filesystem::path& picture, const std::string& size) {
  return Run({"convert", "-size", size, "xc:#3070c0", picture.string()});
}

std::string FileBytes(const std::filesystem::path& p) {
  // A file that cannot be opened yields an empty string, just as an empty file does, and no test
  // failure.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::unique_ptr<plat::MemoryFile> Memory(const std::string& bytes) {
  return std::make_unique<plat::MemoryFile>(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

// The checksum of Ogg pages: CRC-32 with polynomial 0x04C11DB7, no reflection, initial 0.
std::uint32_t OggCrc(const std::string& bytes) {
  std::uint32_t crc = 0;
  for (unsigned char c : bytes) {
    crc ^= std::uint32_t(c) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

}  // namespace

std::string OggPage(std::uint8_t type, std::uint32_t serial, std::uint32_t sequence, std::uint64_t granule,
                    const std::vector<std::uint8_t>& lacing, const std::string& body) {
  std::string page = "OggS";
  page += '\0';
  page += static_cast<char>(type);
  page += plat::Le64Bytes(granule) + plat::Le32Bytes(serial) + plat::Le32Bytes(sequence) + plat::Le32Bytes(0);
  page += static_cast<char>(lacing.size());
  page.append(lacing.begin(), lacing.end());
  page += body;
  // The checksum covers the whole page with its own field as zero, so it comes last and replaces
  // the four zero bytes at offset 22 (4 marker, 1 version, 1 type, 8 granule, 4 serial, 4
  // sequence).
  plat::StoreLe32(reinterpret_cast<std::uint8_t*>(page.data()) + 22, OggCrc(page));
  return page;
}

std::string OggPackets(std::uint32_t serial, const std::vector<std::string>& packets, int maxSegments) {
  // Every packet as lacing values; pages are cut after maxSegments values.
  std::vector<std::uint8_t> lacing;
  std::vector<bool> endsPacket;
  std::string stream;
  for (const std::string& p : packets) {
    std::size_t left = p.size();
    // A value below 255 ends a packet: 600 bytes give 255, 255, 90, exactly 255 bytes give 255, 0,
    // and an empty packet gives a single 0.
    for (;;) {
      const std::size_t take = left < 255 ? left : 255;
      lacing.push_back(static_cast<std::uint8_t>(take));
      endsPacket.push_back(take < 255);
      left -= take;
      if (take < 255) break;
    }
    stream += p;
  }
  std::string out;
  std::size_t segment = 0, offset = 0;
  std::uint32_t sequence = 0;
  bool continued = false;
  while (segment < lacing.size()) {
    // maxSegments must lie between 1 and 255: with 0 the loop would not advance, and OggPage
    // stores the count in one byte.
    const std::size_t count = std::min<std::size_t>(maxSegments, lacing.size() - segment);
    std::vector<std::uint8_t> pageLacing(lacing.begin() + segment, lacing.begin() + segment + count);
    std::size_t bodySize = 0;
    for (std::uint8_t l : pageLacing) bodySize += l;
    // 0x01 marks a page that goes on with a packet from the page before, 0x02 the first page of
    // the stream.
    std::uint8_t type = (continued ? 0x01 : 0) | (sequence == 0 ? 0x02 : 0);
    out += OggPage(type, serial, sequence++, 0, pageLacing, stream.substr(offset, bodySize));
    continued = !endsPacket[segment + count - 1];
    segment += count;
    offset += bodySize;
  }
  return out;
}

std::string VorbisIdentification() {
  std::string p = "\x01vorbis";
  p += plat::Le32Bytes(0);              // version
  p += '\x02';                           // channels
  p += plat::Le32Bytes(44100);          // sample rate
  p += plat::Le32Bytes(0) + plat::Le32Bytes(128000) + plat::Le32Bytes(0);
  p += '\xB8';                           // block sizes
  p += '\x01';                           // framing
  return p;
}

std::string VorbisCommentHeader(const std::string& vendor, const std::vector<std::string>& comments) {
  std::string p = "\x03vorbis";
  p += plat::Le32Bytes(static_cast<std::uint32_t>(vendor.size())) + vendor;
  p += plat::Le32Bytes(static_cast<std::uint32_t>(comments.size()));
  for (const std::string& c : comments) p += plat::Le32Bytes(static_cast<std::uint32_t>(c.size())) + c;
  p += '\x01';
  return p;
}

std::string Be32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

std::string Atom(const std::string& type, const std::string& content) {
  // The size counts its own 8 header bytes, so 3 bytes of content give 11.
  return Be32(static_cast<std::uint32_t>(content.size() + 8)) + type + content;
}

std::string DataAtom(std::uint32_t dataType, const std::string& payload) {
  return Atom("data", Be32(dataType) + Be32(0) + payload);
}

std::string MovieHeader(std::uint32_t timeScale, std::uint32_t duration) {
  std::string content = Be32(0) + Be32(0) + Be32(0) + Be32(timeScale) + Be32(duration);
  // The time scale lies at offset 12 of the content and the duration at 16; zeros fill the rest of
  // the 100 bytes.
  content.resize(100, '\0');
  return Atom("mvhd", content);
}

std::string Mp4File(const std::string& movieHeader, const std::string& items) {
  const std::string handler = Atom("hdlr", Be32(0) + Be32(0) + "mdir" + "appl" + std::string(9, '\0'));
  // Unlike moov and udta, meta holds 4 bytes of version and flags before its children.
  const std::string meta = Atom("meta", Be32(0) + handler + Atom("ilst", items));
  return Atom("ftyp", "M4A " + Be32(0) + "M4A mp42isom") + Atom("moov", movieHeader + Atom("udta", meta));
}

std::string FlacBlockHeader(bool last, int type, std::uint32_t length) {
  std::string h(4, '\0');
  h[0] = static_cast<char>((last ? 0x80 : 0) | (type & 0x7F));
  h[1] = static_cast<char>(length >> 16);
  h[2] = static_cast<char>(length >> 8);
  h[3] = static_cast<char>(length);
  return h;
}

std::string FlacStreamInfo(std::uint32_t sampleRate, std::uint64_t totalSamples) {
  std::string si(34, '\0');
  si[0] = 0x10, si[2] = 0x10;  // block sizes 4096
  // bytes 10-13: 20 bits of sample rate, 3 bits channels - 1, 5 bits bits per sample - 1, then
  // 36 bits of total samples.
  si[10] = static_cast<char>(sampleRate >> 12);
  // The casts keep the low 8 bits: 44100 is 0xAC44, so bytes 10 to 12 become 0x0A, 0xC4 and 0x42.
  si[11] = static_cast<char>(sampleRate >> 4);
  si[12] = static_cast<char>(((sampleRate & 0x0F) << 4) | 0x02);    // 2 channels, top bit of 15 (16 bits)
  si[13] = static_cast<char>(0xF0 | ((totalSamples >> 32) & 0x0F));  // rest of 15, top of the samples
  for (int i = 0; i < 4; ++i) si[14 + i] = static_cast<char>(totalSamples >> (24 - 8 * i));
  return si;
}

std::string ApeStreamHeader(std::uint32_t sampleRate, std::uint32_t totalBlocks, std::uint32_t frameBytes) {
  const std::uint32_t blocksPerFrame = 73728;
  // Rounds up: 88200 blocks give 2 frames with 14472 blocks in the last one. totalBlocks must be
  // at least 1 for the two values to fit together.
  const std::uint32_t frames = (totalBlocks + blocksPerFrame - 1) / blocksPerFrame;
  const std::uint32_t finalBlocks = totalBlocks - (frames - 1) * blocksPerFrame;
  std::string d = "MAC ";
  d += plat::Le16Bytes(3990) + plat::Le16Bytes(0);
  // 52 and 24 are the byte sizes of the descriptor and the header built here, so they must change
  // along with the fields.
  d += plat::Le32Bytes(52) + plat::Le32Bytes(24) + plat::Le32Bytes(0) + plat::Le32Bytes(0);
  d += plat::Le32Bytes(frameBytes) + plat::Le32Bytes(0) + plat::Le32Bytes(0);
  d += std::string(16, '\0');  // MD5
  std::string h = plat::Le16Bytes(2000) + plat::Le16Bytes(0) + plat::Le32Bytes(blocksPerFrame);
  h += plat::Le32Bytes(finalBlocks) + plat::Le32Bytes(frames) + plat::Le16Bytes(16) + plat::Le16Bytes(2);
  h += plat::Le32Bytes(sampleRate);
  return d + h + std::string(frameBytes, '\x55');
}

}  // namespace tagtest
