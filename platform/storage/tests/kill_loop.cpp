/*
 * Kills a child process again and again while it commits one generation after another to the same
 * file, and checks after each kill that the file holds one whole generation. The child announces
 * each commit on its output once it has returned, and the parent uses the last announcement as the
 * lowest generation the file may hold. Each new child goes on from what the last one left.
 */
#include "kill_loop.h"

#include <csignal>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "generations.h"
#include "vlmtest/child_process.h"

using namespace plat;

namespace stgtest {

namespace {

int64_t LastCommitted(const std::string& output) {
  int64_t last = -1;
  std::istringstream in(output);
  std::string word;
  int64_t g;
  while (in >> word) {
    // If the output stops before the number, the read fails and the previous value stands; -1
    // means nothing was announced.
    if (word == "committed" && (in >> g)) last = g;
  }
  return last;
}

}  // namespace

VLMTEST_CHILD_ROLE(storage_commit_loop) {
  Storage root;
  if (FAILED(StgOpenStorage(args.at(0), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.ReleaseAndGetAddressOf()))) return 2;
  std::string why;
  int64_t g = ReadGeneration(root.Get(), &why);
  if (g < 0) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    WriteGeneration(root.Get(), uint32_t(++g));
    if (FAILED(root->Commit(STGC_DEFAULT))) return 4;
    std::printf("committed %lld\n", static_cast<long long>(g));
    // SIGKILL discards buffered output, so without the flush a finished commit could go
    // unannounced.
    std::fflush(stdout);
  }
}

void RunKillLoop(const std::filesystem::path& file, int kills, unsigned seed) {
  {
    Storage root;
    ASSERT_EQ(StgCreateDocfile(file.string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, root.ReleaseAndGetAddressOf()), S_OK);
    // No commit here: generation 0 is saved when root is released at the end of the block.
    WriteGeneration(root.Get(), 0);
  }
  std::mt19937 rng(seed);
  int64_t previous = 0;
  for (int k = 0; k < kills; ++k) {
    auto child = vlmtest::ChildProcess::SpawnRole("storage_commit_loop", {file.string()});
    ASSERT_TRUE(child.WaitForLine("ready")) << child.output();
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
    child.Kill(SIGKILL);
    ASSERT_EQ(child.Wait(), 128 + SIGKILL) << "the child ended by itself:\n" << child.output();
    Storage root;
    const HRESULT hr = StgOpenStorage(file.string(), STGM_READ | STGM_SHARE_EXCLUSIVE, root.ReleaseAndGetAddressOf());
    ASSERT_EQ(hr, S_OK) << "kill " << k << ": " << Hex(hr);
    std::string why;
    const int64_t g = ReadGeneration(root.Get(), &why);
    ASSERT_GE(g, 0) << "kill " << k << " left a mixed state: " << why;
    // The file may be ahead, since a kill can fall between the commit and its announcement: after
    // "committed 7" it may hold 8, but not 6.
    ASSERT_GE(g, LastCommitted(child.output())) << "kill " << k << " lost a completed commit";
    ASSERT_GE(g, previous) << "kill " << k;
    previous = g;
  }
  EXPECT_GT(previous, 0) << "the children never committed";
}

}  // namespace stgtest
