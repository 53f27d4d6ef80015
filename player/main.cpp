// The tray player is not built yet; this program says so instead of pretending.
#include <cstdio>

int main() {
  std::fprintf(stderr, "velmorin: the CD player is not built yet.\n");
  return 2;
}
