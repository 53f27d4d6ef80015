/*
 * Reads a disc's table of contents and CD-Text with the same two SCSI commands over either of two
 * routes: the drive's device node, or an ASPI manager present in the process. Both routes hand
 * their replies to ParseToc or ParseText, which fill the caller's CdDiscInfo. The ASPI route needs
 * an order: LoadAspi binds the entry points, then a scan, which ReadCdTocAspi makes itself, fills
 * the device table that a device index refers to. CD-Text replies share one member buffer, so a
 * reader handles one text read at a time.
 */
#include "vlmapi/cd_drive_reader.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "appservices/api_log.h"
#include "plat/cd/cd_drives.h"
#include "plat/cd/cd_text.h"
#include "plat/cd/cd_time.h"
#include "plat/cd/scsi.h"

using namespace plat;

namespace {

constexpr unsigned kCommandTimeoutMs = 10000;
// With the lead-out this makes 100 descriptors of 8 bytes which, after a 4-byte header, fill the
// 804 bytes READ TOC asks for.
constexpr int kMaxTrackNumber = 99;
constexpr int kMaxPacks = 255;

// READ TOC, addresses in MSF, format 0 (the TOC), from track 0, allocation length 804.
constexpr BYTE kReadTocCdb[10] = {0x43, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x24, 0x00};
// READ TOC format 5 (CD-Text), allocation length 5,000.
constexpr BYTE kReadTextCdb[10] = {0x43, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x13, 0x88, 0x00};

// The length is big-endian and leaves out its own two bytes: 0x00 0x5A is 90, for a reply of 92
// bytes.
int ReplyDataLength(const BYTE* reply) { return reply[0] << 8 | reply[1]; }

// "E:" names a drive letter, "/dev/sr0" a node, "sr0" a node under /dev.
std::string DevicePathOf(const std::string& drive) {
  if (drive.size() == 2 && std::isalpha(static_cast<unsigned char>(drive[0])) && drive[1] == ':')
    return CdDriveDevicePath(drive[0]);
  if (!drive.empty() && drive[0] == '/') return drive;
  if (drive.empty() || drive.find('/') != std::string::npos) return {};
  return "/dev/" + drive;
}

// CD-Text strings of one language block, collected by pack type and track.
struct TextLists {
  // Indexed by track number; entry 0 stays unused, as track 0 stands for the disc.
  std::vector<std::string> titles;
  std::vector<std::string> performers;
};

void StoreText(BYTE type, int track, const std::string& text, CdDiscInfo* info, TextLists* lists) {
  // ParseText takes the track from a reply byte and counts it up, so it can pass 99; this bounds
  // the lists.
  if (track > kMaxTrackNumber) return;
  auto put = [&](std::vector<std::string>& list) {
    if (list.size() <= size_t(track)) list.resize(size_t(track) + 1);
    list[size_t(track)] = text;
  };
  switch (type) {
    case cdtext::kPackTitle:
      if (track == 0) info->title = text;
      else put(lists->titles);
      break;
    case cdtext::kPackPerformer:
      if (track == 0) info->performer = text;
      else put(lists->performers);
      break;
    case cdtext::kPackMessage:
      info->message += text;
      break;
    default:  // songwriter, composer, arranger
      break;
  }
}

}  // namespace

// To be called before another disc is read into the same info: ParseToc fills only tracks above
// trackCount, and ParseText appends to the message.
void CdDiscInfo::Reset() {
  tracks.clear();
  leadOut = 0;
  trackCount = 0;
  performer = "?";
  title = "?";
  message.clear();
}

int TocAddressToFrames(const BYTE address[4]) {
  return int(cdtime::FramesFromMsf(address[1], address[2], address[3]));
}

DWORD FramesToMsf(int frames) { return cdtime::FramesToPackedMsf(frames); }

int MsfToFrames(DWORD msf) { return int(cdtime::PackedMsfToFrames(msf)); }

int TmsfToFrames(DWORD tmsf) { return int(cdtime::PackedTmsfToFrames(tmsf)); }

CCdDriveReader::CCdDriveReader() = default;

int CCdDriveReader::SendPassThrough(const std::string& drive, const BYTE cdb[10], BYTE* data, DWORD dataLength) {
  std::string path = DevicePathOf(drive);
  if (path.empty()) {
    qCDebug(vlmapi::lcApi) << "CD drive" << drive.c_str() << "names no device";
    return 0;
  }
  std::unique_ptr<ScsiTransport> transport = OpenScsiDevice(path);
  if (!transport) {
    qCDebug(vlmapi::lcApi) << "CD device" << path.c_str() << "could not be opened";
    return 0;
  }
  if (transport->CommandIn(cdb, 10, data, dataLength, kCommandTimeoutMs)) return 1;
  qCDebug(vlmapi::lcApi) << "CD device" << path.c_str() << "failed the command" << Qt::hex << int(cdb[0]);
  return 0;
}

