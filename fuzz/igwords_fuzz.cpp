// Reads arbitrary bytes as an "igwords" stream: every outcome is a list or one of the two
// damage codes, a list read back from its own bytes is the same list, the stream reader agrees
// with the byte reader, and the collation over that list is antisymmetric and agrees between
// its UTF-8 and UTF-16 forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/collation.h"
#include "engine/ignored_words.h"
#include "plat/com/com_ptr.h"
#include "plat/com/oleauto.h"
#include "plat/storage/storage.h"
#include "plat/storage/storage_types.h"
#include "plat/text/text.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::u16string> ReadThroughStream(std::span<const std::uint8_t> bytes, plat::HRESULT* hr) {
  plat::ComPtr<plat::IStream> stream;
  Check(plat::CreateStreamOnHGlobal(nullptr, plat::TRUE, stream.ReleaseAndGetAddressOf()) == plat::S_OK);
  plat::ULONG wrote = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<plat::ULONG>(bytes.size()), &wrote);
  stream->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  std::vector<std::u16string> words;
  *hr = tarvik::ReadIgnoredWords(stream.Get(), &words);
  return words;
}

void CheckCollation(const std::string& a, const std::string& b, const tarvik::IgnoredWordSet* set) {
  for (std::uint32_t flags : {0u, tarvik::kCollateKeepIgnoredWords}) {
    const int ab = Sign(tarvik::collation::CompareA(a.c_str(), b.c_str(), flags, set));
    Check(ab == -Sign(tarvik::collation::CompareA(b.c_str(), a.c_str(), flags, set)));
    Check(tarvik::collation::CompareA(a.c_str(), a.c_str(), flags, set) == 0);
    const std::u16string wa = plat::Utf8ToUtf16(a), wb = plat::Utf8ToUtf16(b);
    Check(ab == Sign(tarvik::collation::CompareW(wa.c_str(), wb.c_str(), flags, set)));
  }
  const std::u16string wa = plat::Utf8ToUtf16(a);
  plat::VARIANT v;
  plat::VariantInit(&v);
  v.vt = plat::VT_BSTR;
  v.bstrVal = plat::SysAllocStringLen(wa.c_str(), static_cast<plat::UINT>(wa.size()));
  const char16_t initial = tarvik::collation::GetSortInitial(&v, set);
  Check(wa.empty() ? initial == 0 : initial != 0);
  plat::VariantClear(&v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<std::u16string> words;
  const plat::HRESULT hr = tarvik::ParseIgnoredWords(bytes, &words);
  Check(hr == plat::S_OK || hr == tarvik::kIgnoredWordsShortRead || hr == tarvik::kIgnoredWordsBadData);
  Check(plat::SUCCEEDED(hr) || words.empty());

  plat::HRESULT streamHr = plat::S_OK;
  Check(ReadThroughStream(bytes, &streamHr) == words);
  Check(streamHr == hr);
  if (plat::FAILED(hr)) return 0;

  std::vector<std::u16string> again;
  Check(tarvik::ParseIgnoredWords(tarvik::SerializeIgnoredWords(words), &again) == plat::S_OK);
  Check(again == words);

  // Texts to sort: the input's bytes in two halves (up to their first NUL), and the words.
  const tarvik::IgnoredWordSet set(words);
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::string a(all.substr(0, size / 2).c_str()), b(all.substr(size / 2).c_str());
  CheckCollation(a, b, &set);
  for (std::size_t i = 0; i < words.size() && i < 8; ++i) {
    const std::string w = plat::Utf16ToUtf8(words[i]);
    CheckCollation(w + " " + b, a, &set);
  }
  return 0;
}
