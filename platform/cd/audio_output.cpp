/*
 * Builds the outputs that CD sound is played through, each pairing a sink that takes the bytes
 * with a clock that says how many frames may pass. The spec comes from an installed factory, a set
 * spec, the environment or the default "alsa", in that order. Sinks with no timing of their own
 * get a real-time clock unless a fast variant is asked for; the sound card paces itself through
 * blocking writes and gets a free clock. If the wanted output cannot be had, a silent one takes
 * its place and carries the reason.
 */
#include "plat/cd/audio_output.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "plat/bytes.h"
#include "plat/cd/cd_time.h"

namespace plat {

AudioSink::~AudioSink() = default;
PlaybackClock::~PlaybackClock() = default;

namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;
// Two channels of 16 bits each.
constexpr unsigned kBytesPerSampleFrame = 4;

class NullSink : public AudioSink {
 public:
  bool Write(const std::uint8_t*, std::size_t) override { return true; }
};

// A RIFF/WAVE file of PCM 44.1 kHz 16-bit stereo. The sizes in the header are brought up to date
// after every write, so the file is a complete WAV file whenever playback pauses or stops.
class WavFileSink : public AudioSink {
 public:
  explicit WavFileSink(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    // Written at once, so a file that never receives sound still has its 44-byte header.
    if (file_) WriteHeader();
    else failure_ = "the sound file " + path_ + " cannot be made: " + std::strerror(errno);
  }
  ~WavFileSink() override {
    if (file_) std::fclose(file_);
  }
  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    if (!file_) return false;
    // The RIFF size field holds 36 plus the data size in 32 bits, so the data may reach 0xFFFFFFFF
    // - 36 bytes. A block that would pass this is refused whole, and the header stays correct.
    if (dataBytes_ + bytes > 0xFFFFFFFFull - 36) {
      failure_ = "the sound file " + path_ + " is full (4 GiB)";
      return false;
    }
    // WriteHeader leaves the file position at 44, so the seek is needed to append: after 2352 data
    // bytes the next block goes to offset 2396.
    if (std::fseek(file_, long(44 + dataBytes_), SEEK_SET) != 0 || std::fwrite(data, 1, bytes, file_) != bytes) {
      return Failed();
    }
    // Counted after the whole block is written, so the header does not announce a partial one.
    dataBytes_ += bytes;
    WriteHeader();
    return std::fflush(file_) == 0 || Failed();
  }
  std::string Failure() const override { return failure_; }
  bool opened() const { return file_ != nullptr; }

 private:
  void WriteHeader() {
    std::uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    StoreLe32(h + 4, std::uint32_t(36 + dataBytes_));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    StoreLe32(h + 16, 16);
    StoreLe16(h + 20, 1);  // PCM
    StoreLe16(h + 22, kChannels);
    StoreLe32(h + 24, kRate);
    // Bytes per second: 44100 * 4 = 176400.
    StoreLe32(h + 28, kRate * kBytesPerSampleFrame);
    StoreLe16(h + 32, kBytesPerSampleFrame);
    StoreLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    StoreLe32(h + 40, std::uint32_t(dataBytes_));
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
  }
  bool Failed() {
    failure_ = "writing the sound file " + path_ + " failed: " + std::strerror(errno);
    return false;
  }
  std::string path_;
  std::FILE* file_;
  std::uint64_t dataBytes_ = 0;
  std::string failure_;
};

