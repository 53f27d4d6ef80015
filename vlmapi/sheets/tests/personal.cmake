# The personal page: its rules headless; the page in shown disc sheets over real catalogs, driven
# with keys and clicks, read back by another process of the test program.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/personal_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/personal_page_test.cpp)
