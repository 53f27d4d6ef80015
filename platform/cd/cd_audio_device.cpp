#include "cd_audio_device.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/cd/audio_output.h"
#include "plat/cd/cd_time.h"

namespace plat::cd {

namespace {

// Frames read and written per step: a third of a second keeps the position fine-grained and the
// reads large enough to be cheap.
constexpr int kChunkFrames = 25;

enum class Mode { kStopped, kPlaying, kPaused };

// What a track number of an MCI status or play command must satisfy.
bool ValidTrack(const DiscToc& toc, DWORD track) { return track >= 1 && track <= DWORD(toc.count()); }

}  // namespace

// The media identity: 32-bit FNV-1a over the TOC (track count; for each track its absolute start
// frame as 4 little-endian bytes and 1 for audio or 0 for data; the absolute lead-out frame as 4
// little-endian bytes), folded to 24 bits as (h ^ (h >> 24)) & 0xFFFFFF, with 0 replaced by 1.
// It is stable for a disc, differs between TOCs except by a 1 in 16.7 million chance, is never 0,
// and fits 24 bits, so identity * 256 + 101 (the player's alias record id) fits 32 bits.
DWORD MediaIdentity(const DiscToc& toc) {
  std::uint32_t h = 2166136261u;
  auto byte = [&](std::uint8_t b) { h = (h ^ b) * 16777619u; };
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(std::uint8_t(v >> (8 * i)));
  };
  byte(std::uint8_t(toc.count()));
  for (const TocTrack& t : toc.tracks) {
    le32(std::uint32_t(t.lsn + cdtime::kLeadInFrames));
    byte(t.audio ? 1 : 0);
  }
  le32(std::uint32_t(toc.leadoutLsn + cdtime::kLeadInFrames));
  DWORD id = (h ^ (h >> 24)) & 0xFFFFFF;
  return id ? id : 1;
}

struct CdAudioDevice::Impl {
  MCIDEVICEID id;
  std::shared_ptr<CdDrive> drive;
  std::string alias;
  bool shareable;

  std::mutex commandMu;  // one command at a time; taken before mu
  std::mutex mu;         // the state the playback thread shares
  DWORD timeFormat = MCI_FORMAT_MSF;
  DiscState disc = DiscState::kNoDisc;
  DiscToc toc;
  unsigned generation = 0;
  Mode mode = Mode::kStopped;
  long position = 0;
  bool notifyPending = false;
  HWND notifyWindow = nullptr;
  std::atomic<bool> stop{false};
  std::thread worker;
  AudioOutput output;

  // --- disc and time ------------------------------------------------------------------------

  // Brings the device up to date with its drive; a disc that left or changed ends the play.
  void Sync() {
    DiscToc fresh;
    DiscState state = drive->Probe(&fresh);
    unsigned gen = drive->generation();
    if (gen != generation) {
      EndPlay(MCI_NOTIFY_ABORTED);
      std::lock_guard lock(mu);
      generation = gen;
      toc = state == DiscState::kPresent ? fresh : DiscToc{};
      position = toc.count() ? toc.tracks[0].lsn : 0;
      mode = Mode::kStopped;
    }
    std::lock_guard lock(mu);
    disc = state;
  }

  MCIERROR NeedDisc() const {
    if (disc == DiscState::kLost) return MCIERR_HARDWARE;
    return disc == DiscState::kPresent ? 0 : MCIERR_DEVICE_NOT_READY;
  }

  DWORD Encode(long lsn) const {
    long frames = lsn + cdtime::kLeadInFrames;
    if (timeFormat == MCI_FORMAT_MILLISECONDS) return DWORD(frames * 1000 / cdtime::kFramesPerSecond);
    if (timeFormat == MCI_FORMAT_MSF) return cdtime::FramesToPackedMsf(frames);
    int track = std::max(1, toc.TrackAt(lsn));
    long rel = lsn - toc.tracks[track - 1].lsn;
    return cdtime::PackTmsf(track, int(cdtime::MinutesOfFrames(rel)), int(cdtime::SecondsOfFrames(rel)),
                            int(cdtime::FrameInSecond(rel)));
  }

  // A length is a duration: MSF packing in both MSF and TMSF formats, as MCI answers it.
  DWORD EncodeLength(long frames) const {
    if (timeFormat == MCI_FORMAT_MILLISECONDS) return DWORD(frames * 1000 / cdtime::kFramesPerSecond);
    return cdtime::FramesToPackedMsf(frames);
  }

