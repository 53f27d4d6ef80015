#pragma once
// Small helpers that several sheet tests share.
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmtest/ui_support.h"

namespace sheettest {

// Runs the steps one after another from the event loop, each once the previous one returned
// (a step may open a modal dialog that a later step closes); stops when *alive turns false.
inline void Steps(std::vector<std::function<void()>> steps, std::shared_ptr<bool> alive, size_t i = 0) {
  if (i >= steps.size()) return;
  vlmtest::Later([steps, alive, i] {
    if (!*alive) return;
    steps[i]();
    Steps(steps, alive, i + 1);
  });
}

// A field code as eight hexadecimal digits, and a field's value key "code:index".
inline std::string Hex(plat::DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}
inline std::string Key(plat::DWORD code, int index) { return Hex(code) + ":" + std::to_string(index); }

// The lines a dump program printed; with `valuesOnly`, what follows the '=' of each "key=value"
// line (lines without one are left out).
inline std::vector<std::string> DumpLines(const std::string& output, bool valuesOnly) {
  std::vector<std::string> lines;
  std::stringstream out(output);
  for (std::string line; std::getline(out, line);) {
    if (!valuesOnly) {
      lines.push_back(line);
    } else if (const auto at = line.find('='); at != std::string::npos) {
      lines.push_back(line.substr(at + 1));
    }
  }
  return lines;
}

}  // namespace sheettest
