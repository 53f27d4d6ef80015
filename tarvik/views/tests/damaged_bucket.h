// Bad bytes written in place over a bucket stream of a catalog file, as a bad sector leaves them:
// the stream keeps its size, the records under the run cannot be read.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "plat/storage/storage.h"

namespace damagedbucket {

using namespace plat;

// The offset of the title "Album <index>" in the bucket's bytes (not the start of a longer one).
inline std::size_t DamagedTitleAt(const std::string& bytes, int index) {
  const std::string title = "Album " + std::to_string(index);
  for (std::size_t at = bytes.find(title); at != std::string::npos; at = bytes.find(title, at + 1)) {
    const std::size_t end = at + title.size();
    if (end >= bytes.size() || bytes[end] < '0' || bytes[end] > '9') return at;
  }
  return std::string::npos;
}

// Overwrites `length` bytes at `offset` of a bucket stream in place with 0xFF (or the whole
// stream's first bytes when offset is 0), the stream's size unchanged.
inline void DamageBucketInPlace(const std::filesystem::path& file, const std::u16string& bucket, std::size_t offset,
                                std::size_t length) {
  constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  ComPtr<IStorage> root, data;
  ASSERT_EQ(StgOpenStorage(file.string(), kWrite, root.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(root->OpenStorage(u"cd_data", nullptr, kWrite, nullptr, 0, data.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IStream> stream;
  ASSERT_EQ(data->OpenStream(bucket.c_str(), nullptr, kWrite, 0, stream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(stream->Seek(static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr), S_OK);
  const std::string run(length, '\xFF');
  ULONG written = 0;
  ASSERT_EQ(stream->Write(run.data(), static_cast<ULONG>(run.size()), &written), S_OK);
  ASSERT_EQ(written, run.size());
  stream.Reset();
  data.Reset();
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

inline std::string DamagedReadBucket(const std::filesystem::path& file, const std::u16string& bucket) {
  ComPtr<IStorage> root, data;
  EXPECT_EQ(StgOpenStorage(file.string(), STGM_READ | STGM_SHARE_EXCLUSIVE, root.ReleaseAndGetAddressOf()), S_OK);
  if (!root) return {};
  EXPECT_EQ(root->OpenStorage(u"cd_data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                              data.ReleaseAndGetAddressOf()),
            S_OK);
  ComPtr<IStream> stream;
  if (!data || FAILED(data->OpenStream(bucket.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                       stream.ReleaseAndGetAddressOf())))
    return {};
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ULONG got = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &got)) || got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

}  // namespace damagedbucket
