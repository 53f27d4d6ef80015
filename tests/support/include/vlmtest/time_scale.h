#pragma once
// Time limits in tests that must hold while the code under test does its work: a sanitized build
// runs several times slower, so a limit that only bounds a stalled peer grows with it. Limits that
// a test expects to expire are scaled too, so both sides keep their order.

namespace vlmtest {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kTimeScale = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kTimeScale = 3;
#else
inline constexpr int kTimeScale = 1;
#endif

constexpr int ScaledMs(int milliseconds) { return milliseconds * kTimeScale; }

}  // namespace vlmtest
