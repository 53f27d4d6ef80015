/*
 * Scales volumes between a card's raw range and a fixed unit scale, and offers two mixers that
 * speak in those units: one on alsa-lib and one held in memory. AlsaMixer::Open loads the card and
 * looks up its elements, which Read and Write use until the handle is closed. Card events arrive
 * through Qt socket notifiers at OnActivity, which has alsa-lib process them and then calls the
 * changed callback. When the card vanishes, the mixer closes itself before that call, so the
 * callback finds IsOpen() false.
 */
#include "plat/mixer/alsa_mixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

// Adding half the span before dividing rounds to the nearest unit: raw 16 in 0..31 gives (16 *
// 65535 + 15) / 31 = 33825. An empty or reversed range gives 0, which also keeps the division from
// seeing a zero span.
unsigned MixerRawToUnit(long raw, long min, long max) {
  if (max <= min) return 0;
  raw = std::clamp(raw, min, max);
  // The product below needs 64 bits: a span of 200000 times 65535 is far beyond 32 bits, and long
  // may be that narrow.
  const std::int64_t span = std::int64_t(max) - min;
  const std::int64_t offset = std::int64_t(raw) - min;
  return unsigned((offset * Mixer::kMaxValue + span / 2) / span);
}

// The inverse scaling. The division works on a distance from min, never on a negative number, so
// ranges below zero round the same way: unit 0x8000 in -10239..400 is 5320 steps up, giving -4919.
long MixerUnitToRaw(unsigned unit, long min, long max) {
  if (max <= min) return min;
  const std::int64_t span = std::int64_t(max) - min;
  const std::int64_t u = std::min<unsigned>(unit, Mixer::kMaxValue);
  return long(min + (u * span + Mixer::kMaxValue / 2) / Mixer::kMaxValue);
}

Mixer::~Mixer() = default;

namespace {

// alsa-lib prints its own complaints (no card, unknown device) to stderr; we report failures
// through return values, so its printing is turned off for the whole process.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The handler is global to alsa-lib, so one installation serves all mixers; call_once keeps
// concurrent first opens from racing.
void SilenceAlsaOnce() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&SilentAlsaErrors); });
}

// Rows are indexed by Control, and names within a row are in order of preference: "PCM" is used
// for the volume only when "Master" yields no usable element.
constexpr const char* kElementNames[3][2] = {{"Master", "PCM"}, {"Bass", nullptr}, {"Treble", nullptr}};

snd_mixer_elem_t* FindElement(snd_mixer_t* mixer, const char* name) {
  if (name == nullptr) return nullptr;
  snd_mixer_selem_id_t* id = nullptr;
  snd_mixer_selem_id_alloca(&id);
  snd_mixer_selem_id_set_index(id, 0);
  snd_mixer_selem_id_set_name(id, name);
  snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, id);
  // An element without a playback volume counts as missing, so that Open goes on to the next name.
  if (elem == nullptr || !snd_mixer_selem_has_playback_volume(elem)) return nullptr;
  return elem;
}

}  // namespace

struct AlsaMixer::Impl {
  snd_mixer_t* handle = nullptr;
  // Owned by the handle and invalid once it is closed; null marks a control the card lacks.
  snd_mixer_elem_t* elems[3] = {nullptr, nullptr, nullptr};
  std::vector<QSocketNotifier*> notifiers;
  std::vector<pollfd> fds;
  std::function<void()> changed;
  // Shared with the notifier slots, which may run after the callback has destroyed the mixer.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  ~Impl() {
    *alive = false;
    Close();
  }

  // Can be called repeatedly. The notifiers are disabled before the handle goes, because closing
  // it closes the descriptors they watch. The changed callback is kept, since OnActivity still has
  // to call it after closing.
  void Close() {
    for (QSocketNotifier* n : notifiers) {
      n->setEnabled(false);
      n->deleteLater();  // we may be inside its own activated signal
    }
    notifiers.clear();
    fds.clear();
    if (handle != nullptr) snd_mixer_close(handle);
    handle = nullptr;
    std::fill(std::begin(elems), std::end(elems), nullptr);
  }

  void WatchDescriptors() {
    // Without an application object, Read and Write still work but the changed callback is never
    // called.
    if (QCoreApplication::instance() == nullptr) return;  // no event loop: values only
    const int count = snd_mixer_poll_descriptors_count(handle);
    if (count <= 0) return;
    fds.resize(std::size_t(count));
    if (snd_mixer_poll_descriptors(handle, fds.data(), unsigned(count)) < 0) {
      fds.clear();
      return;
    }
    for (const pollfd& p : fds) {
      auto* n = new QSocketNotifier(p.fd, QSocketNotifier::Read);
      // A weak reference lets the slot see that Impl is gone without prolonging the flag's life;
      // this may be used only after the check.
      std::weak_ptr<bool> weak = alive;
      QObject::connect(n, &QSocketNotifier::activated, n, [this, weak] {
        if (auto a = weak.lock(); a && *a) OnActivity();
      });
      notifiers.push_back(n);
    }
  }

  void OnActivity() {
    if (handle == nullptr) return;
    // Ask the descriptors what happened without blocking; a vanished card shows as an error.
    std::vector<pollfd> now = fds;
    for (pollfd& p : now) p.revents = 0;
    bool gone = false;
    if (::poll(now.data(), nfds_t(now.size()), 0) < 0) gone = true;
    unsigned short revents = 0;
    if (!gone && snd_mixer_poll_descriptors_revents(handle, now.data(), unsigned(now.size()), &revents) < 0)
      gone = true;
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) gone = true;
    // Handling the events refreshes alsa-lib's element values and drains the descriptors; left
    // unread, they would make the notifiers fire again at once.
    if (!gone && snd_mixer_handle_events(handle) < 0) gone = true;
    if (gone) Close();
    // The callback may destroy us: copy it and touch nothing afterwards.
    std::function<void()> notify = changed;
    if (notify) notify();
  }
};