  bool Decode(DWORD value, long* lsn) const {
    if (timeFormat == MCI_FORMAT_MILLISECONDS) {
      *lsn = long(value) * cdtime::kFramesPerSecond / 1000 - cdtime::kLeadInFrames;
    } else if (timeFormat == MCI_FORMAT_MSF) {
      if (cdtime::MsfSeconds(value) >= cdtime::kSecondsPerMinute || cdtime::MsfFrames(value) >= cdtime::kFramesPerSecond)
        return false;
      *lsn = cdtime::PackedMsfToFrames(value) - cdtime::kLeadInFrames;
    } else {
      DWORD track = DWORD(cdtime::TmsfTrack(value));
      if (!ValidTrack(toc, track) || cdtime::TmsfSeconds(value) >= cdtime::kSecondsPerMinute ||
          cdtime::TmsfFrames(value) >= cdtime::kFramesPerSecond)
        return false;
      *lsn = toc.tracks[track - 1].lsn + cdtime::PackedTmsfToFrames(value);
    }
    return true;
  }

  // MCI's length of a track: up to the next track's start, and one frame short of the lead-out
  // for the last track (the lead-out itself cannot be played to).
  long TrackLength(int track) const {
    long length = toc.EndOf(track) - toc.tracks[track - 1].lsn;
    return track == toc.count() ? length - 1 : length;
  }

  // --- playback -----------------------------------------------------------------------------

  void TakeNotify(UINT code) {
    HWND window = nullptr;
    {
      std::lock_guard lock(mu);
      if (!notifyPending) return;
      notifyPending = false;
      window = notifyWindow;
    }
    PostMciNotify(window, code, id);
  }

  // Ends a running play; its pending notify (if still pending) gets `code`.
  void EndPlay(UINT code) {
    std::thread running;
    {
      std::lock_guard lock(mu);
      stop = true;
      running = std::move(worker);
    }
    if (output.clock) output.clock->Wake();
    if (running.joinable()) running.join();
    if (output.sink) output.sink->Discard();
    stop = false;
    {
      std::lock_guard lock(mu);
      if (mode == Mode::kPlaying) mode = Mode::kStopped;
    }
    TakeNotify(code);
  }

  // Plays [from, to); data tracks in the range are passed over in silence.
  void Run(long from, long to) {
    std::vector<std::uint8_t> buffer(size_t(kChunkFrames) * cdtime::kBytesPerFrame);
    DiscToc discToc;
    unsigned discGeneration = 0;
    {
      std::lock_guard lock(mu);
      discToc = toc;
      discGeneration = generation;
    }
    output.clock->Restart();
    bool failed = false;
    long pos = from;
    while (pos < to && !stop && !failed) {
      int track = discToc.TrackAt(pos);
      long trackEnd = std::min(to, discToc.EndOf(track));
      if (!discToc.tracks[track - 1].audio) {
        pos = trackEnd;
        SetPosition(pos);
        continue;
      }
      int frames = int(std::min<long>(kChunkFrames, trackEnd - pos));
      const CdDrive::ReadResult read = drive->ReadAudio(pos, frames, buffer.data(), discGeneration);
      // Another disc came in: the next command brings the device up to date with it and ends this
      // play as aborted, as it does a play that a disc change stops between two reads.
      if (read == CdDrive::ReadResult::kOtherDisc) return;
      if (read == CdDrive::ReadResult::kFailed) {
        failed = true;
        break;
      }
      for (int done = 0; done < frames && !failed;) {
        int granted = output.clock->Advance(frames - done, stop);
        if (granted == 0) break;
        failed = !output.sink->Write(buffer.data() + size_t(done) * cdtime::kBytesPerFrame,
                                     size_t(granted) * cdtime::kBytesPerFrame);
        if (failed) {
          const std::string why = output.sink->Failure();
          ReportAudioProblem(why.empty() ? "the sound output stopped working" : why);
        }
        done += granted;
        SetPosition(pos + done);
      }
      pos += frames;
    }
    Finish(failed);
  }

  void SetPosition(long lsn) {
    std::lock_guard lock(mu);
    position = lsn;
  }

  void Finish(bool failed) {
    if (stop) return;  // whoever stopped the play sends its notify
    {
      std::lock_guard lock(mu);
      mode = Mode::kStopped;
    }
    TakeNotify(failed ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL);
  }

  MCIERROR StartPlay(long from, long to, bool notify, HWND window) {
    EndPlay(notify ? MCI_NOTIFY_SUPERSEDED : MCI_NOTIFY_ABORTED);
    if (!output.sink) output = CreateConfiguredAudioOutput();
    if (!output.sink || !output.clock) return MCIERR_HARDWARE;
    std::lock_guard lock(mu);
    position = from;
    notifyPending = notify;
    notifyWindow = window;
    if (from >= to) {  // nothing to play: the play is over at once
      mode = Mode::kStopped;
      return 0;
    }
    mode = Mode::kPlaying;
    worker = std::thread([this, from, to] { Run(from, to); });
    return 0;
  }
};

