# Room on the disc sheet's pages: every page of a shown disc and track sheet gives its boxes the
# height they need.
vlm_add_test(sheets_ui_test LABELS sheets ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_room_test.cpp
  LIBS vlmapi vlm_testsupport_ui Qt6::Test)