class AlsaSink : public AudioSink {
 public:
  // The sink, or null with the reason in *problem.
  static std::shared_ptr<AlsaSink> Open(const std::string& device, std::string* problem) {
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
      *problem = "the sound card (ALSA device \"" + device + "\") cannot be opened: " + snd_strerror(rc);
      return nullptr;
    }
    // The last two arguments let ALSA resample when the card has another rate, and ask for a
    // latency of 250000 microseconds.
    rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kRate, 1, 250000);
    if (rc < 0) {
      *problem = "the sound card (ALSA device \"" + device + "\") does not play CD sound: " + snd_strerror(rc);
      snd_pcm_close(pcm);
      return nullptr;
    }
    return std::shared_ptr<AlsaSink>(new AlsaSink(pcm));
  }
  ~AlsaSink() override {
    // Lets the queued sound play to its end before the device closes; Discard is the way to drop
    // it.
    snd_pcm_drain(pcm_);
    snd_pcm_close(pcm_);
  }
  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    // ALSA counts in sample frames, so bytes must be a multiple of 4; 10 bytes would play as 2
    // frames.
    snd_pcm_uframes_t left = bytes / kBytesPerSampleFrame;
    while (left > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, left);
      // Recovery from an underrun or a suspend returns 0, so the loop goes round again with the
      // same data. A negative result here means the error remains.
      if (n < 0) n = snd_pcm_recover(pcm_, int(n), 1);
      if (n < 0) {
        failure_ = std::string("the sound card failed: ") + snd_strerror(int(n));
        return false;
      }
      data += size_t(n) * kBytesPerSampleFrame;
      left -= snd_pcm_uframes_t(n);
    }
    return true;
  }
  void Discard() override {
    snd_pcm_drop(pcm_);
    // Dropping stops the stream, and it has to be prepared again before the next write can
    // succeed.
    snd_pcm_prepare(pcm_);
  }
  std::string Failure() const override { return failure_; }

 private:
  explicit AlsaSink(snd_pcm_t* pcm) : pcm_(pcm) {}
  snd_pcm_t* pcm_;
  std::string failure_;
};

class FreeClock : public PlaybackClock {
 public:
  int Advance(int frames, const std::atomic<bool>& stop) override { return stop ? 0 : frames; }
};

// Lets frames pass at the CD's rate, measured from the last Restart: frames are let through when
// their playing time is over, so the position never runs ahead of what a listener has heard.
class RealTimeClock : public PlaybackClock {
 public:
  int Advance(int frames, const std::atomic<bool>& stop) override {
    // The due time is computed from the total since start_, so lateness in one call does not add
    // up over many. played_ is a long long because the product passes the int range at 2148
    // frames.
    auto due = start_ + std::chrono::microseconds((played_ + frames) * 1000000 / cdtime::kFramesPerSecond);
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, due, [&] { return stop.load(); });
    if (stop) return 0;
    played_ += frames;
    return frames;
  }
  void Wake() override {
    // The caller sets stop before calling Wake. Taking the lock keeps the notification from
    // falling between the waiter's check of stop and its sleep.
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }
  // Needed when playback resumes: otherwise the pause would count as playing time, and frames
  // would rush through until they caught up.
  void Restart() override {
    start_ = std::chrono::steady_clock::now();
    played_ = 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  long long played_ = 0;
};

std::mutex g_configMu;
AudioOutputFactory g_factory;
std::string g_spec;
bool g_specSet = false;

std::mutex g_problemMu;
AudioProblem g_problem;  // guarded by g_problemMu

// What a sink name that none of the outputs answers to is told.
constexpr char kSinkNames[] = "alsa, alsa:<ALSA device>, null, wav:<file>";

}  // namespace

// May grant fewer frames than asked: a request for 10 with a budget of 4 returns 4 and leaves 0.
// On a stop it returns 0 and the budget stays unspent.
int ManualClock::Advance(int frames, const std::atomic<bool>& stop) {
  std::unique_lock lock(mu_);
  waiting_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return stop.load() || budget_ > 0; });
  waiting_ = false;
  if (stop) return 0;
  int granted = int(std::min<long>(frames, budget_));
  budget_ -= granted;
  consumed_ += granted;
  cv_.notify_all();
  return granted;
}

void ManualClock::Wake() {
  std::lock_guard lock(mu_);
  cv_.notify_all();
}

void ManualClock::Grant(int frames) {
  std::lock_guard lock(mu_);
  budget_ += frames;
  cv_.notify_all();
}

