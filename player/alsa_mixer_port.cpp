/*
 * Adapts the mixer pane's port to a platform mixer that it owns. Control requests first pass a
 * check that the value is known and that the open device offers it, and only then are translated
 * and forwarded. Without a mixer, requests report false and closing does nothing.
 */
#include "alsa_mixer_port.h"

#include <utility>

namespace player {

namespace {

plat::Mixer::Control ToPlatform(MixerPort::Control control) {
  switch (control) {
    case MixerPort::kBass:
      return plat::Mixer::kBass;
    case MixerPort::kTreble:
      return plat::Mixer::kTreble;
    case MixerPort::kVolume:
      break;
  }
  // Volume is also the result for values outside the enum, so callers check Known first.
  return plat::Mixer::kVolume;
}

bool Known(MixerPort::Control control) {
  return control == MixerPort::kVolume || control == MixerPort::kBass || control == MixerPort::kTreble;
}

}  // namespace

AlsaMixerPort::AlsaMixerPort(std::unique_ptr<plat::Mixer> mixer, std::string device)
    : mixer_(std::move(mixer)), device_(std::move(device)) {}

AlsaMixerPort::~AlsaMixerPort() { Close(); }

bool AlsaMixerPort::Open(std::function<void()> changed) {
  return mixer_ != nullptr && mixer_->Open(device_, std::move(changed));
}

void AlsaMixerPort::Close() {
  if (mixer_) mixer_->Close();
}

bool AlsaMixerPort::HasControl(Control control) {
  return mixer_ != nullptr && Known(control) && mixer_->HasControl(ToPlatform(control));
}

bool AlsaMixerPort::Read(Control control, unsigned* value) {
  // When the control is missing, the mixer is not asked and *value stays untouched.
  return HasControl(control) && mixer_->Read(ToPlatform(control), value);
}

bool AlsaMixerPort::Write(Control control, unsigned value) {
  return HasControl(control) && mixer_->Write(ToPlatform(control), value);
}

MixerFactory DefaultMixerFactory() {
  return [] { return std::make_unique<AlsaMixerPort>(std::make_unique<plat::AlsaMixer>()); };
}

}  // namespace player
