#pragma once
// What the player asks of the world apart from the drive and the catalog: the wall clock, a
// monotonic millisecond clock and a random source. The program uses the real ones; tests put in
// their own clock and a seeded source, so that time-dependent rules (resume age, no-disc exit,
// play periods) and shuffles are exact.
#include <cstdint>
#include <ctime>

namespace player {

class PlayerEnv {
 public:
  virtual ~PlayerEnv() = default;
  // Seconds since the epoch (time_t), as stored in records.
  virtual std::time_t Now();
  // Milliseconds of a 64-bit monotonic clock: never wraps, never 0 after start.
  virtual std::uint64_t TickMs();
  // The shuffle's generator: seeded from the tick clock before each shuffle, then one draw per
  // entry (0 .. 0x7FFF, as the C generator answers).
  virtual void SeedRandom(unsigned seed);
  virtual int NextRandom();
};

// The environment the player's parts use; never null. SetPlayerEnv(nullptr) restores the real one.
PlayerEnv& Env();
void SetPlayerEnv(PlayerEnv* env);

}  // namespace player
