# The attached-folder page: its folder check, the folder profile and Apply's folder part headless;
# the page in shown disc sheets over real catalogs and real folders of audio files, read back by
# another process.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_check_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_page_test.cpp ${CMAKE_SOURCE_DIR}/vlmapi/medialib/tests/tag_fixtures.cpp)
target_include_directories(sheets_ui_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/medialib/tests)
