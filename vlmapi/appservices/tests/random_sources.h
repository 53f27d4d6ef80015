#pragma once
// Random sources that fail in the ways a real one can, put in place for one scope: none at all,
// one good draw and then none, and the same bytes every time.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "vlmapi/text_conversion.h"

namespace apitest {

inline bool NoRandomBytes(unsigned char*, std::size_t) { return false; }

inline std::atomic<int>& RandomDraws() {
  static std::atomic<int> draws{0};
  return draws;
}
// Bytes for the first draw after the scope began, none after it.
inline bool OneDrawThenNone(unsigned char* buffer, std::size_t size) {
  if (RandomDraws()++ > 0) return false;
  std::memset(buffer, 0x5C, size);
  return true;
}
inline bool SameBytesEveryTime(unsigned char* buffer, std::size_t size) {
  std::memset(buffer, 0xA7, size);
  return true;
}

class RandomSourceScope {
 public:
  explicit RandomSourceScope(vlmapi::RandomSource source) : previous_(vlmapi::SetRandomSource(source)) {
    RandomDraws() = 0;
  }
  ~RandomSourceScope() { vlmapi::SetRandomSource(previous_); }
  RandomSourceScope(const RandomSourceScope&) = delete;
  RandomSourceScope& operator=(const RandomSourceScope&) = delete;

 private:
  vlmapi::RandomSource previous_;
};

}  // namespace apitest
