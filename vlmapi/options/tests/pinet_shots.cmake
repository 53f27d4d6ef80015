# Pictures of the CDDB and internet page, its advanced dialog and the lookup-lists page from a real
# X display (Xvfb), into shots/options/pinet/ of the build folder, for a person to look at.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_picture_program(internet_lists_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/internet_lists_shots.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/options/pinet)
if(TARGET internet_lists_shots)
  add_dependencies(internet_lists_shots tarvik regsvr)
  target_include_directories(internet_lists_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi/sheets/tests)
endif()
