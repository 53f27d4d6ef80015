# The picture, new-album, music-file, synchronisation, numbering and backup pages: what they show
# and store headless; each page in a test host's sheet over a real catalog, driven as a user does.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(options_test LABELS sheets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging_media_database_values_test.cpp LIBS vlmapi)
vlm_add_test(options_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging_media_database_pages_test.cpp LIBS vlmapi vlm_testsupport_ui Qt6::Test)
target_include_directories(options_ui_test PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/appservices/tests)
add_dependencies(options_ui_test tarvik regsvr nls_en)

# Pictures of the pages, their refusals and the backup page's save dialog from a real X display
# (Xvfb), into shots/options/popts/ of the build folder, for a person to look at.
vlm_add_picture_program(imaging_media_database_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging_media_database_shots.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/options/popts)
if(TARGET imaging_media_database_shots)
  add_dependencies(imaging_media_database_shots tarvik regsvr)
  target_include_directories(imaging_media_database_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/sheets/tests)
endif()
