// A sanitized program with a use-after-free, for the test of tools/run-whole: the child that a
// test program runs and watches, whose sanitizer's report must still fail the run.
#include <cstdio>

int main() {
  char* bytes = new char[16]();
  char* volatile kept = bytes;  // out of the compiler's sight: the read below is for the sanitizer to find
  delete[] bytes;
  std::printf("%d\n", kept[3]);
  return 0;
}
