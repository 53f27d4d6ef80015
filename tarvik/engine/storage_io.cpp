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
  // The size only sizes the first reservation; what arrives decides the rest.
  if (SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME)) && st.cbSize <= limit)
    out->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.cbSize, 64ull << 20)));
  for (;;) {
    const std::size_t old = out->size();
    if (old >= limit) {
      std::uint8_t probe;
      ULONG n = 0;
      const HRESULT hr = stream->Read(&probe, 1, &n);
      if (FAILED(hr)) return hr;
      return n == 0 ? S_OK : STG_E_DOCFILECORRUPT;
    }
    const ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(kChunk, limit - old));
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
