#pragma once
// One CD drive of the drive table: a real device or a disc image, both read through libcdio.
// Thread-safe: the playback thread reads sectors while the owner's thread asks for the TOC or
// moves the door.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/cd/mci.h"

namespace plat::cd {

struct TocTrack {
  int number = 0;
  long lsn = 0;  // start sector, without the lead-in (cdtime::kLeadInFrames)
  bool audio = true;
};

struct DiscToc {
  std::vector<TocTrack> tracks;  // tracks[i].number == i + 1
  long leadoutLsn = 0;

  int count() const { return int(tracks.size()); }
  // Start of the track after `number` (the lead-out after the last).
  long EndOf(int number) const { return number < count() ? tracks[number].lsn : leadoutLsn; }
  // Number of the track holding `lsn` (the last track for the lead-out itself), 0 before track 1.
  int TrackAt(long lsn) const;
};

enum class DiscState { kPresent, kNoDisc, kDoorOpen, kLost };

class CdDrive {
 public:
  static std::shared_ptr<CdDrive> Create(char letter, const std::string& source, bool isImage);
  virtual ~CdDrive();

  char letter() const { return letter_; }
  const std::string& source() const { return source_; }
  bool isImage() const { return isImage_; }

  // The disc in the drive, loading it when the door is closed and nothing is loaded yet. An image
  // whose files changed since it was loaded leaves: that answer has no disc, the next one loads.
  DiscState Probe(DiscToc* toc);
  // Changes whenever a disc leaves or arrives, so devices notice a swap between commands.
  unsigned generation() const;
  // A drive that lost its disc reports so until it is opened anew (the owner reopens its device).
  void ClearLost();
  MCIERROR OpenDoor();
  MCIERROR CloseDoor();
  // Reads whole audio frames (2,352 bytes each, little-endian samples) of the disc of the given
  // generation: kFailed when the disc cannot be read any more (the drive then reports the disc
  // lost until the next load), kOtherDisc when another disc came in meanwhile (nothing is read).
  enum class ReadResult { kRead, kFailed, kOtherDisc };
  ReadResult ReadAudio(long lsn, int frames, std::uint8_t* out, unsigned discGeneration);

 protected:
  CdDrive(char letter, std::string source, bool isImage);
  struct Impl;
  std::unique_ptr<Impl> impl_;

 private:
  char letter_;
  std::string source_;
  bool isImage_;
};

// libcdio prints its complaints about unreadable images on stderr; the drives answer with MCI
// errors instead.
void QuietCdioLog();

}  // namespace plat::cd
