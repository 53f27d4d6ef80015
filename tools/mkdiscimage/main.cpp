// mkdiscimage: writes a cue/bin disc image of generated tones.
//   mkdiscimage <folder> <name> <seconds>[,<seconds>...] [--title T] [--performer P]
//               [--track-titles "A|B|C"] [--track-performers "X|Y|Z"] [--data-track] [--toc]
// --data-track appends a data track; --toc also writes a cdrdao toc over the same .bin.
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "disc_image.h"

namespace {

// Empty items between separators are kept, so "A||C" gives "A", "" and "C" and later items keep
// their positions; a trailing separator adds no item, and empty text gives an empty list.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

// Returns 2 as the exit code, which main passes on, so bad usage differs from the 1 of a caught
// exception.
int Usage() {
  std::fprintf(stderr,
               "usage: mkdiscimage <folder> <name> <seconds>[,<seconds>...] [--title T] [--performer P]\n"
               "                   [--track-titles \"A|B\"] [--track-performers \"X|Y\"] [--data-track] [--toc]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  try {
    std::vector<long> frames;
    // 75 frames make one second: "40,55" becomes 3000 and 4125. std::stol throws on an empty or
    // non-numeric item, which ends in the handler below.
    for (const std::string& s : Split(argv[3], ',')) frames.push_back(std::stol(s) * 75);
    discimage::Disc disc = discimage::ToneDisc(frames);
    bool toc = false;
    for (int i = 4; i < argc; ++i) {
      std::string arg = argv[i];
      // Advances the loop's own i, so the value taken is not parsed as an option next.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--title") disc.title = value();
      else if (arg == "--performer") disc.performer = value();
      else if (arg == "--track-titles") {
        auto items = Split(value(), '|');
        // Titles go by position; surplus ones are dropped, and tracks without one stay as they
        // were. A data track counts here only if --data-track came earlier.
        for (size_t t = 0; t < items.size() && t < disc.tracks.size(); ++t) disc.tracks[t].title = items[t];
      } else if (arg == "--track-performers") {
        auto items = Split(value(), '|');
        for (size_t t = 0; t < items.size() && t < disc.tracks.size(); ++t) disc.tracks[t].performer = items[t];
      } else if (arg == "--data-track") {
        discimage::Track data;
        data.data = true;
        disc.tracks.push_back(data);
      } else if (arg == "--toc") toc = true;
      else return Usage();
    }
    // Runs only after every option has parsed, so a bad one leaves no image written.
    discimage::Image image = discimage::WriteCueBin(argv[1], argv[2], disc);
    std::printf("%s\n", image.cue.c_str());
    if (toc) std::printf("%s\n", discimage::WriteCdrdaoToc(image, disc, argv[2]).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdiscimage: %s\n", e.what());
    return 1;
  }
}
