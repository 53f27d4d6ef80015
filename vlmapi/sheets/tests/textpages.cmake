# The comments and lyrics pages: how their long texts are shown and stored, headless; the pages in
# a shown sheet over real catalogs, driven with keys and clicks and read back by another process.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/long_text_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_pages_test.cpp)

# Pictures of the pages from a real X display (Xvfb), into shots/sheets/textpages/ of the build
# folder, for a person to look at.
vlm_add_picture_program(text_pages_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_pages_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_sheet_fixture.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/sheets/textpages)
if(TARGET text_pages_shots)
  target_include_directories(text_pages_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
  add_dependencies(text_pages_shots tarvik regsvr)
endif()
