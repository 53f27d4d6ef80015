# The tracks page: its track list (rows, labels, which albums may change their tracks).
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_list_test.cpp)
target_include_directories(sheets_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)

# The track list against real album records: loading, and the commit that moves every per-track
# field with its track, read back by another process.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_list_record_test.cpp)

# The tracks page in a shown sheet: cells, keys and clicks in the panel and grid, the toolbar.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/disc_tracks_page_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)

# Pictures of the tracks page from a real X display (Xvfb), into shots/sheets/tracks/.
vlm_add_picture_program(tracks_page_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracks_page_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/sheets/tracks)
if(TARGET tracks_page_shots)
  target_include_directories(tracks_page_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
  add_dependencies(tracks_page_shots tarvik regsvr)
endif()
