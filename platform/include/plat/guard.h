#pragma once
// The one way an export, a thread body or an event handler keeps exceptions inside: run the body
// and turn what it throws into the result the contract names. Exceptions are fine inside a module;
// none may cross one of these boundaries.
#include <new>
#include <utility>

namespace plat {

// Runs body (which returns R); an allocation failure answers outOfMemory and any other exception
// answers otherwise.
template <class R, class F>
R Guarded(R outOfMemory, R otherwise, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  } catch (...) {
    return otherwise;
  }
}

// Runs body (which returns R); an allocation failure answers outOfMemory. Other exceptions pass:
// use this only where the body's own exceptions are part of its contract (an archive error that
// the caller turns into its code, say).
template <class R, class F>
R GuardedAlloc(R outOfMemory, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
}

}  // namespace plat
