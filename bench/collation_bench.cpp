// The catalog collation on 50,000 shelf names (artists with articles, quoted titles, numbered
// volumes, non-ASCII names): sorting with CompareA (UTF-8) and CompareW (UTF-16) against a
// plain case-insensitive byte sort (strcasecmp) of the same names, and sort initials. The ratio
// shelf sort / plain sort is the price of the shelf rules.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/collation.h"
#include "plat/com/oleauto.h"
#include "plat/text/text.h"

namespace {

constexpr int kNames = 50000;

// Built on the first call and kept for the whole run, so that each benchmark works on the same
// names in the same order. The vector does not change afterwards, so pointers taken with c_str()
// stay valid.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    // Three empty prefixes of eight leave about 3/8 of the names without one. The 8 in the draw
    // below must equal the number of entries here.
    const char* articles[] = {"", "", "", "The ", "A ", "An ", "\"", "the "};
    const char* stems[] = {"Beatles", "Rolling Stones", "Kings of Leon", "Sigur R\xC3\xB3s", "Bj\xC3\xB6rk",
                           "Motorhead", "Ensemble", "Orchestra", "Quartet", "\xC3\x89lan Vital", "Trio",
                           "Chorus", "Volume", "Disc", "Track", "Symphony No.", "Opus", "Greatest Hits"};
    // A fixed seed: the C++ standard sets the sequence of mt19937, so the names are the same in
    // each run.
    std::mt19937 rng(20240611);
    std::vector<std::string> out;
    out.reserve(kNames);
    for (int i = 0; i < kNames; ++i) {
      std::string name = articles[rng() % 8];
      name += stems[rng() % (sizeof stems / sizeof *stems)];
      // The number is drawn only when the first draw hits, so a change here shifts the draws for
      // the names that follow.
      if (rng() % 3 == 0) name.append(" ").append(std::to_string(rng() % 200));
      if (rng() % 5 == 0) name.append(" Part ").append(std::to_string(rng() % 12));
      out.push_back(std::move(name));
    }
    return out;
  }();
  return names;
}

const std::vector<std::u16string>& WideNames() {
  static const std::vector<std::u16string> wide = [] {
    std::vector<std::u16string> out;
    for (const std::string& n : Names()) out.push_back(plat::Utf8ToUtf16(n));
    return out;
  }();
  return wide;
}

void BM_SortCompareA(benchmark::State& state) {
  const auto words = tarvik::IgnoredWordSet::BuiltIn();
  for (auto _ : state) {
    // Filled again in each round, because the sort leaves it in order. Only pointers move, and the
    // three sort benchmarks all pay for this refill inside the measured time.
    std::vector<const char*> v;
    for (const std::string& n : Names()) v.push_back(n.c_str());
    // A result of 0 must give false: std::sort needs a strict order, and the list repeats names.
    std::sort(v.begin(), v.end(), [&](const char* a, const char* b) {
      return tarvik::collation::CompareA(a, b, 0, words.get()) < 0;
    });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortCompareA)->Unit(benchmark::kMillisecond);

void BM_SortCompareW(benchmark::State& state) {
  const auto words = tarvik::IgnoredWordSet::BuiltIn();
  for (auto _ : state) {
    std::vector<const char16_t*> v;
    for (const std::u16string& n : WideNames()) v.push_back(n.c_str());
    std::sort(v.begin(), v.end(), [&](const char16_t* a, const char16_t* b) {
      return tarvik::collation::CompareW(a, b, 0, words.get()) < 0;
    });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortCompareW)->Unit(benchmark::kMillisecond);

// The reference: the same sort without shelf rules.
void BM_SortStrcasecmp(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<const char*> v;
    for (const std::string& n : Names()) v.push_back(n.c_str());
    // strcasecmp goes by single bytes from the start of the name, so "The Beatles" sorts under T
    // here.
    std::sort(v.begin(), v.end(), [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortStrcasecmp)->Unit(benchmark::kMillisecond);

void BM_SortInitials(benchmark::State& state) {
  const auto words = tarvik::IgnoredWordSet::BuiltIn();
  std::vector<plat::BSTR> texts;
  for (const std::u16string& n : WideNames())
    texts.push_back(plat::SysAllocStringLen(n.c_str(), static_cast<plat::UINT>(n.size())));
  for (auto _ : state) {
    unsigned sum = 0;
    for (plat::BSTR t : texts) {
      // The VARIANT only borrows the string. It is not cleared, since texts still owns the BSTR
      // and frees it after the loop.
      plat::VARIANT v;
      v.vt = plat::VT_BSTR;
      v.bstrVal = t;
      sum += tarvik::collation::GetSortInitial(&v, words.get());
    }
    benchmark::DoNotOptimize(sum);
  }
  for (plat::BSTR t : texts) plat::SysFreeString(t);
}
BENCHMARK(BM_SortInitials)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
