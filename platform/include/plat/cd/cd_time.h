#pragma once
// CD time: frames of 1/75 second, 75 a second, 4,500 a minute. Absolute positions include the
// 2-second lead-in (150 frames) before the first track; libcdio's logical sector numbers (LSN) do
// not, so LSN 0 is absolute frame 150.
//
// MCI packs a time into one 32-bit value two ways:
//   MSF : byte 0 minutes, byte 1 seconds, byte 2 frames, byte 3 zero
//   TMSF: byte 0 track, byte 1 minutes, byte 2 seconds, byte 3 frames
#include "plat/types.h"

namespace plat::cdtime {

inline constexpr int kFramesPerSecond = 75;
inline constexpr int kSecondsPerMinute = 60;
inline constexpr int kFramesPerMinute = kFramesPerSecond * kSecondsPerMinute;
inline constexpr int kLeadInFrames = 150;
inline constexpr int kBytesPerFrame = 2352;  // one audio sector: 588 stereo 16-bit samples

constexpr DWORD PackMsf(int minutes, int seconds, int frames) {
  return DWORD(minutes & 0xFF) | DWORD(seconds & 0xFF) << 8 | DWORD(frames & 0xFF) << 16;
}
constexpr DWORD PackTmsf(int track, int minutes, int seconds, int frames) {
  return DWORD(track & 0xFF) | DWORD(minutes & 0xFF) << 8 | DWORD(seconds & 0xFF) << 16 |
         DWORD(frames & 0xFF) << 24;
}
constexpr int MsfMinutes(DWORD msf) { return int(msf & 0xFF); }
constexpr int MsfSeconds(DWORD msf) { return int(msf >> 8 & 0xFF); }
constexpr int MsfFrames(DWORD msf) { return int(msf >> 16 & 0xFF); }
constexpr int TmsfTrack(DWORD tmsf) { return int(tmsf & 0xFF); }
constexpr int TmsfMinutes(DWORD tmsf) { return int(tmsf >> 8 & 0xFF); }
constexpr int TmsfSeconds(DWORD tmsf) { return int(tmsf >> 16 & 0xFF); }
constexpr int TmsfFrames(DWORD tmsf) { return int(tmsf >> 24 & 0xFF); }

// Minutes, seconds and frames (unpacked) as a frame count.
constexpr long FramesFromMsf(long minutes, long seconds, long frames) {
  return (minutes * kSecondsPerMinute + seconds) * kFramesPerSecond + frames;
}
// The parts of a frame count: whole minutes (not wrapped), seconds 0..59, frame 0..74.
constexpr long MinutesOfFrames(long frames) { return frames / kFramesPerMinute; }
constexpr long SecondsOfFrames(long frames) { return frames / kFramesPerSecond % kSecondsPerMinute; }
constexpr long FrameInSecond(long frames) { return frames % kFramesPerSecond; }

// A frame count as MSF; minutes above 255 do not fit the packing and wrap.
constexpr DWORD FramesToPackedMsf(long frames) {
  return PackMsf(int(MinutesOfFrames(frames)), int(SecondsOfFrames(frames)), int(FrameInSecond(frames)));
}
constexpr long PackedMsfToFrames(DWORD msf) {
  return FramesFromMsf(MsfMinutes(msf), MsfSeconds(msf), MsfFrames(msf));
}
// The track-relative time of a TMSF value as a frame count (the track number is ignored).
constexpr long PackedTmsfToFrames(DWORD tmsf) {
  return FramesFromMsf(TmsfMinutes(tmsf), TmsfSeconds(tmsf), TmsfFrames(tmsf));
}

}  // namespace plat::cdtime
