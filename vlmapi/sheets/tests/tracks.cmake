# The tracks page: its track list (rows, labels, which albums may change their tracks).
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_list_test.cpp)
target_include_directories(sheets_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)

# The track list against real album records: loading, and the commit that moves every per-track
# field with its track, read back by another process.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_list_record_test.cpp)
