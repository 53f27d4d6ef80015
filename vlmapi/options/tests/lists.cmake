# The lookup-lists page: its model over a real catalog without a window, then the page in a test
# host's sheet, offscreen, with the English texts.
vlm_add_test(options_test LABELS sheets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lists_prefs_model_test.cpp LIBS vlmapi vlm_testsupport_ui)
vlm_add_test(options_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lists_prefs_page_test.cpp LIBS vlmapi vlm_testsupport_ui)
foreach(program options_test options_ui_test)
  if(TARGET ${program})
    target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
    add_dependencies(${program} nls_en tarvik regsvr)
  endif()
endforeach()
