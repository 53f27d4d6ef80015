// Parsing xmcd records: a generated corpus of realistic records (8 to 24 tracks, notes, a few long
// ones with tens of KB of notes), parsed one record per iteration, in the same run as the parser a
// programmer would write first (std::getline over a stringstream into a std::map, with the same
// comment, continuation and "." rules).
//   Parse            ParseXmcdRecord alone
//   ParseAndMap      ParseXmcdRecord and ApplyXmcdToRecord (what a lookup does per disc)
//   GetlineBaseline  the stringstream parser
// Compare bytes_per_second (goal for Parse: at least 50 MB/s) and items_per_second (records).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vlmapi/xmcd.h"

namespace {

const std::vector<std::string>& Corpus() {
  static const std::vector<std::string> corpus = [] {
    std::mt19937 random(20261214);
    std::vector<std::string> records;
    const char* words[] = {"love", "night", "blue", "river", "stone", "fire", "city", "dream", "light", "road"};
    auto phrase = [&](int n) {
      std::string text;
      for (int i = 0; i < n; ++i) text += std::string(i ? " " : "") + words[random() % 10];
      return text;
    };
    for (int r = 0; r < 2000; ++r) {
      const int tracks = 8 + static_cast<int>(random() % 17);
      std::string t = "# xmcd\n#\n# Track frame offsets:\n";
      for (int i = 0; i < tracks; ++i) t += "#\t" + std::to_string(150 + i * 18000) + "\n";
      t += "#\n# Disc length: 3200 seconds\n#\n# Revision: " + std::to_string(random() % 9) + "\n# Submitted via: bench 1.0\n#\n";
      t += "DISCID=7a0b9c0d\nDTITLE=" + phrase(2) + " / " + phrase(3) + (r % 7 == 0 ? ", CD 2" : "") + "\n";
      t += "DYEAR=" + std::to_string(1960 + r % 60) + "\nDGENRE=Rock\n";
      for (int i = 0; i < tracks; ++i) {
        t += "TTITLE" + std::to_string(i) + "=" + (r % 5 == 0 ? phrase(2) + " / " : "") + phrase(1 + random() % 5) + "\n";
      }
      std::string notes = phrase(20);
      if (r % 50 == 0) {
        for (int k = 0; k < 300; ++k) notes += "\\n" + phrase(12);  // a long liner-notes record
      }
      for (std::size_t at = 0; at < notes.size(); at += 256) t += "EXTD=" + notes.substr(at, 256) + "\n";
      for (int i = 0; i < tracks; ++i) t += "EXTT" + std::to_string(i) + "=" + (i % 3 == 0 ? phrase(4) : "") + "\n";
      t += "PLAYORDER=\n.\n";
      records.push_back(std::move(t));
    }
    return records;
  }();
  return corpus;
}

void Account(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void Parse(benchmark::State& state) {
  const auto& corpus = Corpus();
  std::size_t i = 0;
  std::int64_t bytes = 0;
  vlmapi::XmcdRecord record;
  for (auto _ : state) {
    const std::string& text = corpus[i++ % corpus.size()];
    benchmark::DoNotOptimize(vlmapi::ParseXmcdRecord(text.c_str(), &record));
    bytes += static_cast<std::int64_t>(text.size());
  }
  Account(state, bytes);
}

void ParseAndMap(benchmark::State& state) {
  const auto& corpus = Corpus();
  std::size_t i = 0;
  std::int64_t bytes = 0;
  vlmapi::XmcdRecord record;
  for (auto _ : state) {
    const std::string& text = corpus[i++ % corpus.size()];
    vlmapi::ParseXmcdRecord(text.c_str(), &record);
    vlmapi::FieldValueList list;
    vlmapi::ApplyXmcdToRecord(&list, record, "rock", 99);
    benchmark::DoNotOptimize(list.count);
    vlmapi::FreeFieldValueList(&list);
    bytes += static_cast<std::int64_t>(text.size());
  }
  Account(state, bytes);
}

bool GetlineParse(const std::string& text, std::map<std::string, std::string>* keys) {
  keys->clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '.') return true;
    if (line.empty() || line[0] == '#' || line[0] == ' ') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    if (eq + 1 < line.size()) (*keys)[line.substr(0, eq)] += line.substr(eq + 1);
  }
  return false;
}

void GetlineBaseline(benchmark::State& state) {
  const auto& corpus = Corpus();
  std::size_t i = 0;
  std::int64_t bytes = 0;
  std::map<std::string, std::string> keys;
  for (auto _ : state) {
    const std::string& text = corpus[i++ % corpus.size()];
    benchmark::DoNotOptimize(GetlineParse(text, &keys));
    bytes += static_cast<std::int64_t>(text.size());
  }
  Account(state, bytes);
}

BENCHMARK(Parse);
BENCHMARK(ParseAndMap);
BENCHMARK(GetlineBaseline);

}  // namespace

BENCHMARK_MAIN();
