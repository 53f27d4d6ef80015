# The picture control and the picture page base: the fit, pan, clipboard-block and quality rules
# headless; the page in a shown sheet over a probe store, and the control under real mouse events.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_rules_test.cpp)
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_page_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)

# The clipboard between the page and another program (xclip) on one X display; skipped (77) without
# xvfb-run or xclip.
if(VLM_BUILD_TESTS)
  add_executable(picture_clipboard_xvfb ${CMAKE_CURRENT_LIST_DIR}/picture_clipboard_xvfb.cpp)
  target_link_libraries(picture_clipboard_xvfb PRIVATE vlmapi vlm_testsupport_ui)
  target_include_directories(picture_clipboard_xvfb PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
  add_dependencies(picture_clipboard_xvfb nls_en)
  vlm_add_xvfb_test(picture_clipboard_xvfb COMMAND $<TARGET_FILE:picture_clipboard_xvfb>
    ${CMAKE_BINARY_DIR}/shots/sheets/pictures LABELS sheets ui)
endif()

# Pictures of the page from a real X display (Xvfb), into shots/sheets/pictures/ of the build
# folder, for a person to look at.
vlm_add_picture_program(picture_page_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_page_shots.cpp
  LIBS vlmapi Qt6::Test LABELS sheets ui shots FOLDER shots/sheets/pictures)
if(TARGET picture_page_shots)
  target_include_directories(picture_page_shots PRIVATE ${CMAKE_SOURCE_DIR}/vlmapi)
endif()
