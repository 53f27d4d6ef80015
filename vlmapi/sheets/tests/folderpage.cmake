# The attached-folder page: its folder check, the folder profile and Apply's folder part headless;
# the page in shown disc sheets over real catalogs and real folders of audio files, read back by
# another process.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_check_test.cpp)
