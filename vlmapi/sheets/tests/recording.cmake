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