AlsaMixer::AlsaMixer() : impl_(std::make_unique<Impl>()) {}
AlsaMixer::~AlsaMixer() = default;

bool AlsaMixer::Open(const std::string& device, std::function<void()> changed) {
  SilenceAlsaOnce();
  // Closing first means that a failed Open leaves the mixer closed, with no callback from an
  // earlier Open.
  Close();
  snd_mixer_t* handle = nullptr;
  if (snd_mixer_open(&handle, 0) < 0) return false;
  // The simple element class has to be registered before loading, as loading creates the elements
  // that FindElement searches. Until all three steps succeed, the local handle is closed here and
  // not by Impl.
  if (snd_mixer_attach(handle, device.c_str()) < 0 || snd_mixer_selem_register(handle, nullptr, nullptr) < 0 ||
      snd_mixer_load(handle) < 0) {
    snd_mixer_close(handle);
    return false;
  }
  impl_->handle = handle;
  for (int c = 0; c < 3; ++c) {
    for (const char* name : kElementNames[c]) {
      if (impl_->elems[c] == nullptr) impl_->elems[c] = FindElement(handle, name);
    }
  }
  // Volume is mandatory, while bass and treble may be absent and are then reported by HasControl.
  if (impl_->elems[kVolume] == nullptr) {
    impl_->Close();
    return false;
  }
  impl_->changed = std::move(changed);
  impl_->WatchDescriptors();
  return true;
}

void AlsaMixer::Close() {
  impl_->Close();
  // Unlike Impl::Close, an explicit close also drops the callback, so nothing is notified
  // afterwards.
  impl_->changed = nullptr;
}

bool AlsaMixer::IsOpen() const { return impl_->handle != nullptr; }

bool AlsaMixer::HasControl(Control control) const {
  // Closing nulls the elements, so this is also the open check for Read and Write.
  return control >= 0 && control < 3 && impl_->elems[control] != nullptr;
}

bool AlsaMixer::Read(Control control, unsigned* value) {
  if (!HasControl(control) || value == nullptr) return false;
  snd_mixer_elem_t* elem = impl_->elems[control];
  long min = 0, max = 0;
  if (snd_mixer_selem_get_playback_volume_range(elem, &min, &max) < 0) return false;
  long left = 0;
  if (snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &left) < 0) return false;
  // The left level stands in for the right on mono elements and when the right channel is missing
  // or can't be read.
  long right = left;
  if (!snd_mixer_selem_is_playback_mono(elem) &&
      snd_mixer_selem_has_playback_channel(elem, SND_MIXER_SCHN_FRONT_RIGHT)) {
    if (snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_RIGHT, &right) < 0) right = left;
  }
  // Both channels are scaled before averaging, and the average rounds up: 0 and 65535 give 32768.
  // Equal channels keep their value.
  const unsigned a = MixerRawToUnit(left, min, max);
  const unsigned b = MixerRawToUnit(right, min, max);
  *value = (a + b + 1) / 2;
  return true;
}

bool AlsaMixer::Write(Control control, unsigned value) {
  if (!HasControl(control)) return false;
  snd_mixer_elem_t* elem = impl_->elems[control];
  long min = 0, max = 0;
  if (snd_mixer_selem_get_playback_volume_range(elem, &min, &max) < 0) return false;
  // Sets all channels to one level, so a difference between left and right is lost.
  return snd_mixer_selem_set_playback_volume_all(elem, MixerUnitToRaw(value, min, max)) >= 0;
}

// ---- FakeMixer ----------------------------------------------------------------------------------

FakeMixer::FakeMixer(bool volume, bool bass, bool treble) : has_{volume, bass, treble} {}

bool FakeMixer::Open(const std::string& device, std::function<void()> changed) {
  device_ = device;
  // Needs a volume control, as AlsaMixer does; the device name is recorded even when opening
  // fails.
  if (failOpen_ || !has_[kVolume]) return false;
  open_ = true;
  changed_ = std::move(changed);
  return true;
}

void FakeMixer::Close() {
  open_ = false;
  changed_ = nullptr;
}

bool FakeMixer::HasControl(Control control) const { return open_ && control >= 0 && control < 3 && has_[control]; }

bool FakeMixer::Read(Control control, unsigned* value) {
  if (!HasControl(control) || value == nullptr) return false;
  *value = values_[control];
  return true;
}

bool FakeMixer::Write(Control control, unsigned value) {
  if (!HasControl(control)) return false;
  // Counts accepted writes only. Write does not call the changed callback; SetValue does.
  ++writes_;
  values_[control] = std::min(value, kMaxValue);
  return true;
}

void FakeMixer::SetValue(Control control, unsigned value) {
  values_[control] = std::min(value, kMaxValue);
  if (open_ && changed_) {
    // Called through a copy, because the callback may call Close, which clears changed_ while it
    // would still be running.
    std::function<void()> notify = changed_;
    notify();
  }
}

void FakeMixer::Unplug() {
  // Saved before Close clears it, so the callback runs once and sees a closed mixer, as with a
  // vanished card.
  std::function<void()> notify = changed_;
  Close();
  if (notify) notify();
}

}  // namespace plat
