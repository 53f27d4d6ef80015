# The cover page of the disc sheet and the band picture page of the folder sheet: the booklet and
# folder rules headless; both pages in shown sheets over real catalogs, with the folder sheet's
# statistics host and country box.
find_package(Qt6 REQUIRED COMPONENTS Test)
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/cover_rules_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cover_page_test.cpp ${CMAKE_CURRENT_LIST_DIR}/band_picture_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
