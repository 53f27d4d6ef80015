# The folder sheet (an artist's record): its rules headless; the sheet and its pages over real
# catalogs, driven with keys and clicks, read back by another process of the test program.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_sheet_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_sheet_test.cpp)
