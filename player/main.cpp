// The tray CD player.
#include <cstdio>

#include "player_app.h"

int main(int argc, char** argv) {
  // Qt's platform is chosen before the application object exists: headless without a display,
  // XWayland under Wayland (the popup menus open at absolute positions and grab the pointer).
  if (player::ChooseQtPlatform()) {
    std::fprintf(stderr, "velmorin: no display (DISPLAY and WAYLAND_DISPLAY are not set): the player runs "
                         "headless, without windows, and reports on this terminal\n");
  }
  player::CPlayerApp app;
  return app.Main(argc, argv);
}
