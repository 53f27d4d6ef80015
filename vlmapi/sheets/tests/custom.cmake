# The custom fields pages and their layout dialog: the rules headless; the dialog and the pages in
# real sheets over real catalogs, driven with keys and clicks, read back by another process.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_page_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_pages_dlg_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_page_test.cpp)
