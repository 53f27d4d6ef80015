# The CDDB and internet page and its advanced dialog: the checks, rules and stored keys without a
# window (with what the player's drivers read back from a real catalog), then the page in a test
# host's sheet and the dialog, offscreen, with the English texts.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(options_test LABELS sheets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/internet_settings_test.cpp LIBS vlmapi vlm_testsupport_ui)
vlm_add_test(options_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/internet_prefs_page_test.cpp LIBS vlmapi vlm_testsupport_ui Qt6::Test)
foreach(program options_test options_ui_test)
  if(TARGET ${program})
    target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
    add_dependencies(${program} nls_en tarvik regsvr)
  endif()
endforeach()

