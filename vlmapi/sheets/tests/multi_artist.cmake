# The multiple-artist dialog: the shown and stored forms and the grid's cells without windows;
# the dialog shown, with completion from a provider of names and real key events.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/multi_artist_test.cpp)
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multi_artist_ui_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
add_dependencies(sheets_ui_test nls_en)

# Pictures of the dialog from a real X display (Xvfb), into shots/sheets/credits/ of the build
# folder.
vlm_add_picture_program(multi_artist_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/multi_artist_shots.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/sheets/credits)
target_include_directories(multi_artist_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
