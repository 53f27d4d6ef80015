# The track general page: its rules headless; the page in a shown track sheet over real catalogs,
# driven with keys and clicks, read back by another process of the test program.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_general_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_general_page_test.cpp)
target_include_directories(sheets_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)

# Pictures of the page from a real X display (Xvfb), into shots/sheets/trackgeneral/ of the build
# folder, for a person to look at.
vlm_add_picture_program(track_general_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_general_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/sheets/trackgeneral)
target_include_directories(track_general_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
add_dependencies(track_general_shots tarvik regsvr)
