# vlm_add_test(<program> LABELS <label>... SOURCES <file>... [LIBS <target>...] [TIMEOUT <s>])
# Test programs are few and large: one per module and concern (`<module>_test`, `<module>_ui_test`
# for tests that create widgets, `<module>_threads_test` for threaded ones), because every program
# links Qt, GoogleTest and our libraries. The first call makes the program; every later call with
# the same name adds its sources and libraries to it (labels are joined, the longest time-out
# wins), so a new test file joins its module with one call. Every gtest case becomes its own ctest
# test, run in a process of its own, with the program's labels.
# The label `threads` marks programs whose tests run more than one thread: tools/sanitize runs
# those under ThreadSanitizer.
# The shared main (tests/support) gives each process its own XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
# TMPDIR, so no test touches the real user's files, and sets QT_QPA_PLATFORM=offscreen. The build
# and source folders are compiled into the test support (the environment may override them).
function(vlm_add_test name)
  if(NOT VLM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Sanitized builds run several times slower; the limit only catches a hang.
  if(VLM_SANITIZE STREQUAL "thread")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 6")
  elseif(VLM_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  if(TARGET ${name})
    target_sources(${name} PRIVATE ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    get_target_property(labels ${name} VLM_TEST_LABELS)
    list(APPEND labels ${T_LABELS})
    list(REMOVE_DUPLICATES labels)
    set_target_properties(${name} PROPERTIES VLM_TEST_LABELS "${labels}")
    get_target_property(timeout ${name} VLM_TEST_TIMEOUT)
    if(T_TIMEOUT GREATER timeout)
      set_target_properties(${name} PROPERTIES VLM_TEST_TIMEOUT ${T_TIMEOUT})
    endif()
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vlm_testsupport ${T_LIBS})
  target_compile_options(${name} PRIVATE ${VLM_TEST_OPTIMIZE})
  set_target_properties(${name} PROPERTIES VLM_TEST_LABELS "${T_LABELS}" VLM_TEST_TIMEOUT ${T_TIMEOUT})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests splits a list value into separate words, so only the first label would
  # survive; labels and time-out are set on the discovered tests from a file ctest includes after
  # them, written once every call has had its say.
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(GENERATE OUTPUT "${props}" CONTENT
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES\n    LABELS [==[$<TARGET_PROPERTY:${name},VLM_TEST_LABELS>]==]\n    TIMEOUT $<TARGET_PROPERTY:${name},VLM_TEST_TIMEOUT>)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props}")
endfunction()

# vlm_add_xvfb_test(<name> COMMAND <program> <arg>... LABELS <label>... [ENVIRONMENT <var=value>...]
#                   [TIMEOUT <s>])
# Runs a program on a real X display (Xvfb, 1280x1024) with QT_QPA_PLATFORM=xcb, for pictures read
# back from the screen as a person sees them. Where xvfb-run is missing (tools/setup installs it)
# the test is skipped with exit code 77.
function(vlm_add_xvfb_test name)
  cmake_parse_arguments(X "" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT X_TIMEOUT)
    set(X_TIMEOUT 120)
  endif()
  add_test(NAME ${name}
    COMMAND sh -c "command -v xvfb-run >/dev/null 2>&1 || exit 77; exec xvfb-run -a -s '-screen 0 1280x1024x24' \"$0\" \"$@\""
            ${X_COMMAND})
  set(environment "QT_QPA_PLATFORM=xcb" "VLM_TEST_BIN_DIR=${VLM_BIN_DIR}" ${X_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS "${X_LABELS}" TIMEOUT ${X_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "${environment}")
endfunction()

# vlm_add_picture_program(<name> SOURCES <file>... [LIBS <target>...] LABELS <label>... FOLDER <dir>)
# A program run as `<name> <output folder>` that shows windows with the English texts and saves
# what the screen shows (tests/support: StartPictureProgram, GrabFromScreen, SavePicture). Its run
# on Xvfb is the test <name>_xvfb, with the pictures in <build>/<dir> for a person to look at.
function(vlm_add_picture_program name)
  if(NOT VLM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "FOLDER" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS} vlm_testsupport_ui)
  target_compile_options(${name} PRIVATE ${VLM_TEST_OPTIMIZE})
  add_dependencies(${name} nls_en)
  vlm_add_xvfb_test(${name}_xvfb COMMAND $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${P_FOLDER} LABELS ${P_LABELS})
endfunction()

# The generators of version records and resource tables run on Debian's interpreter, which
# tools/setup installs, before any other found on the PATH.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# vlm_add_version_record(<target> <file description>)
# Compiles the standard version block (fixed file info and string table) into the module's ELF
# section ".vlmver" so that the version reader can find it by the module's path. Versions are
# PROJECT_VERSION with VLM_BUILD_NUMBER as the fourth number.
set(VLM_BUILD_NUMBER 1 CACHE STRING "Fourth number of every module's file and product version (0 to 65535)")
function(vlm_add_version_record target description)
  set(script ${CMAKE_SOURCE_DIR}/platform/module/make_version_record.py)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp)
  get_target_property(type ${target} TYPE)
  set(debug_flag)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(debug_flag --debug)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND Python3::Interpreter ${script} --out ${out} --description "${description}"
            --version ${PROJECT_VERSION} --build ${VLM_BUILD_NUMBER} --type ${type} ${debug_flag}
    DEPENDS ${script}
    COMMENT "Version record of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# vlm_glob_sources(<out-var> <dir>...) : the .cpp files of the folders, without their tests.
# A module names only the folders it has; those of features yet to come join its list when they
# land, so a folder that does not exist is a mistake in the list.
function(vlm_glob_sources out)
  set(all)
  foreach(d IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${d})
      message(FATAL_ERROR "vlm_glob_sources: no folder ${d}")
    endif()
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND all ${s})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
