#include "engine/storage_io.h"

#include <algorithm>

namespace tarvik {

using namespace plat;

HRESULT ReadUpTo(IStream* stream, void* buffer, ULONG count, ULONG* got) {
  *got = 0;
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (*got < count) {
    ULONG n = 0;
    const HRESULT hr = stream->Read(p + *got, count - *got, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) break;
    *got += n;
  }
  return S_OK;
}

HRESULT ReadToEnd(IStream* stream, std::vector<std::uint8_t>* out, std::uint64_t limit) {
  out->clear();
  constexpr ULONG kChunk = 64 * 1024;
  STATSTG st{};
  // The size the stream reports is read in one call; a stream that turns out longer (or gives no
  // size) goes on in chunks. What arrives decides, not the size.
  std::uint64_t expected = 0;
  if (SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME))) expected = std::min<std::uint64_t>(st.cbSize, limit);
  if (expected > 0) out->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, 64ull << 20)));
  for (;;) {
    const std::size_t old = out->size();
    if (old >= expected) {
      // At the expected end (or the limit): one byte tells whether there is more.
      std::uint8_t probe;
      ULONG n = 0;
      const HRESULT hr = stream->Read(&probe, 1, &n);
      if (FAILED(hr)) return hr;
      if (n == 0) return S_OK;
      if (old >= limit) return STG_E_DOCFILECORRUPT;
      out->push_back(probe);
      expected = std::min<std::uint64_t>(limit, out->size() + kChunk);
      continue;
    }
    const ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(expected - old, 1u << 30));
    out->resize(old + want);
    ULONG got = 0;
    const HRESULT hr = ReadUpTo(stream, out->data() + old, want, &got);
    out->resize(old + got);
    if (FAILED(hr)) return hr;
    if (got < want) return S_OK;
  }
}

HRESULT WriteAll(IStream* stream, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ULONG want = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    ULONG n = 0;
    const HRESULT hr = stream->Write(bytes.data() + done, want, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) return STG_E_WRITEFAULT;
    done += n;
  }
  return S_OK;
}

HRESULT ReplaceContents(IStream* stream, std::span<const std::uint8_t> bytes) {
  HRESULT hr = stream->Seek(0, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = WriteAll(stream, bytes);
  if (SUCCEEDED(hr)) hr = stream->SetSize(bytes.size());
  return hr;
}

}  // namespace tarvik
