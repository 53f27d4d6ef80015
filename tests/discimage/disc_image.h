#pragma once
// Disc images for tests and the demo: a cue sheet with one raw .bin of 2,352-byte frames holding
// generated tones (each audio track its own pitch), optional CD-TEXT TITLE and PERFORMER for the
// disc and each track, optional data tracks; and, over the same .bin, a cdrdao toc file.
#include <filesystem>
#include <string>
#include <vector>

namespace discimage {

struct Track {
  long frames = 4 * 75;  // length in frames of 1/75 s
  bool data = false;     // a MODE1/2352 data track instead of audio
  bool silent = false;   // zero samples, left as a hole in the file (long discs cost no disk)
  std::string title;     // CD-TEXT, empty for none
  std::string performer;
};

struct Disc {
  std::string title;
  std::string performer;
  std::vector<Track> tracks;
};

struct Image {
  std::filesystem::path cue;
  std::filesystem::path bin;
  std::vector<long> startLsn;  // first frame of each track, without the 150-frame lead-in
  long leadoutLsn = 0;
};

// A disc of audio tracks of the given lengths in frames.
Disc ToneDisc(const std::vector<long>& trackFrames);

// Writes <dir>/<name>.cue and <dir>/<name>.bin. Throws std::invalid_argument for a disc that
// cannot be written (no tracks, more than 99, an empty track, a text with a quote or line break).
Image WriteCueBin(const std::filesystem::path& dir, const std::string& name, const Disc& disc);

// Writes <dir>/<name>.toc (cdrdao) describing the image's .bin; CD-TEXT is not carried over.
std::filesystem::path WriteCdrdaoToc(const Image& image, const Disc& disc, const std::string& name);

// The raw bytes of frames [fromLsn, toLsn) of the image's .bin.
std::string ReadFrames(const Image& image, long fromLsn, long toLsn);

}  // namespace discimage
