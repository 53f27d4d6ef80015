/*
 * Generates raw CD images with known content, so that disc readers can be tested without a drive.
 * WriteCueBin checks the whole description first, then walks the tracks once with a running frame
 * number that places each track alike in the cue sheet and the .bin. The Image it returns holds
 * the paths and start frames that WriteCdrdaoToc and ReadFrames work from, so it has to run before
 * them. Positions count from the start of the .bin; the 150-frame lead-in enters only into the
 * headers of data sectors.
 */
#include "disc_image.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace discimage {

namespace {

// One frame is 588 sample pairs of 4 bytes, and 75 frames make 44100 pairs, one second of sound.
constexpr long kFrameBytes = 2352;
constexpr long kSamplesPerFrame = 588;  // stereo sample pairs

// A minute has 60 * 75 = 4500 frames, so 15000 frames give "03:20:00".
std::string Msf(long frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", frames / 4500, frames / 75 % 60, frames % 75);
  return text;
}

// The texts are written between quotes on one line of the cue sheet, where a quote or a line break
// would end them early.
void CheckText(const std::string& text) {
  if (text.find_first_of("\"\r\n") != std::string::npos)
    throw std::invalid_argument("CD-TEXT may not hold quotes or line breaks: " + text);
}

void CheckDisc(const Disc& disc) {
  if (disc.tracks.empty() || disc.tracks.size() > 99) throw std::invalid_argument("a disc has 1 to 99 tracks");
  CheckText(disc.title);
  CheckText(disc.performer);
  for (const Track& t : disc.tracks) {
    // A silent track of no frames would make WriteCueBin seek to the byte before the track's own
    // start.
    if (t.frames < 1) throw std::invalid_argument("a track has at least one frame");
    CheckText(t.title);
    CheckText(t.performer);
  }
}

// Puts one decimal digit in each half of the byte: 59 becomes 0x59. Valid for 0 to 99.
std::uint8_t Bcd(long v) { return std::uint8_t((v / 10) << 4 | v % 10); }

// A mode-1 sector: sync, header with its absolute address, empty user data; the error codes are
// left zero, which no TOC reader looks at.
void WriteDataFrame(std::ofstream& out, long lsn) {
  char frame[kFrameBytes] = {};
  // Bytes 0 and 11 stay zero, which completes the 12-byte sync pattern.
  for (int i = 1; i <= 10; ++i) frame[i] = char(0xFF);
  long abs = lsn + 150;
  frame[12] = char(Bcd(abs / 4500));
  frame[13] = char(Bcd(abs / 75 % 60));
  frame[14] = char(Bcd(abs % 75));
  frame[15] = 1;
  out.write(frame, kFrameBytes);
}

// Left channel at `hz`, right channel a fifth above, 16-bit little-endian.
void WriteToneFrames(std::ofstream& out, long frames, double hz) {
  std::string buffer(size_t(kFrameBytes), '\0');
  long n = 0;
  for (long f = 0; f < frames; ++f) {
    // n runs on across frames, so the wave has no jump at a frame's edge.
    for (long s = 0; s < kSamplesPerFrame; ++s, ++n) {
      double t = double(n) / 44100.0;
      auto left = std::int16_t(std::lround(9000.0 * std::sin(2 * std::numbers::pi * hz * t)));
      auto right = std::int16_t(std::lround(7000.0 * std::sin(2 * std::numbers::pi * hz * 1.5 * t)));
      buffer[size_t(s * 4)] = char(left & 0xFF);
      buffer[size_t(s * 4 + 1)] = char((left >> 8) & 0xFF);
      buffer[size_t(s * 4 + 2)] = char(right & 0xFF);
      buffer[size_t(s * 4 + 3)] = char((right >> 8) & 0xFF);
    }
    out.write(buffer.data(), kFrameBytes);
  }
}

void WriteCdText(std::ostream& cue, const std::string& indent, const std::string& title,
                 const std::string& performer) {
  if (!title.empty()) cue << indent << "TITLE \"" << title << "\"\n";
  if (!performer.empty()) cue << indent << "PERFORMER \"" << performer << "\"\n";
}

}  // namespace

