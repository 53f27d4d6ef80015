/*
 * Fills catalog records, reads single fields back, builds JPEG bytes from a generated bitmap and
 * installs a host application for as long as one object lives. A test describes an album in an
 * AlbumSpec, and PutAlbum turns it into SetField calls, with index 0 for the album and 1 upwards
 * for its tracks, before it saves the record. ReadText and ReadInt open the record again by id, so
 * they see what the database returns and not the object that was written.
 */
#pragma once
// Shared pieces of the collection document tests: albums written into a real catalog through its
// COM interface, JPEG pictures of any size, a host application whose profile the writers read,
// and file helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/registry/app_profile.h"
#include "tarvik/catalog.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/service_host.h"
#include "vlmimg/dib.h"
#include "vlmimg/host_app.h"
#include "vlmimg/jpeg_codec.h"

namespace colltest {

// Field codes of the album records the collection tests fill and read back.
inline constexpr plat::DWORD kOnlineIdField = 0xFF412A5A;
inline constexpr plat::DWORD kCommentField = 0x734D36D2;

using plat::DWORD;

// The place in AlbumSpec::tracks gives the track its field index: element 0 is written at index 1.
// A frame count of 0 is not stored, while the title is stored even when empty.
struct TrackSpec {
  std::string title;
  int frames = 0;
  std::map<DWORD, int> ints;
  std::map<DWORD, std::string> texts;
};

// Empty strings, zero numbers, an empty track list and an empty cover leave their fields
// unwritten. The title is the exception and is stored even when empty.
struct AlbumSpec {
  DWORD id = 0;
  std::string artist;
  std::string title;
  std::string format;
  int setSize = 0;  // 0: not stored
  int numberInSet = 0;
  std::string onlineId;
  std::vector<TrackSpec> tracks;
  std::map<DWORD, int> ints;
  std::map<DWORD, std::string> texts;
  std::vector<plat::BYTE> cover;  // JPEG bytes of the picture "cover"
};

inline void SetText(tarvik::ICatalogRecord* record, DWORD code, int index, const std::string& text) {
  plat::Variant value(text);
  EXPECT_EQ(record->SetField(code, index, &value), plat::S_OK) << std::hex << code << " " << text;
}
inline void SetInt(tarvik::ICatalogRecord* record, DWORD code, int index, int number) {
  plat::Variant value(static_cast<plat::LONG>(number));
  EXPECT_EQ(record->SetField(code, index, &value), plat::S_OK) << std::hex << code;
}

// Creates (or replaces) the album and saves it visible.
inline void PutAlbum(tarvik::ICatalogDatabase* db, const AlbumSpec& spec) {
  // An existing record is opened and written over field by field. Nothing here clears a field that
  // the spec leaves empty.
  plat::ComPtr<tarvik::ICatalogRecord> record;
  if (plat::FAILED(db->GetRecord(2, spec.id, 0, record.ReleaseAndGetAddressOf()))) {
    // A failing ASSERT returns from this function only. The calling test runs on with the failure
    // recorded.
    ASSERT_EQ(db->CreateRecord(2, spec.id, record.ReleaseAndGetAddressOf()), plat::S_OK);
  }
  if (!spec.artist.empty()) SetText(record.Get(), 0x9FEFA437, 0, spec.artist);
  SetText(record.Get(), 0x062B99E2, 0, spec.title);
  if (!spec.format.empty()) SetText(record.Get(), 0xAB621BC9, 0, spec.format);
  if (spec.setSize) SetInt(record.Get(), 0x0F65FA47, 0, spec.setSize);
  if (spec.numberInSet) SetInt(record.Get(), 0x2E15AA53, 0, spec.numberInSet);
  if (!spec.onlineId.empty()) SetText(record.Get(), 0xFF412A5A, 0, spec.onlineId);
  for (const auto& [code, value] : spec.ints) SetInt(record.Get(), code, 0, value);
  for (const auto& [code, value] : spec.texts) SetText(record.Get(), code, 0, value);
  if (!spec.tracks.empty()) SetInt(record.Get(), 0x7B2C5C9E, 0, static_cast<int>(spec.tracks.size()));
  for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
    // Index 0 holds the album's own fields, so the tracks count from 1.
    const int t = static_cast<int>(i) + 1;
    const TrackSpec& track = spec.tracks[i];
    SetText(record.Get(), 0x06303755, t, track.title);
    if (track.frames) SetInt(record.Get(), 0x002FDCEF, t, track.frames);
    for (const auto& [code, value] : track.ints) SetInt(record.Get(), code, t, value);
    for (const auto& [code, value] : track.texts) SetText(record.Get(), code, t, value);
  }
  if (!spec.cover.empty()) {
    ASSERT_EQ(record->SetPicture(u"cover", 0, spec.cover.data(), static_cast<plat::ULONG>(spec.cover.size())),
              plat::S_OK);
  }
  // The header is read first so that only its flags change, and it is set before Save so that the
  // change is saved with the fields.
  tarvik::RecordHeader header{};
  ASSERT_EQ(record->GetHeader(&header), plat::S_OK);
  header.flags = 0;
  ASSERT_EQ(record->SetHeader(&header), plat::S_OK);
  ASSERT_EQ(record->Save(), plat::S_OK);
}

