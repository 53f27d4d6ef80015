# The credit lists and the credits pages: the rules of a credit's tracks without windows; the
# pages in a shown sheet over real catalogs, driven by real key and mouse events.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/credit_rules_test.cpp)
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/credits_page_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
