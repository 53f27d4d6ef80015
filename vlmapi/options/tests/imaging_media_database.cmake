# The picture, new-album, music-file, synchronisation, numbering and backup pages: what they show
# and store headless; each page in a test host's sheet over a real catalog, driven as a user does.
vlm_add_test(options_test LABELS sheets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/option_values_test.cpp LIBS vlmapi)