// A missing record gives "<no record>" and an unreadable field gives an empty string, so a failed
// comparison shows which of the two happened.
inline std::string ReadText(tarvik::ICatalogDatabase* db, DWORD id, DWORD code, int index = 0) {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  if (plat::FAILED(db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()))) return "<no record>";
  plat::Variant value;
  if (plat::FAILED(record->GetField(code, index, &value))) return "";
  return value.ToUtf8();
}

// Returns -1 without a record, and 0 for a field that is absent or not VT_I4. A stored 0 therefore
// looks the same as no value.
inline int ReadInt(tarvik::ICatalogDatabase* db, DWORD id, DWORD code, int index = 0) {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  if (plat::FAILED(db->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()))) return -1;
  plat::Variant value;
  if (plat::FAILED(record->GetField(code, index, &value)) || value.vt != plat::VT_I4) return 0;
  return value.lVal;
}

// A JPEG of the given size: a colour ramp, so resampling has something to average.
inline std::vector<plat::BYTE> MakeJpeg(int width, int height) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  // Rows of a 24-bit DIB are padded to a multiple of four bytes: a width of 7 needs 24 bytes and
  // not 21, so pixels are addressed through the stride.
  const std::size_t stride = vlmimg::DibStride24(width);
  std::vector<plat::BYTE> bits(stride * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      plat::BYTE* p = &bits[y * stride + x * 3];
      // The ramp runs from 0 to 255 across the width: at width 400, x = 399 gives 399 * 255 / 399
      // = 255. The max keeps a picture one pixel wide from dividing by zero.
      p[0] = static_cast<plat::BYTE>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<plat::BYTE>(y * 255 / std::max(1, height - 1));
      p[2] = static_cast<plat::BYTE>((x + y) % 256);
    }
  vlmimg::MallocBytes jpeg;
  std::size_t length = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &length, 85));
  return jpeg ? std::vector<plat::BYTE>(jpeg.get(), jpeg.get() + length) : std::vector<plat::BYTE>{};
}

// Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The player's application object as far as profiles go, registered as the host while it lives.
class ProfileHost : public vlmimg::IHostApp {
 public:
  ProfileHost() : profile_("Velmorin") {
    profile_.SetRegistryKey("Halvorne");
    // The earlier host is remembered before this one takes its place, and the destructor puts it
    // back. Nested hosts therefore have to end in reverse order.
    previous_ = vlmapi::GetHostApp();
    vlmapi::RegisterHostApp(this);
  }
  ~ProfileHost() override { vlmapi::RegisterHostApp(previous_); }
  plat::AppProfile& Profile() override { return profile_; }
  void SetServiceInt(const char* name, int value) { profile_.WriteProfileInt(vlmapi::kServiceSection, name, value); }

 private:
  plat::AppProfile profile_;
  vlmimg::IHostApp* previous_ = nullptr;
};

}  // namespace colltest