bool ManualClock::WaitUntilIdle(int timeoutMs) {
  std::unique_lock lock(mu_);
  // An empty budget alone is not enough, as the player may still be handling the last frames
  // granted; waiting_ shows that it has come back for more.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return budget_ == 0 && waiting_; });
}

long ManualClock::consumed() const {
  std::lock_guard lock(mu_);
  return consumed_;
}

AudioOutput CreateAudioOutput(const std::string& spec) {
  auto paced = [](std::shared_ptr<AudioSink> sink) {
    return AudioOutput{std::move(sink), std::make_shared<RealTimeClock>(), {}};
  };
  auto fast = [](std::shared_ptr<AudioSink> sink) {
    return AudioOutput{std::move(sink), std::make_shared<FreeClock>(), {}};
  };
  // The asked-for output cannot be had: the sound goes nowhere, in real time, and the user hears why.
  auto silent = [&paced](std::string problem) {
    AudioOutput output = paced(std::make_shared<NullSink>());
    output.problem = std::move(problem);
    return output;
  };
  // The two prefixes cannot be confused, since "wav-fast:" has a dash where "wav:" has its colon.
  // Their lengths, 9 and 4, are what substr skips to reach the path.
  const bool wavPaced = spec.rfind("wav:", 0) == 0;
  if (wavPaced || spec.rfind("wav-fast:", 0) == 0) {
    auto sink = std::make_shared<WavFileSink>(spec.substr(wavPaced ? 4 : 9));
    if (!sink->opened()) return silent(sink->Failure());
    return wavPaced ? paced(std::move(sink)) : fast(std::move(sink));
  }
  if (spec == "null") return paced(std::make_shared<NullSink>());
  if (spec == "null-fast") return fast(std::make_shared<NullSink>());
  if (spec == "alsa" || spec.rfind("alsa:", 0) == 0) {
    std::string problem;
    // The free clock fits here because snd_pcm_writei blocks while the card's buffer is full, and
    // that sets the pace.
    if (auto sink = AlsaSink::Open(spec == "alsa" ? "default" : spec.substr(5), &problem)) return fast(sink);
    return silent(problem);
  }
  return silent("there is no sound output named \"" + spec + "\" (there are " + kSinkNames + ")");
}

void SetAudioOutputFactory(AudioOutputFactory factory) {
  std::lock_guard lock(g_configMu);
  g_factory = std::move(factory);
}

void SetAudioSinkSpec(const std::string& spec) {
  std::lock_guard lock(g_configMu);
  g_spec = spec;
  // An empty spec withdraws the setting, so the environment variable or the default applies again.
  g_specSet = !spec.empty();
}

AudioOutput CreateConfiguredAudioOutput() {
  std::string spec;
  {
    std::lock_guard lock(g_configMu);
    // The factory runs with g_configMu held, so it must not call the two setters or this function,
    // which would lock the mutex a second time. Its output is returned as it is, with no problem
    // reported here.
    if (g_factory) return g_factory();
    if (g_specSet) spec = g_spec;
  }
  if (spec.empty()) {
    const char* env = std::getenv("VELMORIN_AUDIO_SINK");
    // A variable that is set but empty counts as unset.
    spec = env && *env ? env : "alsa";
  }
  AudioOutput output = CreateAudioOutput(spec);
  // A problem is told once; an output that works again clears the last one.
  if (!output.problem.empty() || !LatestAudioProblem().text.empty()) ReportAudioProblem(output.problem);
  return output;
}

AudioProblem LatestAudioProblem() {
  std::lock_guard lock(g_problemMu);
  return g_problem;
}

void ReportAudioProblem(const std::string& text) {
  std::lock_guard lock(g_problemMu);
  // Grows with each report, an empty one included, so a reader can tell a repeated problem from
  // one it has already seen.
  ++g_problem.serial;
  g_problem.text = text;
}

}  // namespace plat
