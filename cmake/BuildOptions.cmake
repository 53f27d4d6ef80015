# How every target of the suite is compiled: warnings, warnings as errors, the compiler cache and
# the sanitizer and fuzzer builds. The presets (CMakePresets.json) choose among these options.

# Warnings are errors where VLM_WERROR_DEFAULT says so (the release preset, which CI builds). It
# only seeds the option: a developer whose newer compiler warns more sets -DVLM_WERROR=OFF once in
# the build folder, and configuring again through the preset keeps that.
if(NOT DEFINED VLM_WERROR_DEFAULT)
  set(VLM_WERROR_DEFAULT OFF)
endif()
option(VLM_WERROR "Treat compiler warnings as errors" ${VLM_WERROR_DEFAULT})
option(VLM_CCACHE "Compile through ccache when it is installed" ON)
set(VLM_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (Address + UndefinedBehavior) or 'thread'")
set_property(CACHE VLM_SANITIZE PROPERTY STRINGS "" address thread)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(VLM_WERROR)
  add_compile_options(-Werror)
endif()

# A launcher given on the command line or in the environment wins; otherwise ccache, which keeps
# CI's build from a clean clone short once the cache is warm.
if(VLM_CCACHE)
  find_program(VLM_CCACHE_PROGRAM ccache)
  if(VLM_CCACHE_PROGRAM)
    foreach(lang C CXX)
      if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
        set(CMAKE_${lang}_COMPILER_LAUNCHER ${VLM_CCACHE_PROGRAM})
      endif()
    endforeach()
  endif()
endif()

# How much debug information the objects carry: "full" (-g, the build type's own), "lines" (-g1:
# file and line for backtraces, no variables; CI's preset, since variable tracking is a large part
# of compiling and linking) or "none" (-g0).
set(VLM_DEBUG_INFO "full" CACHE STRING "Debug information: full, lines or none")
set_property(CACHE VLM_DEBUG_INFO PROPERTY STRINGS full lines none)
if(VLM_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
elseif(VLM_DEBUG_INFO STREQUAL "none")
  add_compile_options(-g0)
elseif(NOT VLM_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "VLM_DEBUG_INFO must be full, lines or none")
endif()

# Optimisation of the test programs' own files (the libraries they test keep the build type's).
# Test files are most of what is compiled and are slowest at -O2 (large test bodies of expanded
# checks); CI's preset compiles them with -O0, which takes about 40% less time.
set(VLM_TEST_OPTIMIZE "" CACHE STRING "Optimisation flag for the test programs' own files (empty: the build type's)")

# LLVM's linker (tools/setup installs lld) links the many test programs several times faster than
# the default one. The sanitizer builds keep the toolchain's default linker.
option(VLM_LLD "Link with lld when it is installed" ON)
if(VLM_LLD AND VLM_SANITIZE STREQUAL "")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VLM_HAVE_LLD)
  if(VLM_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(VLM_SANITIZE STREQUAL "address")
  # Undefined behaviour stops the program at the first finding, so a test cannot pass over one.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Every program hands the undefined-behaviour runtime its report file itself (GCC's runtime
  # misses it; see the file), so that the report of a child whose output a test throws away
  # still reaches the file that tools/run-whole reads.
  add_library(vlm_ubsan_log_path OBJECT ${CMAKE_SOURCE_DIR}/tools/sanitizers/ubsan_log_path.cpp)
  target_link_libraries(vlm_ubsan_log_path INTERFACE ${CMAKE_DL_LIBS})
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:vlm_ubsan_log_path>")
elseif(VLM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VLM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VLM_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(VLM_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VLM_BUILD_FUZZ needs clang (use the 'fuzz' preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
