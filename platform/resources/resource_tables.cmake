# vlm_add_resource_tables(<target> [LANGUAGE <code>] [STRINGS <file>...] [MENUS <file>...] [PICTURES <dir>])
# Generates the target's resource tables (strings, menus, pictures) from text sources and exports
# them as VlmGetResources, which makes the library a resource module. Regenerated when a source
# changes; a picture added to or removed from the folder is seen at the next configure.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(vlm_add_resource_tables target)
  cmake_parse_arguments(R "" "LANGUAGE;PICTURES" "STRINGS;MENUS" ${ARGN})
  set(script ${CMAKE_SOURCE_DIR}/platform/resources/make_resource_tables.py)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(args --out ${out} --language "${R_LANGUAGE}")
  set(deps ${script})
  foreach(kind STRINGS MENUS)
    if(R_${kind})
      string(TOLOWER ${kind} option)
      list(APPEND args --${option} ${R_${kind}})
      list(APPEND deps ${R_${kind}})
    endif()
  endforeach()
  if(R_PICTURES)
    file(GLOB pictures CONFIGURE_DEPENDS ${R_PICTURES}/*)
    list(APPEND args --pictures ${R_PICTURES})
    list(APPEND deps ${pictures})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND Python3::Interpreter ${script} ${args}
    DEPENDS ${deps}
    COMMENT "Resource tables of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/include)
endfunction()
