// mciSendCommand: the table of open cdaudio devices and the dispatch of commands to them.
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cd_audio_device.h"
#include "drive_table.h"
#include "plat/cd/mci.h"
#include "plat/guard.h"

namespace plat::cd {

namespace {

// The mutex guards both the id counter and the map. Entries are shared pointers so that a command
// already running on a device keeps it alive after Close has erased the entry.
struct DeviceTable {
  std::mutex mu;
  MCIDEVICEID nextId = 1;  // ids are never reused, so a stale id never reaches a new device
  std::map<MCIDEVICEID, std::shared_ptr<CdAudioDevice>> devices;
};

// A function-local static is built on first use, and C++ makes that first use thread-safe, so
// commands need no set-up call.
DeviceTable& Devices() {
  static DeviceTable table;
  return table;
}

// This lock covers only reading and replacing the handler. It is separate from the table lock, so
// posting a notify never waits for an open or close.
std::mutex g_notifyMu;
MciNotifyHandler g_notifyHandler;

// The casts to unsigned char matter because tolower is undefined for negative values other than
// EOF, which a plain char above 0x7F can become.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The ID flag has to be tested first: with it, lpstrDeviceType carries a number in its low 16 bits
// and must not be read as a string. With neither flag the caller named no type, and the open is
// accepted as cdaudio.
bool IsCdAudioType(DWORD flags, const MCI_OPEN_PARMS& p) {
  if (flags & MCI_OPEN_TYPE_ID) return (reinterpret_cast<std::uintptr_t>(p.lpstrDeviceType) & 0xFFFF) == MCI_DEVTYPE_CD_AUDIO;
  if (flags & MCI_OPEN_TYPE) return p.lpstrDeviceType && EqualsNoCase(p.lpstrDeviceType, "cdaudio");
  return true;
}

// "E:", "E:\" or "E:/" names drive E; anything else names no drive.
bool ParseDriveElement(const char* element, char* letter) {
  // The short-circuit order keeps the reads inside the string: each character is looked at only
  // after the one before it proved not to be the terminator. "E:\" passes, while "E" and "E:\x"
  // fail.
  if (!element || !std::isalpha(static_cast<unsigned char>(element[0])) || element[1] != ':') return false;
  if (element[2] != 0 && !((element[2] == '\\' || element[2] == '/') && element[3] == 0)) return false;
  *letter = char(std::toupper(static_cast<unsigned char>(element[0])));
  return true;
}

MCIERROR Open(DWORD flags, MCI_OPEN_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!IsCdAudioType(flags, *p)) return MCIERR_INVALID_DEVICE_NAME;
  char letter = 0;
  // Without MCI_OPEN_ELEMENT the letter stays 0, which makes FindDrive pick the first drive.
  if ((flags & MCI_OPEN_ELEMENT) && !ParseDriveElement(p->lpstrElementName, &letter)) return MCIERR_INVALID_DEVICE_NAME;
  std::shared_ptr<CdDrive> drive = FindDrive(letter);
  if (!drive) return MCIERR_INVALID_DEVICE_NAME;
  std::string alias = (flags & MCI_OPEN_ALIAS) && p->lpstrAlias ? p->lpstrAlias : "";
  bool shareable = flags & MCI_OPEN_SHAREABLE;
  DeviceTable& t = Devices();
  std::lock_guard lock(t.mu);
  // The checks and the insert below share one lock, so two opens at the same time cannot both take
  // an alias or an unshared drive. Drives are compared by object, not by letter, and sharing needs
  // the flag on both sides: a shareable open still fails if the earlier one was exclusive.
  for (const auto& [id, device] : t.devices) {
    if (!alias.empty() && EqualsNoCase(device->alias(), alias)) return MCIERR_DUPLICATE_ALIAS;
    if (&device->drive() == drive.get() && !(shareable && device->shareable())) return MCIERR_MUST_USE_SHAREABLE;
  }
  MCIDEVICEID id = t.nextId++;
  t.devices[id] = std::make_shared<CdAudioDevice>(id, drive, alias, shareable);
  p->wDeviceID = id;
  return 0;
}

MCIERROR Close(MCIDEVICEID id) {
  // Declared outside the block so the reference outlives the lock. If another thread is still
  // inside a command on this device, that thread's reference is the last one and the device ends
  // when its command returns.
  std::shared_ptr<CdAudioDevice> device;
  {
    DeviceTable& t = Devices();
    std::lock_guard lock(t.mu);
    auto it = t.devices.find(id);
    if (it == t.devices.end()) return MCIERR_INVALID_DEVICE_ID;
    device = std::move(it->second);
    t.devices.erase(it);
  }
  device.reset();  // ends a play (aborted notify) outside the table lock
  return 0;
}

// Hands out a shared reference instead of holding the lock, so a long command on one device does
// not block commands to others.
std::shared_ptr<CdAudioDevice> Lookup(MCIDEVICEID id) {
  DeviceTable& t = Devices();
  std::lock_guard lock(t.mu);
  auto it = t.devices.find(id);
  return it == t.devices.end() ? nullptr : it->second;
}

// Open and close come before the lookup: an open has no device yet, so its id is ignored, and a
// close must take the entry out of the table itself.
MCIERROR Dispatch(MCIDEVICEID id, UINT message, DWORD flags, DWORD_PTR param) {
  if (message == MCI_OPEN) return Open(flags, reinterpret_cast<MCI_OPEN_PARMS*>(param));
  if (message == MCI_CLOSE) return Close(id);
  std::shared_ptr<CdAudioDevice> device = Lookup(id);
  if (!device) return MCIERR_INVALID_DEVICE_ID;
  switch (message) {
    case MCI_PLAY: return device->Play(flags, reinterpret_cast<const MCI_PLAY_PARMS*>(param));
    case MCI_SEEK: return device->Seek(flags, reinterpret_cast<const MCI_SEEK_PARMS*>(param));
    case MCI_STOP: return device->Stop();
    case MCI_PAUSE: return device->Pause();
    case MCI_SET: return device->Set(flags, reinterpret_cast<const MCI_SET_PARMS*>(param));
    case MCI_STATUS: return device->Status(flags, reinterpret_cast<MCI_STATUS_PARMS*>(param));
    case MCI_INFO: return device->Info(flags, reinterpret_cast<MCI_INFO_PARMS*>(param));
    default: return MCIERR_UNRECOGNIZED_COMMAND;
  }
}

}  // namespace

