#include "player_env.h"

#include <chrono>
#include <cstdlib>

namespace player {

std::time_t PlayerEnv::Now() { return std::time(nullptr); }

std::uint64_t PlayerEnv::TickMs() {
  using namespace std::chrono;
  // One added, so the first reading is never 0 (0 is a marker in the no-disc countdown).
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) + 1;
}

void PlayerEnv::SeedRandom(unsigned seed) { std::srand(seed); }

int PlayerEnv::NextRandom() { return std::rand() & 0x7FFF; }

namespace {
PlayerEnv g_realEnv;
PlayerEnv* g_env = &g_realEnv;
}  // namespace

PlayerEnv& Env() { return *g_env; }
void SetPlayerEnv(PlayerEnv* env) { g_env = env ? env : &g_realEnv; }

}  // namespace player
