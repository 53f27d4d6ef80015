# vlm_add_test(<name> LABELS <label>... SOURCES <file>... [LIBS <target>...] [TIMEOUT <s>])
# One test program per module; every gtest case becomes its own ctest test with the labels given.
# The shared main (tests/support) gives each process its own XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
# TMPDIR, so no test touches the real user's files.
function(vlm_add_test name)
  if(NOT VLM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vlm_testsupport ${T_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VLM_TEST_BIN_DIR=${VLM_BIN_DIR};VLM_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# vlm_add_version_record(<target> <file description>)
# Compiles the standard version block (fixed file info and string table) into the module so that
# the version reader can find it by the module's path. Filled in by the module layer.
function(vlm_add_version_record target description)
endfunction()

# vlm_glob_sources(<out-var> <dir>...) : the .cpp files of the folders, without their tests.
function(vlm_glob_sources out)
  set(all)
  foreach(d IN LISTS ARGN)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND all ${s})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