void PostMciNotify(HWND window, UINT code, MCIDEVICEID device) {
  // The handler is copied under the lock and called after it is released, so it may itself call
  // SetMciNotifyHandler without deadlock. Without a handler the message goes to the window's
  // queue.
  MciNotifyHandler handler;
  {
    std::lock_guard lock(g_notifyMu);
    handler = g_notifyHandler;
  }
  if (handler) {
    handler(window, MM_MCINOTIFY, WPARAM(code), LPARAM(device));
  } else {
    plat::PostMessage(window, MM_MCINOTIFY, WPARAM(code), LPARAM(device));
  }
}

}  // namespace plat::cd

namespace plat {

MCIERROR mciSendCommand(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR param) {
  return Guarded(MCIERR_OUT_OF_MEMORY, MCIERR_DRIVER_INTERNAL, [&] {
    MCIERROR result = cd::Dispatch(device, message, DWORD(flags), param);
    // Commands other than play finish before they return, so their notify is due at once.
    if (result == 0 && (flags & MCI_NOTIFY) && message != MCI_PLAY && param) {
      // The callback window is read through the generic block whatever the command, which relies
      // on each parameter block starting with dwCallback.
      auto* generic = reinterpret_cast<MCI_GENERIC_PARMS*>(param);
      // For an open the device argument is not the new device, so the id comes from the block that
      // Open has just filled: a call with device 0 that creates device 1 reports 1.
      MCIDEVICEID id = message == MCI_OPEN ? reinterpret_cast<MCI_OPEN_PARMS*>(param)->wDeviceID : device;
      cd::PostMciNotify(reinterpret_cast<HWND>(generic->dwCallback), MCI_NOTIFY_SUCCESSFUL, id);
    }
    return result;
  });
}

void SetMciNotifyHandler(MciNotifyHandler handler) {
  std::lock_guard lock(cd::g_notifyMu);
  cd::g_notifyHandler = std::move(handler);
}

}  // namespace plat