CdAudioDevice::CdAudioDevice(MCIDEVICEID id, std::shared_ptr<CdDrive> drive, std::string alias, bool shareable)
    : impl_(std::make_unique<Impl>()) {
  impl_->id = id;
  impl_->drive = std::move(drive);
  impl_->alias = std::move(alias);
  impl_->shareable = shareable;
  impl_->drive->ClearLost();
}

CdAudioDevice::~CdAudioDevice() {
  std::lock_guard command(impl_->commandMu);
  impl_->EndPlay(MCI_NOTIFY_ABORTED);
}

const std::string& CdAudioDevice::alias() const { return impl_->alias; }
bool CdAudioDevice::shareable() const { return impl_->shareable; }
const CdDrive& CdAudioDevice::drive() const { return *impl_->drive; }

MCIERROR CdAudioDevice::Play(DWORD flags, const MCI_PLAY_PARMS* parms) {
  std::lock_guard command(impl_->commandMu);
  Impl& d = *impl_;
  d.Sync();
  if (MCIERROR e = d.NeedDisc()) return e;
  if ((flags & (MCI_FROM | MCI_TO | MCI_NOTIFY)) && !parms) return MCIERR_NULL_PARAMETER_BLOCK;
  long from, to = d.toc.leadoutLsn;
  {
    std::lock_guard lock(d.mu);
    from = d.position;
  }
  if ((flags & MCI_FROM) && !d.Decode(parms->dwFrom, &from)) return MCIERR_OUTOFRANGE;
  if ((flags & MCI_TO) && !d.Decode(parms->dwTo, &to)) return MCIERR_OUTOFRANGE;
  if (from < d.toc.tracks[0].lsn || from > d.toc.leadoutLsn || to > d.toc.leadoutLsn || to < from)
    return MCIERR_OUTOFRANGE;
  bool notify = flags & MCI_NOTIFY;
  HWND window = notify ? reinterpret_cast<HWND>(parms->dwCallback) : nullptr;
  MCIERROR e = d.StartPlay(from, to, notify, window);
  if (e == 0 && from >= to) d.TakeNotify(MCI_NOTIFY_SUCCESSFUL);
  return e;
}

MCIERROR CdAudioDevice::Seek(DWORD flags, const MCI_SEEK_PARMS* parms) {
  std::lock_guard command(impl_->commandMu);
  Impl& d = *impl_;
  d.Sync();
  if (MCIERROR e = d.NeedDisc()) return e;
  long target;
  if (flags & MCI_SEEK_TO_START) {
    target = d.toc.tracks[0].lsn;
  } else if (flags & MCI_SEEK_TO_END) {
    target = d.toc.leadoutLsn;
  } else if (flags & MCI_TO) {
    if (!parms) return MCIERR_NULL_PARAMETER_BLOCK;
    if (!d.Decode(parms->dwTo, &target) || target < d.toc.tracks[0].lsn || target > d.toc.leadoutLsn)
      return MCIERR_OUTOFRANGE;
  } else {
    return MCIERR_MISSING_PARAMETER;
  }
  d.EndPlay(MCI_NOTIFY_ABORTED);
  std::lock_guard lock(d.mu);
  d.position = target;
  d.mode = Mode::kStopped;
  return 0;
}

MCIERROR CdAudioDevice::Stop() {
  std::lock_guard command(impl_->commandMu);
  Impl& d = *impl_;
  d.Sync();
  if (MCIERROR e = d.NeedDisc()) return e;
  d.EndPlay(MCI_NOTIFY_ABORTED);
  std::lock_guard lock(d.mu);
  d.mode = Mode::kStopped;
  return 0;
}

MCIERROR CdAudioDevice::Pause() {
  std::lock_guard command(impl_->commandMu);
  Impl& d = *impl_;
  d.Sync();
  if (MCIERROR e = d.NeedDisc()) return e;
  bool wasPlaying;
  {
    std::lock_guard lock(d.mu);
    wasPlaying = d.mode == Mode::kPlaying;
  }
  if (!wasPlaying) return 0;
  d.EndPlay(MCI_NOTIFY_ABORTED);
  std::lock_guard lock(d.mu);
  d.mode = Mode::kPaused;
  return 0;
}

