#pragma once
// A family of whole-file states, one per generation number, for the crash tests: each commit
// moves the file from one generation to the next, and a reader can tell whether a file holds
// exactly one generation.
#include "stg_test_util.h"

namespace stgtest {

// Changes the storage from any generation to generation g (without committing).
void WriteGeneration(plat::IStorage* root, uint32_t g);
// The generation the storage holds, or -1 (with the reason) when it is not exactly one.
int64_t ReadGeneration(plat::IStorage* root, std::string* why);

}  // namespace stgtest
