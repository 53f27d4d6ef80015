# The disc general page: its rules headless (the place in a set, the shared title, the artist and
# composer menus from the language library); the page itself in real sheets over real catalogs,
# read back by another process; pictures of both layouts under Xvfb.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_general_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_general_page_test.cpp)
vlm_add_picture_program(disc_general_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_general_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/sheets/discgeneral)
if(TARGET disc_general_shots)
  target_include_directories(disc_general_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
  add_dependencies(disc_general_shots tarvik regsvr)
endif()
