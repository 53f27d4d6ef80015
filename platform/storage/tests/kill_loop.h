#pragma once
#include <filesystem>

namespace stgtest {

// Starts a child that writes and commits generations in a loop, kills it with SIGKILL after a
// random moment, and checks that the file opens holding exactly one generation, no older than
// the last one the child reported committed; `kills` times. Reports failures through gtest.
void RunKillLoop(const std::filesystem::path& file, int kills, unsigned seed);

}  // namespace stgtest
