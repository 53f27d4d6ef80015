// The mixer's value scaling, and opening without a sound card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "plat/mixer/alsa_mixer.h"

namespace {

struct Range {
  const char* name;
  long min;
  long max;
};

// The spans fall below, at and above 65535, and the round-trip tests choose their ranges by span.
// The range 0..65535 takes part in both directions.
const Range kRanges[] = {
    {"a 5-bit range", 0, 31},
    {"a range one wider than the unit scale", 0, 65536},
    {"a range exactly as wide as the unit scale", 0, 65535},
    {"a dB-like range below zero", -10239, 400},
    {"a two-step range", 0, 1},
    {"a wide range", -100000, 100000},
};

TEST(MixerScaling, EndsOfEveryRangeMapToEndsOfTheUnitScale) {
  for (const Range& r : kRanges) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(plat::MixerRawToUnit(r.min, r.min, r.max), 0u);
    EXPECT_EQ(plat::MixerRawToUnit(r.max, r.min, r.max), 0xFFFFu);
    EXPECT_EQ(plat::MixerUnitToRaw(0, r.min, r.max), r.min);
    EXPECT_EQ(plat::MixerUnitToRaw(0xFFFF, r.min, r.max), r.max);
  }
}

// With at most 65535 steps, rounding to a unit moves a value by no more than half a raw step, so
// the way back finds the same step: in 0..31, raw 16 becomes 33825 and then 16 again.
TEST(MixerScaling, OnRangesNoFinerThanTheUnitScaleARawValueSurvivesARoundTrip) {
  for (const Range& r : kRanges) {
    if (r.max - r.min > 0xFFFF) continue;  // finer ranges have more steps than the unit scale
    SCOPED_TRACE(r.name);
    for (long raw = r.min; raw <= r.max; ++raw) {
      const unsigned unit = plat::MixerRawToUnit(raw, r.min, r.max);
      ASSERT_EQ(plat::MixerUnitToRaw(unit, r.min, r.max), raw) << "raw " << raw;
    }
  }
}

// The opposite direction needs at least one raw step per unit; on 0..31 many units share a step
// and could not read back.
TEST(MixerScaling, OnRangesAtLeastAsFineAsTheUnitScaleAWrittenValueReadsBack) {
  for (const Range& r : kRanges) {
    if (r.max - r.min < 0xFFFF) continue;
    SCOPED_TRACE(r.name);
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
      const long raw = plat::MixerUnitToRaw(unit, r.min, r.max);
      ASSERT_EQ(plat::MixerRawToUnit(raw, r.min, r.max), unit) << "unit " << unit;
    }
  }
}

// In 0..31 one raw step is about 2114 units, so the rounding point lies near 1057. For 1056 the
// sum is 1056 * 31 + 32767 = 65503, which divides to 0; for 1058 it is 65565, which divides to 1.
TEST(MixerScaling, ValuesRoundToTheNearestStep) {
  struct Case {
    const char* name;
    unsigned unit;
    long min, max;
    long raw;
  } cases[] = {
      {"the middle of 0..31 rounds up", 0x8000, 0, 31, 16},
      {"just under half a step rounds down", 1056, 0, 31, 0},
      {"just over half a step rounds up", 1058, 0, 31, 1},
      {"the middle of a dB-like range", 0x8000, -10239, 400, -4919},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::MixerUnitToRaw(c.unit, c.min, c.max), c.raw);
  }
}

TEST(MixerScaling, OutOfRangeAndDegenerateInputsAreClamped) {
  EXPECT_EQ(plat::MixerUnitToRaw(0x10000, 0, 31), 31);
  EXPECT_EQ(plat::MixerRawToUnit(40, 0, 31), 0xFFFFu);
  EXPECT_EQ(plat::MixerRawToUnit(-5, 0, 31), 0u);
  EXPECT_EQ(plat::MixerRawToUnit(7, 7, 7), 0u);  // a range of one value
  // A range of one value has no scale, so any unit maps to min.
  EXPECT_EQ(plat::MixerUnitToRaw(0x8000, 7, 7), 7);
}

// Runs body with the process's stderr (the file descriptor, which alsa-lib writes to) sent to a
// file, and returns what was written there.
template <typename Body>
std::string CaptureStderr(Body body) {
  char path[] = "/tmp/mixer_stderr_XXXXXX";
  const int file = mkstemp(path);
  // Flushing here keeps earlier buffered output out of the file; the flush after body makes its
  // output land there before descriptor 2 is restored.
  fflush(stderr);
  const int saved = dup(2);
  dup2(file, 2);
  body();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  // Opened anew by path, so reading starts at the beginning and not at the write position of the
  // first descriptor. The file is unlinked only after this.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

TEST(AlsaMixer, OpeningAMissingDeviceFailsQuietly) {
  // This machine has no sound card: "default" fails like an unknown device does.
  for (const char* device : {"default", "hw:97", "no_such_device"}) {
    SCOPED_TRACE(device);
    plat::AlsaMixer mixer;
    // Starts as true so that the expectation below holds only if Open really returned false.
    bool opened = true;
    int calls = 0;
    const std::string printed = CaptureStderr([&] { opened = mixer.Open(device, [&] { ++calls; }); });
    // Skipping leaves the whole test, so the other two devices aren't tried on such a machine.
    if (std::string(device) == "default" && opened) GTEST_SKIP() << "this machine has a sound card";
    EXPECT_FALSE(opened);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(mixer.IsOpen());
    // An arbitrary marker: a failed Read must leave the caller's value untouched.
    unsigned value = 123;
    for (auto control : {plat::Mixer::kVolume, plat::Mixer::kBass, plat::Mixer::kTreble}) {
      EXPECT_FALSE(mixer.HasControl(control));
      EXPECT_FALSE(mixer.Read(control, &value));
      EXPECT_FALSE(mixer.Write(control, 0x8000));
    }
    EXPECT_EQ(value, 123u);
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
