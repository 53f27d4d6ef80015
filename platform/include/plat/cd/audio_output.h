#pragma once
// Where CD playback sends its sound, and what paces it. Audio is CD-DA: 44,100 Hz, 16-bit
// little-endian, 2 channels, 2,352 bytes a frame.
//
// A sink that blocks like a sound card (ALSA) paces itself; the null and WAV-file sinks are paced
// by a clock, real time by default. Tests drive a ManualClock so that playback moves only when
// they say, and nobody sleeps through real playing time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "plat/export.h"

namespace plat {

class PLAT_API AudioSink {
 public:
  virtual ~AudioSink();
  // Writes whole frames; false when the output failed (the play ends with a failure notify).
  virtual bool Write(const std::uint8_t* data, std::size_t bytes) = 0;
  // Drops sound still queued (stop and pause must be heard at once).
  virtual void Discard() {}
  // Why the last Write failed, for the user; empty when it did not.
  virtual std::string Failure() const { return {}; }
};

class PLAT_API PlaybackClock {
 public:
  virtual ~PlaybackClock();
  // Waits until up to `frames` more frames may be played and answers how many; 0 when `stop`
  // became true (Wake interrupts the wait so the flag is seen).
  virtual int Advance(int frames, const std::atomic<bool>& stop) = 0;
  virtual void Wake() {}
  // Playback starts or resumes: real-time clocks measure from here.
  virtual void Restart() {}
};

// A clock that lets `frames` pass only as the test grants them.
class PLAT_API ManualClock : public PlaybackClock {
 public:
  int Advance(int frames, const std::atomic<bool>& stop) override;
  void Wake() override;
  void Grant(int frames);
  // Waits until the player has used every granted frame and waits for more, or `timeoutMs`
  // passed; answers whether the budget is used up.
  bool WaitUntilIdle(int timeoutMs = 10000);
  long consumed() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  long budget_ = 0;
  long consumed_ = 0;
  bool waiting_ = false;
};

struct AudioOutput {
  std::shared_ptr<AudioSink> sink;
  std::shared_ptr<PlaybackClock> clock;
  // Why the output asked for could not be made, for the user (the sink is then the null one);
  // empty when it is the one asked for.
  std::string problem;
};

// Builds an output from a sink name: "alsa" or "alsa:<pcm name>", "null", "wav:<path>", each paced in
// real time unless the sink paces itself; "null-fast" and "wav-fast:<path>" play as fast as the
// disc reads (benchmarks). An unknown sink name, ALSA that cannot be opened, or a WAV file that
// cannot be made gives the null sink, and the output's problem says why.
PLAT_API AudioOutput CreateAudioOutput(const std::string& spec);

// The output a device uses from its next play on: the factory when set, else the sink named by
// SetAudioSinkSpec, else VELMORIN_AUDIO_SINK, else "alsa". An empty factory restores that order.
using AudioOutputFactory = std::function<AudioOutput()>;
PLAT_API void SetAudioOutputFactory(AudioOutputFactory factory);
PLAT_API void SetAudioSinkSpec(const std::string& spec);
PLAT_API AudioOutput CreateConfiguredAudioOutput();

// The latest trouble with the sound in this process: an output made with a problem (by
// CreateConfiguredAudioOutput), or a sink that failed while playing (ReportAudioProblem). Each
// report counts up `serial`, so that a reader takes each one once. Safe from any thread.
struct AudioProblem {
  unsigned serial = 0;  // 0: none yet
  std::string text;
};
PLAT_API AudioProblem LatestAudioProblem();
PLAT_API void ReportAudioProblem(const std::string& text);

}  // namespace plat
