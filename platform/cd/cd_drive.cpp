#include "cd_drive.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>

#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include "plat/cd/cd_time.h"

namespace plat::cd {

namespace {

void DropCdioMessage(cdio_log_level_t level, const char* message) {}

bool FileExists(const char* path) {
  struct stat st {};
  return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// What tells one file from another at the same path: a file renamed over it, rewritten in place or
// removed answers differently.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  FileIdentity id;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return id;
}

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

driver_id_t ImageDriver(const std::string& path) {
  if (EndsWith(path, ".cue")) return DRIVER_BINCUE;
  if (EndsWith(path, ".toc")) return DRIVER_CDRDAO;
  if (EndsWith(path, ".nrg")) return DRIVER_NRG;
  return DRIVER_UNKNOWN;
}

// A disc of more than 99 tracks, tracks out of order or a lead-out before the last start is not a
// disc this layer can play; such a TOC counts as no disc.
bool ReadTocFrom(CdIo_t* cdio, DiscToc* toc) {
  track_t first = cdio_get_first_track_num(cdio);
  track_t count = cdio_get_num_tracks(cdio);
  if (first != 1 || count == CDIO_INVALID_TRACK || count < 1 || count > 99) return false;
  toc->tracks.clear();
  long previous = -1;
  for (int t = 1; t <= count; ++t) {
    lsn_t lsn = cdio_get_track_lsn(cdio, track_t(t));
    if (lsn == CDIO_INVALID_LSN || lsn <= previous) return false;
    bool audio = cdio_get_track_format(cdio, track_t(t)) == TRACK_FORMAT_AUDIO;
    toc->tracks.push_back({t, long(lsn), audio});
    previous = lsn;
  }
  lsn_t leadout = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
  if (leadout == CDIO_INVALID_LSN || leadout <= previous) return false;
  toc->leadoutLsn = leadout;
  return true;
}

}  // namespace

int DiscToc::TrackAt(long lsn) const {
  int found = 0;
  for (const TocTrack& t : tracks)
    if (t.lsn <= lsn) found = t.number;
  return found;
}

void QuietCdioLog() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(DropCdioMessage); });
}

struct CdDrive::Impl {
  std::mutex mu;
  CdIo_t* cdio = nullptr;
  cdrom_drive_t* cdda = nullptr;         // real drives only
  cdrom_paranoia_t* paranoia = nullptr;  // real drives only
  long paranoiaNext = -1;
  DiscToc toc;
  DiscState state = DiscState::kNoDisc;
  bool loaded = false;
  bool doorOpen = false;
  unsigned generation = 1;
  std::string dataFile;  // the image's sector file, watched so that a removed image is noticed
  // The image's files as they were when the disc was loaded: a change is a new disc.
  FileIdentity sourceId;
  FileIdentity dataId;

  ~Impl() { Unload(); }

  void Unload() {
    if (paranoia) cdio_paranoia_free(paranoia);
    if (cdda) cdio_cddap_close_no_free_cdio(cdda);
    if (cdio) cdio_destroy(cdio);
    paranoia = nullptr;
    cdda = nullptr;
    cdio = nullptr;
    paranoiaNext = -1;
    if (loaded) ++generation;
    loaded = false;
  }

  void Load(const std::string& source, bool isImage) {
    Unload();
    state = DiscState::kNoDisc;
    if (isImage && !FileExists(source.c_str())) return;
    if (isImage) sourceId = IdentityOf(source);
    cdio = cdio_open(source.c_str(), isImage ? ImageDriver(source) : DRIVER_DEVICE);
    if (!cdio || !ReadTocFrom(cdio, &toc)) return Unload();
    if (isImage) {
      const char* data = cdio_get_arg(cdio, "source");
      dataFile = data && FileExists(data) ? data : source;
      dataId = IdentityOf(dataFile);
      // libcdio opens an image whose data file is missing; one read tells.
      std::vector<std::uint8_t> probe(cdtime::kBytesPerFrame);
      if (cdio_read_audio_sectors(cdio, probe.data(), toc.tracks[0].lsn, 1) != DRIVER_OP_SUCCESS)
        return Unload();
    } else {
      OpenParanoia();
    }
    loaded = true;
    ++generation;
    state = DiscState::kPresent;
  }

