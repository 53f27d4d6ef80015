// The long crash loop (label stress).
#include "kill_loop.h"
#include "vlmtest/temp_env.h"

namespace {

class StorageStress : public vlmtest::IsolatedTest {};

TEST_F(StorageStress, FiveHundredKillsLeaveOneCommittedStateEachTime) {
  stgtest::RunKillLoop(env_.path("loop.cfb"), 500, 777);
}

}  // namespace
