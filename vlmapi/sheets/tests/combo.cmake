# The flat and lookup combo boxes: the completion rules, the flat look and the abort callback
# without windows; the combo boxes as widgets with real key, mouse and wheel events, filled from
# real catalogs.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_test LABELS sheets SOURCES lookup_text_test.cpp flat_combo_look_test.cpp
  enum_abort_callback_test.cpp LIBS vlmapi vlm_testsupport_ui)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES flat_combo_box_test.cpp lookup_combo_box_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
target_include_directories(sheets_ui_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
add_dependencies(sheets_ui_test tarvik regsvr nls_en)

# Pictures of the combo boxes as the screen shows them, into shots/sheets/ of the build folder.
vlm_add_picture_program(combo_shots SOURCES combo_shots.cpp LIBS vlmapi Qt6::Test LABELS sheets ui FOLDER shots/sheets)
target_include_directories(combo_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
add_dependencies(combo_shots tarvik regsvr)
