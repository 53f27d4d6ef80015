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
# The web variants: a published site has no live catalog behind it. Saved searches and reports
# are live-only, an artist is not a page of the site, and the local catalog's file name stays
# on the user's machine. "/web" sections are taken first when a site is exported.
function(web_variant text out)
  string(REPLACE "<tkx:artistlink><tkx:artist/></tkx:artistlink>" "<tkx:artist/>" text "${text}")
  string(REPLACE "<tkx:composerlink><tkx:composer/></tkx:composerlink>" "<tkx:composer/>" text "${text}")
  string(REPLACE "<p class=\"actions\"><tkx:artistlink>Albums in the catalog</tkx:artistlink></p>" "" text "${text}")
  string(REPLACE "  <a href=\"?report=genre\">Reports</a>\r\n" "" text "${text}")
  string(REPLACE "<footer><tkx:datafilename/></footer>" "" text "${text}")
  string(REPLACE "Catalog file <tkx:datafilename/> (<tkx:datafilesize/>) " "" text "${text}")
  # The start page's saved searches and reports, up to the album index.
  string(FIND "${text}" "<h2>Saved searches</h2>" from)
  string(FIND "${text}" "<h2 id=\"index\">" to)
  if(from GREATER -1 AND to GREATER from)
    string(SUBSTRING "${text}" 0 ${from} head)
    string(SUBSTRING "${text}" ${to} -1 tail)
    set(text "${head}${tail}")
  endif()
  foreach(live "tkx:search" "?report=" "tkx:datafilename" "tkx:artistlink" "tkx:composerlink")
    string(FIND "${text}" "${live}" at)
    if(at GREATER -1)
      message(FATAL_ERROR "the web variant still has ${live}")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
foreach(section start album album_q track track_q artist)
  read_crlf("${SOURCE_DIR}/${section}.html" body)
  web_variant("${body}" web)
  string(APPEND package "::${section}/web\r\n${web}\r\n")
endforeach()
read_crlf("${SOURCE_DIR}/group_web.html" body)
string(APPEND package "::group/web\r\n${body}\r\n")

read_crlf("${SOURCE_DIR}/default_v6.css" css)
string(APPEND package "::css\r\n${css}\r\n")

file(WRITE "${OUTPUT}.tmp" "${package}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
file(READ "${SOURCE_DIR}/default_v6.css" plain)
file(WRITE "${CSS_OUTPUT}" "${plain}")
