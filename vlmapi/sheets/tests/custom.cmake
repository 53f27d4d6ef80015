# The custom fields pages and their layout dialog: the rules headless; the dialog and the pages in
# real sheets over real catalogs, driven with keys and clicks, read back by another process.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_page_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_pages_dlg_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_page_test.cpp)

# Pictures of the pages and the dialog from a real X display (Xvfb), into
# shots/sheets/custom/ of the build folder, for a person to look at.
vlm_add_picture_program(custom_page_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_page_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/sheets/custom)
if(TARGET custom_page_shots)
  target_include_directories(custom_page_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
  add_dependencies(custom_page_shots tarvik regsvr)
endif()
