// The tray CD player.
#include "player_app.h"
#include "popup_bar.h"

int main(int argc, char** argv) {
  // The popup menus open at absolute positions and grab the pointer: under Wayland the player
  // goes through XWayland. This must happen before the application object exists.
  player::PreferX11UnderWayland();
  player::CPlayerApp app;
  return app.Main(argc, argv);
}
