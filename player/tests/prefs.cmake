# The preferences: the three pages' models over a real catalog, the desktop's CD player role and
# start at log-in given and taken back, and the sheet opened from the player's command.
vlm_add_test(player_ui_test LABELS player ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_test.cpp
  LIBS player_fixture Qt6::Test)
add_dependencies(player_ui_test tarvik regsvr nls_en)

# Pictures of the sheet with each of the player's pages on a real X display, in
# <build>/shots/player/prefs, for a person to look at.
vlm_add_picture_program(player_prefs_shots
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_shots.cpp
  LIBS velmorin_core
  LABELS player ui shots
  FOLDER shots/player/prefs)
if(TARGET player_prefs_shots)
  set_target_properties(player_prefs_shots PROPERTIES ENABLE_EXPORTS ON)
endif()