// A reply is taken only when it describes tracks 1 to at most 99 with exactly one descriptor per
// track and the lead-out, and starts that never go backwards; anything else would index past
// the reply or give negative lengths.
int CCdDriveReader::ParseToc(const BYTE* reply, CdDiscInfo* info) const {
  if (reply[2] != 1) {
    qCDebug(vlmapi::lcApi) << "TOC refused: the first track is" << int(reply[2]) << "not 1";
    return 0;
  }
  int last = reply[3];
  if (last < 1 || last > kMaxTrackNumber) {
    qCDebug(vlmapi::lcApi) << "TOC refused: last track" << last;
    return 0;
  }
  int dataLength = ReplyDataLength(reply);
  // Ten tracks must give 2 + 8 * 11 = 90. The 2 added for the size check is the length field
  // itself.
  if (dataLength != 2 + 8 * (last + 1) || dataLength + 2 > kTocReplySize) {
    qCDebug(vlmapi::lcApi) << "TOC refused: data length" << dataLength << "for" << last << "tracks";
    return 0;
  }
  // Index 0 is track 1 and index `last` the lead-out, so startOf(i + 1) is also the end of the
  // last track.
  auto descriptor = [&](int index) { return reply + 4 + 8 * index; };
  auto startOf = [&](int index) { return TocAddressToFrames(descriptor(index) + 4); };
  for (int i = 0; i < last; ++i)
    if (startOf(i + 1) < startOf(i)) {
      qCDebug(vlmapi::lcApi) << "TOC refused: entry" << i + 2 << "starts before entry" << i + 1;
      return 0;
    }
  int current = info->trackCount;
  // Tracks already filled stay as they are; with an equal count the info is left untouched.
  if (current == last) return 1;
  for (int t = std::max(current + 1, 1); t <= last; ++t) {
    int start = startOf(t - 1);
    if (info->tracks.size() < size_t(t) + 1) info->tracks.resize(size_t(t) + 1);
    CdTrackInfo& track = info->tracks[size_t(t)];
    track.number = t;
    track.title.clear();
    // A track runs to the next start: from frame 150 to 15150 is 15000 frames, 3:20 at 75 frames a
    // second.
    track.length = FramesToMsf(startOf(t) - start);
    track.start = FramesToMsf(start);
    // Bit 2 of the control field marks a data track.
    track.audio = (descriptor(t - 1)[1] & 0x04) == 0 ? 1 : 0;
  }
  info->trackCount = last;
  info->leadOut = startOf(last);
  return 1;
}

int CCdDriveReader::ReadCdToc(std::string drive, CdDiscInfo* info) {
  if (!info) return 0;
  BYTE reply[kTocReplySize] = {};
  if (!SendPassThrough(drive, kReadTocCdb, reply, sizeof reply)) return 0;
  return ParseToc(reply, info);
}

void CCdDriveReader::ParseText(CdDiscInfo* info) const {
  int dataLength = ReplyDataLength(m_textReply);
  // The length also counts two header bytes ahead of the packs; with CD-Text's 18-byte packs, 38
  // gives 2.
  int packs = dataLength >= 2 ? (dataLength - 2) / cdtext::kPackBytes : 0;
  // The claimed count is held to what the one-byte sequence number can follow and to what the
  // buffer can hold.
  packs = std::min({packs, kMaxPacks, (kTextReplySize - cdtext::kReplyHeaderBytes) / cdtext::kPackBytes});
  TextLists lists;
  // Kept across packs, because a string may run on from one pack into the next; a zero byte ends
  // it.
  std::string text;
  for (int i = 0; i < packs; ++i) {
    const BYTE* pack = m_textReply + cdtext::kReplyHeaderBytes + cdtext::kPackBytes * i;
    if (pack[2] != i) break;  // a break in the sequence ends the walk
    BYTE type = pack[0];
    int block = (pack[3] >> 4) & 0x07;
    // Titles, performers, songwriters, composers, arrangers and messages carry text.
    if (type < cdtext::kPackTitle || type > cdtext::kPackMessage || block != 0) continue;
    // The pack names the track of its first string, and each zero byte moves on by one: track 3
    // with "A", zero, "B", zero stores A for 3 and B for 4.
    int track = pack[1];
    for (int b = 4; b < 4 + cdtext::kPackTextBytes; ++b) {
      if (pack[b] != 0) {
        text += char(pack[b]);
        continue;
      }
      StoreText(type, track++, text, info, &lists);
      text.clear();
    }
  }
  // Entry 0 is never filled, so a size of 1 or less means no track titles.
  if (lists.titles.size() <= 1) return;
  for (size_t k = 1; k < lists.titles.size(); ++k) {
    const std::string performer = k < lists.performers.size() ? lists.performers[k] : std::string();
    if (info->tracks.size() < k + 1) info->tracks.resize(k + 1);
    // Joined only after the walk, when the disc's performer is known. A track performer B with
    // title C becomes "B / C", or just "C" when the disc's performer is B too.
    info->tracks[k].title =
        !performer.empty() && performer != info->performer ? performer + " / " + lists.titles[k] : lists.titles[k];
  }
}

