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
inline constexpr int kFramesPerMinute = 4500;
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

// A frame count as MSF; minutes above 255 do not fit the packing and wrap.
constexpr DWORD FramesToPackedMsf(long frames) {
  return PackMsf(int(frames / kFramesPerMinute), int(frames / kFramesPerSecond % 60),
                 int(frames % kFramesPerSecond));
}
constexpr long PackedMsfToFrames(DWORD msf) {
  return (long(MsfMinutes(msf)) * 60 + MsfSeconds(msf)) * kFramesPerSecond + MsfFrames(msf);
}

}  // namespace plat::cdtime
