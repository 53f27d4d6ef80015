# What OK of the disc sheet writes with its real pages: another process's fields stand, an
# untouched page writes nothing.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_commit_test.cpp)
# Every sheet opened and left alone, ended with OK, Cancel or Escape: the catalog and the settings
# file stay as they were.
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/untouched_sheets_test.cpp)
