// A sanitized program with a fault, for the test of tools/run-whole: the child that a test program
// runs and watches, whose sanitizer's report must still fail the run. It reads freed memory, or
// with RUN_WHOLE_CHILD_FAULT=overflow it overflows a signed integer (undefined behaviour).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  const char* fault = std::getenv("RUN_WHOLE_CHILD_FAULT");
  if (fault && std::strcmp(fault, "overflow") == 0) {
    volatile int big = INT_MAX;  // out of the compiler's sight: the sum is for the sanitizer to find
    const int sum = big + 1;
    std::printf("%d\n", sum);
    return 0;
  }
  char* bytes = new char[16]();
  char* volatile kept = bytes;  // out of the compiler's sight: the read below is for the sanitizer to find
  delete[] bytes;
  std::printf("%d\n", kept[3]);
  return 0;
}
