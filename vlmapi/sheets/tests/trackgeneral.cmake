# The track general page: its rules headless; the page in a shown track sheet over real catalogs,
# driven with keys and clicks, read back by another process of the test program.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_general_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_general_page_test.cpp)
target_include_directories(sheets_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
