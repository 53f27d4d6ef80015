/*
 * Shows tests a catalog file through a separate Python script, so the engine's output is not
 * judged by its own reader. DumpCatalog collects the script's output and splits it at white space
 * into kind, path and, for streams, hex digits, with a dash for an empty stream. A failing script
 * fails the test, but whatever was read is still returned.
 */
#include "catalog_dump.h"

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "vlmtest/temp_env.h"

namespace enginetest {

namespace {
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}
}  // namespace

std::map<std::string, std::string> DumpCatalog(const std::filesystem::path& file) {
  const auto script = vlmtest::SourceDir() / "tarvik/engine/tests/catalog_dump.py";
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'";
  std::map<std::string, std::string> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << "olefile could not read " << file;
  std::istringstream lines(text);
  std::string kind, path, hex;
  while (lines >> kind >> path) {
    if (kind == "storage") {
      out[path] = "<storage>";
    } else {
      lines >> hex;
      out[path] = hex == "-" ? std::string() : FromHex(hex);
    }
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  // Unsigned on purpose: a negative char would widen to ffffff84 instead of 84.
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

}  // namespace enginetest
