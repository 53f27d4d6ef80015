# The disc property sheet: its caption, buttons and marks headless; the sheet itself over real
# catalogs with fixture pages (page set, navigation, commit on OK, tab marks, dragging, lookup
# values).
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_model_test.cpp ${CMAKE_CURRENT_LIST_DIR}/disc_prop_sheet_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
target_include_directories(sheets_ui_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
add_dependencies(sheets_ui_test tarvik regsvr nls_en)

# Pictures of the sheet from a real X display (Xvfb), into shots/sheets/ of the build folder, for
# a person to look at; skipped (exit 77) where xvfb-run is missing.
vlm_add_picture_program(disc_sheet_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi LABELS sheets ui FOLDER shots/sheets)
target_include_directories(disc_sheet_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
add_dependencies(disc_sheet_shots tarvik regsvr)
