// The tray CD player.
#include "player_app.h"

int main(int argc, char** argv) {
  player::CPlayerApp app;
  return app.Main(argc, argv);
}
