# The build's reading of programs/index.txt, the one table of programs. It
# holds the table to the rules of its head comment, in the order and with
# the messages of the run-time reader, common/program_table.cpp, so that the
# two accept the same rows. No text goes through a CMake list on the way: a
# ';' or an unmatched '[' in a row must not split it or join it to the next.
#
# Included, it reads programs/index.txt and sets:
#   SUITE_PROGRAMS               the names, in order (the launcher and the
#                                tour last)
#   SUITE_KIND_<name>            its kind
#   SUITE_LIBRARIES_<name>       the words of its libraries, as a list
#   SUITE_SAMPLES                the sample files the arguments name
#   SUITE_PAGE_PROGRAMS          the programs as a list for curshow's page,
#                                each with its page, curshow-NAME(6)
#   SUITE_TABLE_SOURCE           a C++ source with every row, the words the
#                                fields may hold, and the suite's name and
#                                version, written when it changes
# Run as a script, it reads one table and says what is wrong with it:
#   cmake -DSUITE_TABLE=FILE -P cmake/program_table.cmake
# For a table it takes: "-- rows: NAME ..." on standard output, status 0;
# for one it refuses: the message on the first line of standard error and
# a status other than 0.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.19)
endif()

# The words a kind, a library and a trait may be (the head comment says
# what each means).
set(SUITE_TABLE_KINDS game clock viewer animation showcase editor low-level probe tool)
set(SUITE_TABLE_LIBRARIES form panel menu m tinfo screen util engine threads)
set(SUITE_TABLE_TRAITS leaves-output writes-back steps)

# Whether every word of text (one blank between them; "-" for none) is in
# the list named by list_name: sets result to TRUE or FALSE.
function(suite_table_words_known text list_name result)
  set(${result} TRUE PARENT_SCOPE)
  if("${text}" STREQUAL "-")
    return()
  endif()
  while(TRUE)
    string(FIND "${text}" " " at)
    if(at EQUAL -1)
      set(word "${text}")
    else()
      string(SUBSTRING "${text}" 0 ${at} word)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${text}" ${at} -1 text)
    endif()
    if(NOT "${word}" IN_LIST ${list_name})
      set(${result} FALSE PARENT_SCOPE)
      return()
    endif()
    if(at EQUAL -1)
      return()
    endif()
  endwhile()
endfunction()

