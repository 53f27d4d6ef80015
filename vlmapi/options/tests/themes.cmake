# The themes page and the language page. Their choices headless; the pages in a test host's sheet
# (offscreen), with a German language library built here as a fixture so that a second language
# can be chosen and seen at the next start; pictures of both pages from Xvfb.
vlm_add_test(options_test LABELS sheets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/themes_prefs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/language_prefs_test.cpp
  LIBS vlmapi)

if(VLM_BUILD_TESTS)
  # A small language library made the way nls_en is: a few strings and its own version record. It
  # lands in a folder of its own so that no program of the build finds it beside its modules.
  include(${CMAKE_SOURCE_DIR}/platform/resources/resource_tables.cmake)
  add_library(nls_de_fixture SHARED)
  vlm_add_resource_tables(nls_de_fixture LANGUAGE de STRINGS ${CMAKE_CURRENT_LIST_DIR}/fixtures/nls_de_strings.txt)
  vlm_add_version_record(nls_de_fixture "Velmorin German language library (test fixture)")
  set_target_properties(nls_de_fixture PROPERTIES OUTPUT_NAME nls_de
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fixtures/nls_de)
endif()

find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(options_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/themes_prefs_page_test.cpp ${CMAKE_CURRENT_LIST_DIR}/language_prefs_page_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
if(TARGET options_ui_test)
  add_dependencies(options_ui_test nls_en nls_de_fixture tarvik_theme)
  target_compile_definitions(options_ui_test PRIVATE
    VLM_NLS_DE_FIXTURE="$<TARGET_FILE:nls_de_fixture>")
endif()

vlm_add_picture_program(themes_language_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/themes_language_shots.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/options/themes)
if(TARGET themes_language_shots)
  add_dependencies(themes_language_shots tarvik_theme nls_de_fixture)
  target_compile_definitions(themes_language_shots PRIVATE
    VLM_NLS_DE_FIXTURE="$<TARGET_FILE:nls_de_fixture>")
endif()
