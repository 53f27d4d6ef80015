# The credit lists and the credits pages: the rules of a credit's tracks without windows; the
# pages in a shown sheet over real catalogs, driven by real key and mouse events.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/credit_rules_test.cpp)
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/credits_page_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)

# Pictures of the credits pages from a real X display (Xvfb), into shots/sheets/credits/ of the
# build folder.
vlm_add_picture_program(credits_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/credits_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/sheets/credits)
if(TARGET credits_shots)
  target_include_directories(credits_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
  add_dependencies(credits_shots tarvik regsvr)
endif()