# What is wrong with one row, line, into why ("" when nothing is); its
# fields into suite_field_1 to suite_field_9 in the caller.
function(suite_table_row line why)
  set(${why} "" PARENT_SCOPE)
  # every control character but the tab
  set(controls "")
  foreach(code RANGE 1 31)
    if(NOT code EQUAL 9)
      string(ASCII ${code} c)
      string(APPEND controls "${c}")
    endif()
  endforeach()
  string(ASCII 127 c)
  string(APPEND controls "${c}")
  if("${line}" MATCHES "[${controls}]")
    set(${why} "a control character" PARENT_SCOPE)
    return()
  endif()
  set(count 0)
  set(rest "${line}")
  while(TRUE)
    math(EXPR count "${count} + 1")
    if(count GREATER 9)
      set(${why} "not nine fields with one tab between each" PARENT_SCOPE)
      return()
    endif()
    string(FIND "${rest}" "\t" at)
    if(at EQUAL -1)
      set(field_${count} "${rest}")
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${at} field_${count})
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endwhile()
  if(NOT count EQUAL 9)
    set(${why} "not nine fields with one tab between each" PARENT_SCOPE)
    return()
  endif()
  foreach(i RANGE 1 9)
    if("${field_${i}}" STREQUAL "")
      set(${why} "an empty field (\"-\" stands for none)" PARENT_SCOPE)
      return()
    endif()
    if("${field_${i}}" MATCHES "^ | $")
      set(${why} "a field starts or ends with a blank" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(NOT "${field_1}" MATCHES "^[a-z][a-z0-9]*$")
    set(${why} "the name is not a lower-case letter, then lower-case letters and digits"
      PARENT_SCOPE)
    return()
  endif()
  foreach(i 2 3 5)
    if("${field_${i}}" STREQUAL "-")
      set(${why} "no line, synopsis or kind (\"-\" stands for none in the other fields)"
        PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(NOT "${field_5}" IN_LIST SUITE_TABLE_KINDS)
    set(${why} "a kind the table does not know" PARENT_SCOPE)
    return()
  endif()
  suite_table_words_known("${field_6}" SUITE_TABLE_LIBRARIES known)
  if(NOT known)
    set(${why} "a library the table does not know" PARENT_SCOPE)
    return()
  endif()
  suite_table_words_known("${field_7}" SUITE_TABLE_TRAITS known)
  if(NOT known)
    set(${why} "a trait the table does not know" PARENT_SCOPE)
    return()
  endif()
  foreach(i RANGE 1 9)
    set(suite_field_${i} "${field_${i}}" PARENT_SCOPE)
  endforeach()
endfunction()

# A field as the text of a C++ string literal.
function(suite_table_literal text result)
  if("${text}" STREQUAL "-")
    set(text "")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${result} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Reads the table in file (named as name in messages). Sets the variables
# above in the caller and suite_table_error: "" or "NAME:LINE: what is
# wrong", the first fault as the run-time reader finds it.
function(suite_read_table file name)
  set(suite_table_error "" PARENT_SCOPE)
  file(READ "${file}" text)
  # CMake cannot keep two bytes in a string: a NUL ends it, and a CR before a
  # newline is dropped on reading. The rows are read up to the first line
  # that has either, which is refused as the run-time reader refuses it,
  # wherever it stands, in a comment too.
  set(cut_line 0)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "(..)" " \\1" hex "${hex}")
  set(cut_at -1)
  foreach(byte 00 0d)
    string(FIND "${hex}" " ${byte}" at)
    if(NOT at EQUAL -1 AND (cut_at EQUAL -1 OR at LESS cut_at))
      set(cut_at ${at})
    endif()
  endforeach()
  if(NOT cut_at EQUAL -1)
    string(SUBSTRING "${hex}" 0 ${cut_at} before)
    string(REGEX MATCHALL " 0a" newlines "${before}")
    list(LENGTH newlines cut_line)
    math(EXPR cut_line "${cut_line} + 1")
    string(FIND "${before}" " 0a" last REVERSE)
    if(last EQUAL -1)
      set(text "")
    else()
      math(EXPR keep "(${last} + 3) / 3")
      file(READ "${file}" text LIMIT ${keep})
    endif()
  endif()

  set(programs "")
  set(rows "")
  set(page "")
  set(samples "")
  set(number 0)
  while(NOT "${text}" STREQUAL "")
    math(EXPR number "${number} + 1")
    string(FIND "${text}" "\n" at)
    if(at EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${at} line)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${text}" ${at} -1 text)
    endif()
    if("${line}" STREQUAL "" OR "${line}" MATCHES "^#")
      continue()
    endif()
    suite_table_row("${line}" why)
    if(why STREQUAL "" AND suite_field_1 IN_LIST programs)
      set(why "a name that comes twice")
    endif()
    if(NOT why STREQUAL "")
      set(suite_table_error "${name}:${number}: ${why}" PARENT_SCOPE)
      return()
    endif()

    set(program ${suite_field_1})
    list(APPEND programs ${program})
    set(SUITE_KIND_${program} ${suite_field_5} PARENT_SCOPE)
    set(libraries "")
    if(NOT suite_field_6 STREQUAL "-")
      string(REPLACE " " ";" libraries "${suite_field_6}")
    endif()
    set(SUITE_LIBRARIES_${program} ${libraries} PARENT_SCOPE)
    string(REGEX MATCHALL "(^| )@/[^ ]+" named "${suite_field_8}")
    foreach(sample IN LISTS named)
      string(REGEX REPLACE "^ ?@/" "" sample "${sample}")
      list(APPEND samples ${sample})
    endforeach()

    string(APPEND rows "    {")
    foreach(i RANGE 1 9)
      suite_table_literal("${suite_field_${i}}" literal)
      string(APPEND rows "${literal}")
      if(i LESS 9)
        string(APPEND rows ", ")
      endif()
    endforeach()
    string(APPEND rows "},\n")
    if(NOT program STREQUAL "launcher")
      string(REPLACE "\\" "\\e" page_line "${suite_field_2}")
      string(APPEND page ".TP\n.B ${program}\n\\&${page_line}; see\n"
        ".BR \\%${SUITE_NAME}\\-${program} (6).\n")
    endif()
  endwhile()
  if(cut_line GREATER 0)
    set(suite_table_error "${name}:${cut_line}: a control character" PARENT_SCOPE)
    return()
  endif()
  list(REMOVE_DUPLICATES samples)
  set(SUITE_PROGRAMS ${programs} PARENT_SCOPE)
  set(SUITE_SAMPLES ${samples} PARENT_SCOPE)
  set(SUITE_PAGE_PROGRAMS "${page}" PARENT_SCOPE)
  set(suite_table_rows "${rows}" PARENT_SCOPE)
endfunction()

# The words of a list as the initialisers of a C++ array.
function(suite_table_word_array list_name result)
  set(text "")
  foreach(word IN LISTS ${list_name})
    string(APPEND text "\"${word}\", ")
  endforeach()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  suite_read_table("${SUITE_TABLE}" "${SUITE_TABLE}")
  if(NOT suite_table_error STREQUAL "")
    message(NOTICE "${suite_table_error}")
    message(FATAL_ERROR "the table is refused")
  endif()
  string(REPLACE ";" " " names "${SUITE_PROGRAMS}")
  message(STATUS "rows: ${names}")
  return()
endif()

set(index_file ${CMAKE_CURRENT_SOURCE_DIR}/programs/index.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${index_file})
suite_read_table("${index_file}" programs/index.txt)
if(NOT suite_table_error STREQUAL "")
  message(FATAL_ERROR "${suite_table_error}")
endif()
if(NOT SUITE_PROGRAMS)
  message(FATAL_ERROR "programs/index.txt lists no program")
endif()

suite_table_word_array(SUITE_TABLE_KINDS kinds)
suite_table_word_array(SUITE_TABLE_LIBRARIES libraries)
suite_table_word_array(SUITE_TABLE_TRAITS traits)
set(SUITE_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/program_table.cpp)
set(table_source "// Made by the build from programs/index.txt; edit that file instead.
#include \"program_table.h\"

const Program_row program_rows[] = {
${suite_table_rows}};
const std::size_t program_row_count = sizeof program_rows / sizeof program_rows[0];

namespace {
const char *const kinds[] = {${kinds}};
const char *const libraries[] = {${libraries}};
const char *const traits[] = {${traits}};
}  // namespace

const Table_words table_kinds = {kinds, sizeof kinds / sizeof kinds[0]};
const Table_words table_libraries = {libraries, sizeof libraries / sizeof libraries[0]};
const Table_words table_traits = {traits, sizeof traits / sizeof traits[0]};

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
