// The run-length chain against a plain vector as model: random appends (mostly continuing the
// last run), removals and replacements, with every element, the order of a walk and the runs'
// own bookkeeping compared after each step.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../sector_chain.h"

using plat::DWORD;
using plat::stg::SectorChain;

namespace {

void ExpectSame(const SectorChain& c, const std::vector<DWORD>& model, int step) {
  ASSERT_EQ(c.size(), model.size()) << "step " << step;
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(c[i], model[i]) << "step " << step << " position " << i;
  std::vector<DWORD> walked;
  c.ForEach([&](DWORD s) { walked.push_back(s); });
  ASSERT_EQ(walked, model) << "step " << step;
  // Runs tile the positions in order, none empty, and no two neighbours could be one run.
  size_t next = 0;
  for (size_t k = 0; k < c.runs().size(); ++k) {
    const SectorChain::Run& r = c.runs()[k];
    ASSERT_EQ(r.index, next) << "step " << step << " run " << k;
    ASSERT_GT(r.count, 0u) << "step " << step << " run " << k;
    if (k > 0) {
      const SectorChain::Run& p = c.runs()[k - 1];
      ASSERT_NE(uint64_t(p.first) + p.count, uint64_t(r.first)) << "step " << step << ": runs " << k - 1 << " and " << k << " not joined";
    }
    next += r.count;
  }
  ASSERT_EQ(next, model.size()) << "step " << step;
  if (!model.empty()) {
    EXPECT_EQ(c.front(), model.front());
    EXPECT_EQ(c.back(), model.back());
  }
}

TEST(SectorChain, MatchesAVectorThroughAppendsRemovalsAndReplacements) {
  std::mt19937 rng(4711);
  SectorChain c;
  std::vector<DWORD> model;
  for (int step = 0; step < 4000; ++step) {
    const unsigned op = rng() % 10;
    if (op < 5 || model.empty()) {
      // Continue the last run most of the time, as a stream written in one go does.
      const DWORD s = !model.empty() && rng() % 4 != 0 ? model.back() + 1 : DWORD(rng() % 5000);
      c.push_back(s);
      model.push_back(s);
    } else if (op < 6) {
      c.pop_back();
      model.pop_back();
    } else {
      // Replace with a number that joins a neighbour, keeps the old one, or is anywhere.
      const size_t i = rng() % model.size();
      DWORD s = DWORD(rng() % 5000);
      const unsigned how = rng() % 4;
      if (how == 0 && i > 0) s = model[i - 1] + 1;
      if (how == 1 && i + 1 < model.size()) s = model[i + 1] - 1;
      if (how == 2) s = model[i];
      c.Set(i, s);
      model[i] = s;
    }
    ExpectSame(c, model, step);
    if (HasFatalFailure()) return;
  }
  c.clear();
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(c.runs().empty());
}

TEST(SectorChain, ReplacingEachSectorInTurnEndsAsTwoRuns) {
  // Moving a committed chain to fresh sectors one by one: the moved part stays one run.
  SectorChain c;
  for (DWORD s = 100; s < 200; ++s) c.push_back(s);
  for (size_t i = 0; i < 60; ++i) c.Set(i, DWORD(1000 + i));
  ASSERT_EQ(c.runs().size(), 2u);
  EXPECT_EQ(c.runs()[0].first, 1000u);
  EXPECT_EQ(c.runs()[0].count, 60u);
  EXPECT_EQ(c.runs()[1].first, 160u);
  EXPECT_EQ(c.runs()[1].count, 40u);
}

}  // namespace