  // An image whose files were replaced, rewritten or removed since it was loaded, as a real drive
  // reports that another disc went in.
  bool ImageFilesChanged(const std::string& source) const {
    return IdentityOf(source) != sourceId || IdentityOf(dataFile) != dataId;
  }

  void OpenParanoia() {
    cdda = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (cdda && cdio_cddap_open(cdda) == 0) {
      paranoia = cdio_paranoia_init(cdda);
      if (paranoia) cdio_paranoia_modeset(paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    }
  }

  bool ReadDevice(long lsn, int frames, std::uint8_t* out) {
    if (!paranoia) return cdio_read_audio_sectors(cdio, out, lsn, frames) == DRIVER_OP_SUCCESS;
    if (lsn != paranoiaNext) cdio_paranoia_seek(paranoia, int32_t(lsn), SEEK_SET);
    for (int i = 0; i < frames; ++i) {
      int16_t* samples = cdio_paranoia_read(paranoia, nullptr);
      if (!samples) return false;
      std::memcpy(out + size_t(i) * cdtime::kBytesPerFrame, samples, cdtime::kBytesPerFrame);
    }
    paranoiaNext = lsn + frames;
    return true;
  }
};

CdDrive::CdDrive(char letter, std::string source, bool isImage)
    : impl_(std::make_unique<Impl>()), letter_(letter), source_(std::move(source)), isImage_(isImage) {}

CdDrive::~CdDrive() = default;

std::shared_ptr<CdDrive> CdDrive::Create(char letter, const std::string& source, bool isImage) {
  QuietCdioLog();
  return std::shared_ptr<CdDrive>(new CdDrive(letter, source, isImage));
}

DiscState CdDrive::Probe(DiscToc* toc) {
  std::lock_guard lock(impl_->mu);
  if (impl_->doorOpen) return DiscState::kDoorOpen;
  if (!impl_->loaded && impl_->state != DiscState::kLost) impl_->Load(source_, isImage_);
  if (!isImage_ && impl_->loaded && cdio_get_media_changed(impl_->cdio) == 1)
    impl_->Load(source_, isImage_);
  if (isImage_ && impl_->loaded && impl_->ImageFilesChanged(source_)) {
    // As from a real drive, the disc that left is seen leaving: this answer has no disc, the next
    // one loads what the files hold now.
    impl_->Unload();
    impl_->state = DiscState::kNoDisc;
  }
  if (impl_->loaded && toc) *toc = impl_->toc;
  return impl_->state;
}

unsigned CdDrive::generation() const {
  std::lock_guard lock(impl_->mu);
  return impl_->generation;
}

void CdDrive::ClearLost() {
  std::lock_guard lock(impl_->mu);
  if (impl_->state == DiscState::kLost) impl_->state = DiscState::kNoDisc;
}

MCIERROR CdDrive::OpenDoor() {
  std::lock_guard lock(impl_->mu);
  if (!isImage_ && cdio_eject_media_drive(source_.c_str()) != DRIVER_OP_SUCCESS) return MCIERR_HARDWARE;
  impl_->Unload();
  impl_->doorOpen = true;
  impl_->state = DiscState::kNoDisc;
  return 0;
}

MCIERROR CdDrive::CloseDoor() {
  std::lock_guard lock(impl_->mu);
  if (!isImage_ && cdio_close_tray(source_.c_str(), nullptr) != DRIVER_OP_SUCCESS) return MCIERR_HARDWARE;
  impl_->doorOpen = false;
  impl_->Load(source_, isImage_);
  return 0;
}

CdDrive::ReadResult CdDrive::ReadAudio(long lsn, int frames, std::uint8_t* out, unsigned discGeneration) {
  std::lock_guard lock(impl_->mu);
  // A play of the disc before reads nothing of the new one, nor calls the new one lost.
  if (impl_->generation != discGeneration) return ReadResult::kOtherDisc;
  if (!impl_->loaded) return ReadResult::kFailed;
  bool ok;
  if (isImage_) {
    ok = FileExists(source_.c_str()) && FileExists(impl_->dataFile.c_str()) &&
         cdio_read_audio_sectors(impl_->cdio, out, lsn, unsigned(frames)) == DRIVER_OP_SUCCESS;
  } else {
    ok = impl_->ReadDevice(lsn, frames, out);
  }
  if (!ok) {
    impl_->Unload();
    impl_->state = DiscState::kLost;
  }
  return ok ? ReadResult::kRead : ReadResult::kFailed;
}

}  // namespace plat::cd
