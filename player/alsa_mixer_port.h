#pragma once
// The mixer pane's port onto the desktop's sound card (ALSA's "default" mixer), and the factory
// the player hands to its mixer panes.
#include <memory>
#include <string>

#include "menu_panes.h"
#include "plat/mixer/alsa_mixer.h"

namespace player {

class AlsaMixerPort final : public MixerPort {
 public:
  // device: the ALSA mixer to attach; mixer: what reads it (AlsaMixer in the program).
  explicit AlsaMixerPort(std::unique_ptr<plat::Mixer> mixer, std::string device = "default");
  ~AlsaMixerPort() override;

  bool Open(std::function<void()> changed) override;
  void Close() override;
  bool HasControl(Control control) override;
  bool Read(Control control, unsigned* value) override;
  bool Write(Control control, unsigned value) override;

 private:
  std::unique_ptr<plat::Mixer> mixer_;
  std::string device_;
};

// A new AlsaMixerPort over "default" for each pane.
MixerFactory DefaultMixerFactory();

}  // namespace player
