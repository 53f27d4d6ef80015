# The recording and volumes pages: their rules without windows (the volumes' rows read from real
# catalog records); the pages in a shown sheet over real catalogs, driven with keys and clicks and
# read back by another process of the test program.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_test LABELS sheets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/volumes_rules_test.cpp)
target_include_directories(sheets_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_page_test.cpp ${CMAKE_CURRENT_LIST_DIR}/volumes_page_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)

# Pictures of both pages from a real X display (Xvfb), into shots/sheets/recording/ of the build
# folder, for a person to look at.
vlm_add_picture_program(recording_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/sheets/recording)
if(TARGET recording_shots)
  target_include_directories(recording_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
  add_dependencies(recording_shots tarvik regsvr)
endif()
