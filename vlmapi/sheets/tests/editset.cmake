# The disc edit set and the artist alias updater over real catalogs made through "Tarvik.Database";
# the commit tests read the file back from another process of this program and send live rating
# reports to the scripted collection service.
vlm_add_test(sheets_test LABELS sheets
  SOURCES disc_edit_set_test.cpp edit_set_commit_test.cpp artist_alias_updater_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/write_fault.cpp
  LIBS vlmapi vlm_netserver vlm_testsupport_ui)
# The catalog engine's writes (a library the program loads) reach vlmtest/write_fault.h's.
if(TARGET sheets_test)
  set_target_properties(sheets_test PROPERTIES ENABLE_EXPORTS ON)
endif()
target_include_directories(sheets_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/../../appservices/tests)
add_dependencies(sheets_test tarvik regsvr nls_en)

# Pictures of the messages a failed commit and refused artist names show, from a real X display
# (Xvfb), into shots/sheets/editset/ of the build folder, for a person to look at.
vlm_add_picture_program(editset_messages_shots SOURCES editset_messages_shots.cpp LIBS vlmapi
  LABELS sheets ui FOLDER shots/sheets/editset)
if(TARGET editset_messages_shots)
  add_dependencies(editset_messages_shots tarvik regsvr)
endif()
