// Registers an in-process server library by calling its DllRegisterServer (filled in with the COM layer).
#include <cstdio>

int main() {
  std::fprintf(stderr, "regsvr: not built yet\n");
  return 2;
}
