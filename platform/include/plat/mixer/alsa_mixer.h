#pragma once
// The sound card's mixer: volume, bass and treble of the playback line as 0..0xFFFF, with a
// notice whenever they change (from us or from another program).
//
// AlsaMixer reads ALSA's simple mixer: "Master" (else "PCM") for the volume; bass and treble only
// where the card has "Bass" and "Treble" elements. FakeMixer holds the values in memory for tests.
#include <functional>
#include <memory>
#include <string>

#include "plat/export.h"

namespace plat {

// A value of an element whose range is min..max as 0..0xFFFF and back, rounded to the nearest, so
// that a raw value read, shown and written again stays the same raw value (and, on ranges at least
// 0xFFFF wide, a 0..0xFFFF value written and read again stays the same value).
PLAT_API unsigned MixerRawToUnit(long raw, long min, long max);
PLAT_API long MixerUnitToRaw(unsigned unit, long min, long max);

class PLAT_API Mixer {
 public:
  enum Control : int { kVolume = 0, kBass = 1, kTreble = 2 };
  static constexpr unsigned kMaxValue = 0xFFFF;
  virtual ~Mixer();
  // changed runs on the opening thread after any change, and once more when the device goes away
  // (the mixer is closed by then). False when there is no such mixer or no volume control.
  virtual bool Open(const std::string& device, std::function<void()> changed) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool HasControl(Control control) const = 0;
  // The mean of the first two channels.
  virtual bool Read(Control control, unsigned* value) = 0;
  // Every channel gets the value; values above 0xFFFF are taken as 0xFFFF.
  virtual bool Write(Control control, unsigned value) = 0;
};

class PLAT_API AlsaMixer final : public Mixer {
 public:
  AlsaMixer();
  ~AlsaMixer() override;
  bool Open(const std::string& device, std::function<void()> changed) override;
  void Close() override;
  bool IsOpen() const override;
  bool HasControl(Control control) const override;
  bool Read(Control control, unsigned* value) override;
  bool Write(Control control, unsigned value) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// In-memory stand-in: the controls it has and their values are set by the test; SetValue acts as
// another program moving a slider; Unplug as the device going away.
class PLAT_API FakeMixer final : public Mixer {
 public:
  explicit FakeMixer(bool volume = true, bool bass = true, bool treble = true);
  bool Open(const std::string& device, std::function<void()> changed) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  bool HasControl(Control control) const override;
  bool Read(Control control, unsigned* value) override;
  bool Write(Control control, unsigned value) override;

  void SetValue(Control control, unsigned value);
  void Unplug();
  void FailOpen(bool fail) { failOpen_ = fail; }
  const std::string& device() const { return device_; }
  int writes() const { return writes_; }

 private:
  bool has_[3];
  unsigned values_[3] = {0, 0x8000, 0x8000};
  bool open_ = false;
  bool failOpen_ = false;
  int writes_ = 0;
  std::string device_;
  std::function<void()> changed_;
};

}  // namespace plat
