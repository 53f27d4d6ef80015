/*
 * Turns spaced hex text into bytes and joins byte vectors, so that tests can spell out a prefix
 * and append a payload or an end marker.
 */
#pragma once
// Test data written out by hand as hex ("FF FE FF 03").
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace archivetest {

inline std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      out.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
      digits.clear();
    }
  }
  // A digit without a partner, as in "FF F", is refused rather than dropped.
  if (!digits.empty()) throw std::invalid_argument("odd hex digit count");
  return out;
}

inline std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace archivetest
