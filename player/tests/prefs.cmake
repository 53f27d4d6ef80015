# The preferences: the three pages' models over a real catalog, the desktop's CD player role and
# start at log-in given and taken back, and the sheet opened from the player's command (with the
# scripted CDDB servers for the lookups after it, and the German fixture library as a second
# language in a folder of the test's own).
vlm_add_test(player_ui_test LABELS player ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_test.cpp
  LIBS player_fixture vlm_netserver Qt6::Test)
add_dependencies(player_ui_test tarvik regsvr nls_en nls_de_fixture)
target_compile_definitions(player_ui_test PRIVATE VLM_NLS_DE_FIXTURE="$<TARGET_FILE:nls_de_fixture>")

# Pictures of the sheet with each of its pages, the language page too, on a real X display, in
# <build>/shots/player/prefs, for a person to look at.
vlm_add_picture_program(player_prefs_shots
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_shots.cpp
  LIBS velmorin_core
  LABELS player ui shots
  FOLDER shots/player/prefs)
if(TARGET player_prefs_shots)
  set_target_properties(player_prefs_shots PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(player_prefs_shots nls_de_fixture tarvik regsvr)
  target_compile_definitions(player_prefs_shots PRIVATE VLM_NLS_DE_FIXTURE="$<TARGET_FILE:nls_de_fixture>")
endif()
