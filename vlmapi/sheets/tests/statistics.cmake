# The statistics page: its figures and the counting headless, over real catalogs and a fake one
# larger than any fixed id buffer; the page in a host sheet of its own, driven by its timer and by
# clicks; pictures of a 1,000-album catalog's figures.
vlm_add_test(sheets_test LABELS sheets SOURCES ${CMAKE_CURRENT_LIST_DIR}/statistics_counter_test.cpp)
vlm_add_test(sheets_ui_test LABELS sheets ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/statistics_page_test.cpp)

# Pictures of the page from a real X display (Xvfb), into shots/sheets/statistics/ of the build
# folder, for a person to look at.
vlm_add_picture_program(statistics_shots SOURCES ${CMAKE_CURRENT_LIST_DIR}/statistics_shots.cpp
  LIBS vlmapi LABELS sheets ui shots FOLDER shots/sheets/statistics)
if(TARGET statistics_shots)
  add_dependencies(statistics_shots tarvik regsvr)
endif()