int CCdDriveReader::ReadCdText(std::string drive, CdDiscInfo* info) {
  if (!info) return 0;
  std::memset(m_textReply, 0, sizeof m_textReply);
  if (!SendPassThrough(drive, kReadTextCdb, m_textReply, sizeof m_textReply)) return 0;
  ParseText(info);
  // Says that the command went through, even if the reply held no text.
  return 1;
}

// Searches only what the process has already loaded and loads nothing itself; both entry points
// must be found.
int CCdDriveReader::LoadAspi() {
  // The ASPI manager's entry points are looked up by name, as a client binds a loaded library.
  m_getSupportInfo = reinterpret_cast<GetASPI32SupportInfoProc>(dlsym(RTLD_DEFAULT, "GetASPI32SupportInfo"));
  m_sendCommand = reinterpret_cast<SendASPI32CommandProc>(dlsym(RTLD_DEFAULT, "SendASPI32Command"));
  return m_getSupportInfo && m_sendCommand ? 1 : 0;
}

// The table is emptied first, so after a failed scan ExecAspiCommand refuses every index. An index
// is a drive's place in the order of adapter, target and unit. The answer is 1 even when no CD
// drive was found.
int CCdDriveReader::ScanAspiDevices() {
  for (AspiDevice& device : m_devices) device = AspiDevice{};
  m_deviceCount = 0;
  if (!m_getSupportInfo || !m_sendCommand) return 0;
  DWORD support = m_getSupportInfo();
  // The second byte holds the status, the lowest the adapter count.
  BYTE status = BYTE(support >> 8);
  int adapters = int(support & 0xFF);
  if ((status != SS_COMP && status != SS_NO_ADAPTERS) || adapters == 0) return 0;
  for (int ha = 0; ha < adapters; ++ha) {
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    inquiry.SRB_HaId = BYTE(ha);
    m_sendCommand(&inquiry);
    if (inquiry.SRB_Status != SS_COMP) continue;
    int targets = inquiry.HA_Unique[3] ? inquiry.HA_Unique[3] : 8;
    for (int target = 0; target < targets; ++target) {
      for (int lun = 0; lun < 8; ++lun) {
        SRB_GDEVBlock device{};
        device.SRB_Cmd = SC_GET_DEV_TYPE;
        device.SRB_HaId = BYTE(ha);
        device.SRB_Target = BYTE(target);
        device.SRB_Lun = BYTE(lun);
        m_sendCommand(&device);
        if (device.SRB_Status != SS_COMP || device.SRB_DeviceType != kAspiDeviceTypeCdRom) continue;
        if (m_deviceCount >= kMaxAspiDevices) continue;
        AspiDevice& entry = m_devices[m_deviceCount++];
        entry.adapter = BYTE(ha);
        entry.target = BYTE(target);
        entry.lun = BYTE(lun);
        std::snprintf(entry.name, sizeof entry.name, "ASPI[%d:%d:%d]", ha, target, lun);
      }
    }
  }
  return 1;
}

int CCdDriveReader::ExecAspiCommand(int deviceIndex, const BYTE cdb[10], BYTE* data, DWORD dataLength) {
  if (!m_sendCommand || deviceIndex < 0 || deviceIndex >= m_deviceCount) return 0;
  AspiDevice device = m_devices[deviceIndex];
  AspiEvent done;
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = device.adapter;
  srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  srb.SRB_Target = device.target;
  srb.SRB_Lun = device.lun;
  srb.SRB_BufLen = dataLength;
  srb.SRB_BufPointer = data;
  srb.SRB_SenseLen = 14;
  srb.SRB_CDBLen = 10;
  srb.SRB_PostProc = &done;
  std::memcpy(srb.CDBByte, cdb, 10);
  // Reset before sending, because the command may finish before the call returns and a later reset
  // would wipe out its signal.
  done.Reset();
  if (m_sendCommand(&srb) == SS_PENDING) done.Wait(kCommandTimeoutMs);
  return srb.SRB_Status == SS_COMP ? 1 : 0;
}

// Scans again on each call, so the index is looked up in a fresh table.
int CCdDriveReader::ReadCdTocAspi(int deviceIndex, CdDiscInfo* info) {
  if (!info || !ScanAspiDevices()) return 0;
  BYTE reply[kTocReplySize] = {};
  if (!ExecAspiCommand(deviceIndex, kReadTocCdb, reply, sizeof reply)) return 0;
  return ParseToc(reply, info);
}

// Makes no scan of its own: the index refers to the table the last scan left.
int CCdDriveReader::ReadCdTextAspi(int deviceIndex, CdDiscInfo* info) {
  if (!info) return 0;
  std::memset(m_textReply, 0, sizeof m_textReply);
  if (!ExecAspiCommand(deviceIndex, kReadTextCdb, m_textReply, sizeof m_textReply)) return 0;
  ParseText(info);
  return 1;
}
