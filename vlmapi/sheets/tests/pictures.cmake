# The picture control and the picture page base: the fit, pan, clipboard-block and quality rules
# headless; the page in a shown sheet over a probe store, and the control under real mouse events.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_rules_test.cpp)
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_page_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
