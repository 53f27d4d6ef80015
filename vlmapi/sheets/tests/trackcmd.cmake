# The track list's commands without widgets: text tools, paste, insert, delete, moves, sides and
# groups, sort-name choices, and the track menu and the name menus as the English library has them.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_list_commands_test.cpp
  LIBS vlmapi vlm_testsupport_ui)
target_include_directories(sheets_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
add_dependencies(sheets_test nls_en)

# The group-title dialog, driven by real key events.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/group_title_dlg_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
target_include_directories(sheets_ui_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
add_dependencies(sheets_ui_test nls_en)
# The track menu, the name menus and paste over a small page, driven by real mouse and key events.
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_list_menus_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)

# Pictures of the track menu, the name menus and the group-title dialog on a real X display
# (Xvfb), into shots/sheets/trackcmd/ of the build folder.
vlm_add_picture_program(track_list_command_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_list_command_shots.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/sheets/trackcmd)
if(TARGET track_list_command_shots)
  target_include_directories(track_list_command_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
endif()

# The commands on a twelve-track album of a real catalog, read back by another process.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_list_commands_record_test.cpp)
# The commands in a shown disc sheet over a real catalog (the fixture comes with the sheet's tests).
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_commands_sheet_test.cpp)
target_include_directories(sheets_ui_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
add_dependencies(sheets_ui_test tarvik regsvr)

# Pictures of the track menu in the real sheet's tracks page, into shots/sheets/trackcmd/.
vlm_add_picture_program(track_menu_sheet_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_menu_sheet_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp LIBS vlmapi LABELS sheets ui shots FOLDER shots/sheets/trackcmd)
if(TARGET track_menu_sheet_shots)
  target_include_directories(track_menu_sheet_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi
    ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
  add_dependencies(track_menu_sheet_shots tarvik regsvr)
endif()
