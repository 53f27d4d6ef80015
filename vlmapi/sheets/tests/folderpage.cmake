# The attached-folder page: its folder check, the folder profile and Apply's folder part headless;
# the page in shown disc sheets over real catalogs and real folders of audio files, read back by
# another process.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_check_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_page_test.cpp ${CMAKE_SOURCE_DIR}/vlmapi/medialib/tests/tag_fixtures.cpp)
target_include_directories(sheets_ui_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/medialib/tests)

# Pictures of the page from a real X display (Xvfb), into shots/sheets/folder/ of the build folder,
# for a person to look at.
vlm_add_picture_program(folder_page_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_page_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/sheets/folder)
if(TARGET folder_page_shots)
  target_include_directories(folder_page_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
  add_dependencies(folder_page_shots tarvik regsvr)
endif()
