# The folder sheet (an artist's record): its rules headless; the sheet and its pages over real
# catalogs, driven with keys and clicks, read back by another process of the test program.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_sheet_rules_test.cpp)
# A failing device (vlmtest/write_fault.h) reaches the engine's writes through the exports.
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_sheet_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/write_fault.cpp)
if(TARGET sheets_ui_test)
  set_target_properties(sheets_ui_test PROPERTIES ENABLE_EXPORTS ON)
endif()

# Pictures of every page and the link dialog from a real X display (Xvfb), into
# shots/sheets/folder/ of the build folder, for a person to look at.
vlm_add_picture_program(folder_sheet_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_sheet_shots.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/sheets/folder)
if(TARGET folder_sheet_shots)
  target_include_directories(folder_sheet_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
  add_dependencies(folder_sheet_shots tarvik regsvr)
endif()
