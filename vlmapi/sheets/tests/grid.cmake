# The editable grid: its rules without windows, and the grid in a shown dialog and a shown sheet,
# driven by real key and mouse events, with the English language library's menus.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_list_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/grid_list_ui_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
add_dependencies(sheets_ui_test nls_en)
# The same key contract, drop-down and focus tests on a real X display, where activation and the
# drop-down's window are the X server's.
vlm_add_xvfb_test(grid_list_xvfb COMMAND $<TARGET_FILE:sheets_ui_test> --gtest_filter=GridTest.* LABELS sheets ui)

# Pictures of the grid with an open cell and its drop-down on a real X display (Xvfb), into
# shots/sheets/ of the build folder.
vlm_add_picture_program(grid_list_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_list_shots.cpp
  LIBS vlmapi LABELS sheets ui FOLDER shots/sheets)