MCIERROR CdAudioDevice::Set(DWORD flags, const MCI_SET_PARMS* parms) {
  std::lock_guard command(impl_->commandMu);
  Impl& d = *impl_;
  if ((flags & (MCI_SET_DOOR_OPEN | MCI_SET_DOOR_CLOSED | MCI_SET_TIME_FORMAT)) == 0) return MCIERR_MISSING_PARAMETER;
  if ((flags & MCI_SET_DOOR_OPEN) && (flags & MCI_SET_DOOR_CLOSED)) return MCIERR_FLAGS_NOT_COMPATIBLE;
  if (flags & MCI_SET_TIME_FORMAT) {
    if (!parms) return MCIERR_NULL_PARAMETER_BLOCK;
    DWORD f = parms->dwTimeFormat;
    if (f != MCI_FORMAT_MILLISECONDS && f != MCI_FORMAT_MSF && f != MCI_FORMAT_TMSF) return MCIERR_BAD_TIME_FORMAT;
    std::lock_guard lock(d.mu);
    d.timeFormat = f;
  }
  if (flags & MCI_SET_DOOR_OPEN) {
    d.EndPlay(MCI_NOTIFY_ABORTED);
    if (MCIERROR e = d.drive->OpenDoor()) return e;
  }
  if (flags & MCI_SET_DOOR_CLOSED) {
    if (MCIERROR e = d.drive->CloseDoor()) return e;
  }
  d.Sync();
  return 0;
}

MCIERROR CdAudioDevice::Status(DWORD flags, MCI_STATUS_PARMS* parms) {
  std::lock_guard command(impl_->commandMu);
  Impl& d = *impl_;
  if (!parms) return MCIERR_NULL_PARAMETER_BLOCK;
  if ((flags & MCI_STATUS_ITEM) == 0) return MCIERR_MISSING_PARAMETER;
  d.Sync();
  std::lock_guard lock(d.mu);
  bool hasTrack = flags & MCI_TRACK;
  switch (parms->dwItem) {
    case MCI_STATUS_MODE:
      if (d.disc == DiscState::kLost) return MCIERR_HARDWARE;
      parms->dwReturn = d.disc == DiscState::kDoorOpen ? MCI_MODE_OPEN
                        : d.disc != DiscState::kPresent ? MCI_MODE_NOT_READY
                        : d.mode == Mode::kPlaying      ? MCI_MODE_PLAY
                        : d.mode == Mode::kPaused       ? MCI_MODE_PAUSE
                                                        : MCI_MODE_STOP;
      return 0;
    case MCI_STATUS_MEDIA_PRESENT:
    case MCI_STATUS_READY:
      parms->dwReturn = d.disc == DiscState::kPresent ? TRUE : FALSE;
      return 0;
    case MCI_STATUS_TIME_FORMAT:
      parms->dwReturn = d.timeFormat;
      return 0;
    default:
      break;
  }
  if (MCIERROR e = d.NeedDisc()) return e;
  if (hasTrack && !ValidTrack(d.toc, parms->dwTrack)) return MCIERR_OUTOFRANGE;
  int track = int(parms->dwTrack);
  switch (parms->dwItem) {
    case MCI_STATUS_NUMBER_OF_TRACKS:
      parms->dwReturn = DWORD(d.toc.count());
      return 0;
    case MCI_STATUS_POSITION:
      parms->dwReturn = d.Encode(hasTrack ? d.toc.tracks[track - 1].lsn : d.position);
      return 0;
    case MCI_STATUS_LENGTH:
      parms->dwReturn = d.EncodeLength(hasTrack ? d.TrackLength(track) : d.toc.leadoutLsn - d.toc.tracks[0].lsn);
      return 0;
    case MCI_STATUS_CURRENT_TRACK:
      parms->dwReturn = DWORD(std::max(1, d.toc.TrackAt(d.position)));
      return 0;
    case MCI_CDA_STATUS_TYPE_TRACK:
      if (!hasTrack) return MCIERR_MISSING_PARAMETER;
      parms->dwReturn = d.toc.tracks[track - 1].audio ? MCI_CDA_TRACK_AUDIO : MCI_CDA_TRACK_OTHER;
      return 0;
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
}

MCIERROR CdAudioDevice::Info(DWORD flags, MCI_INFO_PARMS* parms) {
  std::lock_guard command(impl_->commandMu);
  Impl& d = *impl_;
  if (!parms || !parms->lpstrReturn) return MCIERR_NULL_PARAMETER_BLOCK;
  std::string text;
  if (flags & MCI_INFO_MEDIA_IDENTITY) {
    d.Sync();
    if (MCIERROR e = d.NeedDisc()) return e;
    std::lock_guard lock(d.mu);
    text = std::to_string(MediaIdentity(d.toc));
  } else if (flags & MCI_INFO_PRODUCT) {
    text = "CD Audio";
  } else {
    return MCIERR_MISSING_PARAMETER;
  }
  if (parms->dwRetSize <= text.size()) return MCIERR_PARAM_OVERFLOW;
  std::memcpy(parms->lpstrReturn, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace plat::cd
