// The mixer pane's port onto the sound card: which control is which, absent controls, change
// notices and a card that goes away, over the platform's in-memory mixer.
#include <gtest/gtest.h>

#include "alsa_mixer_port.h"

namespace player {
namespace {

// The port owns the fake mixer, and the bare pointer lets a test act as the card behind it; it is
// valid only as long as the port lives. The flags choose which controls the card has.
struct PortOverFake {
  explicit PortOverFake(bool volume = true, bool bass = true, bool treble = true) {
    auto owned = std::make_unique<plat::FakeMixer>(volume, bass, treble);
    fake = owned.get();
    port = std::make_unique<AlsaMixerPort>(std::move(owned));
  }
  plat::FakeMixer* fake = nullptr;
  std::unique_ptr<AlsaMixerPort> port;
};

TEST(AlsaMixerPort, EachSliderReadsAndWritesItsOwnControl) {
  PortOverFake m;
  // Three different values, so that two controls swapped in the port's mapping would show.
  m.fake->SetValue(plat::Mixer::kVolume, 0x1111);
  m.fake->SetValue(plat::Mixer::kBass, 0x2222);
  m.fake->SetValue(plat::Mixer::kTreble, 0x3333);
  ASSERT_TRUE(m.port->Open([] {}));
  EXPECT_EQ(m.fake->device(), "default");
  struct Case {
    const char* name;
    MixerPort::Control control;
    unsigned before;
    unsigned written;
  } cases[] = {
      {"volume", MixerPort::kVolume, 0x1111, 0xABCD},
      {"bass", MixerPort::kBass, 0x2222, 0x0001},
      {"treble", MixerPort::kTreble, 0x3333, 0xFFFF},
  };
  // All rows share one port, and the volume is written first, so the read after the loop can tell
  // whether a later write landed on it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(m.port->HasControl(c.control));
    unsigned value = 0;
    ASSERT_TRUE(m.port->Read(c.control, &value));
    EXPECT_EQ(value, c.before);
    ASSERT_TRUE(m.port->Write(c.control, c.written));
    ASSERT_TRUE(m.port->Read(c.control, &value));
    EXPECT_EQ(value, c.written);
  }
  unsigned volume = 0;
  ASSERT_TRUE(m.port->Read(MixerPort::kVolume, &volume));
  EXPECT_EQ(volume, 0xABCDu) << "writing bass and treble left the volume alone";
}

TEST(AlsaMixerPort, ACardWithoutToneControlsReportsThemAbsent) {
  PortOverFake m(true, false, false);
  ASSERT_TRUE(m.port->Open([] {}));
  EXPECT_TRUE(m.port->HasControl(MixerPort::kVolume));
  for (auto control : {MixerPort::kBass, MixerPort::kTreble}) {
    EXPECT_FALSE(m.port->HasControl(control));
    // A starting value no read would produce by chance: a refused read has to leave the caller's
    // variable alone.
    unsigned value = 77;
    EXPECT_FALSE(m.port->Read(control, &value));
    EXPECT_EQ(value, 77u);
    EXPECT_FALSE(m.port->Write(control, 0x8000));
  }
  // Counted at the fake: the refused writes must stop in the port and not reach the mixer.
  EXPECT_EQ(m.fake->writes(), 0);
  EXPECT_FALSE(m.port->HasControl(static_cast<MixerPort::Control>(3)));
}

// In the second case the card does have bass and treble, yet Open() must fail and both must read
// as absent: without a volume the port offers nothing.
TEST(AlsaMixerPort, AMixerThatCannotOpenHasNoControls) {
  struct Case {
    const char* name;
    bool volume;
    bool failOpen;
  } cases[] = {
      {"no card", true, true},
      {"a card without a volume control", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortOverFake m(c.volume, true, true);
    m.fake->FailOpen(c.failOpen);
    EXPECT_FALSE(m.port->Open([] {}));
    for (auto control : {MixerPort::kVolume, MixerPort::kBass, MixerPort::kTreble})
      EXPECT_FALSE(m.port->HasControl(control));
  }
}

TEST(AlsaMixerPort, ChangesAndACardGoingAwayReachThePane) {
  PortOverFake m;
  int notices = 0;
  ASSERT_TRUE(m.port->Open([&] { ++notices; }));
  m.fake->SetValue(plat::Mixer::kVolume, 0x4000);  // another program moves the volume
  // Checked straight after the change with no event loop in between, so the notice has to arrive
  // within SetValue() itself.
  EXPECT_EQ(notices, 1);
  unsigned value = 0;
  ASSERT_TRUE(m.port->Read(MixerPort::kVolume, &value));
  EXPECT_EQ(value, 0x4000u);
  m.fake->Unplug();
  // Unplugging counts as one more change, 1 to 2. The notice carries no details, so its receiver
  // learns that the card is gone by asking HasControl() again.
  EXPECT_EQ(notices, 2);
  EXPECT_FALSE(m.port->HasControl(MixerPort::kVolume));
  EXPECT_FALSE(m.port->Read(MixerPort::kVolume, &value));
  m.port->Close();
  m.fake->SetValue(plat::Mixer::kVolume, 0x1000);
  EXPECT_EQ(notices, 2) << "a closed port sends no notices";
}

// Passes on machines with and without a sound card: the factory has to return a port either way,
// and a missing card shows only in Open() failing.
TEST(AlsaMixerPort, TheDefaultFactoryOpensTheSoundCardOrFailsSoftly) {
  const MixerFactory factory = DefaultMixerFactory();
  std::unique_ptr<MixerPort> port = factory();
  ASSERT_NE(port, nullptr);
  if (port->Open([] {})) {
    EXPECT_TRUE(port->HasControl(MixerPort::kVolume));
  } else {
    EXPECT_FALSE(port->HasControl(MixerPort::kVolume));
    unsigned value = 5;
    EXPECT_FALSE(port->Read(MixerPort::kVolume, &value));
  }
  // Reached after a failed Open() as well, so Close() must cope with a port that never opened.
  port->Close();
}

}  // namespace
}  // namespace player
