# Joins the default theme's sources into one template package: the style-model header, then one
# section per page ("::<name>" lines) and the style sheet as the "css" section. Sections only
# count after CR LF, so every line end of the package is written as CR LF.
#   cmake -DSOURCE_DIR=<theme folder> -DOUTPUT=<package path> -DCSS_OUTPUT=<style sheet path> -P make_theme.cmake
set(sections start album album_q track track_q query artist report)

function(read_crlf file out)
  file(READ "${file}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_crlf("${SOURCE_DIR}/header.tkxh" package)
string(APPEND package "\r\n")
foreach(section IN LISTS sections)
  read_crlf("${SOURCE_DIR}/${section}.html" body)
  string(APPEND package "::${section}\r\n${body}\r\n")
endforeach()
read_crlf("${SOURCE_DIR}/default_v6.css" css)
string(APPEND package "::css\r\n${css}\r\n")

file(WRITE "${OUTPUT}.tmp" "${package}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
file(READ "${SOURCE_DIR}/default_v6.css" plain)
file(WRITE "${CSS_OUTPUT}" "${plain}")
