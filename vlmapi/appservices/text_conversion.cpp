// Code-page conversions, the lax UTF-8 check, the artist/title splitter, the sort-name toggle and
// random hexadecimal ids.
#include "vlmapi/text_conversion.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "appservices/api_log.h"
#include "plat/text/ascii.h"
#include "plat/text/charset.h"
#include "plat/text/text.h"

namespace vlmapi {
namespace {

// Converts text between UTF-8, UTF-16 and numbered code pages, splits and reorders names, and
// makes random ids. UTF-8 is the middle form: wide text becomes UTF-8 before it goes to a code
// page, and code-page bytes become UTF-8 before they are widened. CodePageCharset turns the number
// into a character set name for both directions. Ids draw their bytes from the source set with
// SetRandomSource or, when none is set, from a per-thread block that is refilled from the kernel
// and emptied in a forked child.
constexpr char kUtf8[] = "UTF-8";

bool IsUtf8Page(plat::UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

// Copies the text into a malloc'd block with a terminating zero, which the caller must release
// with free. Null means either empty text or no memory.
template <class Char>
Char* AllocCopy(std::basic_string_view<Char> text) {
  if (text.empty()) return nullptr;
  auto* out = static_cast<Char*>(std::malloc((text.size() + 1) * sizeof(Char)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(Char));
  out[text.size()] = 0;
  return out;
}

// UTF-8 to the code page's bytes; empty for an unknown code page.
std::string FromUtf8(std::string_view utf8, plat::UINT codePage) {
  if (utf8.empty()) return {};
  // Even the UTF-8 pages are not copied blindly: bytes that are not UTF-8 are read through the
  // legacy code page, so "Caf\xE9" becomes "Caf\xC3\xA9".
  if (IsUtf8Page(codePage)) return plat::LegacyToUtf8(utf8);
  const std::string charset = CodePageCharset(codePage);
  if (charset.empty()) {
    qCDebug(lcApi) << "no character set for code page" << codePage;
    return {};
  }
  // Characters the target set lacks become "?", as the euro sign does in code page 850.
  return plat::Utf8ToCharset(utf8, charset, "?").text;
}

// The code page's bytes to UTF-8; empty for an unknown code page.
std::string ToUtf8(std::string_view bytes, plat::UINT codePage) {
  if (bytes.empty()) return {};
  if (IsUtf8Page(codePage)) return plat::LegacyToUtf8(bytes);
  const std::string charset = CodePageCharset(codePage);
  if (charset.empty()) {
    qCDebug(lcApi) << "no character set for code page" << codePage;
    return {};
  }
  return plat::CharsetToUtf8(bytes, charset).text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trimmed(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return std::string(s.substr(begin, end - begin));
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  // The length test must come first: the sizes are unsigned, and a text shorter than the suffix
  // would make the offset wrap round.
  return s.size() >= suffix.size() && plat::EqualsAsciiNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Fills the buffer from the kernel's random source; false when it cannot.
bool SystemRandomBytes(unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  // getrandom may deliver less than asked for or be interrupted by a signal, so the loop goes on
  // from `got`. Any other error ends it and leads to the device, which fills the buffer again from
  // the start.
  while (got < size) {
    const ssize_t n = getrandom(buffer + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == size) return true;
  // Kernels without getrandom(2) still have the device.
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  got = 0;
  while (got < size) {
    const ssize_t n = read(fd, buffer + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return got == size;
}

// The system's bytes for small draws (an id takes 8) come from a block drawn at once: a system
// call per id cost a first synchronisation as much as writing the albums' tracks. Each byte is
// handed out once and wiped from the block; a forked child starts with an empty block, so parent
// and child never hand out the same bytes.
constexpr std::size_t kPoolBytes = 256;
struct RandomPool {
  unsigned char bytes[kPoolBytes];
  std::size_t left = 0;  // the block's last `left` bytes are unused
};
// One pool per thread, so draws need no lock.
thread_local RandomPool t_randomPool;

void EmptyRandomPool() {
  explicit_bzero(t_randomPool.bytes, sizeof t_randomPool.bytes);
  t_randomPool.left = 0;
}

bool PooledSystemRandomBytes(unsigned char* buffer, std::size_t size) {
  // Draws above 256 / 8 = 32 bytes go straight to the kernel, so a large request can't use up the
  // block. An id takes 8 bytes, and one block serves 32 ids.
  if (size > kPoolBytes / 8) return SystemRandomBytes(buffer, size);
  // The child of a fork runs the handler in the thread that forked, the only one it has.
  static const bool forkHandled = pthread_atfork(nullptr, nullptr, EmptyRandomPool) == 0;
  if (!forkHandled) return SystemRandomBytes(buffer, size);
  RandomPool& pool = t_randomPool;
  // A remainder too small for the draw is thrown away, not joined with new bytes. The pool is
  // emptied before the refill, so `left` stays 0 if the refill fails and a half-filled block is
  // never handed out.
  if (pool.left < size) {
    EmptyRandomPool();
    if (!SystemRandomBytes(pool.bytes, kPoolBytes)) return false;
    pool.left = kPoolBytes;
  }
  // The unused bytes sit at the end of the block: with 248 left, the next draw starts at offset 8.
  unsigned char* from = pool.bytes + (kPoolBytes - pool.left);
  std::memcpy(buffer, from, size);
  explicit_bzero(from, size);
  pool.left -= size;
  return true;
}

// Null selects the pooled system source. The pointer is atomic, so one thread can swap it while
// others draw.
std::atomic<RandomSource> g_randomSource{nullptr};

bool RandomBytes(unsigned char* buffer, std::size_t size) {
  const RandomSource source = g_randomSource.load();
  return source ? source(buffer, size) : PooledSystemRandomBytes(buffer, size);
}

}  // namespace

std::string CodePageCharset(plat::UINT codePage) {
  if (IsUtf8Page(codePage)) return kUtf8;
  std::string name;
  switch (codePage) {
    case CP_MACCP:
    case 10000: name = "MACINTOSH"; break;
    case CP_UTF7: name = "UTF-7"; break;
    case 1200: name = "UTF-16LE"; break;
    case 1201: name = "UTF-16BE"; break;
    case 12000: name = "UTF-32LE"; break;
    case 12001: name = "UTF-32BE"; break;
    case 20127: name = "ASCII"; break;
    case 20866: name = "KOI8-R"; break;
    case 21866: name = "KOI8-U"; break;
    case 20932:
    case 51932: name = "EUC-JP"; break;
    case 51949: name = "EUC-KR"; break;
    case 50220:
    case 50221:
    case 50222: name = "ISO-2022-JP"; break;
    case 54936: name = "GB18030"; break;
    default:
      if (codePage >= 28591 && codePage <= 28606)
        name = "ISO-8859-" + std::to_string(codePage - 28590);
      else
        name = "CP" + std::to_string(codePage);
  }
  // The name may have been put together from an arbitrary number, so it counts only if the
  // conversion library knows it. An empty result is how callers recognise an unknown code page.
  return plat::IsKnownCharset(name) ? name : std::string();
}

void WideToCodePage(std::string* out, const char16_t* text, plat::UINT codePage) {
  if (!out) return;
  // Cleared before anything can fail, so every early return leaves an empty result. `text` is read
  // after this and must not depend on the contents of `out`.
  out->clear();
  if (!text || !*text) return;
  *out = FromUtf8(plat::Utf16ToUtf8(text), codePage);
}

void Utf8ToCodePage(std::string* out, const char* utf8, plat::UINT codePage) {
  if (!out) return;
  out->clear();
  if (!utf8 || !*utf8) return;
  *out = FromUtf8(utf8, codePage);
}

char16_t* Utf8ToWideAlloc(const char* utf8) {
  if (!utf8 || !*utf8) return nullptr;
  // The temporary string lives until the end of the full expression, so the view into it stays
  // valid while AllocCopy copies.
  return AllocCopy<char16_t>(plat::Utf8ToUtf16(utf8));
}

char* WideToUtf8Alloc(const char16_t* text) {
  if (!text || !*text) return nullptr;
  return AllocCopy<char>(plat::Utf16ToUtf8(text));
}

char* CodePageToUtf8Alloc(const char* text, plat::UINT codePage) {
  if (!text || !*text) return nullptr;
  return AllocCopy<char>(ToUtf8(text, codePage));
}

char16_t* CodePageToWideAlloc(const char* text, plat::UINT codePage) {
  if (!text || !*text) return nullptr;
  const std::string utf8 = ToUtf8(text, codePage);
  if (utf8.empty()) return nullptr;
  return AllocCopy<char16_t>(plat::Utf8ToUtf16(utf8));
}

plat::BOOL IsValidUtf8(const char* text) {
  if (!text) return plat::TRUE;
  // The number of continuation bytes still owed. While it is above zero, only 0x80 to 0xBF may
  // follow; at zero, bytes that are no lead (ASCII, stray continuations, 0xFE, 0xFF) match no
  // branch and are passed over.
  int expected = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const unsigned char c = *p;
    if (expected > 0) {
      if (c < 0x80 || c > 0xBF) return plat::FALSE;
      --expected;
    } else if (c >= 0xC0 && c <= 0xDF) {
      expected = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      expected = 2;
    } else if (c >= 0xF0 && c <= 0xF7) {
      expected = 3;
    } else if (c >= 0xF8 && c <= 0xFB) {
      expected = 4;
    } else if (c >= 0xFC && c <= 0xFD) {
      expected = 5;
    }
  }
  return expected == 0 ? plat::TRUE : plat::FALSE;
}

void SplitArtistTitle(const char* text, std::string* artist, std::string* title) {
  // Both parts are built in locals and stored at the end, so `text` may point into one of the
  // output strings.
  std::string a;
  std::string t;
  const std::string_view s = text ? text : "";
  const std::size_t at = s.find(" / ");
  if (at == std::string_view::npos) {
    t = Trimmed(s);
  } else if (at + 3 < s.size()) {
    a = Trimmed(s.substr(0, at));
    t = Trimmed(s.substr(at + 3));
  } else {
    t = Trimmed(s.substr(0, at));
  }
  if (artist) *artist = std::move(a);
  if (title) *title = std::move(t);
}

void ToggleSortName(std::string* text) {
  if (!text) return;
  const std::string s = *text;
  // The article is tested before commas and blanks: "The Rolling Stones" becomes "Rolling Stones,
  // The", where the rule of the last blank would give "Stones, The Rolling".
  if (plat::StartsWithAsciiNoCase(s, "The ")) {
    *text = s.substr(4) + ", The";
  } else if (EndsWithNoCase(s, ", The")) {
    *text = "The " + s.substr(0, s.size() - 5);
  } else if (const std::size_t comma = s.find(','); comma != std::string::npos) {
    *text = Trimmed(std::string_view(s).substr(comma + 1)) + " " + s.substr(0, comma);
  } else if (const std::size_t blank = s.rfind(' '); blank != std::string::npos) {
    *text = Trimmed(std::string_view(s).substr(blank + 1)) + ", " + s.substr(0, blank);
  }
}

// Returns the source that was in place, so the caller can put it back afterwards; null means the
// system's own.
RandomSource SetRandomSource(RandomSource source) { return g_randomSource.exchange(source); }

// `out` must not be null. On success it holds 16 upper-case digits, on failure it is empty, so
// callers need to check for that before using the id.
std::string& MakeRandomHexId(std::string* out, std::uintptr_t /*provider*/) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  unsigned char bytes[8];
  out->clear();
  if (!RandomBytes(bytes, sizeof bytes)) {
    // A guessable id would collide with other users' albums on the service: none is better.
    qCWarning(lcApi) << "no random bytes for an id:" << std::strerror(errno);
    return *out;
  }
  out->reserve(16);
  for (unsigned char b : bytes) {
    // The high half comes first: 0xA7 gives 'A' from 0xA7 >> 4 = 10 and '7' from the low four
    // bits.
    out->push_back(kDigits[b >> 4]);
    out->push_back(kDigits[b & 0x0F]);
  }
  return *out;
}

}  // namespace vlmapi
