# The cover page of the disc sheet and the band picture page of the folder sheet: the booklet and
# folder rules headless; both pages in shown sheets over real catalogs, with the folder sheet's
# statistics host and country box.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/cover_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cover_page_test.cpp ${CMAKE_CURRENT_LIST_DIR}/band_picture_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)

# Pictures of the cover page from a real X display (Xvfb), into shots/sheets/cover/ of the build
# folder, for a person to look at.
vlm_add_picture_program(cover_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/cover_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/sheets/cover)
if(TARGET cover_shots)
  target_include_directories(cover_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
  add_dependencies(cover_shots tarvik regsvr)
endif()
