# Reads programs/index.txt, the one table of programs, into SUITE_PROGRAMS
# (the names, in order, the launcher and the tour last) and writes a C++
# source with every row and the suite's name and version, for --help and
# --version.
set(index_file ${CMAKE_CURRENT_SOURCE_DIR}/programs/index.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${index_file})
file(READ ${index_file} index_text)
# a list in CMake is split at every ';', and the keys hold some
string(REPLACE ";" "<semicolon>" index_text "${index_text}")
string(REPLACE "\\" "\\\\" index_text "${index_text}")
string(REPLACE "\"" "\\\"" index_text "${index_text}")
string(REPLACE "\n" ";" index_lines "${index_text}")
set(SUITE_PROGRAMS "")
set(table_rows "")
# the programs as a list for the suite command's manual page
set(SUITE_PAGE_PROGRAMS "")
foreach(line IN LISTS index_lines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([a-z][a-z0-9]*)\t([^\t]+)\t([^\t]+)\t([^\t]+)$")
    message(FATAL_ERROR "programs/index.txt: a row is not name, line, synopsis and keys, tab-separated: ${line}")
  endif()
  list(APPEND SUITE_PROGRAMS ${CMAKE_MATCH_1})
  string(APPEND table_rows "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\", \"${CMAKE_MATCH_3}\", \"${CMAKE_MATCH_4}\"},\n")
  if(NOT CMAKE_MATCH_1 STREQUAL "launcher")
    set(page_line "${CMAKE_MATCH_2}")
    string(REPLACE "\\\\" "\\e" page_line "${page_line}")
    string(REPLACE "\\\"" "\"" page_line "${page_line}")
    string(REPLACE "<semicolon>" ";" page_line "${page_line}")
    string(APPEND SUITE_PAGE_PROGRAMS ".TP\n.B ${CMAKE_MATCH_1}\n\\&${page_line}\n")
  endif()
endforeach()
string(REPLACE "<semicolon>" ";" table_rows "${table_rows}")
set(SUITE_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/program_table.cpp)
set(table_source "// Made by the build from programs/index.txt; edit that file instead.
#include \"common.h\"

const Program_row program_rows[] = {
${table_rows}};
const std::size_t program_row_count = sizeof program_rows / sizeof program_rows[0];
const char *const suite_name = \"${SUITE_NAME}\";
const char *const suite_version = \"${PROJECT_VERSION}\";
")
# written only when it changes, so that a configure rebuilds nothing else
if(EXISTS ${SUITE_TABLE_SOURCE})
  file(READ ${SUITE_TABLE_SOURCE} old_table_source)
else()
  set(old_table_source "")
endif()
if(NOT old_table_source STREQUAL table_source)
  file(WRITE ${SUITE_TABLE_SOURCE} "${table_source}")
endif()
