// Conversion to and from named character sets through iconv.
#include "plat/text/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "plat/text/text.h"
#include "utf_codec.h"

namespace plat {
namespace {

// An iconv descriptor that closes itself; iconv_t is not shared between threads, so each
// conversion opens its own.
class IconvHandle {
 public:
  IconvHandle(std::string_view to, std::string_view from) {
    // An empty name would make iconv pick the locale's set; the suite never means that.
    if (!to.empty() && !from.empty())
      cd_ = iconv_open(std::string(to).c_str(), std::string(from).c_str());
  }
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// Outcome of one run of iconv over part of the input.
enum class Step { Done, BadInput, CutOff };

// Converts as much of [in, in+left) as iconv takes, appending to `out`.
Step RunIconv(iconv_t cd, const char*& in, std::size_t& left, std::string& out) {
  char buffer[4096];
  for (;;) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    auto* src = const_cast<char*>(in);
    const std::size_t rc = iconv(cd, left ? &src : nullptr, left ? &left : nullptr, &dst, &room);
    const int err = errno;
    in = src;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) {
      if (left == 0) return Step::Done;
      continue;
    }
    if (err == E2BIG) continue;
    if (err == EILSEQ) return Step::BadInput;
    return Step::CutOff;  // EINVAL: an incomplete sequence at the end
  }
}

void FlushShiftState(iconv_t cd, std::string& out) {
  char buffer[64];
  char* dst = buffer;
  std::size_t room = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
}

// The substitute text in the target set, or empty when it cannot be written there either.
std::string ConvertSubstitute(std::string_view substitute, std::string_view charset) {
  if (substitute.empty()) return {};
  CharsetResult r = Utf8ToCharset(substitute, charset, {});
  return r.ok() ? r.text : std::string();
}

}  // namespace

bool IsKnownCharset(std::string_view charset) { return IconvHandle("UTF-8", charset).ok(); }

CharsetResult CharsetToUtf8(std::string_view bytes, std::string_view charset) {
  CharsetResult result;
  IconvHandle cd("UTF-8", charset);
  if (!cd.ok()) {
    result.status = CharsetStatus::UnknownCharset;
    return result;
  }
  const char* in = bytes.data();
  std::size_t left = bytes.size();
  std::string replacement;
  text_detail::AppendUtf8(replacement, text_detail::kReplacementChar);
  while (left > 0) {
    const Step step = RunIconv(cd.get(), in, left, result.text);
    if (step == Step::Done) break;
    result.text += replacement;
    if (step == Step::CutOff) break;
    ++in;
    --left;
  }
  FlushShiftState(cd.get(), result.text);
  return result;
}

CharsetResult Utf8ToCharset(std::string_view utf8, std::string_view charset,
                            std::string_view substitute) {
  CharsetResult result;
  IconvHandle cd(charset, "UTF-8");
  if (!cd.ok()) {
    result.status = CharsetStatus::UnknownCharset;
    return result;
  }
  std::string converted;
  if (!IsValidUtf8(utf8)) {
    converted = LegacyToUtf8(utf8);
    utf8 = converted;
  }
  const std::string sub = ConvertSubstitute(substitute, charset);
  const char* in = utf8.data();
  std::size_t left = utf8.size();
  while (left > 0) {
    const Step step = RunIconv(cd.get(), in, left, result.text);
    if (step == Step::Done) break;
    // The input is valid UTF-8, so iconv stopped at a character the set cannot hold.
    if (sub.empty()) {
      result.status = CharsetStatus::Unmappable;
      result.errorOffset = static_cast<std::size_t>(in - utf8.data());
      result.text.clear();
      return result;
    }
    result.text += sub;
    const std::size_t len =
        std::min(left, text_detail::Utf8SequenceLength(static_cast<unsigned char>(*in)));
    in += len;
    left -= len;
  }
  FlushShiftState(cd.get(), result.text);
  return result;
}

const char* CharsetStatusText(CharsetStatus status) {
  switch (status) {
    case CharsetStatus::Ok:
      return "converted";
    case CharsetStatus::UnknownCharset:
      return "unknown character set";
    case CharsetStatus::Unmappable:
      return "character cannot be written in this character set";
  }
  return "unknown conversion status";
}

}  // namespace plat