Disc ToneDisc(const std::vector<long>& trackFrames) {
  Disc disc;
  for (long frames : trackFrames) {
    Track t;
    t.frames = frames;
    disc.tracks.push_back(t);
  }
  return disc;
}

Image WriteCueBin(const std::filesystem::path& dir, const std::string& name, const Disc& disc) {
  CheckDisc(disc);
  std::filesystem::create_directories(dir);
  Image image;
  image.cue = dir / (name + ".cue");
  image.bin = dir / (name + ".bin");
  // Truncating matters for silent tracks: bytes of an older image would otherwise remain in the
  // skipped ranges.
  std::ofstream bin(image.bin, std::ios::binary | std::ios::trunc);
  std::ostringstream cue;
  cue << "REM generated test disc\n";
  WriteCdText(cue, "", disc.title, disc.performer);
  cue << "FILE \"" << image.bin.filename().string() << "\" BINARY\n";
  long lsn = 0;
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    const Track& t = disc.tracks[i];
    image.startLsn.push_back(lsn);
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", i + 1);
    cue << "  TRACK " << number << (t.data ? " MODE1/2352\n" : " AUDIO\n");
    WriteCdText(cue, "    ", t.title, t.performer);
    cue << "    INDEX 01 " << Msf(lsn) << "\n";
    if (t.data) {
      for (long f = 0; f < t.frames; ++f) WriteDataFrame(bin, lsn + f);
    } else if (t.silent) {
      // Writing only the last byte extends the file to the track's end, and the skipped bytes read
      // as zeros. The next track then starts at the right offset.
      bin.seekp((lsn + t.frames) * kFrameBytes - 1);
      bin.put('\0');
    } else {
      // Track 1 sounds at 220 Hz, track 2 at 275 and track 24 at 1485; track 25 starts again at
      // 220.
      WriteToneFrames(bin, t.frames, 220.0 + 55.0 * double(i % 24));
    }
    lsn += t.frames;
  }
  image.leadoutLsn = lsn;
  // An earlier failed write also shows up here, before any cue sheet is written.
  if (!bin.flush()) throw std::runtime_error("cannot write " + image.bin.string());
  std::ofstream(image.cue, std::ios::trunc) << cue.str();
  return image;
}

// The disc must be the one the image was written from, since its tracks index startLsn.
std::filesystem::path WriteCdrdaoToc(const Image& image, const Disc& disc, const std::string& name) {
  bool anyData = false;
  for (const Track& t : disc.tracks) anyData |= t.data;
  std::filesystem::path toc = image.cue.parent_path() / (name + ".toc");
  std::ofstream out(toc, std::ios::trunc);
  out << (anyData ? "CD_ROM\n" : "CD_DA\n");
  // libcdio resolves a toc's file names from the working folder, not from the toc's own.
  std::string bin = std::filesystem::absolute(image.bin).string();
  for (size_t i = 0; i < disc.tracks.size(); ++i) {
    long start = image.startLsn[i];
    long frames = disc.tracks[i].frames;
    // libcdio places a DATAFILE with a byte offset wrongly; FILE with MSF offsets it reads right.
    out << (disc.tracks[i].data ? "\nTRACK MODE1_RAW\n" : "\nTRACK AUDIO\n");
    out << "FILE \"" << bin << "\" " << Msf(start) << " " << Msf(frames) << "\n";
  }
  return toc;
}

std::string ReadFrames(const Image& image, long fromLsn, long toLsn) {
  std::ifstream in(image.bin, std::ios::binary);
  std::string bytes(size_t((toLsn - fromLsn) * kFrameBytes), '\0');
  in.seekg(fromLsn * kFrameBytes);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  // Cuts the result to the bytes really read, so a range past the end comes back shorter.
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

}  // namespace discimage
