# The personal page: its rules headless; the page in shown disc sheets over real catalogs, driven
# with keys and clicks, read back by another process of the test program.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/personal_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/personal_page_test.cpp)

# Pictures of the page from a real X display (Xvfb), into shots/sheets/personal/ of the build
# folder, for a person to look at.
vlm_add_picture_program(personal_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/personal_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/sheets/personal)
if(TARGET personal_shots)
  target_include_directories(personal_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
  add_dependencies(personal_shots tarvik regsvr)
endif()
